"""The sweep's picture check on pictures of known difference: the tolerance of 2 levels per channel
and 0.1 % of the pixels, the statistics panel left out, pictures of another size, PNG files as the
programs write them, and the command line's record and verdict."""

import json
import os
import subprocess

import matplotlib.image
import numpy as np
import pytest

from kestrin_analysis import picture
from kestrin_analysis.records import InputError

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WIDTH, HEIGHT = 100, 50


def field():
    generator = np.random.default_rng(5)
    return generator.integers(0, 256, (HEIGHT, WIDTH, 3)).astype(np.int16)


def changed(pixels, count, by, first_row=0):
    """The first COUNT pixels from the row given, their green channel moved BY levels."""
    other = pixels.copy()
    flat = other[first_row:].reshape(-1, 3)
    green = flat[:count, 1].copy()
    flat[:count, 1] = np.where(green + by <= 255, green + by, green - by)
    return other


@pytest.mark.parametrize("count, by, differing, matches", [
    (0, 0, 0, True),
    (500, 2, 0, True),          # within 2 levels: the same pixel to the check
    (5, 3, 5, True),            # 0.1 % of 5,000 pixels
    (6, 3, 6, False),           # one more
    (2500, 40, 2500, False),    # half the picture a frame late
])
def test_a_picture_matches_while_few_pixels_differ_by_more_than_two_levels(count, by, differing, matches):
    reference = field()
    result = picture.compare(reference, changed(reference, count, by), against="raw-gl")
    assert result == {"matches": matches, "pixels_differing": differing, "pixels_compared": WIDTH * HEIGHT,
                      "against": "raw-gl"}


def test_the_rows_of_the_statistics_panel_are_left_out():
    reference = field()
    panel = changed(reference, 10 * WIDTH, 50, first_row=HEIGHT - 10)
    assert picture.compare(reference, panel, ignore_bottom=10)["matches"]
    result = picture.compare(reference, panel)
    assert not result["matches"] and result["pixels_differing"] == 10 * WIDTH


def test_pictures_of_two_sizes_do_not_match_and_say_both():
    result = picture.compare(field(), field()[:40])
    assert result["matches"] is False and result["pixels_differing"] is None
    assert result["note"] == "100x40 pixels against 100x50"


def test_png_files_are_read_as_8_bit_rgb_whatever_their_channels(tmp_path):
    pixels = field().astype(np.uint8)
    rgba = np.dstack([pixels, np.full((HEIGHT, WIDTH), 255, np.uint8)])
    matplotlib.image.imsave(tmp_path / "rgba.png", rgba)
    assert np.array_equal(picture.read_rgb(str(tmp_path / "rgba.png")), pixels)
    (tmp_path / "torn.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 20)
    with pytest.raises(InputError) as refused:
        picture.read_rgb(str(tmp_path / "torn.png"))
    assert str(refused.value).startswith(f"{tmp_path / 'torn.png'}: is no readable PNG")


def run_check(*arguments):
    return subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "analysis", "kestrin-analysis"),
                           "picture-check", *arguments], capture_output=True, text=True, check=False)


def test_the_command_writes_the_records_picture_and_prints_the_verdict(tmp_path):
    reference = field()
    late = changed(reference, 2500, 40)
    for name, pixels in (("reference", reference), ("late", late)):
        matplotlib.image.imsave(tmp_path / f"{name}.png", pixels.astype(np.uint8))
    run = run_check(str(tmp_path / "reference.png"), str(tmp_path / "late.png"), "--against", "raw-gl",
                    "--out", str(tmp_path / "picture.json"))
    assert run.returncode == 0, run.stderr
    assert run.stdout == "PICTURE DIFFERS from raw-gl's: 2500 of 5000 pixels\n"
    assert json.loads((tmp_path / "picture.json").read_text())["pixels_differing"] == 2500

    run = run_check("--missing", "the program drew no picture", "--against", "raw-gl",
                    "--out", str(tmp_path / "none.json"))
    assert run.returncode == 0, run.stderr
    assert json.loads((tmp_path / "none.json").read_text()) == {
        "matches": None, "pixels_differing": None, "pixels_compared": None, "against": "raw-gl",
        "note": "the program drew no picture"}

    run = run_check(str(tmp_path / "reference.png"), str(tmp_path / "absent.png"), "--against", "raw-gl",
                    "--out", str(tmp_path / "absent.json"))
    assert run.returncode == 2 and "absent.png: is no readable PNG" in run.stderr
    assert not (tmp_path / "absent.json").exists()

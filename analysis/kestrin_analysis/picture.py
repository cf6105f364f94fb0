"""One frame of a sweep point against the same frame drawn on OpenGL alone, pixel by pixel, with
the picture tests' tolerance: a pixel differs where a channel differs by more than 2 levels, and
the pictures match while at most 0.1 % of the compared pixels differ (room for a driver that
rounds a texture-fetched matrix or a pre-transformed vertex differently at a few cube edges)."""

import numpy as np

from .records import InputError
from .runs import write_json

LEVELS = 2
SHARE = 0.001


def read_rgb(path):
    """A PNG's pixels as an array of rows of 8-bit RGB, whatever its channels."""
    import matplotlib.image
    try:
        pixels = matplotlib.image.imread(path)
    except (OSError, ValueError, SyntaxError) as error:
        raise InputError(path, f"is no readable PNG ({error})")
    if pixels.ndim == 2:
        pixels = np.stack([pixels] * 3, axis=-1)
    if pixels.dtype.kind == "f":
        pixels = np.rint(pixels * 255)
    return pixels[..., :3].astype(np.int16)


def compare(reference, picture, ignore_bottom=0, against="raw-gl"):
    """The record's picture: whether it matches, the pixels that differ and of how many, and what
    it was held against. ignore_bottom: rows at the bottom left out of both (a statistics panel
    whose figures change from run to run)."""
    result = {"matches": False, "pixels_differing": None, "pixels_compared": None, "against": against}
    if reference.shape != picture.shape:
        result["note"] = (f"{picture.shape[1]}x{picture.shape[0]} pixels against "
                          f"{reference.shape[1]}x{reference.shape[0]}")
        return result
    rows = max(reference.shape[0] - ignore_bottom, 0)
    differing = (np.abs(reference[:rows] - picture[:rows]) > LEVELS).any(axis=-1)
    result["pixels_differing"] = int(differing.sum())
    result["pixels_compared"] = int(differing.size)
    result["matches"] = result["pixels_differing"] <= SHARE * differing.size
    return result


def missing(against, reason):
    """The record's picture when a program drew none."""
    return {"matches": None, "pixels_differing": None, "pixels_compared": None, "against": against,
            "note": reason}


def check(reference_path, picture_path, ignore_bottom, against, out):
    result = compare(read_rgb(reference_path), read_rgb(picture_path), ignore_bottom, against)
    write_json(out, result)
    if result["matches"]:
        return f"picture matches {against}'s ({result['pixels_differing']} pixels differ)"
    if result["pixels_differing"] is None:
        return f"PICTURE DIFFERS from {against}'s: {result['note']}"
    return (f"PICTURE DIFFERS from {against}'s: {result['pixels_differing']} of "
            f"{result['pixels_compared']} pixels")

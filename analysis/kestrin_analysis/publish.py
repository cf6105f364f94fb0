"""Output files written whole: under a hidden temporary name beside the target, flushed to disk,
then renamed into place, so a full disk leaves the old file or none, never one cut short."""

import os
import tempfile


class OutputError(Exception):
    """An output could not be written: the message names the folder; the command exits with 1."""


def write_whole(path, data):
    """data: text or bytes."""
    folder = os.path.dirname(os.path.abspath(path))
    payload = data.encode("utf-8") if isinstance(data, str) else data
    handle, temporary = None, None
    try:
        handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".part",
                                             dir=folder)
        # mkstemp makes the file private; an output gets the mode any new file would.
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(handle, 0o666 & ~umask)
        with os.fdopen(handle, "wb") as file:
            file.write(payload)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except OSError as error:
        if temporary and os.path.exists(temporary):
            os.unlink(temporary)
        raise OutputError(f"cannot write {os.path.basename(path)} into the output folder '{folder}': "
                          f"{error.strerror or error}")

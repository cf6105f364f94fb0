"""The output folders: the parent made if need be, a fresh folder in it for every run, a run
directory copied from the stage, and files copied into place whole."""

import datetime
import os
import shutil
import tempfile

STAGE_FILES = ("plugins.cfg", "ogre.cfg", "resources.cfg")


def output_parent(command, parent, given_as):
    """The output parent, made if need be, as an absolute path; if it cannot be written, the
    folders made here go again and the request is refused, naming where it was asked for."""
    missing, first_made = parent, None
    while not os.path.lexists(missing) and os.path.dirname(missing) != missing:
        first_made = missing
        missing = os.path.dirname(missing)
    try:
        os.makedirs(parent, exist_ok=True)
        writable = os.access(parent, os.W_OK | os.X_OK)
    except OSError:
        writable = False
    if not writable:
        if first_made and os.path.isdir(first_made):
            shutil.rmtree(first_made, ignore_errors=True)
        command.refuse(f"cannot write the output folder '{parent}' ({given_as})")
    return os.path.realpath(parent)


def fresh_folder(command, parent):
    """A new folder under the parent, never an earlier one: mkdir claims the name, so two runs
    that start in the same second still get two folders."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H-%M-%S")
    out, number = os.path.join(parent, stamp), 2
    while True:
        try:
            os.mkdir(out)
            return out
        except FileExistsError:
            out = os.path.join(parent, f"{stamp}-{number}")
            number += 1
        except OSError:
            command.fail(f"cannot create the output folder '{out}'")


def run_directory(stage, directory):
    """A directory to run one benchmark process in: the stage's configuration copied, its media
    linked."""
    os.mkdir(directory)
    copy_stage(stage, directory)


def copy_stage(stage, directory):
    """The stage's configuration copied into a folder that is there already, its media linked."""
    for name in STAGE_FILES:
        shutil.copy(os.path.join(stage, name), directory)
    os.symlink(os.path.join(stage, "media"), os.path.join(directory, "media"))


def work_folder():
    """A scratch folder for one command, removed by the caller's `with`."""
    return tempfile.TemporaryDirectory(prefix="kestrin-")


def publish_file(source, target):
    """Copies a file into place whole: under a hidden name beside the target, then renamed, so
    that a full disk leaves no file cut short. False (the partial copy removed) when it cannot."""
    part = os.path.join(os.path.dirname(target), f".{os.path.basename(target)}.{os.getpid()}.part")
    try:
        shutil.copyfile(source, part)
        os.replace(part, target)
        return True
    except OSError:
        try:
            os.unlink(part)
        except OSError:
            pass
        return False


def publish(command, source, target):
    """What cannot be written into the output folder ends the command: nothing there is cut short."""
    if not publish_file(source, target):
        command.fail(f"cannot write {os.path.basename(target)} into the output folder "
                     f"'{os.path.dirname(target)}': no room or no permission")

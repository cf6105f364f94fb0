"""The analysis (kestrin_analysis), called in this process: a signal meanwhile only marks the run
interrupted (stops.py), so what the analysis writes is written whole."""

import contextlib
import io
import sys


from kestrin_analysis import cli


def analysis(*arguments, stdout=None, stderr=None):
    """kestrin-analysis ARGUMENTS; its exit code. Standard output and error go to the files given,
    else where the command's go."""
    with contextlib.ExitStack() as stack:
        if stdout is not None:
            stack.enter_context(contextlib.redirect_stdout(stdout))
        if stderr is not None:
            stack.enter_context(contextlib.redirect_stderr(stderr))
        try:
            return cli.main([str(argument) for argument in arguments])
        except SystemExit as ending:
            return ending.code if isinstance(ending.code, int) else 2
        finally:
            sys.stdout.flush()


def analysis_output(*arguments):
    """(exit code, standard output) of kestrin-analysis ARGUMENTS."""
    captured = io.StringIO()
    code = analysis(*arguments, stdout=captured)
    return code, captured.getvalue()

"""Finding the zorbex executable and running it with its console followed."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time


class ZorbexError(RuntimeError):
    """A run of zorbex that did not end whole.

    code:    its exit status as the shell sees it (modulo 256: 605 is 93)
    message: the program's own error line (the last "# Error" or "# Interrupted" line)
    output:  its whole console
    """

    def __init__(self, code, message, output=""):
        super().__init__(f"zorbex exit {code}: {message}")
        self.code = code
        self.message = message
        self.output = output


def find_program(program=None):
    """The path of the zorbex executable: `program`, $ZORBEX, or `zorbex` on the PATH."""
    candidate = program or os.environ.get("ZORBEX") or shutil.which("zorbex")
    if not candidate or not os.path.isfile(candidate) or not os.access(candidate, os.X_OK):
        raise ZorbexError(
            127,
            "the zorbex program is not found: install it (tools/install.sh), put it on the PATH "
            "or set ZORBEX to its path",
        )
    return os.path.abspath(candidate)


_ION_LINE = re.compile(r"^\s*(\d+)\s+-?\d+\.\d{4}\s")
_BLOCK_LINE = re.compile(r"^# Block (\d+)")


def _error_line(output):
    lines = [line for line in output.splitlines() if line.strip()]
    for line in reversed(lines):
        if line.startswith("# Error") or line.startswith("# Interrupted"):
            return line
    return lines[-1] if lines else "no output"


def run_program(args, cwd, progress=True, program=None, launcher=()):
    """Runs zorbex with `args` in `cwd` (under `launcher`, e.g. mpirun, when given); returns its
    console. Progress, when asked: one line redrawn in place (ions of the block, or the sweep's
    points), as a notebook shows it. An interrupt (KeyboardInterrupt) stops the run as Ctrl-C
    does: it keeps the ions accounted."""
    command = list(launcher) + [find_program(program)] + [str(a) for a in args]
    process = subprocess.Popen(
        command,
        cwd=cwd,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        errors="replace",
    )
    output = []
    shown = ""
    drawn = 0.0
    try:
        for line in process.stdout:
            output.append(line)
            if not progress:
                continue
            now = None
            match = _ION_LINE.match(line)
            if match:
                now = f"ion {match.group(1)}"
            elif line.startswith("# Sweep:") or _BLOCK_LINE.match(line):
                now = line.strip()
            # At most five redraws a second (a block prints a line per ion); a block's or a
            # sweep's line at once.
            if now and now != shown and (not match or time.monotonic() - drawn > 0.2):
                shown = now
                drawn = time.monotonic()
                sys.stdout.write("\r" + now[:110].ljust(60))
                sys.stdout.flush()
        code = process.wait()
    except BaseException:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        raise
    if progress and shown:
        sys.stdout.write("\n")
        sys.stdout.flush()
    text = "".join(output)
    if code != 0:
        raise ZorbexError(code, _error_line(text), text)
    return text

"""The command's standard streams when they are closed or full: standard error must
never cost the result, and a closed standard output ends the command as a closed
pipe does."""

from __future__ import annotations

import contextlib
import os
import sys
from typing import Any, Iterator, TextIO


class SparingStream:
    """A text stream whose failed writes and flushes (a full disk, a closed
    descriptor) are dropped: standard error carries only messages, and losing one
    must not end a run whose result goes to standard output."""

    def __init__(self, stream: TextIO) -> None:
        self._stream = stream

    def write(self, text: str) -> int:
        try:
            return self._stream.write(text)
        except (OSError, ValueError):
            return len(text)

    def flush(self) -> None:
        with contextlib.suppress(OSError, ValueError):
            self._stream.flush()

    def __getattr__(self, name: str) -> Any:
        return getattr(self._stream, name)


def _is_open(descriptor: int) -> bool:
    try:
        os.fstat(descriptor)
    except OSError:
        return False
    return True


def _hold_with_null_device(descriptor: int) -> None:
    """Opens the null device on a closed `descriptor`, so that no file the command
    opens later takes its number (and receives what the module writes there)."""
    null = os.open(os.devnull, os.O_WRONLY)
    if null != descriptor:
        os.dup2(null, descriptor)
        os.close(null)


def write_safely(descriptor: int, data: bytes) -> None:
    """os.write that drops what a full or closed descriptor refuses."""
    with contextlib.suppress(OSError):
        os.write(descriptor, data)


@contextlib.contextmanager
def guarded_streams() -> Iterator[bool]:
    """For the length of the block, standard error is a SparingStream (on the null
    device if it was closed); yields whether standard output is open. A closed
    standard output is held by the null device too, so that nothing else takes it."""
    if not _is_open(2):
        _hold_with_null_device(2)
        if sys.stderr is None:
            sys.stderr = open(2, "w", closefd=False)  # noqa: SIM115 (kept for the process)
    stdout_open = _is_open(1)
    if not stdout_open:
        _hold_with_null_device(1)
    saved = sys.stderr
    sys.stderr = SparingStream(saved)  # type: ignore[assignment, unused-ignore]
    try:
        yield stdout_open
    finally:
        sys.stderr = saved

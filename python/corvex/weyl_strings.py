"""The old path of Weyl operators as text, kept for now: its names now live in
corvex.base.weyl_strings, and are re-exported here. Patch a name where it lives, not
here."""

from .base.weyl_strings import format_weyl, parse_weyl

__all__ = ["format_weyl", "parse_weyl"]

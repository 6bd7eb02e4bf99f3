"""The old path of the optional libraries of the circuit conversions, kept for now: its
names now live in corvex.base.optional, and are re-exported here. Patch a name where
it lives, not here."""

from ..base.optional import GROUPS, require

__all__ = ["GROUPS", "require"]

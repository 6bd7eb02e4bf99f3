"""The old path of the extent's column pool, kept for now: its names now live in
corvex.extent.column_pool, and are re-exported here. Patch a name where it lives,
not here."""

from .extent.column_pool import State, _Columns, _add_new, _add_violated, _state_keys

__all__ = ["State", "_Columns", "_add_new", "_add_violated", "_state_keys"]

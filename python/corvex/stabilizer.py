"""The old path of the descriptions of stabilizer states, kept for now: its names now
live in corvex.base.stabilizer, and are re-exported here. Patch a name where it
lives, not here."""

from .base.stabilizer import PauliGenerator, StabilizerDescription, describe_stabilizer_state, stabilizer_state_count

__all__ = ["PauliGenerator", "StabilizerDescription", "describe_stabilizer_state", "stabilizer_state_count"]

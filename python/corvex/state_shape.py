"""The old path of the shape checks of a state, kept for now: its names now live in
corvex.base.state_shape, and are re-exported here. Patch a name where it lives, not
here."""

from .base.state_shape import has_length, is_prime, log2_length, power_text, require_int, require_length, require_prime

__all__ = ["has_length", "is_prime", "log2_length", "power_text", "require_int", "require_length", "require_prime"]

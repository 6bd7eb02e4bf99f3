"""The old path of the independent check of a decomposition file, kept for now: its
names now live in corvex.decomposition.verify, and are re-exported here. Patch a
name where it lives, not here."""

from .decomposition.verify import (COEFFICIENT_TOLERANCE, DIGITS, DOUBLE_TARGET_TOLERANCE, EXACT_TARGET_TOLERANCE,
                                   Verification, verify_decomposition)

__all__ = ["COEFFICIENT_TOLERANCE", "DIGITS", "DOUBLE_TARGET_TOLERANCE", "EXACT_TARGET_TOLERANCE", "Verification",
           "verify_decomposition"]

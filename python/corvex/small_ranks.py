"""The old path of stabilizer rank 1 and 2 settled without search, kept for now: its
names now live in corvex.decomposition.small_ranks, and are re-exported here. Patch
a name where it lives, not here."""

from .decomposition.small_ranks import best_stabilizer_pair, pair_search_affordable, single_stabilizer_state

__all__ = ["best_stabilizer_pair", "pair_search_affordable", "single_stabilizer_state"]

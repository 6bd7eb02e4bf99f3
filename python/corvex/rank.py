"""The old path of the stabilizer-rank searches and their results, kept for now: its
names now live in corvex.decomposition.results, corvex.decomposition.search,
corvex.decomposition.rank, corvex.decomposition.small_ranks and
corvex.runtime.progress_limit, and are re-exported here. Patch a name where it
lives, not here."""

from .decomposition.results import EXACT_TOLERANCE, RankSearchResult, StabilizerDecomposition
from .decomposition.search import DEFAULT_PROPOSALS, INT32_MAX, Initial, stabilizer_decomposition
from .decomposition.rank import DEFAULT_RANK_PROPOSALS, rank_search
from .decomposition.small_ranks import PAIR_SEARCH_STATES
from .runtime.progress_limit import Progress

__all__ = ["EXACT_TOLERANCE", "RankSearchResult", "StabilizerDecomposition", "DEFAULT_PROPOSALS", "INT32_MAX",
           "Initial", "stabilizer_decomposition", "DEFAULT_RANK_PROPOSALS", "rank_search", "PAIR_SEARCH_STATES",
           "Progress"]

"""The searches of corvex on a Dask cluster (searches), the robustness of magic with
its pricing on one (robustness), the exact magic measures (measures, whose functions
are offered here as magic_*), and the set-up of the worker processes of the local
clusters (worker_setup).

corvex.distributed was a single module, today's corvex.distributed.searches, whose
names are offered here too. The tasks sent to the workers are pickled by the path of
the module that defines them, corvex.distributed.searches, and a setting to patch
(such as _MIN_SLICE_SECONDS) is patched there."""

from .robustness import largest_stabilizer_expectations, robustness_of_magic
from .measures import mana as magic_mana
from .measures import stabilizer_renyi_entropies as magic_stabilizer_renyi_entropies
from .measures import stabilizer_renyi_entropy as magic_stabilizer_renyi_entropy
from .searches import (closest_stabilizer_states, cluster_client, map_states, max_stabilizer_fidelity, plan,
                       run_sa_pauli_expansion, slice_count, stabilizer_extent)
# As the single module offered them too: the types of its arguments, and the shared
# bounds of the slices, whose methods tests replace on the workers.
from .searches import Slice as Slice, State as State, Target as Target, _SharedBounds as _SharedBounds

__all__ = ["closest_stabilizer_states", "cluster_client", "largest_stabilizer_expectations", "magic_mana",
           "magic_stabilizer_renyi_entropies", "magic_stabilizer_renyi_entropy", "map_states",
           "max_stabilizer_fidelity", "robustness_of_magic", "run_sa_pauli_expansion", "plan", "slice_count",
           "stabilizer_extent"]

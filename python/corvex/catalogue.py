"""The old path of the state catalogue, kept for now: its names now live in
corvex.base.catalogue, and are re-exported here. Patch a name where it lives, not
here."""

from .base.catalogue import (CATALOGUE, CatalogueEntry, State, all_stabilizer_states, ccz_state, clifford_images,
                             cs_state, h_state, haar_random_state, named_state, norrell_state, qudit_t_phases,
                             qudit_t_state, qutrit_ccz_state, qutrit_t_state, random_stabilizer_state, strange_state,
                             t_state, tensor_power, toffoli_state)

__all__ = ["CATALOGUE", "CatalogueEntry", "State", "all_stabilizer_states", "ccz_state", "clifford_images", "cs_state",
           "h_state", "haar_random_state", "named_state", "norrell_state", "qudit_t_phases", "qudit_t_state",
           "qutrit_ccz_state", "qutrit_t_state", "random_stabilizer_state", "strange_state", "t_state", "tensor_power",
           "toffoli_state"]

"""Magic measures beside the stabilizer fidelity and extent: the stabilizer Renyi
entropies, the Wigner function and the mana (entropies), their sampled estimates
(sampled_entropy), reduced states and the stabilizer nullity (subsystems), and the robustness of magic
by column generation (robustness).

corvex.magic was a single module, today's corvex.magic.entropies, whose names are
offered here too."""

from .entropies import (StabilizerRenyiEntropy, mana, stabilizer_renyi_entropies, stabilizer_renyi_entropy,
                        weyl_distribution, wigner_function)
from .sampled_entropy import SampledStabilizerRenyiEntropy, draw_weyl_operators, sampled_stabilizer_renyi_entropy
from .subsystems import partial_trace, stabilizer_nullity

__all__ = ["SampledStabilizerRenyiEntropy", "StabilizerRenyiEntropy", "draw_weyl_operators", "mana",
           "partial_trace", "sampled_stabilizer_renyi_entropy", "stabilizer_nullity", "stabilizer_renyi_entropies",
           "stabilizer_renyi_entropy", "weyl_distribution", "wigner_function"]

"""Magic measures beside the stabilizer fidelity and extent: the stabilizer Renyi
entropies, the Wigner function and the mana (entropies), and the robustness of magic
by column generation (robustness).

corvex.magic was a single module, today's corvex.magic.entropies, whose names are
offered here too."""

from .entropies import (StabilizerRenyiEntropy, mana, stabilizer_renyi_entropies, stabilizer_renyi_entropy,
                        weyl_distribution, wigner_function)

__all__ = ["StabilizerRenyiEntropy", "mana", "stabilizer_renyi_entropies", "stabilizer_renyi_entropy",
           "weyl_distribution", "wigner_function"]

// The rules of a multi-chain annealing run that callers running chains elsewhere
// (a cluster) must follow: the seed of each chain and which chain wins.
#include "core/decomposition/annealing_driver.hpp"
#include <nanobind/stl/vector.h>

#include "module/conversions.hpp"

namespace corvex::module {

void register_chain_rules(nb::module_& m) {
  // Bound directly to the core function, so the argument casters do the range checks. Chain 0
  // keeps the run's own seed, and the sum wraps: seed 2**64 - 1 gives chain 1 the seed 1000002. As
  // the step is fixed, chain 1 of seed 42 and chain 0 of seed 1000045 are the same chain.
  m.def("chain_seed", &chain_seed, nb::arg("seed"), nb::arg("chain"),
        "The seed of chain `chain` of run_sa_pauli_expansion with seed `seed`.\n"
        "\n"
        "A run of num_chains chains is the same as num_chains single-chain runs with these\n"
        "seeds, keeping the best_chain of them.\n"
        "\n"
        "Arguments:\n"
        "    seed: the run's seed (0 .. 2**64 - 1).\n"
        "    chain: the chain's index (0 for the first).\n"
        "\n"
        "Returns:\n"
        "    int: seed + chain * 1000003 mod 2**64.\n"
        "\n"
        "Raises:\n"
        "    TypeError: an argument that is not an int in range.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.chain_seed(42, 0), corvex_core.chain_seed(42, 2)\n"
        "    (42, 2000048)");
  // The result is a position in the list, so costs gathered from a cluster must be put in chain
  // order, not in order of arrival. Test for -1 before using it as an index, since Python would
  // take it as the last element of a non-empty list.
  m.def("best_chain", &best_chain, nb::arg("costs"),
        "The index of the chain run_sa_pauli_expansion keeps, given every chain's cost.\n"
        "\n"
        "The lowest cost wins, the lowest index among equal costs, and a NaN cost ranks after\n"
        "every number.\n"
        "\n"
        "Arguments:\n"
        "    costs: the chains' costs, in chain order.\n"
        "\n"
        "Returns:\n"
        "    int: the winning index, or -1 for no chains.\n"
        "\n"
        "Raises:\n"
        "    TypeError: costs that are not a sequence of floats.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.best_chain([0.5, float('nan'), 0.25, 0.25])\n"
        "    2");
}

}  // namespace corvex::module

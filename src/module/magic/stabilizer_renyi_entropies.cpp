// The stabilizer Renyi entropies and the rows of their distribution as the module
// offers them.
#include <nanobind/stl/vector.h>

#include "core/magic/stabilizer_renyi.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "module/magic/magic_entries.hpp"

namespace corvex::module {

namespace {

// Computes the entropies for all orders in one call of the core function and returns them with the
// linear entropy. The alphas arrive already converted to a C++ vector, so the unlocked part reads
// no Python list.
nb::dict stabilizer_renyi_entropies_entry(const StateArray& state, int n, int p, const std::vector<double>& alphas,
                                          int threads, const nb::object& progress) {
  const StateVector vector = ndarray_to_vector(state, "state");
  const ProgressCallback report = python_progress(progress);
  // The result passes out through translate_interrupt. An exception from the computation first
  // leaves the lambda, which takes the lock back, and is then turned into a Python one.
  const StabilizerEntropies result = translate_interrupt([&] {
    nb::gil_scoped_release release;
    return stabilizer_renyi_entropies(vector, n, p, alphas, threads, python_signal_check(), report);
  });
  nb::dict values;
  // Becomes a Python list whose entry i belongs to alphas[i], so callers pair the two by position.
  values["entropies"] = nb::cast(result.entropies);
  values["linear_entropy"] = result.linear_entropy;
  return values;
}

// Unlike the entropies entry, this one passes no signal check and no progress callback, so Ctrl-C
// is not noticed until the row is done. It computes a single transform, not one for each X-part.
nb::object weyl_distribution_row_entry(const StateArray& state, int n, int p, std::uint64_t x_part) {
  const StateVector vector = ndarray_to_vector(state, "state");
  // Declared outside the inner block so that it survives the block's end. That end takes the lock
  // back, which doubles_to_ndarray needs to create the array.
  std::vector<double> row;
  {
    nb::gil_scoped_release release;
    row = weyl_distribution_row(vector, n, p, x_part);
  }
  return doubles_to_ndarray(row);
}

}  // namespace

void register_stabilizer_renyi_entropies(nb::module_& m) {
  // The example can be checked by hand. For the T state, Xi is 1/2 for the identity, 1/4 for X, 0
  // for Z and 1/4 for the product of X and Z. The squares sum to 1/4 + 1/16 + 1/16 = 3/8, so M_2 =
  // log(8/3) - log 2 = log(4/3) = 0.287682, and the linear entropy is 1 - 2 * 3/8 = 0.25.
  m.def("stabilizer_renyi_entropies", &stabilizer_renyi_entropies_entry, nb::arg("state"), nb::arg("n"),
        nb::arg("p"), nb::arg("alphas"), nb::arg("threads") = 0, nb::arg("progress") = nb::none(),
        "The stabilizer Renyi entropies M_alpha of a pure state for several orders, in one pass.\n"
        "\n"
        "M_alpha = (1 - alpha)^(-1) log sum_P Xi_P^alpha - n log p, Xi_P = |<psi|P|psi>|^2 / p^n over\n"
        "the p^(2n) Weyl operators P = X^a Z^z (natural logarithms); alpha = 1 is the limit\n"
        "-sum_P Xi_P log Xi_P - n log p. Also the linear entropy 1 - p^n sum_P Xi_P^2. For each X-part a\n"
        "the Z-parts come from one Walsh-Hadamard transform (p = 2) or DFT over Z_p^n (odd p), in\n"
        "O(n p^(2n)) time and O(p^n) memory per thread. The state is normalised first. Releases the\n"
        "interpreter lock; Ctrl-C stops it with KeyboardInterrupt once every thread has ended.\n"
        "\n"
        "Arguments:\n"
        "    state: p**n amplitudes (any numeric dtype; converted to complex128), not zero.\n"
        "    n: the number of qudits (n >= 0).\n"
        "    p: the qudit dimension, a prime (p**n < 2**31).\n"
        "    alphas: the orders, each a finite number > 0.\n"
        "    threads: worker threads (0: every usable processor).\n"
        "    progress: None, or a callable progress(fraction, seconds_left) called about every 0.1 s.\n"
        "\n"
        "Returns:\n"
        "    dict: entropies (list of M_alpha, in the order of alphas) and linear_entropy.\n"
        "\n"
        "Raises:\n"
        "    ValueError: a bad shape, p not a prime, a zero or non-finite state, an alpha that is\n"
        "        not a finite number > 0, negative threads.\n"
        "    TypeError: an argument of the wrong type.\n"
        "    KeyboardInterrupt: on Ctrl-C.\n"
        "\n"
        "Example:\n"
        "    >>> result = corvex_core.stabilizer_renyi_entropies(corvex.t_state(), 1, 2, [1.0, 2.0])\n"
        "    >>> [round(m, 6) for m in result[\"entropies\"]], round(result[\"linear_entropy\"], 6)\n"
        "    ([0.346574, 0.287682], 0.25)");
  // The rows for all x_part values together form the whole distribution and sum to 1. For the T
  // state, row 0 is [0.5, 0] and row 1, the one in the example, is [0.25, 0.25]. Because x_part
  // has no default, a caller has to loop over 0 to p**n - 1 to get them all.
  m.def("weyl_distribution_row", &weyl_distribution_row_entry, nb::arg("state"), nb::arg("n"), nb::arg("p"),
        nb::arg("x_part"),
        "One X-part of the distribution Xi of the stabilizer Renyi entropies.\n"
        "\n"
        "Xi(a, z) = |<psi|X^a Z^z|psi>|^2 / p^n for the X-part a and every Z-part z, with\n"
        "X^a Z^z |u> = w^(z . u) |u + a>, w = exp(2 pi i/p), and a, z indices of Z_p^n (qudit 0 the\n"
        "most significant base-p digit). The state is normalised first. One transform: O(n p^n).\n"
        "\n"
        "Arguments:\n"
        "    state: p**n amplitudes (any numeric dtype), not zero.\n"
        "    n: the number of qudits.\n"
        "    p: the qudit dimension, a prime.\n"
        "    x_part: the index a of the X-part, 0 <= a < p**n.\n"
        "\n"
        "Returns:\n"
        "    A float64 array of the p**n values Xi(a, z), z = 0 .. p**n - 1.\n"
        "\n"
        "Raises:\n"
        "    ValueError: a bad state as for stabilizer_renyi_entropies, or x_part >= p**n.\n"
        "    TypeError: an argument of the wrong type.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.weyl_distribution_row(corvex.t_state(), 1, 2, 1).round(6)\n"
        "    array([0.25, 0.25])");
}

}  // namespace corvex::module

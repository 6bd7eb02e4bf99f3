// apply_random_pauli_string as the module offers it.
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include <stdexcept>
#include <string>

#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// Each call copies its input and builds its own generator, so nothing carries over between calls
// and the caller's array is left as it was.
nb::tuple apply_random_pauli_string_entry(const StateArray& state, int n, int p, std::uint64_t seed,
                                          bool even_y_constraint) {
  StateVector vector = ndarray_to_vector(state, "state");
  // Runs after the copy, so a state that has both a non-finite amplitude and a wrong length is
  // reported for the amplitude. With n = 3 and p = 2 the length must be 8.
  require_state_shape(vector, n, p);
  // The seed alone fixes the draw for given n, p and even_y_constraint. Two calls that leave the
  // seed at 42 therefore get the same string, and a caller who wants several strings must vary it.
  Rng rng(seed);
  auto [projected, letters] = corvex::apply_random_pauli_string(vector, n, p, rng, even_y_constraint);
  // The letters become a std::string so that the string caster included above yields a Python str;
  // for n = 0 the range is empty and so is the str.
  return nb::make_tuple(vector_to_ndarray(projected), std::string(letters.begin(), letters.end()));
}

}  // namespace

void register_apply_random_pauli_string(nb::module_& m) {
  // The names follow the order of the entry's parameters, so both must change together.
  m.def("apply_random_pauli_string", &apply_random_pauli_string_entry, nb::arg("state"), nb::arg("n"),
        nb::arg("p"), nb::arg("seed") = 42, nb::arg("even_y_constraint") = false,
        "Apply a random Pauli string projector to a state vector.\n"
        "\n"
        "Draws a Pauli string P on n qudits (one letter of IXYZ per qudit, from the seed; Y is X Z,\n"
        "Z first) and returns sum_{t=0}^{p-1} (w P)^t state with w = exp(2 pi i/p), not normalised:\n"
        "for qubits (I - P) state. Qudit 0 is the most significant base-p digit of the index.\n"
        "\n"
        "Arguments:\n"
        "    state: p**n amplitudes (any numeric dtype; converted to complex128).\n"
        "    n: the number of qudits (n >= 0).\n"
        "    p: the qudit dimension (p >= 2). The operator is defined for every p, and so it is\n"
        "        computed for every p; only for a prime p does it map stabilizer states to\n"
        "        stabilizer states.\n"
        "    seed: the seed of the draw (0 .. 2**64 - 1); the same seed gives the same string.\n"
        "    even_y_constraint: for p = 2, redraw until the string holds an even number of Y letters\n"
        "        (forced on the 100th draw).\n"
        "\n"
        "Returns:\n"
        "    A tuple (projected, string): projected, a new complex128 array of p**n\n"
        "    amplitudes; string, the Pauli string drawn (str of n letters from IXYZ).\n"
        "\n"
        "Raises:\n"
        "    ValueError: p < 2, n < 0, a length other than p**n, or a non-finite amplitude.\n"
        "    TypeError: an argument of the wrong type (a list for state, a negative seed).\n"
        "\n"
        "Example:\n"
        "    >>> projected, string = corvex_core.apply_random_pauli_string(np.array([0.6, 0.8j]), n=1, p=2)\n"
        "    >>> string, projected.round(6)\n"
        "    ('Z', array([0.+0.j , 0.+1.6j]))");
}

}  // namespace corvex::module

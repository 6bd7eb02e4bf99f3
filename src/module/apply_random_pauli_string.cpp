/*
 * Offers a seeded random Pauli-string projection to Python. The entry copies the NumPy state,
 * checks its length against n and p, draws and applies the string with a generator of its own, and
 * returns the projected copy with the letters; the register hook adds it to the module.
 */
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include <stdexcept>
#include <string>

#include "module/conversions.hpp"

namespace corvex::module {

namespace {

nb::tuple apply_random_pauli_string_entry(const StateArray& state, int n, int p, std::uint64_t seed,
                                          bool even_y_constraint) {
  StateVector vector = ndarray_to_vector(state, "state");
  require_state_shape(vector, n, p);
  Rng rng(seed);
  auto [projected, letters] = corvex::apply_random_pauli_string(vector, n, p, rng, even_y_constraint);
  return nb::make_tuple(vector_to_ndarray(projected), std::string(letters.begin(), letters.end()));
}

}  // namespace

void register_apply_random_pauli_string(nb::module_& m) {
  m.def("apply_random_pauli_string", &apply_random_pauli_string_entry, nb::arg("state"), nb::arg("n"),
        nb::arg("p"), nb::arg("seed") = 42, nb::arg("even_y_constraint") = false,
        "Apply a random Pauli string projector to a state vector.");
}

}  // namespace corvex::module

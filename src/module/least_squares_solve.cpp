/*
 * Fits a target vector as a linear combination of basis vectors and returns the outcome to Python
 * as a tuple. The Python inputs are first turned into C++ vectors, then their lengths are checked,
 * and only then does the core solver run, since it relies on those lengths.
 */
#include <stdexcept>
#include <string>

#include "core/least_squares.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The solver needs every basis vector to cover the target, and a target to fit when
// there are basis vectors; refuse anything else here, naming the offending entry.
void require_fittable(const StateVector& target, const std::vector<StateVector>& basis) {
  // An empty basis passes with any target, even an empty one, as the loop below then has nothing
  // to check.
  if (!basis.empty() && target.empty()) {
    throw nb::value_error("target is empty but basis_funcs is not; an empty target cannot be fitted.");
  }
  for (std::size_t i = 0; i < basis.size(); ++i) {
    // Only shorter vectors are refused. For a target of 4 entries a basis vector of 3 raises,
    // while one of 6 goes on to the solver.
    if (basis[i].size() < target.size()) {
      throw nb::value_error(("basis_funcs[" + std::to_string(i) + "] has " + std::to_string(basis[i].size()) +
                             " entries, fewer than the target's " + std::to_string(target.size()) + ".")
                                .c_str());
    }
  }
}

nb::tuple least_squares_solve_entry(const StateArray& target, const nb::list& basis_funcs, double rtol,
                                    double atol) {
  const StateVector target_vector = ndarray_to_vector(target, "target");
  const std::vector<StateVector> basis = list_to_vectors(basis_funcs, "basis_funcs");
  require_fittable(target_vector, basis);
  const LeastSquaresResult result = corvex::least_squares_solve(target_vector, basis, rtol, atol);
  // The coefficients and residual are returned even when success is false, so a caller has to look
  // at the first element before using them.
  return nb::make_tuple(result.success, vector_to_ndarray(result.coefficients), result.residual_norm);
}

}  // namespace

void register_least_squares_solve(nb::module_& m) {
  m.def("least_squares_solve", &least_squares_solve_entry, nb::arg("target"), nb::arg("basis_funcs"),
        nb::arg("rtol") = 1e-5, nb::arg("atol") = 1e-8, "Solve least-squares for target = sum(c_i * basis_i).");
}

}  // namespace corvex::module

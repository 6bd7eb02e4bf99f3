// least_squares_solve as the module offers it.
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/decomposition/least_squares.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The solver needs every basis vector to cover the target, and a target to fit when
// there are basis vectors; refuse anything else here, naming the offending entry.
void require_fittable(const StateVector& target, const std::vector<StateVector>& basis) {
  // An empty basis passes with any target and goes on to the solver. An empty target needs this
  // test of its own because the loop below would accept it: no vector has fewer than 0 entries.
  if (!basis.empty() && target.empty()) {
    throw nb::value_error("target is empty but basis_funcs is not; an empty target cannot be fitted.");
  }
  for (std::size_t i = 0; i < basis.size(); ++i) {
    // Longer vectors are allowed: for a target of 4 entries a vector of 3 is refused and one of 5
    // passes. The first short vector ends the check, so later ones are not reported.
    if (basis[i].size() < target.size()) {
      throw nb::value_error(("basis_funcs[" + std::to_string(i) + "] has " + std::to_string(basis[i].size()) +
                             " entries, fewer than the target's " + std::to_string(target.size()) + ".")
                                .c_str());
    }
  }
}

// A NaN or negative tolerance would make every fit, exact ones too, a failure.
void require_tolerance(double value, const std::string& name) {
  // NaN needs its own test because every comparison with it is false, so value < 0 would let it
  // through. Zero and infinity both pass.
  if (std::isnan(value) || value < 0) {
    throw std::invalid_argument(name + " must be a non-negative number, got " + std::to_string(value) + ".");
  }
}

nb::tuple least_squares_solve_entry(const StateArray& target, const nb::list& basis_funcs, double rtol,
                                    double atol) {
  // The tolerances are checked first because they cost nothing, while the steps after them copy
  // every array.
  require_tolerance(rtol, "rtol");
  require_tolerance(atol, "atol");
  const StateVector target_vector = ndarray_to_vector(target, "target");
  // The prefix matches the Python argument, so a bad third element is reported as basis_funcs[2].
  // Lengths are not compared until require_fittable, which needs the target as well.
  const std::vector<StateVector> basis = list_to_vectors(basis_funcs, "basis_funcs");
  require_fittable(target_vector, basis);
  // With the default tolerances and a target of norm 3, the residual may be at most 3 * 1e-5 +
  // 1e-8 = 3.001e-5 for the fit to succeed.
  const LeastSquaresResult result = corvex::least_squares_solve(target_vector, basis, rtol, atol);
  // A fit that misses the tolerance is no exception: its coefficients and residual are returned
  // with success false, so callers must look at the first item before they use the others.
  return nb::make_tuple(result.success, vector_to_ndarray(result.coefficients), result.residual_norm);
}

}  // namespace

void register_least_squares_solve(nb::module_& m) {
  // For a zero target the rtol term vanishes and atol alone leaves room for rounding, which is why
  // it has a nonzero default.
  m.def("least_squares_solve", &least_squares_solve_entry, nb::arg("target"), nb::arg("basis_funcs"),
        nb::arg("rtol") = 1e-5, nb::arg("atol") = 1e-8,
        "Solve least-squares for target = sum(c_i * basis_i).\n"
        "\n"
        "Fits target by sum_j c_j basis_funcs[j] in the least-squares sense. With dependent\n"
        "basis vectors (equal up to a phase, zero, or a condition number above 1e10) the\n"
        "coefficients are the minimum-norm ones, directions below 1e-10 of the largest\n"
        "counting as zero (as numpy.linalg.lstsq(..., rcond=1e-10) gives them); so they are\n"
        "with more basis vectors than entries.\n"
        "\n"
        "Arguments:\n"
        "    target: the vector to fit (any numeric dtype; converted to complex128).\n"
        "    basis_funcs: a list of one-dimensional arrays, each with at least as many\n"
        "        entries as target (extra entries are ignored).\n"
        "    rtol, atol: the fit succeeds when residual_norm <= rtol * ||target|| + atol (each\n"
        "        non-negative, infinity allowed).\n"
        "\n"
        "Returns:\n"
        "    A tuple (success, coefficients, residual_norm): success (bool), the fit met the\n"
        "    tolerance with well-conditioned basis vectors; coefficients, a complex128 array\n"
        "    of len(basis_funcs) entries; residual_norm (float),\n"
        "    ||target - sum_j c_j basis_funcs[j]|| for these coefficients.\n"
        "\n"
        "Raises:\n"
        "    ValueError: a negative or NaN rtol or atol, a basis vector shorter than target, an\n"
        "        empty target with a non-empty\n"
        "        basis, a non-finite amplitude, or coefficients beyond the range of a double.\n"
        "    TypeError: a target that is not an array, or an element of basis_funcs that is not\n"
        "        a one-dimensional array of numbers (naming it).\n"
        "\n"
        "Example:\n"
        "    >>> basis = [np.array([1, 0, 0]), np.array([0, 1, 1j])]\n"
        "    >>> success, coefficients, residual = corvex_core.least_squares_solve(np.array([1, 2, 2j]), basis)\n"
        "    >>> success, np.allclose(coefficients, [1, 2]), residual < 1e-12\n"
        "    (True, True, True)");
}

}  // namespace corvex::module

// The integer lower bound on the extent that the fidelity searches report.
#include "core/exhaustive/search_driver.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The guard keeps the reciprocal away from zero and tiny values. Negative input and NaN also fail
// the comparison and give 0. For 0.5625 the reciprocal is about 1.78, so the bound is 2.
std::int32_t extent_lower_bound(double fidelity) { return fidelity > 1e-15 ? extent_bound(fidelity) : 0; }

}  // namespace

void register_extent_bound(nb::module_& m) {
  // Python's extent_bound is the guarded wrapper above, not the core function of the same name,
  // which is reached only for fidelities above 1e-15.
  m.def("extent_bound", &extent_lower_bound, nb::arg("fidelity"),
        "The extent_lb that max_stabilizer_fidelity reports for a largest fidelity F.\n"
        "\n"
        "ceil(1/F), where 1/F less than a relative 1e-9 above an integer counts as that integer\n"
        "(rounding in F must not overstate the bound), clamped to 2**31 - 1; 0 when F <= 1e-15.\n"
        "\n"
        "Arguments:\n"
        "    fidelity: the largest fidelity F of a state with the stabilizer states.\n"
        "\n"
        "Returns:\n"
        "    int: the bound.\n"
        "\n"
        "Raises:\n"
        "    TypeError: an argument that is not a float.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.extent_bound(0.5625), corvex_core.extent_bound(1 / 3), corvex_core.extent_bound(0.0)\n"
        "    (2, 3, 0)");
}

}  // namespace corvex::module

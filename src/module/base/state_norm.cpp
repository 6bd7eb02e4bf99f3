// state_norm as the module offers it: the norm of a state and the searches' one
// scale check, for Python code that normalises a target before a search.
#include <nanobind/stl/string.h>

#include "module/conversions.hpp"

namespace corvex::module {

namespace {

double state_norm_entry(const StateArray& state, const std::string& name) {
  // The name goes to the copy, whose error for a non-finite entry begins with it; the scale check
  // below receives the vector alone.
  const StateVector vector = ndarray_to_vector(state, name);
  // Comes before the norm so that no value is returned for a state the searches would refuse. The
  // limit is on the squared norm: a single amplitude of 1e150 has an ordinary norm, but its
  // square, 1e300, is above 1e280 and is refused. A zero state passes and gives 0.0, so a caller
  // who divides by the result must test for zero first.
  require_searchable_scale(vector);
  return state_norm(vector);
}

}  // namespace

void register_state_norm(nb::module_& m) {
  // Leaving out the name gives messages that speak of "state"; a caller that checks several
  // vectors should pass one for each.
  m.def("state_norm", &state_norm_entry, nb::arg("state"), nb::arg("name") = "state",
        "The Euclidean norm of a state, after the scale check every search makes of its target.\n"
        "\n"
        "The norm is computed after scaling by the largest part, so it neither overflows nor\n"
        "underflows. A state whose squared norm lies outside 1e-280..1e280 is refused as the\n"
        "searches refuse it: its fidelities and residuals would not be normal doubles.\n"
        "\n"
        "Arguments:\n"
        "    state: the amplitudes (any numeric dtype; converted to complex128).\n"
        "    name: what the messages call the state.\n"
        "\n"
        "Returns:\n"
        "    float: the norm, 0.0 for a zero state.\n"
        "\n"
        "Raises:\n"
        "    ValueError: a non-finite amplitude, or a nonzero squared norm outside\n"
        "        1e-280..1e280.\n"
        "    TypeError: an argument of the wrong type.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.state_norm(np.array([3.0, 4.0]))\n"
        "    5.0\n"
        "    >>> corvex_core.state_norm(np.array([1e-170, 1e-170]))\n"
        "    Traceback (most recent call last):\n"
        "    ...\n"
        "    ValueError: the state's squared norm, about 1e-340, is outside the range a search can hold (1e-280 to 1e280): normalise the state.");
}

}  // namespace corvex::module

#include "core/fidelity_search.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The interpreter lock stays held while the search runs: its threads never touch
// Python objects, and the caller expects the call to be atomic.
nb::dict max_stabilizer_fidelity_entry(const StateArray& target, int n, int d) {
  const FidelitySearchResult result = corvex::max_stabilizer_fidelity(ndarray_to_vector(target), n, d);
  nb::dict out;
  out["f_max"] = nb::float_(result.f_max);
  out["extent_lb"] = nb::int_(result.extent_lb);
  out["total_states"] = nb::int_(result.total_states);
  out["elapsed_seconds"] = nb::float_(result.elapsed_seconds);
  nb::list f_max_per_k;
  nb::list states_per_k;
  for (std::size_t k = 0; k < result.f_max_per_k.size(); ++k) {
    f_max_per_k.append(nb::float_(result.f_max_per_k[k]));
    states_per_k.append(nb::int_(result.states_per_k[k]));
  }
  out["f_max_per_k"] = f_max_per_k;
  out["states_per_k"] = states_per_k;
  return out;
}

}  // namespace

void register_max_stabilizer_fidelity(nb::module_& m) {
  m.def("max_stabilizer_fidelity", &max_stabilizer_fidelity_entry, nb::arg("target"), nb::arg("n"),
        nb::arg("d") = 3, "Exhaustive search for max |<phi|psi>|^2 over all stabilizer states.");
}

}  // namespace corvex::module

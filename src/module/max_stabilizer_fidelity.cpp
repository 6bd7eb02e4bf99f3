#include "core/fidelity_search.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The interpreter lock stays held while the search runs: its threads never touch
// Python objects, and the caller expects the call to be atomic. Ctrl-C still ends
// it: the waiting thread runs the signal handlers.
nb::dict max_stabilizer_fidelity_entry(const StateArray& target, int n, int d, const nb::object& progress) {
  // Checked before the copy, which the memory check counts.
  require_fidelity_search(target.shape(0), n, d, target.shape(0) * sizeof(Complex));
  const StateVector state = ndarray_to_vector(target, "target");
  const ProgressCallback report = python_progress(progress);
  const FidelitySearchResult result = translate_interrupt(
      [&] { return corvex::max_stabilizer_fidelity(state, n, d, python_signal_check(), report); });
  nb::dict out;
  out["f_max"] = nb::float_(result.f_max);
  out["extent_lb"] = nb::int_(result.extent_lb);
  out["total_states"] = count_to_int(result.total_states);
  out["elapsed_seconds"] = nb::float_(result.elapsed_seconds);
  nb::list f_max_per_k;
  nb::list states_per_k;
  for (std::size_t k = 0; k < result.f_max_per_k.size(); ++k) {
    f_max_per_k.append(nb::float_(result.f_max_per_k[k]));
    states_per_k.append(count_to_int(result.states_per_k[k]));
  }
  out["f_max_per_k"] = f_max_per_k;
  out["states_per_k"] = states_per_k;
  return out;
}

}  // namespace

void register_max_stabilizer_fidelity(nb::module_& m) {
  m.def("max_stabilizer_fidelity", &max_stabilizer_fidelity_entry, nb::arg("target"), nb::arg("n"),
        nb::arg("d") = 3, nb::arg("progress") = nb::none(),
        "Exhaustive search for max |<phi|psi>|^2 over all stabilizer states.\n\n"
        "`extent_lb` is ceil(1/F_max); the bound that holds for the stabilizer extent is xi >= 1/F_max.\n"
        "progress: None, or called as progress(fraction_done, seconds_left or None) on the calling thread\n"
        "about every 0.1 s; an exception it raises stops the search and propagates.");
}

}  // namespace corvex::module

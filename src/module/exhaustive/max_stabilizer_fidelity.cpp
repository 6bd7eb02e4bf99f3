// The largest stabilizer fidelity as the module offers it.
#include "core/exhaustive/fidelity_search.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The interpreter lock stays held while the search runs: its threads never touch
// Python objects, and the caller expects the call to be atomic. Ctrl-C still ends
// it: the waiting thread runs the signal handlers.
nb::dict max_stabilizer_fidelity_entry(const StateArray& target, int n, int d, const nb::object& progress,
                                       int threads) {
  // Checked before the copy, which the memory check counts.
  require_fidelity_search(target.shape(0), n, d, target.shape(0) * sizeof(Complex), threads);
  // The worker threads read this C++ copy, so they need no access to the caller's array.
  const StateVector state = ndarray_to_vector(target, "target");
  // Wraps the Python callback before the search starts and stays alive until it has returned.
  const ProgressCallback report = python_progress(progress);
  // Unlike a call that releases the lock, this lambda has no guard, so other Python threads wait
  // until the search ends. If the search is interrupted or the callback raises, the exception
  // leaves here and no partial dict is built.
  const FidelitySearchResult result = translate_interrupt(
      [&] { return corvex::max_stabilizer_fidelity(state, n, d, python_signal_check(), report, threads); });
  // The keys are the interface for Python callers, who look the values up by name.
  nb::dict out;
  out["f_max"] = nb::float_(result.f_max);
  out["extent_lb"] = nb::int_(result.extent_lb);
  // Counts go through their own conversion, as they can be far larger than the 32-bit bound above.
  // The total is the sum over the dimensions: for three qubits 8 + 384 + 3072 + 4096 = 7560.
  out["total_states"] = count_to_int(result.total_states);
  out["elapsed_seconds"] = nb::float_(result.elapsed_seconds);
  nb::list f_max_per_k;
  nb::list states_per_k;
  // The index k is the dimension of the support, from 0 to n, so n = 3 gives four entries. The
  // loop takes its length from f_max_per_k and reads states_per_k at the same index, so the search
  // must fill both to the same length.
  for (std::size_t k = 0; k < result.f_max_per_k.size(); ++k) {
    f_max_per_k.append(nb::float_(result.f_max_per_k[k]));
    states_per_k.append(count_to_int(result.states_per_k[k]));
  }
  // Added after the loop, when both lists are complete; position k in one matches position k in
  // the other.
  out["f_max_per_k"] = f_max_per_k;
  out["states_per_k"] = states_per_k;
  return out;
}

}  // namespace

void register_max_stabilizer_fidelity(nb::module_& m) {
  // The default d is 3, so a qubit target needs d = 2 spelled out: 8 amplitudes with n = 3 and the
  // default would be measured against 27 and refused with ValueError. The names must stay in the
  // order of the entry's parameters.
  m.def("max_stabilizer_fidelity", &max_stabilizer_fidelity_entry, nb::arg("target"), nb::arg("n"),
        nb::arg("d") = 3, nb::arg("progress") = nb::none(), nb::arg("threads") = 0,
        "Exhaustive search for max |<phi|psi>|^2 over all stabilizer states.\n"
        "\n"
        "`extent_lb` is ceil(1/F_max); the bound that holds for the stabilizer extent is xi >= 1/F_max.\n"
        "\n"
        "Finds F_max = max |<phi|target>|^2 over every stabilizer state phi of n qudits of\n"
        "prime dimension d, exactly, on `threads` worker threads, and writes its log lines to\n"
        "standard error. The target is not normalised for you. Ctrl-C stops it.\n"
        "\n"
        "Arguments:\n"
        "    target: d**n amplitudes (any numeric dtype; converted to complex128), qudit 0\n"
        "        the most significant base-d digit of the index.\n"
        "    n: the number of qudits (n >= 0).\n"
        "    d: the qudit dimension, a prime.\n"
        "    progress: None, or called as progress(fraction_done, seconds_left or None) on the\n"
        "        calling thread at most about every 0.1 s (less often for a slow callback, whose\n"
        "        own time stays within about a tenth of the search's); an exception it raises stops the search and\n"
        "        propagates.\n"
        "    threads: the worker threads, 0 (the default) for one per usable CPU (affinity\n"
        "        mask and cgroup quota). The result does not depend on it.\n"
        "\n"
        "Returns:\n"
        "    A dict with the keys f_max (float), the largest fidelity; extent_lb (int),\n"
        "    ceil(1/F_max), 0 when F_max is 0; total_states (int), the parameterisations\n"
        "    evaluated (a state reached in several ways counts each time); elapsed_seconds\n"
        "    (float), the wall time; f_max_per_k (list of n + 1 floats), the best fidelity\n"
        "    among the states supported on an affine subspace of dimension k = 0..n; and\n"
        "    states_per_k (list of n + 1 ints), the parameterisations of each k.\n"
        "\n"
        "Raises:\n"
        "    ValueError: a length other than d**n, d not a prime, n < 0, d**n >= 2**31, negative\n"
        "        threads, a\n"
        "        count beyond 64 bits, a non-finite amplitude, or too little memory.\n"
        "    TypeError: an argument of the wrong type.\n"
        "    KeyboardInterrupt: on Ctrl-C, once every thread of the search has ended.\n"
        "\n"
        "Example:\n"
        "    >>> result = corvex_core.max_stabilizer_fidelity(corvex.ccz_state(), n=3, d=2)\n"
        "    >>> round(result[\"f_max\"], 12), result[\"extent_lb\"], result[\"total_states\"], result[\"states_per_k\"]\n"
        "    (0.5625, 2, 7560, [8, 384, 3072, 4096])");
}

}  // namespace corvex::module

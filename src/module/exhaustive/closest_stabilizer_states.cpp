// The closest stabilizer states as the module offers them.
#include <memory>

#include "core/exhaustive/closest_states.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The search and the rebuilding of the rows run without the interpreter lock, so
// that other Python threads (a Dask worker's heartbeat) go on meanwhile; the
// waiting thread takes the lock only to run the signal handlers.
nb::tuple closest_stabilizer_states_entry(const StateArray& target, int n, int d, std::int64_t count,
                                          double min_overlap, const nb::object& progress, int threads) {
  // The memory of the search and the copy, checked before the copy.
  require_fidelity_search(target.shape(0), n, d, target.shape(0) * sizeof(Complex), threads);
  // The conversion happens while the lock is held, so the lambda below reads a C++ copy and never
  // the Python array once the lock is released.
  const StateVector state = ndarray_to_vector(target, "target");
  // This check comes after the conversion because it takes the amplitudes themselves, where the
  // memory check above needs just their number. Bad arguments therefore stop here, before the
  // search starts.
  require_closest_states_arguments(state, n, d, count, min_overlap, threads);
  const ProgressCallback report = python_progress(progress);
  // Both holders are declared outside the lambda because result dies inside it, while the Python
  // arrays can be built only after the lock is back.
  std::vector<double> overlaps;
  std::unique_ptr<std::complex<double>[]> rows;
  translate_interrupt([&] {
    // The scope gives the lock back when the lambda ends, by return or by exception, so
    // translate_interrupt handles an exception with the lock held. Nothing in between may touch a
    // Python object directly.
    nb::gil_scoped_release release;
    const ClosestStatesResult result = closest_stabilizer_states(state, n, d, count, min_overlap,
                                                                 python_signal_check(), report, threads);
    // One block holds the rows end to end: 3 states of 2 amplitudes take 6 elements. A min_overlap
    // that no state reaches gives zero rows, and a new of length zero is valid.
    rows.reset(new std::complex<double>[result.states.size() * state.size()]);
    for (std::size_t row = 0; row < result.states.size(); ++row) {
      overlaps.push_back(result.states[row].value);
      // The search returns ids, not amplitudes, so each state is rebuilt here, one at a time.
      // Besides the block, just one vector of d**n amplitudes is alive at once.
      const StateVector amplitudes = canonical_state(n, d, result.states[row].id);
      // Row r starts at r * state.size(); with 2 amplitudes per state, row 2 fills elements 4 and
      // 5. The block has no slack, so canonical_state must give exactly state.size() amplitudes.
      std::copy(amplitudes.begin(), amplitudes.end(), rows.get() + row * state.size());
    }
  });
  // The lock is held again here, as making Python objects requires. The row count comes from
  // overlaps, which got one entry per row.
  return nb::make_tuple(doubles_to_ndarray(overlaps), rows_to_ndarray(std::move(rows), overlaps.size(), state.size()));
}

}  // namespace

void register_closest_stabilizer_states(nb::module_& m) {
  // The nb::arg names bind by position, so their order must follow the parameters of the entry
  // function. The defaults ask for one state and set no overlap threshold.
  m.def("closest_stabilizer_states", &closest_stabilizer_states_entry, nb::arg("target"), nb::arg("n"), nb::arg("d"),
        nb::arg("count") = 1, nb::arg("min_overlap") = 0.0, nb::arg("progress") = nb::none(),
        nb::arg("threads") = 0,
        "The stabilizer states s with the largest overlaps |<s|target>|^2, by exhaustive search.\n"
        "\n"
        "Returns (overlaps, states): overlaps, a float64 array in decreasing order, and states, a\n"
        "complex128 array whose rows are the normalised states (shape len(overlaps) x d**n). It returns\n"
        "min(count, number of stabilizer states) rows; with min_overlap > 0 only the states whose overlap\n"
        "is at least min_overlap, so possibly fewer (count is then a cap). Equal overlaps come in a fixed\n"
        "order of the states' canonical parameters, so every run returns the same rows. The target need\n"
        "not be normalised; on a normalised target overlaps[0] is the F_max of max_stabilizer_fidelity.\n"
        "Releases the interpreter lock while it searches; Ctrl-C stops it with KeyboardInterrupt.\n"
        "Raises ValueError for a length other than d**n, d not a prime, d**n >= 2**31, non-finite\n"
        "amplitudes, count < 1, a NaN min_overlap, negative threads, or more than 2**27 amplitudes in\n"
        "the result.\n"
        "\n"
        "Arguments:\n"
        "    target: d**n amplitudes (any numeric dtype; converted to complex128).\n"
        "    n: the number of qudits (n >= 0).\n"
        "    d: the qudit dimension, a prime.\n"
        "    count: the most rows to return (count >= 1).\n"
        "    min_overlap: return only the states whose overlap is at least this.\n"
        "    progress: as for max_stabilizer_fidelity.\n"
        "    threads: as for max_stabilizer_fidelity.\n"
        "\n"
        "Returns:\n"
        "    A tuple (overlaps, states): overlaps, a float64 array of the overlaps\n"
        "    |<s|target>|^2 in decreasing order; states, a complex128 array of shape\n"
        "    (len(overlaps), d**n), row i the normalised stabilizer state of overlaps[i].\n"
        "\n"
        "Raises:\n"
        "    ValueError: as listed above, and too little memory for the search.\n"
        "    TypeError: an argument of the wrong type.\n"
        "    KeyboardInterrupt: on Ctrl-C, once every thread of the search has ended.\n"
        "\n"
        "Example:\n"
        "    >>> overlaps, states = corvex_core.closest_stabilizer_states(corvex.t_state(), n=1, d=2, count=3)\n"
        "    >>> overlaps.round(6), states.shape\n"
        "    (array([0.853553, 0.853553, 0.5     ]), (3, 2))");
}

}  // namespace corvex::module

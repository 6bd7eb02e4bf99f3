// Slices of the exhaustive searches as the module offers them: the plan, a slice's
// count, and the search of one slice.
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/exhaustive/closest_states.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "core/exhaustive/search_slice.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// (k, first_block, last_block, first_choice, last_choice), as plan_slices lists them.
using SliceTuple = std::tuple<int, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;

// The braces fill WorkItem by position, so its fields must stay in the order of SliceTuple.
// Nothing is checked here although the tuple comes from Python: a slice out of range is left to
// the search to refuse. The function touches C++ values alone, so the entries can call it without
// the interpreter lock.
WorkItem to_work_item(const SliceTuple& slice) {
  const auto& [k, first_block, last_block, first_choice, last_choice] = slice;
  return {k, first_block, last_block, first_choice, last_choice};
}

std::vector<SliceTuple> plan_slices_entry(int n, int d, std::uint64_t target_count, double min_slice_seconds) {
  std::vector<SliceTuple> slices;
  // The vector that plan_slices returns is a temporary, which the range-for keeps alive until the
  // loop ends.
  for (const WorkItem& item : plan_slices(n, d, target_count, min_slice_seconds)) {
    // The order written here is the one that to_work_item reads back, so a tuple can go from the
    // plan to a slice search unchanged. Change both together. Four of the five fields share a
    // type, so the compiler would not notice a swap.
    slices.emplace_back(item.k, item.first_block, item.last_block, item.first_choice, item.last_choice);
  }
  return slices;
}

// The BoundExchange of an entry's `exchange` argument: empty for None, else a call of
// `exchange` with the interpreter lock taken, given and returning a list of floats
// (`one_value`: a float). When the call raises, its exception is left pending and
// SearchInterrupted is thrown, so that the search joins its worker and
// translate_interrupt raises it; a result that does not convert is a ValueError.
// Raises TypeError when `exchange` is neither None nor callable.
BoundExchange python_exchange(const nb::object& exchange, bool one_value) {
  // An empty BoundExchange tells the search that there is nothing to call, so a run without
  // sharing never takes the lock for it.
  if (exchange.is_none()) return {};
  // Testing this up front raises the TypeError before the search starts, not at the first exchange
  // in the middle of it.
  if (!PyCallable_Check(exchange.ptr())) {
    // nb::type_error takes a C string. The temporary std::string behind c_str() lives to the end
    // of the full expression, long enough for the exception to copy the text.
    throw nb::type_error(
        ("exchange must be callable or None, not " + std::string(nb::type_name(exchange.type()).c_str()) + ".")
            .c_str());
  }
  // The lambda holds a bare pointer and no reference, because copying or destroying a counted
  // reference without the interpreter lock is not allowed, and the search may do either. The
  // caller must therefore keep exchange alive as long as the BoundExchange; both entries do, as it
  // is their own parameter.
  return [function = exchange.ptr(), one_value](const std::vector<double>& own) {
    // Declared before outside so that it is destroyed after it: the reference to the returned
    // object is then dropped while the lock is still held.
    nb::gil_scoped_acquire gil;
    nb::object outside;
    try {
      // With one_value the vector must hold at least one element, since front() of an empty vector
      // is undefined. Otherwise the whole vector becomes a Python list.
      outside = nb::handle(function)(one_value ? nb::cast(own.front()) : nb::cast(own));
    } catch (nb::python_error& error) {
      // restore() makes the caught exception the interpreter's pending error again.
      // SearchInterrupted carries no details of its own, so without this call the cause would be
      // lost.
      error.restore();
      throw SearchInterrupted();
    }
    // The conversion has its own try block, so that an error raised inside exchange is never
    // reported as a wrong return type.
    try {
      // A single float is wrapped in a vector of one, which lets both kinds of search share one
      // callback type. Only the element type is settled here; the length and range of the bounds
      // are for the search to check.
      return one_value ? std::vector<double>{nb::cast<double>(outside)} : nb::cast<std::vector<double>>(outside);
    } catch (const nb::cast_error&) {
      // This is a C++ exception with no Python error pending, unlike the branch above. The message
      // names the type that came back, and nanobind makes it a ValueError.
      throw std::invalid_argument(std::string("exchange must return ") +
                                  (one_value ? "a float" : "a list of floats") + ", got " +
                                  nb::type_name(outside.type()).c_str() + ".");
    }
  };
}

// Both slice searches run without the interpreter lock: on a Dask worker the
// lock held for minutes would stall the worker's heartbeats.
nb::dict search_slice_entry(const StateArray& target, int n, int d, const SliceTuple& slice,
                            const std::vector<double>& lower_bounds, const nb::object& exchange) {
  // No thread count is passed, because a slice runs on one thread. The check needs just the length
  // of the target, so it can come before the copy.
  require_fidelity_search(target.shape(0), n, d, target.shape(0) * sizeof(Complex));
  const StateVector state = ndarray_to_vector(target, "target");
  // false selects the list form: one bound per subspace dimension k goes out and comes back.
  const BoundExchange exchange_bounds = python_exchange(exchange, false);
  // The result leaves the lambda through translate_interrupt as plain C++ data. The dict is built
  // afterwards, when the lock is held again.
  const SliceMaxima result = translate_interrupt([&] {
    nb::gil_scoped_release release;
    // lower_bounds is already a C++ vector, converted by nanobind at the call, so the search can
    // read it without the lock.
    return max_fidelity_in_slice(state, n, d, to_work_item(slice), lower_bounds, python_signal_check(),
                                 exchange_bounds);
  });
  nb::dict out;
  out["f_max_per_k"] = nb::cast(result.f_max_per_k);
  // The count goes through count_to_int because it can pass 64 bits, and callers add up the counts
  // of many slices and expect an exact sum.
  out["count"] = count_to_int(result.states);
  out["leaves_evaluated"] = nb::int_(result.leaves_evaluated);
  out["elapsed_seconds"] = nb::float_(result.elapsed_seconds);
  out["cpu_seconds"] = nb::float_(result.cpu_seconds);
  return out;
}

nb::dict search_slice_closest_entry(const StateArray& target, int n, int d, const SliceTuple& slice,
                                    std::int64_t count, double min_overlap, double lower_bound,
                                    const nb::object& exchange) {
  require_fidelity_search(target.shape(0), n, d, target.shape(0) * sizeof(Complex));
  const StateVector state = ndarray_to_vector(target, "target");
  // true selects the single-number form: this search keeps one list over its states, so one
  // overlap is enough to prune with.
  const BoundExchange exchange_bounds = python_exchange(exchange, true);
  // These holders carry the parts of the result out of the lambda as C++ values, since no Python
  // object may be made while the lock is released.
  std::vector<double> overlaps;
  std::vector<CanonicalStateId> ids;
  std::unique_ptr<std::complex<double>[]> rows;
  StateCount covered = 0;
  double seconds = 0.0, cpu_seconds = 0.0;
  translate_interrupt([&] {
    nb::gil_scoped_release release;
    // A bound must be an overlap that count states reach, not the best one known. With count = 2
    // and known overlaps 0.9 and 0.5, the right bound is 0.5; passing 0.9 could prune the second
    // state away.
    const ClosestSlice result =
        closest_states_in_slice(state, n, d, to_work_item(slice), count, min_overlap, lower_bound,
                                python_signal_check(), exchange_bounds);
    // Sized by the states this slice found, which may be fewer than count or none, as when the
    // bound lies above everything in the slice.
    rows.reset(new std::complex<double>[result.states.size() * state.size()]);
    for (std::size_t row = 0; row < result.states.size(); ++row) {
      const ClosestState& found = result.states[row];
      overlaps.push_back(found.value);
      // ids grows in step with overlaps and the rows, so index i means the same state in all
      // three.
      ids.push_back(found.id);
      const StateVector amplitudes = canonical_state(n, d, found.id);
      std::copy(amplitudes.begin(), amplitudes.end(), rows.get() + row * state.size());
    }
    covered = result.states_covered;
    seconds = result.elapsed_seconds;
    cpu_seconds = result.cpu_seconds;
  });
  nb::dict out;
  out["overlaps"] = doubles_to_ndarray(overlaps);
  nb::list id_tuples;  // the phase number passes 64 bits from 10 qubits on
  // Python compares tuples from left to right, so these sort by k, then block, then phase: (0, 5,
  // 1) comes before (1, 0, 0). A merge of slices can use them directly to order equal overlaps and
  // to drop repeated states.
  for (const CanonicalStateId& id : ids) id_tuples.append(nb::make_tuple(id.k, id.block, count_to_int(id.phase)));
  out["ids"] = id_tuples;
  // rows is moved from here and must not be used later. overlaps gives the row count, as result no
  // longer exists.
  out["states"] = rows_to_ndarray(std::move(rows), overlaps.size(), state.size());
  out["count"] = count_to_int(covered);
  out["elapsed_seconds"] = nb::float_(seconds);
  out["cpu_seconds"] = nb::float_(cpu_seconds);
  return out;
}

}  // namespace

void register_search_slice(nb::module_& m) {
  // The plan depends on n and d and not on a target, so one plan can serve the searches of many
  // targets of the same size.
  m.def("plan_slices", &plan_slices_entry, nb::arg("n"), nb::arg("d"), nb::arg("target_count"),
        nb::arg("min_slice_seconds") = 0.0,
        "About target_count slices of the exhaustive search over n qudits of dimension d, of balanced\n"
        "estimated cost, that together cover every stabilizer state once.\n"
        "\n"
        "Arguments:\n"
        "    n, d: the number of qudits and their prime dimension.\n"
        "    target_count: the number of slices wanted (>= 1); the plan holds about that many.\n"
        "    min_slice_seconds: with a value > 0, no slice is left with less than about that\n"
        "        many seconds of estimated work on one core (at least one slice per subspace\n"
        "        dimension k = 0..n remains).\n"
        "\n"
        "Returns:\n"
        "    A list of tuples (k, first_block, last_block, first_choice, last_choice): the\n"
        "    canonical subspace blocks [first_block, last_block) of dimension k, each searched\n"
        "    over the first-fold choices [first_choice, last_choice).\n"
        "\n"
        "Raises:\n"
        "    ValueError: d not a prime, d**n >= 2**31, more states than a 128-bit count holds\n"
        "        (as max_stabilizer_fidelity refuses them, before any planning), target_count\n"
        "        outside 1..1000000, or a min_slice_seconds that is negative or not finite.\n"
        "\n"
        "Example:\n"
        "    >>> slices = corvex_core.plan_slices(3, 2, 8)\n"
        "    >>> sorted({piece[0] for piece in slices})\n"
        "    [0, 1, 2, 3]");
  // lower_bounds has no default because its length depends on n: for n = 2 it is three numbers,
  // and [0.0] * 3 claims nothing. A 0 in f_max_per_k can mean that the slice stayed below the
  // bound: with a bound of 0.7 and a best state of 0.6 it reports 0. Combine slices by taking the
  // maximum for each k.
  m.def("search_slice", &search_slice_entry, nb::arg("target"), nb::arg("n"), nb::arg("d"), nb::arg("slice"),
        nb::arg("lower_bounds"), nb::arg("exchange") = nb::none(),
        "The exhaustive fidelity search over one slice (as plan_slices lists them), pruning from the start at\n"
        "lower_bounds, and from the bounds that exchange returns while it runs.\n"
        "\n"
        "Runs on one thread and releases the interpreter lock; Ctrl-C stops it with\n"
        "KeyboardInterrupt. The maxima over a plan's slices equal max_stabilizer_fidelity's\n"
        "f_max_per_k, and their counts add up to its total_states, whenever the bounds arrive.\n"
        "\n"
        "Arguments:\n"
        "    target: d**n amplitudes, not normalised for you.\n"
        "    n, d: the number of qudits and their prime dimension.\n"
        "    slice: one tuple (k, first_block, last_block, first_choice, last_choice) of plan_slices.\n"
        "    lower_bounds: n + 1 fidelities, one per subspace dimension k, each reached by a\n"
        "        stabilizer state of that dimension (or 0).\n"
        "    exchange: None, or a callable that shares bounds with other searches: called\n"
        "        once as the slice starts, then about every 0.25 s while it runs (with the\n"
        "        interpreter lock), with the list of the slice's own largest fidelities per k\n"
        "        so far; it returns n + 1 fidelities of that kind found elsewhere, which raise\n"
        "        the pruning as lower_bounds do.\n"
        "\n"
        "Returns:\n"
        "    A dict: f_max_per_k (per k, the largest fidelity of the slice's states within a\n"
        "    relative 1e-9 of the bound or above it, else 0), count (the parameterisations the\n"
        "    slice covers, an exact int), leaves_evaluated (int), elapsed_seconds (wall) and\n"
        "    cpu_seconds (processor time of the search).\n"
        "\n"
        "Raises:\n"
        "    ValueError: what max_stabilizer_fidelity refuses, a slice out of range, or\n"
        "        lower_bounds (given, or returned by exchange) of another length, negative or\n"
        "        not finite.\n"
        "    TypeError: an exchange that is neither None nor callable.\n"
        "    KeyboardInterrupt: on Ctrl-C, once the search has stopped.\n"
        "    Whatever exchange raises, once the search has stopped.\n"
        "\n"
        "Example:\n"
        "    >>> target = corvex.t_state(2)\n"
        "    >>> parts = [corvex_core.search_slice(target, 2, 2, piece, [0.0] * 3)\n"
        "    ...          for piece in corvex_core.plan_slices(2, 2, 4)]\n"
        "    >>> sum(part[\"count\"] for part in parts)\n"
        "    196\n"
        "    >>> round(max(max(part[\"f_max_per_k\"]) for part in parts), 6)\n"
        "    0.728553");
  // min_overlap and lower_bound do different jobs: the first is the caller's filter on the answer,
  // the second is knowledge that speeds up the search. Each slice needs the full count, since the
  // closest states may all lie in one slice.
  m.def("search_slice_closest", &search_slice_closest_entry, nb::arg("target"), nb::arg("n"), nb::arg("d"),
        nb::arg("slice"), nb::arg("count") = 1, nb::arg("min_overlap") = 0.0, nb::arg("lower_bound") = 0.0,
        nb::arg("exchange") = nb::none(),
        "The closest-states search over one slice (as plan_slices lists them), pruning from the start at\n"
        "lower_bound, and from the bounds that exchange returns while it runs.\n"
        "\n"
        "Runs on one thread and releases the interpreter lock; Ctrl-C stops it with\n"
        "KeyboardInterrupt. Merging the slices of a plan by (overlap decreasing, id), each id\n"
        "once, and keeping the first min(count, number of stabilizer states) rows gives the rows\n"
        "of closest_stabilizer_states.\n"
        "\n"
        "Arguments:\n"
        "    target: d**n amplitudes, not normalised for you.\n"
        "    n, d: the number of qudits and their prime dimension.\n"
        "    slice: one tuple (k, first_block, last_block, first_choice, last_choice) of plan_slices.\n"
        "    count: the most states to return (>= 1).\n"
        "    min_overlap: only states with a larger overlap are returned.\n"
        "    lower_bound: an overlap that count stabilizer states are known to reach (or 0).\n"
        "    exchange: None, or a callable that shares bounds with other searches: called\n"
        "        once as the slice starts, then about every 0.25 s while it runs (with the\n"
        "        interpreter lock), with the overlap the slice's own list reaches once it\n"
        "        holds count states (else 0); it returns an overlap that count stabilizer\n"
        "        states found elsewhere reach, which raises the pruning as lower_bound does.\n"
        "\n"
        "Returns:\n"
        "    A dict: overlaps (a float array, decreasing), ids (the states' canonical\n"
        "    (k, block, phase) tuples, which order equal overlaps), states (a complex array\n"
        "    whose rows are the normalised states), count (the parameterisations covered, an\n"
        "    exact int), elapsed_seconds and cpu_seconds.\n"
        "\n"
        "Raises:\n"
        "    ValueError: what closest_stabilizer_states refuses, a slice out of range, or a\n"
        "        lower_bound (given, or returned by exchange) that is negative or not finite.\n"
        "    TypeError: an exchange that is neither None nor callable.\n"
        "    KeyboardInterrupt: on Ctrl-C, once the search has stopped.\n"
        "    Whatever exchange raises, once the search has stopped.\n"
        "\n"
        "Example:\n"
        "    >>> target = corvex.t_state(2)\n"
        "    >>> parts = [corvex_core.search_slice_closest(target, 2, 2, piece, count=2)\n"
        "    ...          for piece in corvex_core.plan_slices(2, 2, 4)]\n"
        "    >>> merged = sorted((o for part in parts for o in part[\"overlaps\"]), reverse=True)[:2]\n"
        "    >>> np.allclose(merged, corvex_core.closest_stabilizer_states(target, 2, 2, 2)[0])\n"
        "    True");
}

}  // namespace corvex::module

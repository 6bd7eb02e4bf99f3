// The stabilizer states with the largest |tr(W sigma)| as the module offers them.
#include <memory>
#include <stdexcept>
#include <string>

#include "core/exhaustive/robustness_pricing.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The search (of the work items `items`) and the rebuilding of the rows run without
// the interpreter lock.
nb::tuple expectation_search(const StateArray& operator_entries, int n, int d, std::int64_t count, double min_value,
                             const nb::object& progress, int threads, ExpectationItems items) {
  const StateVector w = ndarray_to_vector(operator_entries, "operator");
  // This runs before the row length is computed and before anything is allocated, so the lines
  // below work with an n and d that have been accepted.
  require_expectation_search_arguments(w, n, d, count, min_value, threads);
  const ProgressCallback report = python_progress(progress);
  // The length of one state, d**n, not of w, which holds d**(2n) entries: for n = 1 and d = 2, w
  // has 4 entries and a row has 2. The optional is dereferenced without a test, so this line must
  // stay below the argument check.
  const std::size_t length = *checked_power(static_cast<std::uint64_t>(d), n);
  std::vector<double> values;
  // largest travels apart from values because it cannot be read off them. The values are signed,
  // and there may be none: for Pauli Z with min_value = 2 no state qualifies, yet a largest
  // modulus is still reported.
  double largest = 0.0;
  std::unique_ptr<std::complex<double>[]> rows;
  translate_interrupt([&] {
    // The lock returns as the lambda unwinds, before translate_interrupt sees an exception. Up to
    // then the code uses C++ data, and the callbacks are the only way back into Python.
    nb::gil_scoped_release release;
    const ExpectationSearchResult result = largest_stabilizer_expectations(w, n, d, count, min_value,
                                                                           python_signal_check(), report, threads, items);
    largest = result.largest;
    // The block is sized by the states found, not by count, which is just a cap. It is allocated
    // after the search because that number is unknown before.
    rows.reset(new std::complex<double>[result.states.size() * length]);
    for (std::size_t row = 0; row < result.states.size(); ++row) {
      // The sign is kept while the order goes by modulus, so the values need not decrease: -0.9
      // comes before 0.5.
      values.push_back(result.states[row].value);
      const StateVector amplitudes = canonical_state(n, d, result.states[row].id);
      // Rows are length elements apart, in the same order as values, so row i of the matrix
      // belongs to values[i]. Using w.size() as the step would run past the block.
      std::copy(amplitudes.begin(), amplitudes.end(), rows.get() + row * length);
    }
  });
  // Moving rows hands the block over instead of copying it, so rows must not be used after this
  // line.
  return nb::make_tuple(largest, doubles_to_ndarray(values), rows_to_ndarray(std::move(rows), values.size(), length));
}

nb::tuple largest_stabilizer_expectations_entry(const StateArray& operator_entries, int n, int d, std::int64_t count,
                                                double min_value, const nb::object& progress, int threads) {
  // The empty braces give a default ExpectationItems, which stands for the whole search; the slice
  // entry below passes an explicit range instead.
  return expectation_search(operator_entries, n, d, count, min_value, progress, threads, {});
}

nb::tuple search_slice_expectations_entry(const StateArray& operator_entries, int n, int d, std::uint64_t first_item,
                                          std::uint64_t last_item, std::int64_t count, double min_value,
                                          int threads) {
  // Counting the items first means that a bad slice is refused before the operator, with its
  // d**(2n) entries, is converted.
  const std::uint64_t items = expectation_search_items(n, d);
  // The two tests together also keep first_item within the items. With 3 items, [0, 3) and the
  // empty [3, 3) pass, while [2, 4) and [2, 1) are refused. The parameters are unsigned, so there
  // is no negative bound to test.
  if (first_item > last_item || last_item > items) {
    // The message writes the range half-open, as the search reads it, for example [2, 4). nanobind
    // turns std::invalid_argument into a Python ValueError.
    throw std::invalid_argument("the slice must be a range of the search's " + std::to_string(items) +
                                " work items, got [" + std::to_string(first_item) + ", " + std::to_string(last_item) +
                                ").");
  }
  // A slice has no progress argument, so None is passed on. The braces fill ExpectationItems by
  // position, first item before last.
  return expectation_search(operator_entries, n, d, count, min_value, nb::none(), threads, {first_item, last_item});
}

}  // namespace

void register_largest_stabilizer_expectations(nb::module_& m) {
  // The Python name can be "operator", but C++ reserves that word, hence operator_entries in the
  // entry functions. The matrix arrives flat: for 2 qubits, entry (1, 2) of W sits at index 1 * 4
  // + 2 = 6.
  m.def("largest_stabilizer_expectations", &largest_stabilizer_expectations_entry, nb::arg("operator"), nb::arg("n"),
        nb::arg("d"), nb::arg("count") = 1, nb::arg("min_value") = 0.0, nb::arg("progress") = nb::none(),
        nb::arg("threads") = 0,
        "The stabilizer states s with the largest |<s|W|s>| for a Hermitian W, by exhaustive search.\n"
        "\n"
        "Visits every stabilizer state once (in the canonical form of closest_stabilizer_states) and\n"
        "returns the largest |<s|W|s>| = |tr(W sigma)| over all of them, with the min(count, number of\n"
        "stabilizer states) states of largest |<s|W|s>| that is at least min_value. It prices the\n"
        "columns of corvex.robustness_of_magic and checks its dual witness. Equal values come in a fixed\n"
        "order of the states' canonical parameters. Releases the interpreter lock while it searches;\n"
        "Ctrl-C stops it with KeyboardInterrupt. The search takes O(k) operations per state of support\n"
        "dimension k: about 3 * 10^8 states for 6 qubits, 3 * 10^10 for 7.\n"
        "\n"
        "Arguments:\n"
        "    operator: the d**n x d**n Hermitian matrix W, flattened row by row (W.ravel()); any\n"
        "        numeric dtype, converted to complex128.\n"
        "    n: the number of qudits (n >= 0).\n"
        "    d: the qudit dimension, a prime.\n"
        "    count: the most rows to return (count >= 1).\n"
        "    min_value: return only the states with |<s|W|s>| at least this.\n"
        "    progress: as for max_stabilizer_fidelity.\n"
        "    threads: as for max_stabilizer_fidelity.\n"
        "\n"
        "Returns:\n"
        "    A tuple (largest, values, states): largest, max |<s|W|s>| over every stabilizer state;\n"
        "    values, a float64 array of the (signed, real) <s|W|s> in decreasing modulus; states, a\n"
        "    complex128 array of shape (len(values), d**n), row i the normalised state of values[i].\n"
        "\n"
        "Raises:\n"
        "    ValueError: d not a prime, d**(2n) entries expected, a non-Hermitian or non-finite\n"
        "        operator, more than 2**63 stabilizer states, count < 1, a NaN min_value, negative\n"
        "        threads, or more than 2**27 amplitudes in the result.\n"
        "    TypeError: an argument of the wrong type.\n"
        "    KeyboardInterrupt: on Ctrl-C, once every thread of the search has ended.\n"
        "\n"
        "Example:\n"
        "    >>> z = np.diag([1.0, -1.0]).astype(complex)  # Pauli Z: <s|Z|s> is 0 or +-1\n"
        "    >>> largest, values, states = corvex_core.largest_stabilizer_expectations(z.ravel(), n=1, d=2, count=2)\n"
        "    >>> largest, values, states.shape\n"
        "    (1.0, array([ 1., -1.]), (2, 2))");
  // Bound without a wrapper, since it takes and returns plain integers. The slice entry checks its
  // range against this same function, so a partition built from the number is accepted: 3 items
  // can be split as [0, 2) and [2, 3).
  m.def("expectation_search_items", &expectation_search_items, nb::arg("n"), nb::arg("d"),
        "The number of work items of largest_stabilizer_expectations over n qudits of dimension d.\n"
        "\n"
        "A slice of that search (search_slice_expectations) is a range of them; corvex.distributed runs\n"
        "the slices of a partition as tasks on a cluster.\n"
        "\n"
        "Arguments:\n"
        "    n: the number of qudits (n >= 0).\n"
        "    d: the qudit dimension, a prime.\n"
        "\n"
        "Returns:\n"
        "    An int: every support of every dimension, cut into chunks of quadratic phase parts.\n"
        "\n"
        "Raises:\n"
        "    ValueError: d not a prime, or too many points.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.expectation_search_items(1, 2)\n"
        "    3");
  // Give each slice the full count, not a share of it: the leading states may all lie in one
  // slice, and a smaller count there would lose rows from the merged result.
  m.def("search_slice_expectations", &search_slice_expectations_entry, nb::arg("operator"), nb::arg("n"),
        nb::arg("d"), nb::arg("first_item"), nb::arg("last_item"), nb::arg("count") = 1, nb::arg("min_value") = 0.0,
        nb::arg("threads") = 0,
        "largest_stabilizer_expectations over the states of the work items [first_item, last_item).\n"
        "\n"
        "The slices of a partition of range(expectation_search_items(n, d)) together visit every\n"
        "stabilizer state once: the largest of their `largest`, and their rows merged in decreasing\n"
        "modulus (ties by the order of the slices), are the whole search's.\n"
        "\n"
        "Arguments:\n"
        "    operator, n, d, count, min_value, threads: as for largest_stabilizer_expectations.\n"
        "    first_item, last_item: the range, 0 <= first_item <= last_item <= the number of items.\n"
        "\n"
        "Returns:\n"
        "    The tuple (largest, values, states) of largest_stabilizer_expectations, over the slice.\n"
        "\n"
        "Raises:\n"
        "    ValueError: as largest_stabilizer_expectations, or a range outside the items.\n"
        "    KeyboardInterrupt: on Ctrl-C, once every thread of the search has ended.\n"
        "\n"
        "Example:\n"
        "    >>> z = np.diag([1.0, -1.0]).astype(complex)\n"
        "    >>> corvex_core.search_slice_expectations(z.ravel(), 1, 2, 0, 3, count=2)[1]\n"
        "    array([ 1., -1.])");
}

}  // namespace corvex::module

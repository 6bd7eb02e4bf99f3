// The slices of the exact measures' passes as the module offers them: the rows'
// sums of a range of X-parts, which a cluster computes apart and adds in row order.
#include <nanobind/stl/vector.h>

#include "core/magic/magic_input.hpp"
#include "core/magic/stabilizer_renyi.hpp"
#include "core/magic/wigner_function.hpp"
#include "module/magic/magic_entries.hpp"
#include "module/magic/phase_space_array.hpp"

namespace corvex::module {

namespace {

// Two X-parts and one alpha give four values: row 0's alpha sum, row 0's linear sum, then the same
// two for row 1. The example's [1, 1, 0.5, 0.5] adds up by column to the totals 1.5 and 1.5, which
// stabilizer_renyi_from_totals takes.
nb::object stabilizer_renyi_row_sums_entry(const StateArray& state, int n, int p, const std::vector<double>& alphas,
                                           std::size_t first, std::size_t last, int threads) {
  // Copied while the interpreter lock is held: once it is released below, another Python thread
  // may write to the caller's array, and the workers read only this copy.
  const StateVector vector = ndarray_to_vector(state, "state");
  // translate_interrupt stays outside the release. An exception that leaves the lambda first
  // destroys the release object, so the lock is held again before the exception is turned into a
  // Python one.
  const std::vector<double> sums = translate_interrupt([&] {
    nb::gil_scoped_release release;
    return stabilizer_renyi_row_sums(vector, n, p, alphas, first, last, threads, python_signal_check(), {});
  });
  // Creates Python objects, so it has to come after the lambda, when the lock has been taken back.
  return doubles_to_ndarray(sums);
}

// Needs no state and no row count: the slices have done the heavy work, and what is left is
// arithmetic on len(alphas) + 1 numbers, done with the lock held. A total of 1.5 for alpha = 2, n
// = 1, p = 2 gives -log(1.5 / 2) = 0.287682.
nb::dict stabilizer_renyi_from_totals_entry(const std::vector<double>& totals, const std::vector<double>& alphas,
                                            int n, int p) {
  const StabilizerEntropies result = stabilizer_entropies_from_totals(totals, alphas, n, p);
  nb::dict values;
  values["entropies"] = nb::cast(result.entropies);
  values["linear_entropy"] = result.linear_entropy;
  return values;
}

// Unlike the entropies' slices, a row here yields a single value, so value i of the result belongs
// to position first + i. The whole of rho is needed for any slice, and each call prepares it anew.
nb::object mana_row_sums_entry(const AnyComplexArray& rho, int n, int p, std::size_t first, std::size_t last,
                               double tol, int threads) {
  // The array's dimension decides between state and matrix, and the flag carries that on to
  // phase_space_input. The entries are moved into it, so they must not be read after the next
  // line.
  auto [entries, matrix] = phase_space_entries(rho, "rho");
  const PhaseSpaceInput input = phase_space_input(std::move(entries), matrix, n, p, tol);
  // The lambda touches only C++ data. The signal check takes the lock back by itself for each
  // poll, which is why Ctrl-C still works with the lock released.
  const std::vector<double> sums = translate_interrupt([&] {
    nb::gil_scoped_release release;
    return mana_row_sums(input, first, last, threads, python_signal_check(), {});
  });
  return doubles_to_ndarray(sums);
}

}  // namespace

// Two chains are registered: row count, row sums and totals for the entropies, and row sums and
// total for the mana. Functions that take and return plain numbers are bound directly; those with
// arrays or a dict go through the entries above.
void register_magic_slices(nb::module_& m) {
  // For n = 2 and p = 3 there are 9 X-parts: a = 0 stands alone and the other 8 form 4 pairs,
  // hence 5 rows.
  m.def("stabilizer_renyi_row_count", &stabilizer_renyi_row_count, nb::arg("n"), nb::arg("p"),
        "The number of rows of the pass of stabilizer_renyi_entropies: p**n for p = 2, (p**n + 1) // 2\n"
        "for odd p (a = 0 and one X-part of each pair {a, -a}).\n"
        "\n"
        "Arguments:\n"
        "    n: the number of qudits.\n"
        "    p: the qudit dimension.\n"
        "\n"
        "Returns:\n"
        "    int: the number of rows.\n"
        "\n"
        "Raises:\n"
        "    ValueError: n < 0, p < 2 or p**n >= 2**31.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.stabilizer_renyi_row_count(2, 3)\n"
        "    5");
  // Slices are half-open, so 0..2 and 2..5 cover five rows without overlap. Add the single rows
  // one after another, not subtotals per slice: floating-point addition is not associative, and
  // another grouping can change the last bits.
  m.def("stabilizer_renyi_row_sums", &stabilizer_renyi_row_sums_entry, nb::arg("state"), nb::arg("n"),
        nb::arg("p"), nb::arg("alphas"), nb::arg("first"), nb::arg("last"), nb::arg("threads") = 0,
        "The rows first .. last - 1 of the pass of stabilizer_renyi_entropies: for each row its weighted\n"
        "sum per alpha, then its sum for the linear entropy. Added up in row order over every row\n"
        "(stabilizer_renyi_row_count of them), they are the totals that stabilizer_renyi_from_totals\n"
        "turns into the entropies, the same as stabilizer_renyi_entropies' to the bit. Releases the\n"
        "interpreter lock.\n"
        "\n"
        "Arguments:\n"
        "    state, n, p, alphas, threads: as for stabilizer_renyi_entropies.\n"
        "    first, last: the slice of rows, 0 <= first <= last <= the row count.\n"
        "\n"
        "Returns:\n"
        "    A float64 array of (last - first) * (len(alphas) + 1) values, row by row.\n"
        "\n"
        "Raises:\n"
        "    ValueError: as stabilizer_renyi_entropies, or a bad slice.\n"
        "    KeyboardInterrupt: on Ctrl-C.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.stabilizer_renyi_row_sums(corvex.t_state(), 1, 2, [2.0], 0, 2).round(6)\n"
        "    array([1. , 1. , 0.5, 0.5])");
  m.def("stabilizer_renyi_from_totals", &stabilizer_renyi_from_totals_entry, nb::arg("totals"), nb::arg("alphas"),
        nb::arg("n"), nb::arg("p"),
        "The entropies from the totals of stabilizer_renyi_row_sums over every row (one per alpha, then\n"
        "the linear entropy's), as stabilizer_renyi_entropies returns them.\n"
        "\n"
        "Arguments:\n"
        "    totals: len(alphas) + 1 totals, each added up in row order.\n"
        "    alphas: the orders of the row sums.\n"
        "    n, p: the qudits and their dimension.\n"
        "\n"
        "Returns:\n"
        "    dict: entropies (list of M_alpha, in the order of alphas) and linear_entropy.\n"
        "\n"
        "Raises:\n"
        "    ValueError: an alpha that is not a finite number > 0, or not len(alphas) + 1 totals.\n"
        "\n"
        "Example:\n"
        "    >>> round(corvex_core.stabilizer_renyi_from_totals([1.5, 1.5], [2.0], 1, 2)[\"entropies\"][0], 6)\n"
        "    0.287682");
  // Cut only at even positions: nine rows may be split as 0..4 and 4..9, but not as 0..3 and 3..9.
  // The last slice may end on an odd count.
  m.def("mana_row_sums", &mana_row_sums_entry, nb::arg("rho"), nb::arg("n"), nb::arg("p"), nb::arg("first"),
        nb::arg("last"), nb::arg("tol") = kDensityMatrixTolerance, nb::arg("threads") = 0,
        "The rows first .. last - 1 of the mana's sum: p**n sum_b |W(a, b)| for each position a. Added\n"
        "up in row order over every a < p**n, they are the total that mana_from_total turns into the\n"
        "mana, the same as mana's to the bit. Releases the interpreter lock.\n"
        "\n"
        "Arguments:\n"
        "    rho, n, p, tol, threads: as for mana.\n"
        "    first, last: the slice of positions, 0 <= first <= last <= p**n, first even (the rows are\n"
        "        transformed two at a time).\n"
        "\n"
        "Returns:\n"
        "    A float64 array of last - first sums.\n"
        "\n"
        "Raises:\n"
        "    ValueError: as mana, or a bad slice.\n"
        "    KeyboardInterrupt: on Ctrl-C.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.mana_row_sums(corvex.strange_state(), 1, 3, 0, 3).round(6)\n"
        "    array([2. , 1.5, 1.5])");
  // Takes one number, not the list of row sums: 2 + 1.5 + 1.5 = 5 for the example of
  // mana_row_sums.
  m.def("mana_from_total", &mana_from_total, nb::arg("total"), nb::arg("n"), nb::arg("p"),
        "The mana log(total / p**n), at least 0, from the total of mana_row_sums over every row.\n"
        "\n"
        "Arguments:\n"
        "    total: the row sums added up in row order.\n"
        "    n, p: the qudits and their dimension.\n"
        "\n"
        "Returns:\n"
        "    float: the mana.\n"
        "\n"
        "Raises:\n"
        "    TypeError: an argument of the wrong type.\n"
        "\n"
        "Example:\n"
        "    >>> round(corvex_core.mana_from_total(5.0, 1, 3), 6)  # log(5/3)\n"
        "    0.510826");
}

}  // namespace corvex::module

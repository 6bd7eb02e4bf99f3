// The discrete Wigner function and the mana as the module offers them.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/magic/magic_input.hpp"
#include "core/magic/wigner_function.hpp"
#include "core/runtime/memory_probe.hpp"
#include "module/magic/magic_entries.hpp"
#include "module/magic/phase_space_array.hpp"

namespace corvex::module {

namespace {

// Both entries take their input through here, so they accept and refuse the same arrays.
// phase_space_entries settles the shape and copies the numbers. The flag it returns tells
// phase_space_input whether they are a state or a matrix, which the flat vector no longer shows.
PhaseSpaceInput checked_input(const AnyComplexArray& rho, int n, int p, double tol) {
  auto [entries, matrix] = phase_space_entries(rho, "rho");
  return phase_space_input(std::move(entries), matrix, n, p, tol);
}

nb::object wigner_function_entry(const AnyComplexArray& rho, int n, int p, double tol, int threads,
                                 const nb::object& progress) {
  const PhaseSpaceInput input = checked_input(rho, n, p, tol);
  // Finds p**n from the input. A density matrix is stored flat with p**(2n) entries, so the side
  // is their square root. Adding 0.5 before the truncation rounds to the nearest integer: 81
  // entries give 9.5 and so 9, and a root that came out just under 9 would still give 9.
  const std::size_t points = input.density_matrix ? static_cast<std::size_t>(std::sqrt(input.entries.size()) + 0.5)
                                                  : input.entries.size();
  // The factor 2 is there because the values exist twice for a while, in the vector the core
  // returns and in the buffer copied from it. For n = 2, p = 3 that is 2 * 81 * 8 = 1296 bytes.
  require_available_memory(2 * points * points * sizeof(double));
  const ProgressCallback report = python_progress(progress);
  // Holds the values until the capsule takes over, so an exception from the search or from the
  // copy leaks nothing.
  std::unique_ptr<double[]> buffer;
  translate_interrupt([&] {
    nb::gil_scoped_release release;
    const std::vector<double> values = wigner_function(input, threads, python_signal_check(), report);
    // A std::vector cannot give its storage away, so the values are copied to a plain array that
    // can be handed to Python. The array made below reads points * points values from it, which
    // must match values.size().
    buffer.reset(new double[values.size()]);
    std::copy(values.begin(), values.end(), buffer.get());
  });
  double* data = buffer.release();
  // The capsule now owns the buffer and frees it when its last reference goes. delete[] matches
  // the new[] above, and the two must be changed together.
  nb::capsule owner(data, [](void* pointer) noexcept { delete[] static_cast<double*>(pointer); });
  // The array wraps the buffer without another copy and holds a reference to `owner`, which keeps
  // the memory alive as long as the array. Row a of the result is the position and column b the
  // momentum.
  return nb::ndarray<nb::numpy, double, nb::ndim<2>>(data, {points, points}, owner).cast();
}

// Needs neither a result buffer nor the memory check of wigner_function_entry, as a single number
// comes back. The lock is held again before nanobind converts that number to a Python float.
double mana_entry(const AnyComplexArray& rho, int n, int p, double tol, int threads, const nb::object& progress) {
  const PhaseSpaceInput input = checked_input(rho, n, p, tol);
  const ProgressCallback report = python_progress(progress);
  return translate_interrupt([&] {
    nb::gil_scoped_release release;
    return mana(input, threads, python_signal_check(), report);
  });
}

// Placed in both docstrings below, so its wording has to hold for both entries. It must end with a
// newline, because the next section follows directly.
constexpr const char* kInputArguments =
    "    rho: a state, p**n amplitudes (normalised here), or a density matrix, p**n x p**n,\n"
    "        Hermitian, of trace 1 and positive semidefinite within tol (its Hermitian part is\n"
    "        used; any numeric dtype).\n"
    "    n: the number of qudits (n >= 0).\n"
    "    p: the qudit dimension, an odd prime (p**n < 2**31).\n"
    "    tol: how far a density matrix may be from Hermitian (largest |rho - rho^dagger|), from\n"
    "        trace 1, and from positive (smallest eigenvalue >= -tol).\n"
    "    threads: worker threads (0: every usable processor).\n"
    "    progress: None, or a callable progress(fraction, seconds_left) called about every 0.1 s.\n";

// Also shared by both docstrings. The Wigner one adds a further ValueError line straight after it,
// so the indentation and the final newline matter.
constexpr const char* kInputErrors =
    "    ValueError: p = 2 (no Wigner function of this kind for qubits), p not a prime, a bad\n"
    "        shape, a zero or non-finite state, a matrix that is not Hermitian, of trace other\n"
    "        than 1 or not positive semidefinite (each within tol), negative threads.\n"
    "    TypeError: an argument of the wrong type.\n"
    "    KeyboardInterrupt: on Ctrl-C, once every thread has ended.\n";

}  // namespace

void register_wigner_function(nb::module_& m) {
  // Put together at run time because the shared pieces are pointers, which the compiler cannot
  // join as it joins neighbouring literals. The leading std::string makes the + operators
  // concatenate, and static keeps the characters valid after this function returns.
  static const std::string wigner_doc =
      std::string(
          "The discrete Wigner function of a state or density matrix of n qudits of odd prime dimension p.\n"
          "\n"
          "W(a, b) = p^(-n) tr(A_(a,b) rho) with Gross's phase-space point operators A_(a,b) = D A_0 D^dagger,\n"
          "A_0 |y> = |-y>, D = X^a Z^b: A_(a,b) |y> = w^(2 b . (a - y)) |2a - y>, w = exp(2 pi i/p). The\n"
          "values are real and sum to 1; they are all non-negative on the stabilizer states. Row a is one\n"
          "DFT over Z_p^n of t -> rho(a + t, a - t): O(n p^(2n)) time. Releases the interpreter lock.\n"
          "\n"
          "Arguments:\n") +
      kInputArguments +
      "\n"
      "Returns:\n"
      "    A float64 array of shape (p**n, p**n): W[a, b], a the position and b the momentum\n"
      "    (indices of Z_p^n, qudit 0 the most significant base-p digit).\n"
      "\n"
      "Raises:\n" +
      kInputErrors +
      "    ValueError: too little memory for the p**(2n) values.\n"
      "\n"
      "Example:\n"
      "    >>> corvex_core.wigner_function(corvex.strange_state(), 1, 3).round(4)\n"
      "    array([[-0.3333,  0.1667,  0.1667],\n"
      "           [ 0.1667,  0.1667,  0.1667],\n"
      "           [ 0.1667,  0.1667,  0.1667]])";
  // Both entries use the same constant as the default for tol, so by default a density matrix
  // accepted by one is accepted by the other.
  m.def("wigner_function", &wigner_function_entry, nb::arg("rho"), nb::arg("n"), nb::arg("p"),
        nb::arg("tol") = kDensityMatrixTolerance, nb::arg("threads") = 0, nb::arg("progress") = nb::none(),
        wigner_doc.c_str());
  // The example follows from the Wigner values of the same state shown above: one is -1/3 and
  // eight are 1/6. They sum to 1, while their moduli sum to 1/3 + 8/6 = 5/3, and log(5/3) =
  // 0.510826.
  static const std::string mana_doc =
      std::string(
          "The mana log sum_u |W(u)| of a state or density matrix of n qudits of odd prime dimension p.\n"
          "\n"
          "W is the discrete Wigner function of wigner_function (natural logarithm); the mana is 0\n"
          "exactly when W is non-negative (every stabilizer state), and additive under tensor\n"
          "products. Computed row by row without storing W: O(n p^(2n)) time, O(p^n) memory per\n"
          "thread beyond a density matrix itself. Releases the interpreter lock.\n"
          "\n"
          "Arguments:\n") +
      kInputArguments +
      "\n"
      "Returns:\n"
      "    float: the mana, >= 0.\n"
      "\n"
      "Raises:\n" +
      kInputErrors +
      "\n"
      "Example:\n"
      "    >>> round(corvex_core.mana(corvex.strange_state(), 1, 3), 6)  # log(5/3)\n"
      "    0.510826";
  // Takes its arguments in the same order and with the same defaults as wigner_function, so one
  // argument list serves both calls.
  m.def("mana", &mana_entry, nb::arg("rho"), nb::arg("n"), nb::arg("p"), nb::arg("tol") = kDensityMatrixTolerance,
        nb::arg("threads") = 0, nb::arg("progress") = nb::none(), mana_doc.c_str());
}

}  // namespace corvex::module

// The sampled stabilizer Renyi entropies, the exact draws of Weyl operators behind
// them, and the extremes of the Weyl expectations, as the module offers them.
#include <nanobind/stl/vector.h>

#include "core/magic/weyl_extremes.hpp"
#include "core/magic/weyl_sampling.hpp"
#include "module/magic/magic_entries.hpp"

namespace corvex::module {

namespace {

// Everything that needs Python, the copy of the state and the wrapping of the callable, is done
// before the lock is released; the dict is built after it is back.
nb::dict sampled_entry(const StateArray& state, int n, int p, double alpha, std::size_t samples, std::uint64_t seed,
                       int threads, const nb::object& progress) {
  const StateVector vector = ndarray_to_vector(state, "state");
  // A progress that is neither callable nor None raises here, before any sampling. The wrapper
  // keeps only a borrowed pointer, which is enough because the argument outlives this call.
  const ProgressCallback report = python_progress(progress);
  // Captures by reference are sound because the call runs to its end within this statement. The
  // release object lives inside the lambda, so both a result and an exception reach
  // translate_interrupt with the lock held.
  const SampledEntropy result = translate_interrupt([&] {
    nb::gil_scoped_release release;
    return sampled_stabilizer_renyi_entropy(vector, n, p, alpha, samples, seed, threads, python_signal_check(),
                                            report);
  });
  nb::dict values;
  values["value"] = result.value;
  values["standard_error"] = result.standard_error;
  values["samples"] = result.samples;
  return values;
}

// Passes neither a signal check nor a progress callback, so there is no interrupt to translate,
// and a Ctrl-C pressed during the draws is acted on only after they end.
nb::tuple draws_entry(const StateArray& state, int n, int p, std::size_t count, std::uint64_t seed) {
  const StateVector vector = ndarray_to_vector(state, "state");
  // Declared outside the block so that the draws outlive it; the block's end is what takes the
  // lock back before the arrays are made.
  std::vector<WeylDraw> draws;
  {
    nb::gil_scoped_release release;
    draws = draw_weyl_operators(vector, n, p, count, seed);
  }
  // Splits the pairs into two columns in draw order: x_parts[i] and z_parts[i] are one operator
  // and must stay aligned. The indices lie below p**n < 2**31, so a double holds them exactly.
  std::vector<double> x_parts, z_parts;
  for (const WeylDraw& draw : draws) {
    x_parts.push_back(draw.x_part);
    z_parts.push_back(draw.z_part);
  }
  return nb::make_tuple(doubles_to_ndarray(x_parts), doubles_to_ndarray(z_parts));
}

// The common path of the two measures that differ only in their result. Result cannot be deduced
// and is named by the caller; it has to match what the measure returns, as int for a double
// measure would cut off the fraction.
template <typename Result, typename Measure>
Result extreme_entry(const Measure& measure, const StateArray& state, int n, int p, int threads,
                     const nb::object& progress) {
  const StateVector vector = ndarray_to_vector(state, "state");
  const ProgressCallback report = python_progress(progress);
  // The result is a plain C++ value, so it can be returned from the lambda without the lock;
  // nanobind converts it afterwards.
  return translate_interrupt([&] {
    nb::gil_scoped_release release;
    return measure(vector, n, p, threads, python_signal_check(), report);
  });
}

// Shared by the four docstrings below. The text ends with a line break because further arguments
// or a blank line are appended directly to it.
constexpr const char* kStateArguments =
    "    state: p**n amplitudes (any numeric dtype; converted to complex128), not zero.\n"
    "    n: the number of qudits (n >= 0).\n"
    "    p: the qudit dimension, a prime (p**n < 2**31).\n";

// Only for entries that take both threads and progress; draw_weyl_operators takes neither and
// leaves it out.
constexpr const char* kLoopArguments =
    "    threads: worker threads (0: every usable processor).\n"
    "    progress: None, or a callable progress(fraction, seconds_left) called about every 0.1 s.\n";

}  // namespace

// The docstrings are static locals: they are put together once and live until the program ends, so
// the pointers from c_str() stay valid however long the bindings use them.
void register_weyl_sampling(nb::module_& m) {
  // The first piece is made a std::string because two character pointers cannot be added; from
  // there each + appends to a string.
  static const std::string sampled_doc =
      std::string(
          "A Monte Carlo estimate of the stabilizer Renyi entropy M_alpha of a pure state, with its standard error.\n"
          "\n"
          "M_alpha = (1 - alpha)^(-1) log E_Xi[e^(alpha - 1)] (M_1 = E_Xi[-log e]), e = p^n Xi_P, under\n"
          "Xi_P = |<psi|P|psi>|^2 / p^n. `samples` X-parts a are drawn exactly from their marginal\n"
          "q(a) = sum_u |psi(u)|^2 |psi(u + a)|^2 (two transforms); each contributes the exact mean of\n"
          "e^(alpha - 1) - 1 (or -log e) over its row's Z-parts (one transform), which is unbiased and\n"
          "never noisier than one drawn Z-part. The standard error is that of the mean, carried through\n"
          "the logarithm by the delta method. The same seed gives the same result for any number of\n"
          "threads. Time O(samples n p^n), memory O(p^n) per thread. Releases the interpreter lock.\n"
          "\n"
          "Arguments:\n") +
      kStateArguments +
      "    alpha: the order, a finite number > 0.\n"
      "    samples: the number of X-parts drawn, >= 2.\n"
      "    seed: the seed of the draws (MT19937-64).\n" +
      kLoopArguments +
      "\n"
      "Returns:\n"
      "    dict: value (the estimate, natural logarithm), standard_error and samples.\n"
      "\n"
      "Raises:\n"
      "    ValueError: a bad state, alpha not a finite number > 0, samples < 2, negative threads.\n"
      "    KeyboardInterrupt: on Ctrl-C.\n"
      "\n"
      "Example:\n"
      "    >>> m = corvex_core.sampled_stabilizer_renyi_entropy(corvex.t_state(), 1, 2, 2.0, 10, 1)\n"
      "    >>> round(m[\"value\"], 6), m[\"samples\"]  # one qubit: row 1 is the only one drawn\n"
      "    (0.287682, 10)";
  // The names are matched to sampled_entry's parameters by position, so both lists must change
  // together. The seed has no default, and since it is unsigned with 64 bits, a negative one is
  // refused with a TypeError.
  m.def("sampled_stabilizer_renyi_entropy", &sampled_entry, nb::arg("state"), nb::arg("n"), nb::arg("p"),
        nb::arg("alpha"), nb::arg("samples"), nb::arg("seed"), nb::arg("threads") = 0,
        nb::arg("progress") = nb::none(), sampled_doc.c_str());
  // For the T state of the example, Xi is 1/2 for the identity, 0 for Z and 1/4 for each of the
  // two operators with a = 1. So q(0) = q(1) = 1/2; a draw of a = 0 always gives z = 0, and a draw
  // of a = 1 gives either z equally often.
  static const std::string draws_doc =
      std::string(
          "Weyl operators X^a Z^z drawn independently and exactly from Xi(a, z) = |<psi|X^a Z^z|psi>|^2 / p^n.\n"
          "\n"
          "a from its marginal q(a) = sum_z Xi(a, z), then z from row a divided by q(a); indices as\n"
          "for weyl_distribution_row. One transform per draw. The state is normalised first.\n"
          "\n"
          "Arguments:\n") +
      kStateArguments +
      "    count: the number of draws.\n"
      "    seed: the seed of the draws (MT19937-64).\n"
      "\n"
      "Returns:\n"
      "    (x_parts, z_parts): two float64 arrays of `count` integer-valued indices.\n"
      "\n"
      "Raises:\n"
      "    ValueError: a bad state.\n"
      "\n"
      "Example:\n"
      "    >>> x, z = corvex_core.draw_weyl_operators(corvex.t_state(), 1, 2, 4, 3)\n"
      "    >>> len(x), len(z)\n"
      "    (4, 4)";
  m.def("draw_weyl_operators", &draws_entry, nb::arg("state"), nb::arg("n"), nb::arg("p"), nb::arg("count"),
        nb::arg("seed"), draws_doc.c_str());
  // In the example the T state has only the identity as stabilizer and the second qubit adds Z, so
  // the group has 2 elements and nu = 2 - log_2 2 = 1.
  static const std::string nullity_doc =
      std::string(
          "The stabilizer nullity nu = n - log_p |Stab(psi)| of a pure state.\n"
          "\n"
          "Stab(psi) is the group of Weyl operators P (up to phase) with |<psi|P|psi>|^2 >= 1 - 1e-9;\n"
          "nu = 0 exactly on stabilizer states, and nu is additive under tensor products. Only the\n"
          "X-parts whose marginal matches that of a = 0 are transformed. Releases the interpreter lock.\n"
          "\n"
          "Arguments:\n") +
      kStateArguments + kLoopArguments +
      "\n"
      "Returns:\n"
      "    int: nu, 0 <= nu <= n.\n"
      "\n"
      "Raises:\n"
      "    ValueError: a bad state or thread count, or a count of near-stabilizers that is not a power\n"
      "        of p (a state too near the tolerance).\n"
      "    KeyboardInterrupt: on Ctrl-C.\n"
      "\n"
      "Example:\n"
      "    >>> corvex_core.stabilizer_nullity(np.kron(corvex.t_state(), [1, 0]), 2, 2)\n"
      "    1";
  // The lambda fixes the measure and gives nanobind a concrete signature to convert from, which
  // the template extreme_entry does not have by itself.
  m.def(
      "stabilizer_nullity",
      [](const StateArray& state, int n, int p, int threads, const nb::object& progress) {
        return extreme_entry<int>(stabilizer_nullity, state, n, p, threads, progress);
      },
      nb::arg("state"), nb::arg("n"), nb::arg("p"), nb::arg("threads") = 0, nb::arg("progress") = nb::none(),
      nullity_doc.c_str());
  // The identity is left out because its value is 1 for every normalised state and would hide all
  // others. With n = 0 it is the only operator, hence the 0.
  static const std::string largest_doc =
      std::string(
          "The largest |<psi|P|psi>|^2 over the Weyl operators P other than the identity (0 for n = 0).\n"
          "\n"
          "One transform per X-part, O(n p^(2n)). Releases the interpreter lock.\n"
          "\n"
          "Arguments:\n") +
      kStateArguments + kLoopArguments +
      "\n"
      "Returns:\n"
      "    float: the largest value, in [0, 1].\n"
      "\n"
      "Raises:\n"
      "    ValueError: a bad state or thread count.\n"
      "    KeyboardInterrupt: on Ctrl-C.\n"
      "\n"
      "Example:\n"
      "    >>> round(corvex_core.largest_weyl_expectation(corvex.t_state(), 1, 2), 6)  # <X>^2\n"
      "    0.5";
  m.def(
      "largest_weyl_expectation",
      [](const StateArray& state, int n, int p, int threads, const nb::object& progress) {
        // Named as double here and as int for the nullity, which decides whether Python receives a
        // float or an int.
        return extreme_entry<double>(largest_weyl_expectation, state, n, p, threads, progress);
      },
      nb::arg("state"), nb::arg("n"), nb::arg("p"), nb::arg("threads") = 0, nb::arg("progress") = nb::none(),
      largest_doc.c_str());
}

}  // namespace corvex::module

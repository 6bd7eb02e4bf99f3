/*
 * Lets Python run the search for k states whose span holds a target. The entry gathers the
 * settings, copies the target into C++ memory and validates both before it builds the generator.
 * The search then runs with the interpreter lock released; the signal check and the progress
 * callback take the lock back for their own calls. Python objects for the result are built after
 * the search has returned and the lock is held again. Log lines go straight to standard error and
 * need no lock. The optional.h header supplies the conversion that turns None into an empty
 * time_limit.
 */
#include <nanobind/stl/optional.h>

#include <cstdio>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

#include "core/decomposition_search.hpp"
#include "module/basis_state_generator.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a name.
// The last return covers a value outside the enumeration. These strings also reach Python under
// the key "stop".
const char* stop_name(SearchStop stop) {
  switch (stop) {
    case SearchStop::exact: return "exact";
    case SearchStop::proposals: return "proposals";
    case SearchStop::time: return "time";
  }
  return "unknown";
}

// Writes one log line to standard error in a single call, so that lines of
// concurrent writers do not cut into it.
void log_line(const std::ostringstream& line) {
  const std::string text = line.str() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

nb::dict run_decomposition_search_entry(const StateArray& target, int n, int p, int k, std::uint64_t seed,
                                        int num_replicas, double max_temperature, double min_temperature,
                                        std::int64_t cycle_length, std::int64_t stall_length, double clifford_ratio,
                                        double two_func_perturb_prob, double random_replace_prob,
                                        bool pauli_string_projections, int sweep_length,
                                        double tolerance, std::int64_t max_proposals,
                                        std::optional<double> time_limit, int num_threads, bool verbose,
                                        const nb::object& progress) {
  DecompositionSearchConfig config;
  config.num_replicas = num_replicas;
  config.max_temperature = max_temperature;
  config.min_temperature = min_temperature;
  config.cycle_length = cycle_length;
  config.stall_length = stall_length;
  config.clifford_ratio = clifford_ratio;
  config.two_func_perturb_prob = two_func_perturb_prob;
  config.random_replace_prob = random_replace_prob;
  config.pauli_string_projections = pauli_string_projections;
  config.sweep_length = sweep_length;
  config.tolerance = tolerance;
  config.max_proposals = max_proposals;
  // None leaves the config's own initial limit in place.
  if (time_limit) config.time_limit = *time_limit;
  config.num_threads = num_threads;

  const StateVector target_vector = ndarray_to_vector(target, "target");
  // Needs the copied target, so it follows the copy; it precedes the generator and cycle_lengths,
  // which use the same n, p and k.
  validate_decomposition_search(config, target_vector, n, p, k);
  const BasisStateGenerator generator = make_basis_state_generator(n, p, -1);

  // Stays empty unless verbose is set, and is passed to the search either way.
  SearchProgress log_round;
  if (verbose) {
    // Logs the lengths cycle_lengths returns, not the raw arguments, whose defaults are 0.
    const auto [cycle, stall] = cycle_lengths(config, n, p, k);
    std::ostringstream line;
    line << "Decomposition search for k=" << k << " (n=" << n << ", p=" << p << "): " << num_replicas
         << " replicas on " << decomposition_search_threads(config) << " threads, cycles of " << cycle
         << " proposals from temperature " << max_temperature << " to " << min_temperature << ", restart after "
         << stall << " without progress";
    log_line(line);
    // Runs while the lock is released, so it must not touch Python objects. It captures k by
    // value.
    log_round = [k](std::int64_t rounds, std::int64_t proposals, double seconds, double best) {
      std::ostringstream progress_line;
      // Precision counts significant digits and stays set until changed: 12.3456 s prints as 12.3,
      // and the residual needs its own setprecision(6).
      progress_line << "  k=" << k << " round " << rounds << ": " << proposals << " proposals, "
                    << std::setprecision(3) << seconds << " s, best residual " << std::setprecision(6) << best;
      log_line(progress_line);
    };
  }

  // Inspects a Python object and may raise a type error, so it runs before the lock is released.
  const ProgressCallback report = python_progress(progress);
  DecompositionSearchResult result = translate_interrupt([&] {
    // Scoped to the lambda: the lock is back when the search returns or throws, before
    // translate_interrupt deals with an exception and before the result is converted.
    nb::gil_scoped_release release;
    return run_decomposition_search(config, target_vector, n, p, k, seed, generator, python_signal_check(), log_round,
                                    report);
  });
  if (verbose) {
    std::ostringstream line;
    line << "Finished search for k=" << k << ": best residual " << result.relative_residual << " ("
         << stop_name(result.stop) << ") after " << result.proposals << " proposals, " << result.cycles
         << " cycles, " << std::setprecision(3) << result.seconds << " s";
    log_line(line);
  }

  nb::list basis;
  // Each state gets an array with its own buffer, so writing to one in Python leaves the others
  // unchanged.
  for (const StateVector& state : result.basis) basis.append(vector_to_ndarray(state));
  nb::dict out;
  out["basis"] = basis;
  out["coefficients"] = vector_to_ndarray(result.coefficients);
  out["residual"] = result.residual;
  out["relative_residual"] = result.relative_residual;
  out["stop"] = stop_name(result.stop);
  out["proposals"] = result.proposals;
  out["rounds"] = result.rounds;
  out["cycles"] = result.cycles;
  out["seconds"] = result.seconds;
  return out;
}

}  // namespace

// Names bind to the entry's parameters by position. Swapping two of the same type, such as
// max_temperature and min_temperature, would still compile but exchange their values. The seed has
// a fixed default, so callers who want differing runs must pass their own.
void register_run_decomposition_search(nb::module_& m) {
  m.def("run_decomposition_search", &run_decomposition_search_entry, nb::arg("target"), nb::arg("n"), nb::arg("p"),
        nb::arg("k"), nb::arg("seed") = 0, nb::arg("num_replicas") = 8, nb::arg("max_temperature") = 0.03,
        nb::arg("min_temperature") = 1e-4, nb::arg("cycle_length") = 0, nb::arg("stall_length") = 0,
        nb::arg("clifford_ratio") = 0.5, nb::arg("two_func_perturb_prob") = 0.3,
        nb::arg("random_replace_prob") = 0.01, nb::arg("pauli_string_projections") = false,
        nb::arg("sweep_length") = 200, nb::arg("tolerance") = 1e-9,
        nb::arg("max_proposals") = 1000000, nb::arg("time_limit") = nb::none(), nb::arg("num_threads") = 0,
        nb::arg("verbose") = true, nb::arg("progress") = nb::none(),
        "Search for k stabilizer states whose span holds target: restarted annealing cycles on parallel "
        "replicas (C++ accelerated).\n\n"
        "progress: as for max_stabilizer_fidelity, with the larger of the shares of max_proposals and\n"
        "time_limit used.");
}

}  // namespace corvex::module

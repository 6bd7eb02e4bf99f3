// One chain of the annealing search.
#include "core/decomposition/annealing_chain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/runtime/interrupt.hpp"
#include "core/runtime/log_sink.hpp"

namespace corvex {

void require_basis_source(const std::vector<StateVector>& initial_basis, const BasisStateGenerator& generator) {
  if (initial_basis.empty() && !generator) {
    throw std::invalid_argument("a basis-state generator is needed when initial_basis is empty.");
  }
}

// The working basis and the workspace columns change together with each proposal, while best keeps
// a separate snapshot, so a chain that later climbs to a worse cost still returns its lowest one.
SAResult run_sa_chain(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
                      std::vector<StateVector> initial_basis, std::uint64_t seed, BasisStateGenerator generator,
                      bool verbose, const std::function<bool()>& should_stop) {
  // Starting states, proposals and acceptance tests all draw from this one engine, so adding or
  // reordering a draw changes every later step for a given seed.
  Rng rng(seed);
  require_basis_source(initial_basis, generator);
  if (initial_basis.empty()) {
    for (int i = 0; i < k; ++i) {
      StateVector state = draw_from_generator(generator, rng, target.size());
      normalize_above(state, kGeneratorNormFloor);
      initial_basis.push_back(std::move(state));
    }
  }
  // This copy must come before initial_basis is moved into best below.
  std::vector<StateVector> basis = initial_basis;
  LeastSquaresWorkspace workspace = make_least_squares_workspace(target, k);
  for (int j = 0; j < k; ++j) set_least_squares_basis_column(workspace, j, basis[j]);
  LeastSquaresResult initial = least_squares_solve(workspace, config.rtol, config.atol);

  SAResult best;
  best.k_subset_size = k;
  best.basis = std::move(initial_basis);
  best.coefficients = std::move(initial.coefficients);
  best.cost = initial.residual_norm;
  double current_cost = best.cost;
  double temperature = config.initial_temperature;
  // Progress is logged only when the floor of log10 drops: starting at 1.0 the floor is 0, 0.9
  // gives -1 and logs, and the next line waits for a temperature below 0.1.
  double last_decade = std::floor(std::log10(config.initial_temperature));
  if (verbose) {
    log_line("SA Pauli Expansion Initial (k=", k, "): Temp=", temperature, ", Cost=", best.cost,
             ", Error=", best.cost);
  }

  int total = 0;
  bool running = temperature > config.min_temperature;
  while (running) {
    double cost_after_step = current_cost;
    for (int it = 0; it < config.num_iterations_at_temp; ++it) {
      if (should_stop && should_stop()) throw SearchInterrupted();
      MoveRecord record = propose_move(config, n_orig, p_prime, k, rng, generator, basis, workspace);
      LeastSquaresResult fit = least_squares_solve(workspace, config.rtol, config.atol);
      const double new_cost = fit.residual_norm;
      const double delta = new_cost - current_cost;
      // An improvement short-circuits and consumes no uniform draw. An equal cost gives exp(0) =
      // 1, above any draw in [0, 1), so it is accepted; a rise of 0.1 at temperature 0.05 passes
      // with probability exp(-2), about 0.135. A NaN cost fails both tests and is rejected.
      const bool accepted = delta < 0 || std::exp(-delta / temperature) > uniform_real(rng);
      if (accepted) {
        if (new_cost < best.cost) {
          best.basis = basis;
          best.coefficients = std::move(fit.coefficients);
          best.cost = new_cost;
        }
        cost_after_step = new_cost;
      } else {
        // Basis and workspace are both restored, so the next proposal starts from the state that
        // current_cost describes.
        revert_move(record, basis, workspace);
        cost_after_step = current_cost;
      }
      if (config.enable_tracing) {
        best.trace.push_back(TraceRecord{total, temperature, cost_after_step, best.cost, accepted, record.move_type,
                                         support_dimensions(basis, p_prime)});
      }
      ++total;
      // Tested only after a proposal, so even a start basis already under the threshold makes one.
      // Leaving here skips the update below, which is why it is repeated after the loop.
      if (config.early_exit_threshold >= best.cost) break;
      current_cost = cost_after_step;
    }
    current_cost = cost_after_step;
    if (verbose) {
      const double decade = std::floor(std::log10(temperature));
      if (decade < last_decade) {
        log_line("  Temp=", temperature, ": CurrentCost=", current_cost, ", BestCost=", best.cost);
        last_decade = decade;
      }
    }
    if (config.early_exit_threshold >= best.cost) {
      if (verbose) {
        log_line("  Reached early exit threshold (", best.cost, " <= ", config.early_exit_threshold,
                 "). Ending SA early!");
      }
      break;
    }
    // With start 1.0, rate 0.5 and minimum 0.2, the chain runs at 1.0, 0.5 and 0.25, then stops at
    // 0.125.
    const double cooled = temperature * config.cooling_rate;
    // A subnormal temperature can stop shrinking before it reaches a zero
    // min_temperature; the schedule ends there instead of running forever.
    running = cooled > config.min_temperature && cooled != temperature;
    temperature = cooled;
  }

  if (verbose) log_line("Finished SA for k=", k, ". Best cost: ", best.cost, ", Best error: ", best.cost);
  best.error = best.cost;
  return best;
}

}  // namespace corvex

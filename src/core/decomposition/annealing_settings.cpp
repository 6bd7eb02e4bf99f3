// The checks of the annealing search's settings, and the length of a schedule.
#include "core/decomposition/annealing_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

// Checks the arguments of the annealing search and computes how many proposals a full schedule
// makes. A broken rule throws at once, so the order of the checks decides which message the caller
// sees; the scans of all amplitudes come last. The finiteness test rejects NaN as well as both
// infinities, since none of them compares as at most the largest double. The schedule length
// divides logarithms and relies on the positive start temperature and the cooling rate that the
// settings check enforces.
bool is_finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

void require(bool ok, const char* message) {
  if (!ok) throw std::invalid_argument(message);
}

}  // namespace

void validate_sa_problem(int n_orig, int p_prime, int k_subset_size, int fixed_dimension) {
  require(n_orig > 0, "n_orig must be positive.");
  require(p_prime >= 2, "p_prime must be at least 2.");
  require(k_subset_size > 0, "k_subset_size must be positive.");
  // -1 turns the fixed-dimension moves off, while 0 already turns them on.
  require(fixed_dimension >= -1 && fixed_dimension <= n_orig, "fixed_dimension must be -1 or between 0 and n_orig.");
}

void validate_sa_basis_size(std::size_t entries, int k_subset_size) {
  require(entries == 0 || entries == static_cast<std::size_t>(k_subset_size),
          "initial_basis must be empty or have k_subset_size entries.");
}

void validate_sa_basis_entry(std::size_t entry_length, std::size_t target_length) {
  require(entry_length == target_length, "every initial_basis entry must have the same length as target.");
}

void validate_sa_settings(const SAConfig& config) {
  require(is_finite(config.initial_temperature) && config.initial_temperature > 0,
          "initial_temperature must be positive.");
  require(is_finite(config.min_temperature) && config.min_temperature >= 0, "min_temperature must be non-negative.");
  // Both ends are excluded: a rate of 1 would never cool and its logarithm, a divisor in
  // schedule_proposals, is 0.
  require(is_finite(config.cooling_rate) && config.cooling_rate > 0 && config.cooling_rate < 1,
          "cooling_rate must be in the open interval (0, 1).");
  require(config.num_iterations_at_temp > 0, "num_iterations_at_temp must be positive.");
  require(is_finite(config.rtol) && config.rtol >= 0 && is_finite(config.atol) && config.atol >= 0,
          "rtol and atol must be non-negative finite values.");
  const auto is_probability = [](double x) { return is_finite(x) && x >= 0 && x <= 1; };
  // The move choice adds the two probabilities into one threshold; the rest of the unit interval
  // goes to single-state moves.
  require(is_probability(config.two_func_perturb_prob) && is_probability(config.random_replace_prob) &&
              config.random_replace_prob + config.two_func_perturb_prob <= 1,
          "move probabilities must be in [0, 1] and sum to at most 1.");
  require(is_probability(config.clifford_ratio), "clifford_ratio must be in [0, 1].");
  require(is_finite(config.early_exit_threshold) && config.early_exit_threshold >= 0,
          "early_exit_threshold must be non-negative.");
  require(config.num_chains > 0, kNumChainsMessage);
  require(config.threads >= 0, "threads must be non-negative (0: one per usable CPU).");
}

void validate_sa_arguments(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                           int k_subset_size, const std::vector<StateVector>& initial_basis) {
  require(!target.empty(), "target must be non-empty.");
  validate_sa_problem(n_orig, p_prime, k_subset_size, config.fixed_dimension);
  validate_sa_basis_size(initial_basis.size(), k_subset_size);
  for (const auto& state : initial_basis) validate_sa_basis_entry(state.size(), target.size());
  validate_sa_settings(config);
  require_finite_amplitudes(target, "target");
  for (std::size_t i = 0; i < initial_basis.size(); ++i) {
    require_finite_amplitudes(initial_basis[i], "initial_basis[" + std::to_string(i) + "]");
  }
}

double schedule_proposals(const SAConfig& config) {
  // A start at or below the floor runs no level at all.
  if (!(config.initial_temperature > config.min_temperature)) return 0.0;
  // Level j has temperature T0 r^j, and runs while that is above the floor (the
  // smallest subnormal for a zero min_temperature, where cooling stops).
  const double floor = std::max(config.min_temperature, std::numeric_limits<double>::denorm_min());
  // With the default settings this is ln(1e-5) / ln(0.99), about 1145.5, so 1146 levels (j = 0 to
  // 1145) and 1,146,000 proposals.
  const double levels = std::ceil(std::log(floor / config.initial_temperature) / std::log(config.cooling_rate));
  // The first level runs whenever the start is above the floor, even if the quotient comes out as
  // 0. The product is a double, so it cannot overflow an int.
  return std::max(1.0, levels) * config.num_iterations_at_temp;
}

}  // namespace corvex

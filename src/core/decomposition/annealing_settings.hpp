// The settings of the annealing search, their checks, and the length of a chain's
// schedule.
#pragma once

#include <cstddef>
#include <vector>

#include "core/base/state_vector.hpp"

namespace corvex {

struct SAConfig {
  double initial_temperature = 1.0;
  double cooling_rate = 0.99;
  int num_iterations_at_temp = 1000;
  double min_temperature = 1e-05;
  double rtol = 1e-05;
  double atol = 1e-08;
  double two_func_perturb_prob = 0.1;
  double random_replace_prob = 0.01;
  bool use_real_qubit_moves = false;
  double clifford_ratio = 0.0;
  int fixed_dimension = -1;
  double early_exit_threshold = 1e-09;
  int num_chains = 1;
  int threads = 0;  // workers of a multi-chain run; 0: one per usable CPU
  bool enable_tracing = false;
};

/// Argument checks of a search, each throwing std::invalid_argument with the message
/// of its first failing rule. validate_sa_arguments runs all of them in order:
/// target non-empty, validate_sa_problem, validate_sa_basis_size, one
/// validate_sa_basis_entry per entry, validate_sa_settings, then finite amplitudes in
/// the target and in every entry (require_finite_amplitudes).
void validate_sa_arguments(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                           int k_subset_size, const std::vector<StateVector>& initial_basis);
/// n_orig > 0, p_prime >= 2, k_subset_size > 0, -1 <= fixed_dimension <= n_orig.
void validate_sa_problem(int n_orig, int p_prime, int k_subset_size, int fixed_dimension);
/// An initial basis is empty or has k_subset_size entries.
void validate_sa_basis_size(std::size_t entries, int k_subset_size);
/// An initial basis entry is as long as the target.
void validate_sa_basis_entry(std::size_t entry_length, std::size_t target_length);
/// Schedule, tolerances, move probabilities, early exit and number of chains, in
/// that order (every field but fixed_dimension).
void validate_sa_settings(const SAConfig& config);
/// Message of the rule num_chains > 0.
inline constexpr const char* kNumChainsMessage = "num_chains must be positive.";

/// The proposals of one chain that runs its whole schedule: num_iterations_at_temp
/// per temperature from initial_temperature, times cooling_rate per level, while above
/// min_temperature (approximate where rounding decides the last level). Throws nothing.
double schedule_proposals(const SAConfig& config);

}  // namespace corvex

// One chain of the annealing search: its trace and result records, and the chain
// itself, which cools from a start basis while proposing moves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/decomposition/annealing_moves.hpp"
#include "core/decomposition/annealing_settings.hpp"

namespace corvex {

struct TraceRecord {
  int iteration = 0;
  double temperature = 0.0;
  double current_cost = 0.0;
  double best_cost = 0.0;
  bool accepted = false;
  int move_type = single_func_perturb;
  std::vector<int> k_values;
};

struct SAResult {
  int k_subset_size = 0;
  std::vector<StateVector> basis;
  std::vector<Complex> coefficients;
  double error = 0.0;
  double cost = 0.0;
  std::vector<TraceRecord> trace;
  std::vector<double> chain_costs;  // the cost of every chain of the run, in chain order
};

/// Throws std::invalid_argument unless a chain has starting states or a generator
/// to make them.
void require_basis_source(const std::vector<StateVector>& initial_basis, const BasisStateGenerator& generator);

/// One annealing chain seeded with `seed`; writes its log lines to the log
/// (log_line) when `verbose`. The arguments must have passed validate_sa_arguments; `generator`
/// may be empty only when `initial_basis` is not. `should_stop` is called between
/// proposals; when it returns true the chain throws SearchInterrupted.
SAResult run_sa_chain(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
                      std::vector<StateVector> initial_basis, std::uint64_t seed, BasisStateGenerator generator,
                      bool verbose, const std::function<bool()>& should_stop = {});

}  // namespace corvex

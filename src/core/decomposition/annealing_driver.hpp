// The annealing search: checks its arguments, runs its chains (several on the
// runtime's loop) and keeps the best; the seed of each chain and the order of their
// results.
#pragma once

#include <cstdint>
#include <vector>

#include "core/decomposition/annealing_chain.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// The seed of chain `chain`: seed + chain * 1000003 mod 2^64. Throws nothing.
std::uint64_t chain_seed(std::uint64_t seed, int chain);

/// Whether chain `chain` with cost `cost` ranks before chain `other_chain` with
/// `other_cost`: the lower cost first, the lower index among equal costs, and a NaN
/// cost after every number. Throws nothing.
bool chain_ranks_before(double cost, int chain, double other_cost, int other_chain);

/// The index of the best of the chains with costs `costs` (chain_ranks_before);
/// -1 when there is none. Throws nothing.
int best_chain(const std::vector<double>& costs);

/// The annealing search: checks its arguments, runs config.num_chains chains (chain
/// c seeded with chain_seed(seed, c); several chains on worker threads, at most
/// config.threads at once, 0 meaning one per usable CPU) and returns the result of
/// the best chain (best_chain), with the costs of all chains in chain_costs. Throws std::invalid_argument for bad arguments (non-finite
/// amplitudes included); an exception of a chain is rethrown after every started
/// chain has ended. `interrupted` is polled from the calling thread;
/// when it returns true the search throws SearchInterrupted once its chains have ended.
/// `progress` is called on the same thread with the proposals made out of
/// schedule_proposals per chain (a chain that exits early counts as complete).
SAResult run_sa_pauli_expansion(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                                int k_subset_size, std::vector<StateVector> initial_basis, std::uint64_t seed,
                                BasisStateGenerator generator, const InterruptCheck& interrupted = {},
                                const ProgressCallback& progress = {});

}  // namespace corvex

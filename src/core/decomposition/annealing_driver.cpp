// The annealing search's driver: one chain on the calling thread, or several on
// the runtime's loop, reported in chain order.
#include "core/decomposition/annealing_driver.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/log_sink.hpp"
#include "core/runtime/parallel_reduce.hpp"

namespace corvex {

std::uint64_t chain_seed(std::uint64_t seed, int chain) {
  constexpr std::uint64_t kChainSeedStep = 1000003;
  return seed + static_cast<std::uint64_t>(chain) * kChainSeedStep;
}

bool chain_ranks_before(double cost, int chain, double other_cost, int other_chain) {
  if (std::isnan(cost) != std::isnan(other_cost)) return std::isnan(other_cost);
  if (cost != other_cost && !std::isnan(cost)) return cost < other_cost;
  return chain < other_chain;
}

int best_chain(const std::vector<double>& costs) {
  int best = -1;
  for (int c = 0; c < static_cast<int>(costs.size()); ++c) {
    if (best < 0 || chain_ranks_before(costs[c], c, costs[best], best)) best = c;
  }
  return best;
}

namespace {

// What the caller sees of one chain of many: its cost and error, logged in chain order.
struct ChainOutcome {
  double cost = 0.0;
  double error = 0.0;
};

// The best result of the chains that have ended (chain_ranks_before), whatever the
// order they end in: only it and the running chains' results are held in memory.
class BestChain {
 public:
  void offer(SAResult&& result, int chain) {
    const std::lock_guard lock(mutex_);
    if (!best_ || chain_ranks_before(result.cost, chain, best_->cost, chain_)) {
      best_ = std::move(result);
      chain_ = chain;
    }
  }

  SAResult take() { return std::move(best_.value()); }

 private:
  std::mutex mutex_;
  std::optional<SAResult> best_;
  int chain_ = -1;
};

// Chains 0..C-1 on the runtime's loop (at most config.threads at once): each
// chain's outcome is logged, in chain order, once the chains before it have ended,
// and the exception of the lowest failing chain propagates once those before it
// are logged (no later chain starts).
SAResult run_chains(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
                    const std::vector<StateVector>& initial_basis, std::uint64_t seed,
                    const BasisStateGenerator& generator, const InterruptCheck& interrupted,
                    const ProgressCallback& progress) {
  const int chains = config.num_chains;
  // Progress: the proposals made, out of chain_proposals per chain.
  const double chain_proposals = std::max(1.0, schedule_proposals(config));
  std::atomic<double> proposals{0.0};
  std::atomic<bool> stop{false};
  LoopSettings settings;
  settings.threads = config.threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  settings.share_done = [&] { return proposals.load() / (chain_proposals * chains); };
  settings.stop = &stop;
  BestChain best;
  using Outcomes = std::vector<ChainOutcome>;
  const Outcomes outcomes = parallel_reduce(
      static_cast<std::size_t>(chains), settings, Outcomes{},
      [&](Outcomes& outcome, std::size_t item, int) {
        const int c = static_cast<int>(item);
        double made = 0.0;  // proposals of this chain
        // An early exit, or a failure, completes the chain's share of the work.
        const auto complete_share = [&] {
          proposals.fetch_add(std::max(0.0, chain_proposals - made), std::memory_order_relaxed);
        };
        try {
          SAResult result = run_sa_chain(config, target, n_orig, p_prime, k, initial_basis, chain_seed(seed, c),
                                         generator, c == 0, [&] {
                                           ++made;
                                           proposals.fetch_add(1.0, std::memory_order_relaxed);
                                           return stop.load(std::memory_order_relaxed);
                                         });
          complete_share();
          outcome.push_back({result.cost, result.error});
          best.offer(std::move(result), c);
        } catch (...) {
          complete_share();
          throw;
        }
      },
      [&](Outcomes& all, Outcomes&& chain) {
        log_line("  Chain ", all.size(), " finished: cost=", chain.front().cost, ", error=", chain.front().error);
        all.push_back(chain.front());
      });
  std::vector<double> costs;
  for (const ChainOutcome& outcome : outcomes) costs.push_back(outcome.cost);
  SAResult result = best.take();
  result.chain_costs = std::move(costs);
  return result;
}

}  // namespace

SAResult run_sa_pauli_expansion(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                                int k_subset_size, std::vector<StateVector> initial_basis, std::uint64_t seed,
                                BasisStateGenerator generator, const InterruptCheck& interrupted,
                                const ProgressCallback& progress) {
  validate_sa_arguments(config, target, n_orig, p_prime, k_subset_size, initial_basis);
  require_basis_source(initial_basis, generator);
  if (config.num_chains == 1) {
    // The chain runs on this thread, so it reports and asks `interrupted` itself,
    // rate-limited.
    ProgressMeter meter(progress);
    const double chain_proposals = std::max(1.0, schedule_proposals(config));
    double made = 0.0;
    auto next_poll = std::chrono::steady_clock::now();
    const auto poll = [&] {
      ++made;
      if (!interrupted && !meter) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now < next_poll) return false;
      next_poll = now + std::chrono::milliseconds(kInterruptPollMilliseconds);
      meter.report(made / chain_proposals);
      return interrupted && interrupted();
    };
    SAResult result = run_sa_chain(config, target, n_orig, p_prime, k_subset_size, std::move(initial_basis), seed,
                                   std::move(generator), true, poll);
    meter.finish();
    result.chain_costs = {result.cost};
    return result;
  }

  log_line("Launching ", config.num_chains, " parallel SA chains for k=", k_subset_size, "...");
  SAResult best = run_chains(config, target, n_orig, p_prime, k_subset_size, initial_basis, seed, generator,
                             interrupted, progress);
  log_line("Best across ", config.num_chains, " chains: cost=", best.cost, ", error=", best.error);
  return best;
}

}  // namespace corvex

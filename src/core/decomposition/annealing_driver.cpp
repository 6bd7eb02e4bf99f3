// The annealing search's driver: one chain on the calling thread, or several on
// the worker pool, reported in chain order.
#include "core/decomposition/annealing_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "core/runtime/cpu_count.hpp"
#include "core/runtime/worker_pool.hpp"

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

// Runs chains 0..C-1 on the worker pool. Chains are taken in index order; the
// caller reports them in index order as they complete. Only the running chains and
// the best result so far are held in memory.
class ChainPool {
 public:
  ChainPool(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
            const std::vector<StateVector>& initial_basis, std::uint64_t seed, const BasisStateGenerator& generator)
      : config_(config), target_(target), n_orig_(n_orig), p_prime_(p_prime), k_(k), initial_basis_(initial_basis),
        seed_(seed), generator_(generator), outcomes_(static_cast<std::size_t>(config.num_chains)) {}

  void start() {
    workers_.start(std::min(config_.num_chains, resolve_thread_count(config_.threads)), [this](int) { work(); });
  }

  // Waits for chain c and returns its (cost, error); rethrows its exception. Reports
  // to `meter` and asks `interrupted` about every poll interval while it waits.
  std::pair<double, double> wait_for(int c, const InterruptCheck& interrupted, ProgressMeter& meter) {
    workers_.wait_until([&] { return outcomes_[c].done; }, [&] {
      report_or_stop(meter, static_cast<double>(proposals_.load()) / (chain_proposals_ * config_.num_chains),
                     interrupted);
    });
    if (outcomes_[c].failure) {
      workers_.stop_and_join();
      std::rethrow_exception(outcomes_[c].failure);
    }
    return {outcomes_[c].cost, outcomes_[c].error};
  }

  // Once every chain has been waited for without failure, each has offered its result.
  SAResult take_best() {
    workers_.join();
    return std::move(best_.value());
  }

 private:
  struct Outcome {
    bool done = false;
    double cost = 0.0;
    double error = 0.0;
    std::exception_ptr failure;
  };

  void work() {
    for (;;) {
      // Once a chain has failed, no later chain can change what the caller sees.
      const int c = workers_.locked([&] {
        return next_ < static_cast<int>(outcomes_.size()) && next_ <= first_failure_ ? next_++ : -1;
      });
      if (c < 0 || workers_.stopping()) return;
      std::optional<SAResult> result;
      std::exception_ptr failure;
      double made = 0.0;  // proposals of this chain
      try {
        result = run_sa_chain(config_, target_, n_orig_, p_prime_, k_, initial_basis_, chain_seed(seed_, c),
                              generator_, c == 0, [&] {
                                ++made;
                                proposals_.fetch_add(1.0, std::memory_order_relaxed);
                                return workers_.stopping();
                              });
      } catch (...) {
        failure = std::current_exception();
      }
      // An early exit completes the chain's share of the work.
      proposals_.fetch_add(std::max(0.0, chain_proposals_ - made), std::memory_order_relaxed);
      workers_.publish([&] {
        Outcome& outcome = outcomes_[c];
        outcome.done = true;
        if (failure) {
          outcome.failure = failure;
          first_failure_ = std::min(first_failure_, c);
        } else {
          outcome.cost = result->cost;
          outcome.error = result->error;
          if (!best_ || chain_ranks_before(result->cost, c, best_->cost, best_index_)) {
            best_ = std::move(result);
            best_index_ = c;
          }
        }
      });
    }
  }

  const SAConfig& config_;
  const StateVector& target_;
  const int n_orig_, p_prime_, k_;
  const std::vector<StateVector>& initial_basis_;
  const std::uint64_t seed_;
  const BasisStateGenerator& generator_;

  // Guarded by the pool's lock.
  std::vector<Outcome> outcomes_;
  int next_ = 0;
  int first_failure_ = std::numeric_limits<int>::max();
  std::optional<SAResult> best_;
  int best_index_ = -1;
  // Progress: the proposals made, out of chain_proposals_ per chain.
  const double chain_proposals_ = std::max(1.0, schedule_proposals(config_));
  std::atomic<double> proposals_{0.0};
  WorkerPool workers_;  // last: its destructor joins the chains before the rest goes
};

}  // namespace

SAResult run_sa_pauli_expansion(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                                int k_subset_size, std::vector<StateVector> initial_basis, std::uint64_t seed,
                                BasisStateGenerator generator, const InterruptCheck& interrupted,
                                const ProgressCallback& progress) {
  validate_sa_arguments(config, target, n_orig, p_prime, k_subset_size, initial_basis);
  require_basis_source(initial_basis, generator);
  ProgressMeter meter(progress);
  if (config.num_chains == 1) {
    // The chain runs on this thread, so it reports and asks `interrupted` itself,
    // rate-limited.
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

  const int chains = config.num_chains;
  log_line("Launching ", chains, " parallel SA chains for k=", k_subset_size, "...");
  ChainPool pool(config, target, n_orig, p_prime, k_subset_size, initial_basis, seed, generator);
  pool.start();
  std::vector<double> costs;
  for (int c = 0; c < chains; ++c) {
    const auto [cost, error] = pool.wait_for(c, interrupted, meter);
    log_line("  Chain ", c, " finished: cost=", cost, ", error=", error);
    costs.push_back(cost);
  }
  SAResult best = pool.take_best();
  best.chain_costs = std::move(costs);
  meter.finish();
  log_line("Best across ", chains, " chains: cost=", best.cost, ", error=", best.error);
  return best;
}

}  // namespace corvex

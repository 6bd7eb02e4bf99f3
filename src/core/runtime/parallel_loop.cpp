// Workers kept for the loops of one search: items in index order, the calling
// thread's polls, and the outcome of failed items.
#include "core/runtime/parallel_loop.hpp"

#include <algorithm>

namespace corvex {

ParallelLoop::ParallelLoop(int workers, std::atomic<bool>* stop)
    : workers_(workers),
      stop_(stop ? *stop : own_stop_),
      running_item_(std::make_unique<std::atomic<std::size_t>[]>(static_cast<std::size_t>(workers))) {
  for (int w = 0; w < workers; ++w) running_item_[static_cast<std::size_t>(w)] = kNone;
}

void ParallelLoop::work(int worker) {
  std::atomic<std::size_t>& running = running_item_[static_cast<std::size_t>(worker)];
  for (std::uint64_t runs_seen = 0;;) {
    const LoopBody* body = nullptr;
    bool last = false;
    if (!pool_.wait_to_take([&] {
          if (run_number_ == runs_seen) return false;
          runs_seen = run_number_;
          body = body_;
          last = last_run_;
          return true;
        })) {
      return;
    }
    // A run that stops early (an interrupt; a failure, once settled) takes no more.
    while (!stop_.load(std::memory_order_relaxed) && !pool_.stopping()) {
      // Announced before the item is taken, so that the calling thread, deciding
      // on a failure, never misses an item below it that is being taken.
      running = kTaking;
      const std::size_t item = next_.fetch_add(1);
      if (item >= limit_.load()) break;
      running = item;
      std::exception_ptr failure;
      try {
        (*body)(item, worker);
      } catch (...) {
        failure = std::current_exception();
      }
      running = kNone;
      if (failure) {
        pool_.publish([&] {
          if (item < failed_item_) {
            failed_item_ = item;
            failure_ = failure;
            limit_ = std::min(limit_.load(), item);
          }
        });
      }
    }
    running = kNone;
    // The calling thread is woken when the last worker has no item left, and
    // whenever the items running below a failure may have ended.
    const bool wake = pool_.locked([&] { return ++idle_ == workers_ || failed_item_ != kNone; });
    if (wake) pool_.publish([] {});
    if (last) return;
  }
}

bool ParallelLoop::running_below_failure() const {
  for (int w = 0; w < workers_; ++w) {
    const std::size_t item = running_item_[static_cast<std::size_t>(w)].load();
    if (item != kNone && item < failed_item_) return true;
  }
  return false;
}

void ParallelLoop::run(std::size_t items, const LoopBody& body, const std::function<void()>& poll, bool last) {
  const auto begin = [&] {
    body_ = &body;
    next_ = 0;
    limit_ = items;
    idle_ = 0;
    last_run_ = last;
    ++run_number_;
  };
  if (pool_.size() == 0) {
    begin();  // before the workers exist: they find the run as they start
    pool_.start(workers_, [this](int worker) { work(worker); });
  } else {
    pool_.publish(begin);
  }
  pool_.wait_until(
      [&] {
        // Once no item below the lowest failure runs, the outcome is settled: the
        // items above it that still run may end early.
        if (failed_item_ != kNone && !running_below_failure()) stop_ = true;
        return idle_ == workers_;
      },
      [&] {
        try {
          poll();
        } catch (...) {
          stop_ = true;
          throw;
        }
      });
  if (failure_) {
    pool_.stop_and_join();
    std::rethrow_exception(failure_);
  }
}

}  // namespace corvex

// Workers kept for the loops of one search: items in index order, the calling
// thread's polls, and the outcome of failed items.
#include "core/runtime/parallel_loop.hpp"

#include <algorithm>

namespace corvex {

ParallelLoop::ParallelLoop(int workers, std::atomic<bool>* stop)
    : stop_(stop ? *stop : own_stop_), running_item_(static_cast<std::size_t>(workers), kNone) {
  pool_.start(workers, [this](int worker) { work(worker); });
}

void ParallelLoop::work(int worker) {
  for (;;) {
    std::size_t item = 0;
    const bool taken = pool_.wait_to_take([&] {
      if (next_ >= limit_) return false;
      item = next_++;
      running_item_[static_cast<std::size_t>(worker)] = item;
      ++running_;
      return true;
    });
    if (!taken) return;
    std::exception_ptr failure;
    try {
      (*body_)(item, worker);
    } catch (...) {
      failure = std::current_exception();
    }
    // The calling thread is woken only when it has something to decide: the end of
    // the run, or an outcome a failure may have settled.
    const bool wake = pool_.locked([&] {
      running_item_[static_cast<std::size_t>(worker)] = kNone;
      --running_;
      if (failure && item < failed_item_) {
        failed_item_ = item;
        failure_ = failure;
        limit_ = std::min(limit_, item);
      }
      return failed_item_ != kNone || (running_ == 0 && next_ >= limit_);
    });
    if (wake) pool_.publish([] {});
  }
}

bool ParallelLoop::running_below_failure() const {
  return std::any_of(running_item_.begin(), running_item_.end(),
                     [&](std::size_t item) { return item != kNone && item < failed_item_; });
}

void ParallelLoop::run(std::size_t items, const LoopBody& body, const std::function<void()>& poll) {
  pool_.publish([&] {
    body_ = &body;
    next_ = 0;
    limit_ = items;
  });
  pool_.wait_until(
      [&] {
        // Once no item below the lowest failure runs, the outcome is settled: the
        // items above it that still run may end early.
        if (failed_item_ != kNone && !running_below_failure()) stop_ = true;
        return running_ == 0 && next_ >= limit_;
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

// Tests of the worker pool: every worker runs, failures and interrupts leave only
// once every worker has ended, and the waiting thread wakes when work completes.
#include "core/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvex {
namespace {

TEST(WorkerPool, RunsEachWorkerOnceWithItsIndex) {
  std::vector<std::atomic<int>> runs(5);
  WorkerPool pool;
  pool.start(5, [&](int worker) { ++runs[worker]; });
  EXPECT_EQ(pool.size(), 5);
  pool.join();
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

TEST(WorkerPool, JoinRethrowsAFailureOnceTheOtherWorkersHaveStopped) {
  std::atomic<int> running{0};
  std::atomic<int> ended{0};
  WorkerPool pool;
  pool.start(3, [&](int worker) {
    ++running;
    if (worker == 0) throw std::runtime_error("worker 0 failed");
    while (!pool.stopping()) std::this_thread::yield();  // a long search, told to stop
    ++ended;
  });
  EXPECT_THROW(pool.join(), std::runtime_error);
  EXPECT_EQ(ended.load(), running.load() - 1);
}

TEST(WorkerPool, WaitUntilReturnsOnceDonePublished) {
  int finished = 0;
  std::atomic<bool> waiting{false};
  WorkerPool pool;
  // The workers publish only once the waiting thread has looked at `done`, so that
  // their publishes wake a thread that waits.
  pool.start(2, [&](int) {
    while (!waiting.load()) std::this_thread::yield();
    pool.publish([&] { ++finished; });
  });
  pool.wait_until([&] {
    waiting = true;
    return finished == 2;
  }, [] {});
  EXPECT_EQ(finished, 2);
  pool.join();
}

TEST(WorkerPool, AnInterruptStopsAndJoinsEveryWorkerBeforeItPropagates) {
  std::atomic<int> live{0};
  WorkerPool pool;
  pool.start(2, [&](int) {
    ++live;
    while (!pool.stopping()) std::this_thread::yield();
    --live;
  });
  const InterruptCheck interrupted = [] { return true; };
  EXPECT_THROW(pool.wait_until([] { return false; }, [&] { stop_if_interrupted(interrupted); }), SearchInterrupted);
  EXPECT_EQ(live.load(), 0);
}

TEST(WorkerPool, WaitUntilRethrowsAWorkerFailureWhileWaiting) {
  WorkerPool pool;
  pool.start(1, [](int) { throw std::logic_error("bad input"); });
  EXPECT_THROW(pool.wait_until([] { return false; }, [] {}), std::logic_error);
}

TEST(WorkerPool, WorkersTakeWorkUntilTheQueueIsEmptyThenLeaveOnStop) {
  int next = 0;
  std::atomic<int> taken{0};
  WorkerPool pool;
  pool.start(2, [&](int) {
    for (;;) {
      int item = -1;
      if (!pool.wait_to_take([&] {
            if (next >= 100) return false;
            item = next++;
            return true;
          })) {
        return;
      }
      ++taken;
    }
  });
  pool.wait_until([&] { return taken.load() == 100; }, [] {});
  pool.stop_and_join();  // the workers wait for more, and leave when told to stop
  EXPECT_EQ(next, 100);
  EXPECT_EQ(taken.load(), 100);
}

TEST(WorkerPool, SleepEndsAtOnceOnStop) {
  WorkerPool pool;
  std::atomic<bool> started{false};
  std::atomic<bool> stopped_early{false};
  // A sleep no test run outlasts: only the stop can end it.
  pool.start(1, [&](int) {
    started = true;
    stopped_early = pool.sleep_unless_stopped(std::chrono::hours(24 * 365));
  });
  while (!started.load()) std::this_thread::yield();
  pool.stop_and_join();
  EXPECT_TRUE(stopped_early.load());
}

TEST(ReportOrStop, ReportsThenAsksTheInterruptCheck) {
  std::vector<double> shares;
  const ProgressCallback callback = [&](double fraction, double) { shares.push_back(fraction); };
  double now = 0.0;
  ProgressMeter meter(callback, [&] { return now; });
  report_or_stop(meter, 0.25, {});
  // Past the meter's rate limit, so that the second report reaches the callback too.
  now = 1.0;
  EXPECT_THROW(report_or_stop(meter, 0.5, [] { return true; }), SearchInterrupted);
  EXPECT_EQ(shares, (std::vector<double>{0.25, 0.5}));
}

}  // namespace
}  // namespace corvex

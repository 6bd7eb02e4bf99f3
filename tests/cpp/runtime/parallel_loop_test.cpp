// Tests of the loops over items: every item runs once on every thread count, the
// reduction combines in item order, a failing item and an interrupt leave only once
// every worker has ended, progress rises to 1 on the calling thread, and the
// sequential twins give the parallel loops' results.
#include "core/runtime/parallel_for.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime/parallel_loop.hpp"
#include "core/runtime/parallel_reduce.hpp"
#include "core/runtime/sequential_for.hpp"
#include "core/runtime/sequential_reduce.hpp"

namespace corvex {
namespace {

using Loop = void (*)(std::size_t, const LoopSettings&, const LoopBody&);

LoopSettings with_threads(int threads) {
  LoopSettings settings;
  settings.threads = threads;
  return settings;
}

struct Case {
  std::size_t items;
  int threads;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.items << " items on " << c.threads << " threads"; }

class LoopCase : public testing::TestWithParam<Case> {};

// Thread counts above, at and below the items, and one item or none.
INSTANTIATE_TEST_SUITE_P(Loops, LoopCase,
                         testing::Values(Case{0, 3}, Case{1, 4}, Case{7, 1}, Case{7, 2}, Case{7, 7}, Case{7, 16},
                                         Case{1000, 3}, Case{1000, 8}));

TEST_P(LoopCase, EveryItemRunsOnceOnAWorkerOfTheLoop) {
  const auto [items, threads] = GetParam();
  for (const Loop loop : {Loop{parallel_for}, Loop{sequential_for}}) {
    std::vector<std::atomic<int>> runs(items);
    std::atomic<int> bad_worker{0};
    const int workers = loop == Loop{parallel_for} ? loop_workers(items, threads) : 1;
    LoopSettings settings;
    settings.threads = threads;
    loop(items, settings, [&](std::size_t item, int worker) {
      ++runs[item];
      if (worker < 0 || worker >= workers) ++bad_worker;
    });
    for (std::size_t item = 0; item < items; ++item) EXPECT_EQ(runs[item].load(), 1) << item;
    EXPECT_EQ(bad_worker.load(), 0);
  }
}

TEST_P(LoopCase, TheReductionCombinesInItemOrderAsTheSequentialTwinDoes) {
  const auto [items, threads] = GetParam();
  LoopSettings settings;
  settings.threads = threads;
  // A combine that is neither commutative (the order list) nor associative in
  // floating point (the sum): only the item order reproduces them.
  struct Total {
    std::vector<std::size_t> order;
    double sum = 0.0;
  };
  const auto fold = [](Total& partial, std::size_t item, int) {
    partial.order.push_back(item);
    partial.sum = 1.0 / (3.0 + static_cast<double>(item));
  };
  const auto combine = [](Total& total, Total&& partial) {
    total.order.insert(total.order.end(), partial.order.begin(), partial.order.end());
    total.sum += partial.sum;
  };
  const Total parallel = parallel_reduce(items, settings, Total{}, fold, combine);
  const Total sequential = sequential_reduce(items, settings, Total{}, fold, combine);
  double expected_sum = 0.0;
  std::vector<std::size_t> expected_order;
  for (std::size_t item = 0; item < items; ++item) {
    expected_order.push_back(item);
    expected_sum += 1.0 / (3.0 + static_cast<double>(item));
  }
  EXPECT_EQ(parallel.order, expected_order);
  EXPECT_EQ(parallel.sum, expected_sum);  // bit for bit
  EXPECT_EQ(sequential.order, expected_order);
  EXPECT_EQ(sequential.sum, expected_sum);
}

TEST(ParallelFor, RunsEveryItemOnceOnEveryWorkerAndReportsTheEnd) {
  for (const int threads : {1, 2, 5}) {
    EXPECT_EQ(loop_workers(37, threads), threads);
    std::vector<std::atomic<int>> runs(37);
    std::vector<double> reports;
    LoopSettings settings;
    settings.threads = threads;
    settings.progress = [&](double fraction, double) { reports.push_back(fraction); };
    parallel_for(37, settings, [&](std::size_t item, int worker) {
      ASSERT_LT(worker, threads);
      ++runs[item];
    });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
  }
}

TEST(ParallelFor, AnInterruptAtTheFirstPollEndsARunNoMachineFinishes) {
  // More items than any machine runs in a test's time: only the interrupt, asked
  // at the first poll, ends the run.
  constexpr std::size_t kItems = std::size_t{1} << 60;
  std::atomic<std::size_t> items_run{0};
  int polls = 0;
  LoopSettings settings;
  settings.threads = 2;
  settings.interrupted = [&] { return ++polls == 1; };
  EXPECT_THROW(parallel_for(kItems, settings, [&](std::size_t, int) { ++items_run; }), SearchInterrupted);
  EXPECT_EQ(polls, 1);
  EXPECT_LT(items_run.load(), kItems);
  EXPECT_THROW(parallel_for(40, with_threads(2),
                            [](std::size_t item, int) {
                              if (item == 3) throw std::runtime_error("item 3");
                            }),
               std::runtime_error);
}

TEST(LoopWorkers, AreTheThreadsAskedForAtMostTheItemsAtLeastOne) {
  EXPECT_EQ(loop_workers(10, 3), 3);
  EXPECT_EQ(loop_workers(2, 3), 2);
  EXPECT_EQ(loop_workers(0, 3), 1);
  EXPECT_GE(loop_workers(1000, 0), 1);
  EXPECT_THROW(loop_workers(10, -1), std::invalid_argument);
  EXPECT_THROW(parallel_for(10, with_threads(-1), [](std::size_t, int) {}), std::invalid_argument);
  EXPECT_THROW(sequential_for(10, with_threads(-1), [](std::size_t, int) {}), std::invalid_argument);
}

// Items 5 and 9 fail, 9 at once and, with enough workers to run both, 5 only once 9
// has failed: the exception is item 5's whatever the order they fail in, combine has
// seen exactly items 0..4, and no body runs when the loop throws.
TEST(ParallelReduce, TheLowestFailingItemDecidesOnceTheItemsBelowItHaveEnded) {
  for (int threads : {1, 2, 4, 12}) {
    std::atomic<int> live{0};
    std::atomic<bool> nine_failed{false};
    std::vector<std::size_t> combined;
    LoopSettings settings;
    settings.threads = threads;
    const auto fold = [&](int& partial, std::size_t item, int) {
      ++live;
      partial = static_cast<int>(item);
      if (item == 9) {
        nine_failed = true;
        --live;
        throw std::runtime_error("item 9");
      }
      if (item == 5) {
        while (threads > 5 && !nine_failed.load()) std::this_thread::yield();
        --live;
        throw std::runtime_error("item 5");
      }
      --live;
    };
    const auto combine = [&](int& total, int&& partial) {
      combined.push_back(static_cast<std::size_t>(partial));
      total += partial;
    };
    try {
      parallel_reduce(100, settings, 0, fold, combine);
      ADD_FAILURE() << "no exception with " << threads << " threads";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "item 5") << threads;
    }
    EXPECT_EQ(live.load(), 0) << threads;
    EXPECT_EQ(combined, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << threads;
  }
}

// What stops a loop early: an interrupt, or item 0 failing while the others run.
struct StopCase {
  const char* name;
  bool interrupt;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class EarlyStop : public testing::TestWithParam<StopCase> {};

INSTANTIATE_TEST_SUITE_P(Causes, EarlyStop, testing::Values(StopCase{"interrupt", true}, StopCase{"failure", false}));

// The items run until the loop raises its flag: it must, then join them all before
// the exception propagates.
TEST_P(EarlyStop, RaisesTheStopFlagAndJoinsEveryItemBeforeItPropagates) {
  const bool interrupt = GetParam().interrupt;
  std::atomic<bool> stop{false};
  std::atomic<int> live{0};
  LoopSettings settings;
  settings.threads = 4;
  settings.stop = &stop;
  if (interrupt) settings.interrupted = [] { return true; };
  bool interrupted = false, failed = false;
  try {
    parallel_for(8, settings, [&](std::size_t item, int) {
      if (!interrupt && item == 0) throw std::logic_error("item 0");
      ++live;
      while (!stop.load()) std::this_thread::yield();
      --live;
    });
  } catch (const SearchInterrupted&) {
    interrupted = true;
  } catch (const std::logic_error&) {
    failed = true;
  }
  EXPECT_EQ(interrupted, interrupt);
  EXPECT_EQ(failed, !interrupt);
  EXPECT_TRUE(stop.load());
  EXPECT_EQ(live.load(), 0);
}

TEST(SequentialFor, AnInterruptStopsBetweenItems) {
  std::size_t ran = 0;
  LoopSettings settings;
  settings.interrupted = [] { return true; };
  // More items than any machine runs before the first poll.
  constexpr std::size_t kItems = std::size_t{1} << 60;
  EXPECT_THROW(sequential_for(kItems, settings, [&](std::size_t, int) { ++ran; }), SearchInterrupted);
  EXPECT_GT(ran, 0u);
  EXPECT_LT(ran, kItems);
}

// The last item waits for a report, so that at least one comes while the loop runs.
TEST(ParallelFor, ReportsRisingSharesOnTheCallingThreadThenOne) {
  std::vector<std::pair<double, double>> shares_and_times_left;
  std::atomic<bool> reported{false};
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  LoopSettings settings;
  settings.threads = 3;
  settings.progress = [&](double fraction, double left) {
    shares_and_times_left.emplace_back(fraction, left);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    reported = true;
  };
  constexpr std::size_t kItems = 40;
  parallel_for(kItems, settings, [&](std::size_t item, int) {
    while (item == kItems - 1 && !reported.load()) std::this_thread::yield();
  });
  EXPECT_FALSE(elsewhere);
  ASSERT_GE(shares_and_times_left.size(), 2u);
  double previous = 0.0;
  for (const auto& [share, left] : shares_and_times_left) {
    EXPECT_GE(share, previous);
    EXPECT_LE(share, 1.0);
    previous = share;
  }
  EXPECT_LT(shares_and_times_left.front().first, 1.0);
  EXPECT_EQ(shares_and_times_left.back(), std::make_pair(1.0, 0.0));
}

struct ShareCase {
  std::function<double(std::size_t)> item_cost;
  std::function<double()> share_done;
  std::vector<double> possible;  // the first share, by how many of items 1..3 have ended
};

void PrintTo(const ShareCase& c, std::ostream* out) {
  *out << (c.share_done ? "the search's share" : c.item_cost ? "weighted items" : "items");
}

class FirstShare : public testing::TestWithParam<ShareCase> {};

INSTANTIATE_TEST_SUITE_P(
    Weights, FirstShare,
    testing::Values(ShareCase{{}, {}, {0.0, 1.0 / 4.0, 2.0 / 4.0, 3.0 / 4.0}},
                    ShareCase{[](std::size_t item) { return item == 0 ? 3.0 : 1.0; }, {}, {0.0, 1.0 / 6.0, 2.0 / 6.0, 3.0 / 6.0}},
                    ShareCase{[](std::size_t item) { return item == 0 ? 3.0 : 1.0; }, [] { return 0.25; }, {0.25}}));

// Item 0 waits for the first report, so that it is the one item the report cannot
// count: the share is the weight of those of items 1..3 that have ended, or the
// search's own.
TEST_P(FirstShare, WeighsTheItemsDoneOrAsksTheSearch) {
  std::vector<double> shares;
  std::atomic<bool> reported{false};
  LoopSettings settings;
  settings.threads = 2;
  settings.item_cost = GetParam().item_cost;
  settings.total_cost = 6.0;
  settings.share_done = GetParam().share_done;
  settings.progress = [&](double fraction, double) {
    if (!reported.load()) shares.push_back(fraction);
    reported = true;
  };
  parallel_for(4, settings, [&](std::size_t item, int) {
    while (item == 0 && !reported.load()) std::this_thread::yield();
  });
  ASSERT_EQ(shares.size(), 1u);
  const std::vector<double>& possible = GetParam().possible;
  EXPECT_NE(std::find(possible.begin(), possible.end(), shares[0]), possible.end()) << shares[0];
}

TEST(ParallelLoop, RunsRoundAfterRoundOnTheSameWorkersUntilTheLast) {
  ParallelLoop loop(3);
  EXPECT_EQ(loop.workers(), 3);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::atomic<int>> runs(5);
    std::vector<std::thread::id> seen(3);
    loop.run(5, [&](std::size_t item, int worker) {
      ++runs[item];
      seen[static_cast<std::size_t>(worker)] = std::this_thread::get_id();
    }, [] {});
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    for (const std::thread::id& id : seen) EXPECT_NE(id, std::this_thread::get_id());
  }
  loop.run(0, [](std::size_t, int) { ADD_FAILURE() << "an item of an empty run"; }, [] {});
  // The last run: the workers end with it.
  std::vector<std::atomic<int>> runs(9);
  loop.run(9, [&](std::size_t item, int) { ++runs[item]; }, [] {}, true);
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

}  // namespace
}  // namespace corvex

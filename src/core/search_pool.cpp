/*
 * Splits a search over subspace dimensions k = 0..n into work items and runs them on a pool of
 * threads. The threads start first and sleep; search() then plans every dimension, numbers all
 * items consecutively, publishes the plan and waits. Workers draw tickets from a shared counter,
 * map each to an item and a dimension, and add the measured processor time to atomic totals that
 * feed the progress estimate. The calling thread reports finished dimensions in order of k, polls
 * for interrupts and rethrows a worker's failure. The memory functions check beforehand whether
 * the search fits.
 */
#include "core/search_pool.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvex {

// Only one of the two factors exceeds 1. With a target of 512 and p = 3, k = 2 (9 points), 10000
// blocks give min(19, 455) = 19 blocks per item and 527 items; 10 blocks give up to 52 slices
// each, so at most 520 items.
DimensionPlan plan_dimension(int k, int p, std::uint64_t blocks, std::uint64_t target_items) {
  // Enough items to keep every worker busy to the end, few enough to keep the
  // shared counter cold: tiny blocks are grouped, a few large ones are split.
  const std::uint64_t points = *checked_power(static_cast<std::uint64_t>(p), k);
  DimensionPlan plan{k, blocks, 1, 1, 0};
  if (blocks >= target_items) {
    // An item gathers at most about 4096 points; beyond 4096 points per block the quotient is 0
    // and the max restores one block.
    plan.blocks_per_item = std::max<std::uint64_t>(1, std::min(blocks / target_items, 4096 / points));
  } else {
    plan.slices = std::min(first_fold_choices(k, p), (target_items + blocks - 1) / blocks);
  }
  plan.items = (blocks + plan.blocks_per_item - 1) / plan.blocks_per_item * plan.slices;
  return plan;
}

// Gathering the points of the blocks, and a search growing with the square root of
// the states; the weights fit measured times of 8 qubits and 5 qutrits on one core.
double dimension_cost_model(int k, int p, std::uint64_t blocks) {
  // The result is in seconds, computed in double because the powers may exceed 64 bits.
  // estimated_total uses it unscaled only until a first item has been measured.
  const PhaseLayout layout = phase_layout(k, p);
  const double points = std::pow(static_cast<double>(p), k);
  const double phases = std::pow(static_cast<double>(p), layout.diagonal + layout.cross) *
                        std::pow(p == 2 ? 4.0 : static_cast<double>(p), k);
  const auto count = static_cast<double>(blocks);
  return 5e-9 * count * points + 6e-7 * std::sqrt(count * phases);
}

// The inverse of plan_dimension's numbering: slices of one block are consecutive items, and each
// result is a half-open range of blocks and of first-fold choices.
WorkItem plan_item(const DimensionPlan& plan, int p, std::uint64_t item) {
  const std::uint64_t choices = first_fold_choices(plan.k, p);
  if (plan.slices > 1) {
    const std::uint64_t slice = item % plan.slices;
    const std::uint64_t block = item / plan.slices;
    // Rounding both ends the same way makes neighbouring slices meet without gap or overlap: 10
    // choices in 4 slices are cut at 0, 2, 5, 7 and 10.
    return {plan.k, block, block + 1, slice * choices / plan.slices, (slice + 1) * choices / plan.slices};
  }
  const std::uint64_t first = item * plan.blocks_per_item;
  // The last item may be short: with 10000 blocks in groups of 19, item 526 covers 9994 to 10000.
  return {plan.k, first, std::min(plan.blocks, first + plan.blocks_per_item), 0, choices};
}

// Each worker builds its own FoldSearch, so the need grows with the thread count. An overflowing
// product saturates at UINT64_MAX.
std::uint64_t search_bytes(int n, int p, int threads) {
  const std::uint64_t worker = fold_search_bytes(n, p);
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(worker, static_cast<std::uint64_t>(threads), &bytes)) return UINT64_MAX;
  return bytes;
}

namespace {

// The number after `key` in a "key value" file such as /proc/meminfo.
std::optional<std::uint64_t> read_value(const std::string& path, const std::string& key = "") {
  std::ifstream file(path);
  std::string word;
  while (file >> word) {
    if (!key.empty() && word != key) continue;
    if (key.empty()) {
      std::uint64_t value = 0;
      std::istringstream in(word);
      if (in >> value) return value;
      return std::nullopt;  // "max": no limit
    }
    std::uint64_t value = 0;
    if (file >> value) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string gibibytes(std::uint64_t bytes) {
  std::ostringstream out;
  out.precision(3);
  out << static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0) << " GiB";
  return out.str();
}

}  // namespace

// Takes the smallest of the figures that can be read; a limit already used up counts as 0 bytes.
std::uint64_t available_memory_bytes() {
  std::uint64_t available = UINT64_MAX;
  if (const auto kib = read_value("/proc/meminfo", "MemAvailable:")) available = *kib * 1024;
  for (const auto& [limit_path, usage_path] :
       {std::pair{"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
        std::pair{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes"}}) {
    const auto limit = read_value(limit_path);
    const auto usage = read_value(usage_path);
    if (limit && usage) available = std::min(available, *limit > *usage ? *limit - *usage : 0);
  }
  return available;
}

// `extra_bytes` is what the caller needs besides the workers' own memory; a sum that overflows
// saturates too.
void require_search_memory(int n, int p, int threads, std::uint64_t extra_bytes) {
  std::uint64_t needed = search_bytes(n, p, threads);
  if (__builtin_add_overflow(needed, extra_bytes, &needed)) needed = UINT64_MAX;
  const std::uint64_t available = available_memory_bytes();
  if (needed > available) {
    throw std::invalid_argument("the search needs about " + std::to_string(needed) + " bytes (" + gibibytes(needed) +
                                ") of memory, more than the " + std::to_string(available) + " bytes (" +
                                gibibytes(available) + ") available.");
  }
}

FoldSearchPool::FoldSearchPool(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink,
                               SearchState& search)
    : state_(state), n_(n), p_(p), scope_(scope), sink_(sink), search_(search) {}

FoldSearchPool::~FoldSearchPool() { stop_and_join(); }

// Must run before search(), which sizes its plan by the number of threads. The workers sleep in
// work() until the plan is published.
void FoldSearchPool::start(int threads) {
  for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

// Runs once per pool, since it appends to the item numbering and the ticket counter is not reset.
void FoldSearchPool::search(const InterruptCheck& interrupted, const DimensionDone& dimension_done,
                            const ProgressCallback& progress) {
  ProgressMeter meter(progress);
  {
    // The lock is held until the whole plan stands. Workers that then see published_ read
    // dimensions_, total_items_ and order_step_ without it, so these must not change afterwards.
    const std::lock_guard lock(mutex_);
    for (int k = 0; k <= n_; ++k) {
      auto dimension = std::make_unique<Dimension>();
      dimension->subspaces = std::make_unique<CanonicalSubspaces>(n_, p_, k);
      dimension->plan = plan_dimension(k, p_, dimension->subspaces->count(),
                                       static_cast<std::uint64_t>(64 * threads_.size()));
      dimension->first_item = total_items_;
      dimension->remaining = dimension->plan.items;
      dimension->model_cost = dimension_cost_model(k, p_, dimension->subspaces->count()) /
                              static_cast<double>(dimension->plan.items);
      total_items_ += dimension->plan.items;
      dimensions_.push_back(std::move(dimension));
    }
    // A step coprime with the number of items, near its golden section, scrambles
    // the order and still takes every item once.
    order_step_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(0.6180339887 * static_cast<double>(total_items_)));
    while (std::gcd(order_step_, total_items_) != 1) ++order_step_;
    search_.work_total = estimated_total();
    published_ = true;
  }
  work_ready_.notify_all();
  int next_done = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Items finish in scrambled order, but a dimension is reported only after all smaller k. The
    // lock is released for the callback, so that workers can finish items meanwhile.
    while (next_done <= n_ && dimensions_[next_done]->remaining.load() == 0 && !failure_) {
      lock.unlock();
      dimension_done(next_done++);
      lock.lock();
    }
    if (failure_) {
      const std::exception_ptr failure = failure_;
      lock.unlock();
      stop_and_join();
      std::rethrow_exception(failure);
    }
    if (next_done > n_) break;
    // The wait needs no predicate: a timeout or spurious wake-up only leads to another round of
    // tests.
    work_done_.wait_for(lock, std::chrono::milliseconds(kInterruptPollMilliseconds));
    lock.unlock();
    // Called without the lock, because stop_and_join takes it.
    report_or_stop(meter, work_share(search_), interrupted, [this] { stop_and_join(); });
    lock.lock();
  }
  lock.unlock();
  meter.finish();
}

void FoldSearchPool::work() {
  {
    std::unique_lock lock(mutex_);
    work_ready_.wait(lock, [&] { return shutting_down_ || published_; });
    if (shutting_down_) return;
  }
  try {
    // Built inside the try block, so that a failed allocation also reaches the caller as failure_.
    FoldSearch searcher(state_, n_, p_, scope_, sink_, stop_);
    search_items(searcher);
  } catch (...) {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    stop_ = true;
  }
  {
    const std::lock_guard lock(mutex_);
    ++finished_;
  }
  work_done_.notify_all();
}

// The processor time of the completed items plus an estimate of the others: per
// dimension the mean time of its completed items, or before any has completed the
// model's guess scaled by the ratio of time to guess of the dimensions measured.
double FoldSearchPool::estimated_total() const {
  // Example: 4 of 10 items took 2 s against a guess of 0.25 s each, so the scale is 2. Another
  // dimension with 5 untouched items guessed at 0.1 s adds 1 s, and the total is 2 + 6 * 0.5 + 1 =
  // 6 s.
  double seconds = 0.0, measured_guess = 0.0;
  for (const auto& d : dimensions_) {
    const auto completed = static_cast<double>(d->completed.load());
    seconds += d->seconds.load();
    if (completed > 0) measured_guess += completed * d->model_cost;
  }
  const double scale = measured_guess > 0 ? seconds / measured_guess : 1.0;
  double total = seconds;
  for (const auto& d : dimensions_) {
    const auto completed = static_cast<double>(d->completed.load());
    const double left = static_cast<double>(d->plan.items) - completed;
    total += left * (completed > 0 ? d->seconds.load() / completed : scale * d->model_cost);
  }
  return total;
}

namespace {

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

void FoldSearchPool::search_items(FoldSearch& searcher) {
  std::uint64_t leaves_reported = 0;
  for (;;) {
    if (stop_.load(std::memory_order_relaxed)) return;
    const std::uint64_t taken = next_item_.fetch_add(1);
    if (taken >= total_items_) return;
    // With 100 items the step is 61 and the order 0, 61, 22, 83, ... The product is taken in 128
    // bits, since a wrapped one would break the guarantee that each item comes up once.
    const auto item = static_cast<std::uint64_t>(static_cast<unsigned __int128>(taken) * order_step_ % total_items_);
    // The last dimension starting at or before the item: with starts 0, 64 and 300, item 64
    // belongs to the second.
    const auto dimension = std::upper_bound(dimensions_.begin(), dimensions_.end(), item,
                                            [](std::uint64_t i, const auto& d) { return i < d->first_item; }) -
                           1;
    Dimension& d = **dimension;
    const double start = thread_seconds();
    searcher.search(*d.subspaces, plan_item(d.plan, p_, item - d.first_item));
    if (stop_.load(std::memory_order_relaxed)) return;  // the item may be incomplete
    const double seconds = thread_seconds() - start;
    // Time is added before the count, so a concurrent estimated_total that sees an item counted
    // also sees its time.
    d.seconds.fetch_add(seconds);
    d.completed.fetch_add(1);
    search_.work_done.fetch_add(seconds);
    search_.work_total = estimated_total();
    // The searcher's count runs over all its items, so only the growth since the last report is
    // added.
    search_.leaves_evaluated.fetch_add(searcher.leaves_evaluated() - leaves_reported);
    leaves_reported = searcher.leaves_evaluated();
    // fetch_sub returns the old value, so just the worker finishing the last item sees 1.
    if (d.remaining.fetch_sub(1) == 1) {
      // Taking the lock orders this with the caller's test of `remaining`, so the
      // notification cannot fall between its test and its wait.
      { const std::lock_guard lock(mutex_); }
      work_done_.notify_all();
    }
  }
}

// shutting_down_ releases workers still waiting for a plan, stop_ those already searching. The
// joinable test lets the destructor repeat the call after a failure.
void FoldSearchPool::stop_and_join() {
  {
    const std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  stop_ = true;
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace corvex

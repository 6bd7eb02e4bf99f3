#include "core/fidelity_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvex {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t progress_threshold = 1000000;
constexpr std::int64_t counter_step = 100000;
constexpr auto progress_interval = std::chrono::seconds(5);

bool is_prime(int value) {
  if (value < 2) return false;
  for (std::int64_t divisor = 2; divisor * divisor <= value; ++divisor) {
    if (value % divisor == 0) return false;
  }
  return true;
}

// How many coefficients of each kind a phase index of dimension k encodes: the
// diagonal terms only exist for odd p, the quarter-turn terms only for p = 2.
struct PhaseLayout {
  int linear = 0;
  int diagonal = 0;
  int cross = 0;
  int quarter = 0;
};

PhaseLayout phase_layout(int k, int p) {
  return {k, p > 2 ? k : 0, k * (k - 1) / 2, p == 2 ? k : 0};
}

// The decoded coefficients of one phase index and the digits of one point x;
// owned by one worker and reused for every phase index it evaluates.
struct PhaseBuffers {
  std::vector<std::int64_t> linear, diagonal, cross, quarter, point;
};

// Fills `digits` with the base-`base` digits of `value`, least significant first,
// and returns what is left of `value`.
std::uint64_t take_digits(std::uint64_t value, std::uint64_t base, std::vector<std::int64_t>& digits) {
  for (auto& digit : digits) {
    digit = static_cast<std::int64_t>(value % base);
    value /= base;
  }
  return value;
}

void decode_phase_index(std::uint64_t phase_index, int p, const PhaseLayout& layout, PhaseBuffers& buffers) {
  buffers.linear.resize(static_cast<std::size_t>(layout.linear));
  buffers.diagonal.resize(static_cast<std::size_t>(layout.diagonal));
  buffers.cross.resize(static_cast<std::size_t>(layout.cross));
  buffers.quarter.resize(static_cast<std::size_t>(layout.quarter));
  const auto base = static_cast<std::uint64_t>(p);
  phase_index = take_digits(phase_index, base, buffers.linear);
  phase_index = take_digits(phase_index, base, buffers.diagonal);
  phase_index = take_digits(phase_index, base, buffers.cross);
  take_digits(phase_index, 4, buffers.quarter);
}

// One affine subspace of the enumeration: k generator rows of n entries
// (row-major) and the shift; entries in 0..p-1.
struct AffineSubspace {
  int k = 0;
  std::vector<std::int64_t> generator_matrix;
  std::vector<std::int64_t> shift;
};

std::vector<int> free_columns_of(const std::vector<int>& pivots, int n) {
  std::vector<int> free_columns;
  for (int c = 0; c < n; ++c) {
    if (!std::binary_search(pivots.begin(), pivots.end(), c)) free_columns.push_back(c);
  }
  return free_columns;
}

// Row r has 1 at pivots[r] and the digits of generator_index (row by row, free
// columns ascending) elsewhere; the shift has the digits of shift_index in the free
// columns. The matrix is deliberately not reduced to echelon form.
AffineSubspace make_subspace(int n, int p, const std::vector<int>& pivots, std::uint64_t generator_index,
                             std::uint64_t shift_index) {
  const int k = static_cast<int>(pivots.size());
  const std::vector<int> free_columns = free_columns_of(pivots, n);
  const auto base = static_cast<std::uint64_t>(p);
  AffineSubspace subspace{k, std::vector<std::int64_t>(static_cast<std::size_t>(k) * n, 0),
                          std::vector<std::int64_t>(static_cast<std::size_t>(n), 0)};
  std::vector<std::int64_t> digits(free_columns.size());
  for (int r = 0; r < k; ++r) {
    std::int64_t* row = subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    row[pivots[r]] = 1;
    generator_index = take_digits(generator_index, base, digits);
    for (std::size_t f = 0; f < free_columns.size(); ++f) row[free_columns[f]] = digits[f];
  }
  take_digits(shift_index, base, digits);
  for (std::size_t f = 0; f < free_columns.size(); ++f) subspace.shift[free_columns[f]] = digits[f];
  return subspace;
}

// exp(2 pi i j / m) for j = 0..m-1 with m = 4 for p = 2 (quarter turns), else p.
std::vector<Complex> phase_table(int p) {
  constexpr double two_pi = 6.283185307179586;
  const int m = p == 2 ? 4 : p;
  std::vector<Complex> table(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) table[j] = std::exp(Complex(0.0, (j * two_pi) / m));
  return table;
}

// The table entry of the phase at point x. For odd p every term is reduced modulo
// p on its own, so no product of two digits and a coefficient can overflow.
std::size_t phase_entry(int p, const PhaseBuffers& c) {
  const auto& x = c.point;
  const std::size_t k = x.size();
  std::int64_t exponent = 0;
  if (p == 2) {
    for (std::size_t i = 0; i < k; ++i) exponent += x[i] * (2 * c.linear[i] + c.quarter[i]);
    for (std::size_t i = 0, pair = 0; i < k; ++i) {
      for (std::size_t j = i + 1; j < k; ++j, ++pair) exponent += 2 * c.cross[pair] * x[i] * x[j];
    }
    return static_cast<std::size_t>(exponent & 3);
  }
  for (std::size_t i = 0; i < k; ++i) {
    exponent = (exponent + c.linear[i] * x[i] % p + c.diagonal[i] * x[i] % p * x[i]) % p;
  }
  for (std::size_t i = 0, pair = 0; i < k; ++i) {
    for (std::size_t j = i + 1; j < k; ++j, ++pair) exponent = (exponent + c.cross[pair] * x[i] % p * x[j]) % p;
  }
  return static_cast<std::size_t>(exponent);
}

// |<phi|state>|^2 for the state phi on `subspace` whose decoded phase coefficients
// are in `buffers` (its `point` is used as scratch).
double subspace_fidelity(const StateVector& state, int n, int p, const AffineSubspace& subspace,
                         const std::vector<Complex>& table, PhaseBuffers& buffers) {
  const int k = subspace.k;
  const std::uint64_t point_count = *checked_power(static_cast<std::uint64_t>(p), k);
  const double norm = 1.0 / std::sqrt(static_cast<double>(point_count));
  auto& x = buffers.point;
  x.assign(static_cast<std::size_t>(k), 0);
  Complex overlap(0.0, 0.0);
  for (std::uint64_t m = 0; m < point_count; ++m) {
    std::uint64_t rest = m;
    for (int r = k - 1; r >= 0; --r) {
      x[r] = static_cast<std::int64_t>(rest % static_cast<std::uint64_t>(p));
      rest /= static_cast<std::uint64_t>(p);
    }
    std::size_t index = 0;
    for (int c = 0; c < n; ++c) {
      std::int64_t y = subspace.shift[c];
      for (int r = 0; r < k; ++r) y = (y + x[r] * subspace.generator_matrix[static_cast<std::size_t>(r) * n + c]) % p;
      index = index * static_cast<std::size_t>(p) + static_cast<std::size_t>(y);
    }
    overlap += std::conj(table[phase_entry(p, buffers)]) * state[index];
  }
  const double re = overlap.real() * norm;
  const double im = overlap.imag() * norm;
  return re * re + im * im;
}

// ceil(1 / f) as a 32-bit int, clamped to the largest one when it does not fit.
// A quotient less than a relative 1e-9 above an integer m counts as m: F = 1/m
// computed with rounding error must not overstate this lower bound on the extent
// (a stabilizer state would otherwise get 2).
std::int32_t extent_bound(double fidelity) {
  const double bound = std::ceil(1.0 / fidelity * (1.0 - 1e-9));
  if (!(bound < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<std::int32_t>(bound);
}

// Raises `slot` to `value` if larger; true when this call's exchange stored it.
bool raise_to(std::atomic<double>& slot, double value) {
  double current = slot.load();
  while (value > current) {
    if (slot.compare_exchange_weak(current, value)) return true;
  }
  return false;
}

// Shared by the driver, its workers and the progress reporter for one search.
struct SearchState {
  explicit SearchState(int n) : best_fidelity_per_k(static_cast<std::size_t>(n) + 1) {}
  std::atomic<double> best_fidelity{0.0};
  std::vector<std::atomic<double>> best_fidelity_per_k;
  std::atomic<std::int64_t> states_checked{0};
  std::mutex output_mutex;
};

void fidelity_worker(const StateVector& state, int n, int p, const AffineSubspace& subspace,
                     const PhaseLayout& layout, std::uint64_t begin, std::uint64_t end, SearchState& search) {
  const std::vector<Complex> table = phase_table(p);
  PhaseBuffers buffers;
  std::atomic<double>& best_for_k = search.best_fidelity_per_k[static_cast<std::size_t>(subspace.k)];
  std::int64_t local_count = 0;
  for (std::uint64_t phase_index = begin; phase_index < end; ++phase_index) {
    decode_phase_index(phase_index, p, layout, buffers);
    const double fidelity = subspace_fidelity(state, n, p, subspace, table, buffers);
    raise_to(best_for_k, fidelity);
    if (raise_to(search.best_fidelity, fidelity)) {
      const std::lock_guard lock(search.output_mutex);
      std::cerr << "  New best F=" << fidelity << " (k=" << subspace.k << ") => chi>=" << extent_bound(fidelity)
                << "\n";
    }
    if (++local_count == counter_step) {
      search.states_checked += counter_step;
      local_count = 0;
    }
  }
  search.states_checked += local_count;
}

int search_thread_count() {
  const unsigned reported = std::thread::hardware_concurrency();
  return reported == 0 ? 4 : static_cast<int>(reported);
}

// Splits the phase indices of one subspace into at most `threads` contiguous
// ranges, one worker each, and joins them in order of creation. If a worker
// throws or a thread cannot start, the remaining futures join their threads as
// they are destroyed, so the exception leaves only after every thread has ended.
void search_subspace(const StateVector& state, int n, int p, const AffineSubspace& subspace,
                     const PhaseLayout& layout, std::uint64_t phase_count, int threads, SearchState& search) {
  const auto thread_count = static_cast<std::uint64_t>(threads);
  const std::uint64_t chunk = (phase_count + thread_count - 1) / thread_count;
  std::vector<std::future<void>> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (std::uint64_t t = 0; t < thread_count; ++t) {
    const std::uint64_t begin = t * chunk;
    if (begin >= phase_count) break;
    const std::uint64_t end = std::min(phase_count, begin + chunk);
    workers.push_back(std::async(std::launch::async, fidelity_worker, std::cref(state), n, p, std::cref(subspace),
                                 std::cref(layout), begin, end, std::ref(search)));
  }
  for (auto& worker : workers) worker.get();
}

// Advances `pivots` to the next k-combination of 0..n-1 in lexicographic order;
// false after the last one.
bool next_combination(std::vector<int>& pivots, int n) {
  const int k = static_cast<int>(pivots.size());
  int i = k - 1;
  while (i >= 0 && pivots[i] == n - k + i) --i;
  if (i < 0) return false;
  ++pivots[i];
  for (int j = i + 1; j < k; ++j) pivots[j] = pivots[j - 1] + 1;
  return true;
}

// Prints a progress line every `progress_interval` while alive, if the search is
// large enough to want one. The destructor wakes and joins the thread at once, so
// the search's elapsed time does not include a pending sleep.
class ProgressReporter {
 public:
  ProgressReporter(SearchState& search, Clock::time_point start, std::int64_t total)
      : search_(search), start_(start), total_(total) {
    if (total > progress_threshold) thread_ = std::thread([this] { run(); });
  }
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;
  ~ProgressReporter() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(done_mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(done_mutex_);
    while (!wake_.wait_for(lock, progress_interval, [this] { return done_; })) {
      const std::int64_t checked = search_.states_checked.load();
      const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
      const std::lock_guard output_lock(search_.output_mutex);
      write_progress_line(std::cerr, checked, total_, elapsed, search_.best_fidelity.load());
    }
  }

  SearchState& search_;
  Clock::time_point start_;
  std::int64_t total_;
  std::mutex done_mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Truncates toward zero, clamped into the 64-bit range (NaN gives 0).
std::int64_t truncate_to_int64(double value) {
  constexpr double two_to_63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= two_to_63) return INT64_MAX;
  if (value < -two_to_63) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

// n >= 0, p >= 2 and p^n < 2^31, so that point indices fit 32 bits (and n <= 30).
void require_point_space(int n, int p) {
  if (n < 0) throw std::invalid_argument("n must be non-negative, got " + std::to_string(n) + ".");
  if (p < 2) throw std::invalid_argument("the qudit dimension must be at least 2, got " + std::to_string(p) + ".");
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  if (!length || *length > static_cast<std::uint64_t>(INT32_MAX)) {
    throw std::invalid_argument(std::to_string(p) + " ** " + std::to_string(n) +
                                " is too large: the state length must stay below 2 ** 31.");
  }
}

}  // namespace

void require_search_space(const StateVector& state, int n, int p) {
  if (!is_prime(p)) throw std::invalid_argument("the qudit dimension must be a prime, got " + std::to_string(p) + ".");
  require_point_space(n, p);
  require_state_shape(state, n, p);
}

std::vector<std::int64_t> states_per_dimension(int n, int p) {
  require_point_space(n, p);
  std::vector<std::int64_t> counts(static_cast<std::size_t>(n) + 1);
  bool fits = true;
  std::int64_t total = 0;
  double approximate_total = 0.0;
  std::uint64_t binomial = 1;  // C(n, k), exact since n <= 30
  for (int k = 0; k <= n; ++k) {
    if (k > 0) binomial = binomial * static_cast<std::uint64_t>(n - k + 1) / static_cast<std::uint64_t>(k);
    const PhaseLayout layout = phase_layout(k, p);
    const int p_exponent = layout.linear + layout.diagonal + layout.cross + k * (n - k) + (n - k);
    approximate_total += std::pow(static_cast<double>(p), p_exponent) * std::pow(4.0, layout.quarter) *
                         static_cast<double>(binomial);
    const auto p_part = checked_power(static_cast<std::uint64_t>(p), p_exponent);
    const auto quarter_part = checked_power(4, layout.quarter);
    std::int64_t count = 0;
    fits = fits && p_part && quarter_part &&
           !__builtin_mul_overflow(static_cast<std::int64_t>(binomial), *p_part, &count) &&
           !__builtin_mul_overflow(count, *quarter_part, &count) && !__builtin_add_overflow(total, count, &total);
    counts[k] = count;
  }
  if (!fits) {
    std::ostringstream message;
    message << "the search would check about " << approximate_total
            << " states, more than a 64-bit count holds (at most " << INT64_MAX << ").";
    throw std::invalid_argument(message.str());
  }
  return counts;
}

double parameterisation_fidelity(const StateVector& state, int n, int p, const std::vector<int>& pivots,
                                 std::uint64_t generator_index, std::uint64_t shift_index,
                                 std::uint64_t phase_index) {
  require_search_space(state, n, p);
  for (std::size_t r = 0; r < pivots.size(); ++r) {
    if (pivots[r] < 0 || pivots[r] >= n || (r > 0 && pivots[r] <= pivots[r - 1])) {
      throw std::invalid_argument("pivots must be strictly ascending columns in 0.." + std::to_string(n - 1) + ".");
    }
  }
  const AffineSubspace subspace = make_subspace(n, p, pivots, generator_index, shift_index);
  PhaseBuffers buffers;
  decode_phase_index(phase_index, p, phase_layout(subspace.k, p), buffers);
  return subspace_fidelity(state, n, p, subspace, phase_table(p), buffers);
}

FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p) {
  require_search_space(state, n, p);
  const std::vector<std::int64_t> expected_per_k = states_per_dimension(n, p);
  const std::int64_t total = std::accumulate(expected_per_k.begin(), expected_per_k.end(), std::int64_t{0});

  const int threads = search_thread_count();
  SearchState search(n);
  std::vector<std::int64_t> count_per_k(static_cast<std::size_t>(n) + 1, 0);
  std::cerr << "Exhaustive stabilizer fidelity search (n=" << n << ", d=" << p << ", threads=" << threads << ")\n";
  std::cerr << "  Total states to check: " << total << "\n";

  const Clock::time_point start = Clock::now();
  {
    const ProgressReporter reporter(search, start, total);
    std::int64_t counted_before = 0;
    for (int k = 0; k <= n; ++k) {
      const PhaseLayout layout = phase_layout(k, p);
      const std::uint64_t phase_count = *checked_power(static_cast<std::uint64_t>(p),
                                                       layout.linear + layout.diagonal + layout.cross) *
                                        *checked_power(4, layout.quarter);
      const std::uint64_t generator_count = *checked_power(static_cast<std::uint64_t>(p), k * (n - k));
      const std::uint64_t shift_count = *checked_power(static_cast<std::uint64_t>(p), n - k);
      std::vector<int> pivots(static_cast<std::size_t>(k));
      std::iota(pivots.begin(), pivots.end(), 0);
      do {
        for (std::uint64_t i = 0; i < generator_count; ++i) {
          for (std::uint64_t j = 0; j < shift_count; ++j) {
            const AffineSubspace subspace = make_subspace(n, p, pivots, i, j);
            search_subspace(state, n, p, subspace, layout, phase_count, threads, search);
          }
        }
      } while (next_combination(pivots, n));
      count_per_k[k] = search.states_checked.load() - counted_before;
      counted_before += count_per_k[k];
      // The reporter may be printing: keep whole lines apart.
      const std::lock_guard lock(search.output_mutex);
      std::cerr << "  k=" << k << " done (" << count_per_k[k]
                << " states, best F=" << search.best_fidelity_per_k[k].load() << ")\n";
    }
  }
  const double elapsed = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 Clock::now() - start)
                                                 .count()) /
                         1e9;

  FidelitySearchResult result;
  result.f_max = search.best_fidelity.load();
  result.extent_lb = result.f_max > 1e-15 ? extent_bound(result.f_max) : 0;
  result.f_max_per_k.reserve(count_per_k.size());
  for (const auto& best : search.best_fidelity_per_k) result.f_max_per_k.push_back(best.load());
  result.states_per_k = std::move(count_per_k);
  result.total_states = search.states_checked.load();
  result.elapsed_seconds = elapsed;
  std::cerr << "Done. Checked " << result.total_states << " states in " << truncate_to_int64(elapsed)
            << "s. F_max=" << result.f_max << " => xi>=" << result.extent_lb << "\n";
  return result;
}

void write_progress_line(std::ostream& out, std::int64_t checked, std::int64_t total, double elapsed_seconds,
                         double best_fidelity) {
  const std::int64_t percent =
      total > 0 ? truncate_to_int64(100.0 * static_cast<double>(checked) / static_cast<double>(total)) : 0;
  const double rate = elapsed_seconds > 0 ? static_cast<double>(checked) / elapsed_seconds : 0.0;
  const double eta = static_cast<double>(total - checked) / std::max(rate, 1.0);
  const std::int64_t eta_seconds = truncate_to_int64(eta);
  out << "  [" << percent << "%] " << checked << "/" << total << "  " << truncate_to_int64(rate) << " states/s"
      << "  ETA " << eta_seconds / 60 << "m" << eta_seconds % 60 << "s" << "  best F=" << best_fidelity << "\n";
}

}  // namespace corvex

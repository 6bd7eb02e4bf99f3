#include "core/fidelity_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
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

// Row r has 1 at pivots[r], 0 in the other pivot columns, and the digits of
// generator_index (row by row, free columns ascending) in its free columns: all of
// them, or with `reduced` only those right of the pivot (reduced echelon form, the
// others 0). The shift has the digits of shift_index in the free columns. Fills
// `subspace`, reusing its storage.
void fill_subspace(int n, int p, const std::vector<int>& pivots, const std::vector<int>& free_columns,
                   std::uint64_t generator_index, std::uint64_t shift_index, bool reduced, AffineSubspace& subspace) {
  const int k = static_cast<int>(pivots.size());
  const auto base = static_cast<std::uint64_t>(p);
  subspace.k = k;
  subspace.generator_matrix.assign(static_cast<std::size_t>(k) * n, 0);
  subspace.shift.assign(static_cast<std::size_t>(n), 0);
  for (int r = 0; r < k; ++r) {
    std::int64_t* row = subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    row[pivots[r]] = 1;
    for (const int column : free_columns) {
      if (reduced && column < pivots[r]) continue;
      row[column] = static_cast<std::int64_t>(generator_index % base);
      generator_index /= base;
    }
  }
  for (const int column : free_columns) {
    subspace.shift[column] = static_cast<std::int64_t>(shift_index % base);
    shift_index /= base;
  }
}

AffineSubspace make_subspace(int n, int p, const std::vector<int>& pivots, std::uint64_t generator_index,
                             std::uint64_t shift_index) {
  AffineSubspace subspace;
  fill_subspace(n, p, pivots, free_columns_of(pivots, n), generator_index, shift_index, false, subspace);
  return subspace;
}

// Calls visit(index, x) for every point x of F_p^k (x_0 the most significant digit
// of the point's number) with the index of shift + sum_r x_r * G[r] in the state.
template <typename Visit>
void for_each_point(int n, int p, const AffineSubspace& subspace, std::vector<std::int64_t>& x, Visit&& visit) {
  const int k = subspace.k;
  const std::uint64_t point_count = *checked_power(static_cast<std::uint64_t>(p), k);
  x.assign(static_cast<std::size_t>(k), 0);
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
    visit(index, x);
  }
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
  const double norm = 1.0 / std::sqrt(static_cast<double>(*checked_power(static_cast<std::uint64_t>(p), subspace.k)));
  Complex overlap(0.0, 0.0);
  for_each_point(n, p, subspace, buffers.point, [&](std::size_t index, const std::vector<std::int64_t>&) {
    overlap += std::conj(table[phase_entry(p, buffers)]) * state[index];
  });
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

// The part of a search that both enumerations share: the header and total lines,
// the progress reporter, search_dimension(k) for k = 0..n each followed by its
// per-k line, and the summary. `states` holds N_k; search_dimension(k) must add
// exactly N_k to search.states_checked.
template <typename SearchDimension>
FidelitySearchResult drive_search(int n, int p, int threads, const std::vector<std::int64_t>& states,
                                  SearchState& search, SearchDimension&& search_dimension) {
  const std::int64_t total = std::accumulate(states.begin(), states.end(), std::int64_t{0});
  std::vector<std::int64_t> count_per_k(static_cast<std::size_t>(n) + 1, 0);
  std::cerr << "Exhaustive stabilizer fidelity search (n=" << n << ", d=" << p << ", threads=" << threads << ")\n";
  std::cerr << "  Total states to check: " << total << "\n";

  const Clock::time_point start = Clock::now();
  {
    const ProgressReporter reporter(search, start, total);
    std::int64_t counted_before = 0;
    for (int k = 0; k <= n; ++k) {
      search_dimension(k);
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

// The canonical affine subspaces of one dimension k, numbered: the pivot sets in
// lexicographic order, within each the generator matrices in reduced echelon form
// (digits only right of each pivot), and for each matrix the p^(n-k) shifts that are
// zero on the pivot columns. Every affine subspace of dimension k appears once: its
// direction has exactly one reduced echelon basis, and its coset exactly one point
// that is zero on that basis's pivot columns.
class CanonicalSubspaces {
 public:
  CanonicalSubspaces(int n, int p, int k)
      : n_(n), p_(p), shift_count_(*checked_power(static_cast<std::uint64_t>(p), n - k)) {
    std::vector<int> pivots(static_cast<std::size_t>(k));
    std::iota(pivots.begin(), pivots.end(), 0);
    first_matrix_.push_back(0);
    do {
      int free_digits = 0;
      for (int r = 0; r < k; ++r) free_digits += (n - 1 - pivots[r]) - (k - 1 - r);
      pivot_sets_.push_back(pivots);
      free_columns_.push_back(free_columns_of(pivots, n));
      first_matrix_.push_back(first_matrix_.back() + *checked_power(static_cast<std::uint64_t>(p), free_digits));
    } while (next_combination(pivots, n));
  }

  std::uint64_t count() const { return first_matrix_.back() * shift_count_; }

  // Fills `subspace` with the subspace numbered `index` (shifts vary fastest).
  void at(std::uint64_t index, AffineSubspace& subspace) const {
    const std::uint64_t matrix = index / shift_count_;
    const auto set = static_cast<std::size_t>(
        std::upper_bound(first_matrix_.begin(), first_matrix_.end(), matrix) - first_matrix_.begin() - 1);
    fill_subspace(n_, p_, pivot_sets_[set], free_columns_[set], matrix - first_matrix_[set], index % shift_count_,
                  true, subspace);
  }

 private:
  int n_, p_;
  std::uint64_t shift_count_;
  std::vector<std::vector<int>> pivot_sets_, free_columns_;
  std::vector<std::uint64_t> first_matrix_;  // number of the first matrix of each pivot set, then the total
};

// The canonical phases of dimension k on one subspace: each quadratic form over F_p
// without constant term once, as phase indices of the parameterisation. For p = 2
// the linear digits are 0, since the quarter-turn digits (0..3) already give every
// linear term i^(d.x); for odd p every phase index is one form.
std::uint64_t canonical_phase_count(int k, int p) {
  const PhaseLayout layout = phase_layout(k, p);
  return *checked_power(static_cast<std::uint64_t>(p), layout.diagonal + layout.cross) *
         *checked_power(p == 2 ? 4 : static_cast<std::uint64_t>(p), k);
}

std::uint64_t canonical_phase_index(std::uint64_t canonical, int k, int p) {
  return p == 2 ? canonical << k : canonical;
}

// Choices of the first fold of a block of dimension k, (c, b) numbered
// c * p^(k-1) + b, by which the block can be split; 1 (no split) below k = 2.
std::uint64_t first_fold_choices(int k, int p) {
  if (k < 2) return 1;
  return static_cast<std::uint64_t>(p == 2 ? 1 : p) * *checked_power(static_cast<std::uint64_t>(p), k - 1);
}

// Branch and bound over the canonical phases of one subspace block, by folding.
//
// With P(x) = state[shift + sum_r x_r R_r] for x in F_p^m, the overlap of the state
// with phase w^f(x) is p^(-k/2) * |sum_x w^f(x) P(x)| (f and -f run over the same
// forms, so P need not be conjugated). The terms of f that involve x_0 are
// x_0 (a + c x_0 + b.x'); for each choice of (c, b, a) the sum over x_0 folds P
// into P'(x') = T_c(x', a + b.x') with T_c(x', s) = sum_j w^(j s + c j^2) P(j, x'),
// and the rest of f is searched on P' the same way. For p = 2 the choices are
// (b, d) with d in Z_4 and T(x', s) = P(0, x') + i^s P(1, x'), s = d + 2 b.x' mod 4.
// Every form is reached by exactly one path of choices. Since |sum_x w^f P(x)| <=
// sum_x |P(x)|, a node whose sum of magnitudes, squared over p^k, does not exceed
// the best fidelity found for this k holds no better state and is skipped.
class FoldSearch {
 public:
  FoldSearch(const StateVector& state, int n, int p, SearchState& search, const std::atomic<bool>& stop)
      : state_(state),
        n_(n),
        p_(p),
        modulus_(p == 2 ? 4 : p),
        diagonal_count_(p == 2 ? 1 : p),
        linear_step_(p == 2 ? 2 : 1),
        phases_(phase_table(p)),
        search_(search),
        stop_(stop) {
    for (int m = 0; m <= n; ++m) powers_.push_back(*checked_power(static_cast<std::uint64_t>(p), m));
    std::int64_t stride = 1;
    strides_.assign(static_cast<std::size_t>(n), 0);
    for (int c = n - 1; c >= 0; --c, stride *= p) strides_[c] = stride;
  }

  // Searches the canonical states on `subspace` whose first-fold choice lies in
  // [begin, end) (all of them below k = 2), raising the shared maxima.
  void search_block(const AffineSubspace& subspace, std::uint64_t begin, std::uint64_t end) {
    const int k = subspace.k;
    prepare(k);
    gather(subspace);
    double magnitude = 0.0;
    for (const Complex& value : root_) magnitude += std::sqrt(std::norm(value));
    if (!may_beat(magnitude)) return;
    search_node(k, root_.data(), begin, end);
  }

 private:
  struct Candidate {
    double bound;
    std::uint64_t linear;  // b, as a base-p number
    int constant;          // a (d for p = 2)
  };

  // Buffers of one fold from m variables to m - 1: the table T (2 * modulus entries
  // per x', the second half repeating the first so that each x' reads a window),
  // its magnitudes, the offsets b.x' of one b, the survivors and the folded child.
  struct FoldLevel {
    std::vector<Complex> table;
    std::vector<double> magnitudes;
    std::vector<int> offsets;
    std::vector<Candidate> candidates;
    std::vector<Complex> child;
    std::vector<double> sums;       // bound of each a for the current b
    std::vector<double> transform;  // p = 2: the two Walsh-Hadamard transforms
  };

  void prepare(int k) {
    k_ = k;
    best_for_k_ = &search_.best_fidelity_per_k[static_cast<std::size_t>(k)];
    points_ = static_cast<double>(powers_[k]);
    root_.resize(powers_[k]);
    if (levels_.size() < static_cast<std::size_t>(k) + 1) levels_.resize(static_cast<std::size_t>(k) + 1);
    for (int m = 1; m <= k; ++m) {
      FoldLevel& level = levels_[m];
      const std::size_t half = powers_[m - 1];
      level.table.resize(half * 2 * modulus_);
      level.magnitudes.resize(half * 2 * modulus_);
      level.offsets.resize(half);
      level.child.resize(half);
      level.sums.resize(static_cast<std::size_t>(modulus_));
      if (p_ == 2) level.transform.resize(2 * half);
    }
  }

  // root_[x] = state[shift + sum_r x_r R_r], x_0 the most significant digit. An
  // odometer over x: raising x_r by one (also from p - 1 to 0) adds row r.
  void gather(const AffineSubspace& subspace) {
    const int k = subspace.k;
    point_.assign(subspace.shift.begin(), subspace.shift.end());
    digits_.assign(static_cast<std::size_t>(k), 0);
    std::int64_t index = 0;
    for (int c = 0; c < n_; ++c) index += point_[c] * strides_[c];
    for (Complex& value : root_) {
      value = state_[static_cast<std::size_t>(index)];
      for (int r = k - 1; r >= 0; --r) {
        const std::int64_t* row = subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n_;
        for (int c = 0; c < n_; ++c) {
          if (row[c] == 0) continue;
          std::int64_t y = point_[c] + row[c];
          if (y >= p_) y -= p_;
          index += (y - point_[c]) * strides_[c];
          point_[c] = y;
        }
        if (++digits_[r] < p_) break;
        digits_[r] = 0;
      }
    }
  }

  // Whether a node with this sum of magnitudes may hold a state better than the
  // best of this k found so far.
  bool may_beat(double magnitude) const {
    return magnitude * magnitude / points_ > best_for_k_->load(std::memory_order_relaxed);
  }

  void record(double fidelity) {
    raise_to(*best_for_k_, fidelity);
    if (raise_to(search_.best_fidelity, fidelity)) {
      const std::lock_guard lock(search_.output_mutex);
      std::cerr << "  New best F=" << fidelity << " (k=" << k_ << ") => chi>=" << extent_bound(fidelity) << "\n";
    }
  }

  // T_c for the node `values` of m variables into level m.
  void build_table(const Complex* values, int m, std::int64_t c, bool with_magnitudes) {
    FoldLevel& level = levels_[m];
    const std::size_t half = powers_[m - 1];
    const std::size_t width = 2 * static_cast<std::size_t>(modulus_);
    for (std::size_t x = 0; x < half; ++x) {
      Complex* row = level.table.data() + x * width;
      if (p_ == 2) {
        const Complex v0 = values[x];
        const Complex v1 = values[half + x];
        const Complex turned(-v1.imag(), v1.real());
        row[0] = v0 + v1;
        row[1] = v0 + turned;
        row[2] = v0 - v1;
        row[3] = v0 - turned;
      } else {
        // The exponent j s + c j^2 mod p, stepped by s + c (2 j + 1) as j rises.
        for (std::int64_t s = 0; s < p_; ++s) {
          Complex sum(0.0, 0.0);
          std::int64_t exponent = 0;
          std::int64_t step = (s + c) % p_;
          const std::int64_t step_change = 2 * c % p_;
          for (std::int64_t j = 0; j < p_; ++j) {
            sum += phases_[exponent] * values[j * half + x];
            exponent += step;
            if (exponent >= p_) exponent -= p_;
            step += step_change;
            if (step >= p_) step -= p_;
          }
          row[s] = sum;
        }
      }
      std::copy(row, row + modulus_, row + modulus_);
      if (with_magnitudes) {
        double* magnitude = level.magnitudes.data() + x * width;
        for (int s = 0; s < modulus_; ++s) magnitude[s] = magnitude[s + modulus_] = std::sqrt(std::norm(row[s]));
      }
    }
  }

  // offsets[x'] = linear_step * (b . x') mod p for the m - 1 variables x' of level m,
  // b's digits matched with x''s (most significant first), built digit by digit.
  void fill_offsets(int m, std::uint64_t linear) {
    std::vector<int>& offsets = levels_[m].offsets;
    offsets[0] = 0;
    std::size_t length = 1;
    for (int digit = m - 2; digit >= 0; --digit) {
      const auto b = static_cast<std::int64_t>(linear / powers_[digit] % static_cast<std::uint64_t>(p_));
      for (std::size_t q = length; q-- > 0;) {
        for (std::int64_t j = p_ - 1; j >= 0; --j) {
          offsets[q * p_ + j] = static_cast<int>((offsets[q] + b * j) % p_);
        }
      }
      length *= static_cast<std::size_t>(p_);
    }
    if (linear_step_ != 1) {
      for (int& offset : offsets) offset *= linear_step_;
    }
  }

  // Pushes the children (c, b, a), b in [b_begin, b_end), that may beat the best of
  // this k onto the candidates of level m, with their bounds: the sums over x' of
  // |T_c(x', a + b.x')|.
  void bound_children(int m, std::uint64_t b_begin, std::uint64_t b_end) {
    FoldLevel& level = levels_[m];
    if (p_ == 2) {
      bound_qubit_children(m, b_begin, b_end);
      return;
    }
    const std::size_t half = powers_[m - 1];
    const std::size_t width = 2 * static_cast<std::size_t>(modulus_);
    double* sums = level.sums.data();
    for (std::uint64_t b = b_begin; b < b_end; ++b) {
      fill_offsets(m, b);
      std::fill(sums, sums + modulus_, 0.0);
      for (std::size_t x = 0; x < half; ++x) {
        const double* window = level.magnitudes.data() + x * width + level.offsets[x];
        for (int a = 0; a < modulus_; ++a) sums[a] += window[a];
      }
      for (int a = 0; a < modulus_; ++a) {
        if (may_beat(sums[a])) level.candidates.push_back({sums[a], b, a});
      }
    }
  }

  // For p = 2 the sums of all b at once: with |T(x', s)| = t_s and (-1)^(b.x'),
  // the child (b, a) sums t_a where b.x' = 0 and t_(a+2) elsewhere, that is
  // S_a + W_a(b) for a = 0, 1 and S_a - W_a(b) for a = 2, 3, where S_a sums
  // (t_a + t_(a+2)) / 2 and W_a is the Walsh-Hadamard transform of (t_a - t_(a+2)) / 2.
  // The transform adds in another order than the direct sums; a margin of 1e-12 of
  // the total keeps its rounding from ever pruning a child that could win.
  void bound_qubit_children(int m, std::uint64_t b_begin, std::uint64_t b_end) {
    FoldLevel& level = levels_[m];
    const std::size_t half = powers_[m - 1];
    double* w0 = level.transform.data();
    double* w1 = w0 + half;
    double s0 = 0.0, s1 = 0.0;
    for (std::size_t x = 0; x < half; ++x) {
      const double* t = level.magnitudes.data() + x * 8;
      s0 += t[0] + t[2];
      s1 += t[1] + t[3];
      w0[x] = 0.5 * (t[0] - t[2]);
      w1[x] = 0.5 * (t[1] - t[3]);
    }
    const double margin = 1e-12 * (s0 + s1);
    s0 *= 0.5;
    s1 *= 0.5;
    for (double* w : {w0, w1}) {
      for (std::size_t span = 1; span < half; span *= 2) {
        for (std::size_t block = 0; block < half; block += 2 * span) {
          for (std::size_t x = block; x < block + span; ++x) {
            const double u = w[x];
            const double v = w[x + span];
            w[x] = u + v;
            w[x + span] = u - v;
          }
        }
      }
    }
    for (std::uint64_t b = b_begin; b < b_end; ++b) {
      const double bounds[4] = {s0 + w0[b], s1 + w1[b], s0 - w0[b], s1 - w1[b]};
      for (int a = 0; a < 4; ++a) {
        if (may_beat(bounds[a] + margin)) level.candidates.push_back({bounds[a] + margin, b, a});
      }
    }
  }

  // The node `values` of m variables, restricted to first-fold choices [begin, end).
  void search_node(int m, const Complex* values, std::uint64_t begin, std::uint64_t end) {
    if (stop_.load(std::memory_order_relaxed)) return;
    if (m == 0) {
      record(std::norm(values[0]) / points_);
      return;
    }
    if (m == 1) {
      // The children are the states themselves: T_c(a) for every (c, a).
      double best = 0.0;
      for (int c = 0; c < diagonal_count_; ++c) {
        build_table(values, 1, c, false);
        for (int a = 0; a < modulus_; ++a) best = std::max(best, std::norm(levels_[1].table[a]));
      }
      record(best / points_);
      return;
    }
    FoldLevel& level = levels_[m];
    const std::uint64_t half = powers_[m - 1];
    const std::size_t width = 2 * static_cast<std::size_t>(modulus_);
    const std::uint64_t first_c = begin / half;
    const std::uint64_t last_c = std::min<std::uint64_t>(diagonal_count_, (end + half - 1) / half);
    for (std::uint64_t c = first_c; c < last_c; ++c) {
      build_table(values, m, static_cast<std::int64_t>(c), true);
      // No child of c sums more than the largest |T_c(x', s)| of every x'.
      double best_child = 0.0;
      for (std::size_t x = 0; x < half; ++x) {
        const double* magnitude = level.magnitudes.data() + x * width;
        best_child += *std::max_element(magnitude, magnitude + modulus_);
      }
      if (!may_beat(best_child)) continue;
      level.candidates.clear();
      bound_children(m, std::max(begin, c * half) - c * half, std::min(end, (c + 1) * half) - c * half);
      // Most promising first: a high fidelity found early prunes the rest.
      std::sort(level.candidates.begin(), level.candidates.end(),
                [](const Candidate& x, const Candidate& y) { return x.bound > y.bound; });
      for (const Candidate& candidate : level.candidates) {
        if (!may_beat(candidate.bound)) break;
        fill_offsets(m, candidate.linear);
        for (std::size_t x = 0; x < half; ++x) {
          level.child[x] = level.table[x * width + level.offsets[x] + candidate.constant];
        }
        search_node(m - 1, level.child.data(), 0, first_fold_choices(m - 1, p_));
      }
    }
  }

  const StateVector& state_;
  const int n_, p_;
  const int modulus_;         // phases are powers of exp(2 pi i / modulus_)
  const int diagonal_count_;  // choices of c per fold
  const int linear_step_;     // s = a + linear_step_ * b.x'
  const std::vector<Complex> phases_;
  SearchState& search_;
  const std::atomic<bool>& stop_;
  std::vector<std::uint64_t> powers_;
  std::vector<std::int64_t> strides_;
  int k_ = 0;
  std::atomic<double>* best_for_k_ = nullptr;
  double points_ = 1.0;
  std::vector<Complex> root_;
  std::vector<std::int64_t> point_, digits_;
  std::vector<FoldLevel> levels_;
};

// How the blocks (canonical subspaces) of one dimension k are cut into work items:
// several small blocks per item, or one large block split by its first fold.
struct DimensionPlan {
  int k = 0;
  std::uint64_t blocks = 0;
  std::uint64_t blocks_per_item = 1;
  std::uint64_t slices = 1;  // items per block
  std::uint64_t items = 0;
  std::int64_t states = 0;  // N_k, shared out among the items
};

// The parameterisations of the straightforward enumeration that item `item` of
// `plan` answers for. Every parameterisation (pivots P, matrix G, shift t, phase)
// names a state of the same dimension k: its support t + rowspan(G) is one
// canonical subspace, and its phase, written in that subspace's canonical
// coordinates (an affine change of x), is again one of the canonical quadratic
// forms up to a global phase. So the canonical states have the same per-k maxima
// as the parameterisations, and the N_k parameterisations can be counted out over
// the items, each item taking its share (floor((j+1) N_k / J) - floor(j N_k / J)).
std::int64_t item_share(const DimensionPlan& plan, std::uint64_t item) {
  using Wide = unsigned __int128;
  const auto states = static_cast<Wide>(plan.states);
  return static_cast<std::int64_t>((item + 1) * states / plan.items - item * states / plan.items);
}

// A fixed set of workers that search the items of one dimension at a time. The
// calling thread publishes a dimension and waits, polling its InterruptCheck;
// workers take items in order from a shared counter.
class FoldSearchPool {
 public:
  FoldSearchPool(const StateVector& state, int n, int p, SearchState& search)
      : state_(state), n_(n), p_(p), search_(search) {}
  FoldSearchPool(const FoldSearchPool&) = delete;
  FoldSearchPool& operator=(const FoldSearchPool&) = delete;
  ~FoldSearchPool() { stop_and_join(); }

  // Starts the workers; if one cannot start, the exception propagates and the
  // destructor joins those already running.
  void start(int threads) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
  }

  // Searches every canonical state of dimension k, adding N_k = `states` to the
  // counter. Throws SearchInterrupted (once every worker has ended) when
  // `interrupted` says so, or rethrows a worker's exception.
  void search_dimension(int k, std::int64_t states, const InterruptCheck& interrupted) {
    {
      const std::lock_guard lock(mutex_);
      subspaces_.emplace(n_, p_, k);
      plan_ = make_plan(k, states, subspaces_->count());
      next_item_ = 0;
      finished_ = 0;
      ++generation_;
    }
    work_ready_.notify_all();
    std::unique_lock lock(mutex_);
    while (!work_done_.wait_for(lock, std::chrono::milliseconds(kInterruptPollMilliseconds),
                                [&] { return finished_ == static_cast<int>(threads_.size()); })) {
      lock.unlock();
      if (interrupted && interrupted()) {
        stop_and_join();
        throw SearchInterrupted();
      }
      lock.lock();
    }
    if (failure_) {
      const std::exception_ptr failure = failure_;
      lock.unlock();
      stop_and_join();
      std::rethrow_exception(failure);
    }
  }

 private:
  DimensionPlan make_plan(int k, std::int64_t states, std::uint64_t blocks) const {
    // Enough items to keep every worker busy to the end, few enough to keep the
    // shared counter cold: tiny blocks are grouped, a few large ones are split.
    const auto target_items = static_cast<std::uint64_t>(64 * threads_.size());
    const std::uint64_t points = *checked_power(static_cast<std::uint64_t>(p_), k);
    DimensionPlan plan{k, blocks, 1, 1, 0, states};
    if (blocks >= target_items) {
      plan.blocks_per_item = std::max<std::uint64_t>(1, std::min(blocks / target_items, 4096 / points));
    } else {
      plan.slices = std::min(first_fold_choices(k, p_), (target_items + blocks - 1) / blocks);
    }
    plan.items = (blocks + plan.blocks_per_item - 1) / plan.blocks_per_item * plan.slices;
    return plan;
  }

  void work() {
    std::optional<FoldSearch> searcher;
    std::uint64_t seen_generation = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] { return shutting_down_ || generation_ != seen_generation; });
        if (shutting_down_) return;
        seen_generation = generation_;
      }
      try {
        if (!searcher) searcher.emplace(state_, n_, p_, search_, stop_);
        search_items(*searcher);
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
  }

  void search_items(FoldSearch& searcher) {
    const DimensionPlan& plan = plan_;
    const std::uint64_t choices = first_fold_choices(plan.k, p_);
    AffineSubspace subspace;
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::uint64_t item = next_item_.fetch_add(1);
      if (item >= plan.items) return;
      if (plan.slices > 1) {
        const std::uint64_t slice = item % plan.slices;
        subspaces_->at(item / plan.slices, subspace);
        searcher.search_block(subspace, slice * choices / plan.slices, (slice + 1) * choices / plan.slices);
      } else {
        const std::uint64_t first = item * plan.blocks_per_item;
        const std::uint64_t last = std::min(plan.blocks, first + plan.blocks_per_item);
        for (std::uint64_t block = first; block < last; ++block) {
          subspaces_->at(block, subspace);
          searcher.search_block(subspace, 0, choices);
        }
      }
      search_.states_checked += item_share(plan, item);
    }
  }

  void stop_and_join() {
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

  const StateVector& state_;
  const int n_, p_;
  SearchState& search_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_, work_done_;
  std::uint64_t generation_ = 0;  // raised for each published dimension
  int finished_ = 0;              // workers done with the current dimension
  bool shutting_down_ = false;
  std::exception_ptr failure_;
  std::optional<CanonicalSubspaces> subspaces_;
  DimensionPlan plan_;
  std::atomic<std::uint64_t> next_item_{0};
  std::atomic<bool> stop_{false};  // read by the workers inside their items
};

}  // namespace

void require_search_space(const StateVector& state, int n, int p) {
  if (!is_prime(p)) throw std::invalid_argument("the qudit dimension must be a prime, got " + std::to_string(p) + ".");
  require_point_space(n, p);
  require_state_shape(state, n, p);
  // A NaN amplitude would compare as no fidelity at all, an infinite one as any.
  require_finite_amplitudes(state, "the state");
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

FidelitySearchResult max_stabilizer_fidelity_reference(const StateVector& state, int n, int p) {
  require_search_space(state, n, p);
  const std::vector<std::int64_t> states = states_per_dimension(n, p);
  const int threads = search_thread_count();
  SearchState search(n);
  return drive_search(n, p, threads, states, search, [&](int k) {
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
  });
}

FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p,
                                             const InterruptCheck& interrupted) {
  require_search_space(state, n, p);
  const std::vector<std::int64_t> states = states_per_dimension(n, p);
  const int threads = search_thread_count();
  SearchState search(n);
  FoldSearchPool pool(state, n, p, search);
  pool.start(threads);
  return drive_search(n, p, threads, states, search,
                      [&](int k) { pool.search_dimension(k, states[k], interrupted); });
}

void for_each_canonical_state(int n, int p, const std::function<void(int k, const StateVector& amplitudes)>& visit) {
  if (!is_prime(p)) throw std::invalid_argument("the qudit dimension must be a prime, got " + std::to_string(p) + ".");
  states_per_dimension(n, p);  // the canonical counts are at most these, so they fit too
  const std::vector<Complex> table = phase_table(p);
  const std::size_t length = *checked_power(static_cast<std::uint64_t>(p), n);
  PhaseBuffers buffers;
  for (int k = 0; k <= n; ++k) {
    const CanonicalSubspaces subspaces(n, p, k);
    const PhaseLayout layout = phase_layout(k, p);
    const double amplitude = 1.0 / std::sqrt(static_cast<double>(*checked_power(static_cast<std::uint64_t>(p), k)));
    AffineSubspace subspace;
    for (std::uint64_t block = 0; block < subspaces.count(); ++block) {
      subspaces.at(block, subspace);
      for (std::uint64_t phase = 0; phase < canonical_phase_count(k, p); ++phase) {
        decode_phase_index(canonical_phase_index(phase, k, p), p, layout, buffers);
        StateVector state(length);
        for_each_point(n, p, subspace, buffers.point, [&](std::size_t index, const std::vector<std::int64_t>&) {
          state[index] = amplitude * table[phase_entry(p, buffers)];
        });
        visit(k, state);
      }
    }
  }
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

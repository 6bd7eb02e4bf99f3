// The stabilizer states with the largest |tr(W sigma)|: supports in canonical form,
// one transform per support and one per quadratic phase part, on the runtime's loop.
#include "core/exhaustive/robustness_pricing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/exhaustive/closest_states.hpp"
#include "core/runtime/parallel_for.hpp"
#include "core/transforms/qudit_fourier.hpp"

namespace corvex {

bool larger_expectation_first(const PricedState& a, const PricedState& b) {
  const double x = std::abs(a.value), y = std::abs(b.value);
  if (x != y) return x > y;
  return a.id < b.id;
}

// The qudit dimension a prime and the point space of n qudits within reach.
void require_space(int n, int p) {
  if (!is_prime(p)) throw std::invalid_argument("the qudit dimension must be a prime, got " + std::to_string(p) + ".");
  require_point_space(n, p);
}

void require_expectation_search_arguments(const StateVector& w, int n, int p, std::int64_t count, double min_value,
                                          int threads) {
  require_space(n, p);
  const std::uint64_t states = stabilizer_state_count(n, p);
  if (states >= (std::uint64_t{1} << 63)) {
    throw std::invalid_argument("there are more than 2^63 stabilizer states of " + std::to_string(n) +
                                " qudits; the enumeration cannot visit them.");
  }
  const std::uint64_t length = *checked_power(static_cast<std::uint64_t>(p), n);
  if (w.size() != length * length) {
    throw std::invalid_argument("the operator must be a p^n x p^n matrix (" + std::to_string(length * length) +
                                " entries), got " + std::to_string(w.size()) + " entries.");
  }
  double largest = 0.0;
  for (const Complex& entry : w) {
    if (!std::isfinite(entry.real()) || !std::isfinite(entry.imag())) {
      throw std::invalid_argument("the operator holds a non-finite entry.");
    }
    largest = std::max(largest, std::abs(entry));
  }
  for (std::uint64_t i = 0; i < length; ++i) {
    for (std::uint64_t j = i; j < length; ++j) {
      if (std::abs(w[i * length + j] - std::conj(w[j * length + i])) > 1e-9 * largest) {
        throw std::invalid_argument("the operator must be Hermitian: entries (" + std::to_string(i) + ", " +
                                    std::to_string(j) + ") and (" + std::to_string(j) + ", " + std::to_string(i) +
                                    ") are not conjugate.");
      }
    }
  }
  if (count < 1) throw std::invalid_argument("count must be at least 1, got " + std::to_string(count) + ".");
  if (std::isnan(min_value)) throw std::invalid_argument("min_value must not be NaN.");
  if (threads < 0) throw std::invalid_argument("threads must be 0 (one per CPU) or more, got " + std::to_string(threads) + ".");
  const std::uint64_t rows = std::min(static_cast<std::uint64_t>(count), states);
  if (rows > kMaxPricedAmplitudes / length) {
    throw std::invalid_argument("the result would hold more than 2^27 amplitudes: ask for at most " +
                                std::to_string(kMaxPricedAmplitudes / length) + " states.");
  }
}

namespace {

// The work of one dimension k: its canonical supports, each split into chunks of
// quadratic phase parts (every chunk recomputes chi, so a chunk is made at least
// about as long as chi takes).
struct DimensionWork {
  int k = 0;
  std::unique_ptr<CanonicalSubspaces> subspaces;
  std::uint64_t points = 1;      // p^k
  std::uint64_t quadratics = 1;  // p^(k(k+1)/2): diagonal (or, for qubits, odd quarter turns) and cross parts
  std::uint64_t chunk = 1;
  std::uint64_t chunks = 1;  // per support
  std::uint64_t first_item = 0;
  double item_cost = 0.0;
};

// The best states of one worker: a heap with the worst on top.
class BestStates {
 public:
  BestStates(std::uint64_t count, double min_value) : count_(count), min_value_(min_value) {}

  // Raises the largest modulus seen, whether or not its state is kept.
  void note(double modulus) { largest_ = std::max(largest_, modulus); }

  void offer(const PricedState& state) {
    if (std::abs(state.value) < min_value_) return;
    if (heap_.size() < count_) {
      heap_.push_back(state);
      std::push_heap(heap_.begin(), heap_.end(), larger_expectation_first);
    } else if (larger_expectation_first(state, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), larger_expectation_first);
      heap_.back() = state;
      std::push_heap(heap_.begin(), heap_.end(), larger_expectation_first);
    }
  }

  // Whether a value of this modulus could enter (offer decides ties by id).
  bool could_enter(double modulus) const {
    return modulus >= min_value_ && (heap_.size() < count_ || modulus >= std::abs(heap_.front().value));
  }

  double largest() const { return largest_; }
  const std::vector<PricedState>& states() const { return heap_; }

 private:
  std::uint64_t count_;
  double min_value_;
  double largest_ = 0.0;
  std::vector<PricedState> heap_;
};

// Prices the states of one work item. Owned by one worker; its buffers are reused.
class ItemPricer {
 public:
  ItemPricer(const StateVector& w, int n, int p)
      : w_(w), n_(n), p_(p), length_(*checked_power(static_cast<std::uint64_t>(p), n)),
        phases_(phase_table(p)), line_(static_cast<std::size_t>(p)) {}

  void price(const DimensionWork& work, std::uint64_t item, BestStates& best) {
    const int k = work.k;
    const std::uint64_t support = item / work.chunks;
    const std::uint64_t first = (item % work.chunks) * work.chunk;
    const std::uint64_t last = std::min(work.quadratics, first + work.chunk);
    work.subspaces->at(support, subspace_);
    prepare(k, work.points);
    fill_chi(k, work.points);
    for (std::uint64_t quadratic = first; quadratic < last; ++quadratic) {
      price_quadratic(k, work.points, support, quadratic, best);
    }
  }

 private:
  // Point indices of the support, digits of the numbers u, and the canonical
  // linear-part offsets of the numbers l.
  void prepare(int k, std::uint64_t points) {
    index_.resize(points);
    digits_.resize(points * static_cast<std::uint64_t>(k));
    linear_offset_.resize(points);
    // Canonical numbers hold the linear coefficient of u_r as digit r, least
    // significant first; for qubits the linear part is 2 b_r quarter turns (base 4),
    // above the cross bits.
    const std::uint64_t base = p_ == 2 ? 4 : static_cast<std::uint64_t>(p_);
    const int shift = p_ == 2 ? k * (k - 1) / 2 : 0;
    std::uint64_t number = 0;
    for_each_point(n_, p_, subspace_, point_, [&](std::size_t index, const std::vector<std::int64_t>& u) {
      index_[number] = index;
      std::uint64_t offset = 0;
      for (int r = k - 1; r >= 0; --r) {
        digits_[number * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(r)] = static_cast<int>(u[r]);
        offset = offset * base + static_cast<std::uint64_t>(p_ == 2 ? 2 * u[r] : u[r]);
      }
      linear_offset_[number] = offset << shift;
      ++number;
    });
  }

  std::uint64_t number_of_sum(int k, std::uint64_t u, std::uint64_t v) const {
    if (p_ == 2) return u ^ v;
    std::uint64_t number = 0;
    for (int r = 0; r < k; ++r) {
      const int digit = (digits_[u * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(r)] +
                         digits_[v * static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(r)]) %
                        p_;
      number = number * static_cast<std::uint64_t>(p_) + static_cast<std::uint64_t>(digit);
    }
    return number;
  }

  // chi(v, z) = sum_u w^(z.u) W[x(u), x(u + v)], row v.
  void fill_chi(int k, std::uint64_t points) {
    chi_.resize(points * points);
    for (std::uint64_t v = 0; v < points; ++v) {
      Complex* row = chi_.data() + v * points;
      for (std::uint64_t u = 0; u < points; ++u) row[u] = w_[index_[u] * length_ + index_[number_of_sum(k, u, v)]];
      qudit_fourier_in_place(row, k, p_, phases_, line_);
    }
  }

  // The p^k states of one quadratic part: g(v) = w^(Q(v)) chi(v, M v), walked in
  // number order with z = M v and Q(v) updated one digit step at a time, then one
  // transform over v gives every linear part l.
  void price_quadratic(int k, std::uint64_t points, std::uint64_t support, std::uint64_t quadratic,
                       BestStates& best) {
    decode_quadratic(k, quadratic);
    g_.resize(points);
    if (p_ == 2) {
      walk_qubit_quadratic(k, points);
    } else {
      walk_odd_quadratic(k, points);
    }
    qudit_fourier_in_place(g_.data(), k, p_, phases_, line_);
    const double scale = 1.0 / static_cast<double>(points);
    for (std::uint64_t l = 0; l < points; ++l) {
      const double value = g_[l].real() * scale;
      best.note(std::abs(value));
      if (best.could_enter(std::abs(value))) best.offer({value, {k, support, canonical_base_ + linear_offset_[l]}});
    }
  }

  // Qubits: z = M v as a bit mask (digit r at bit k-1-r), so each digit step is an
  // exclusive or; number + 1 flips the trailing ones of number and the bit above.
  void walk_qubit_quadratic(int k, std::uint64_t points) {
    column_mask_.assign(static_cast<std::size_t>(k), 0);
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < k; ++c) {
        column_mask_[r] |= static_cast<std::uint64_t>(form_[static_cast<std::size_t>(c * k + r)]) << (k - 1 - c);
      }
    }
    std::uint64_t z = 0;
    int phase = 0;
    for (std::uint64_t number = 0; number < points; ++number) {
      g_[number] = phases_[static_cast<std::size_t>(phase)] * chi_[number * points + z];
      for (int bit = 0; bit < k; ++bit) {
        const int r = k - 1 - bit;
        // Q(v + e_r) = Q(v) + a_r + 2 (M v)_r quarter turns, whether v_r goes up or down.
        phase = (phase + step_[r] + 2 * static_cast<int>((z >> bit) & 1)) & 3;
        z ^= column_mask_[r];
        if (((number >> bit) & 1) == 0) break;
      }
    }
  }

  // Odd p: z = M v and v as digits, walked in number order (v_(k-1) fastest).
  void walk_odd_quadratic(int k, std::uint64_t points) {
    v_.assign(static_cast<std::size_t>(k), 0);
    z_.assign(static_cast<std::size_t>(k), 0);
    int phase = 0;
    for (std::uint64_t number = 0; number < points; ++number) {
      std::uint64_t z_number = 0;
      for (int r = 0; r < k; ++r) z_number = z_number * static_cast<std::uint64_t>(p_) + static_cast<std::uint64_t>(z_[r]);
      g_[number] = phases_[static_cast<std::size_t>(phase)] * chi_[number * points + z_number];
      for (int r = k - 1; r >= 0; --r) {
        // Q(v + e_r) = Q(v) + Q(e_r) + (M v)_r.
        phase = (phase + step_[r] + z_[r]) % p_;
        for (int c = 0; c < k; ++c) z_[c] = (z_[c] + form_[static_cast<std::size_t>(c * k + r)]) % p_;
        if (++v_[r] < p_) break;
        v_[r] = 0;
      }
    }
  }

  // The symmetric form M, the one-step increments Q(e_r) and the canonical number
  // of the quadratic part (to which each linear part adds its offset).
  void decode_quadratic(int k, std::uint64_t quadratic) {
    form_.assign(static_cast<std::size_t>(k * k), 0);
    step_.assign(static_cast<std::size_t>(k), 0);
    const int pairs = k * (k - 1) / 2;
    std::uint64_t rest = quadratic;
    if (p_ == 2) {
      // Numbered as cross bits (pairs least significant first), then the odd
      // quarter turns a_r; canonical: cross bits, then quarter turns a_r + 2 b_r in base 4.
      const std::uint64_t cross_bits = quadratic & ((std::uint64_t{1} << pairs) - 1);
      const std::uint64_t odd = quadratic >> pairs;
      std::uint64_t quarters = 0;
      for (int r = 0; r < k; ++r) {
        const int a = static_cast<int>((odd >> r) & 1);
        step_[r] = a;
        form_[static_cast<std::size_t>(r * k + r)] = a;
        quarters |= static_cast<std::uint64_t>(a) << (2 * r);
      }
      for (int i = 0, pair = 0; i < k; ++i) {
        for (int j = i + 1; j < k; ++j, ++pair) {
          const int c = static_cast<int>((cross_bits >> pair) & 1);
          form_[static_cast<std::size_t>(i * k + j)] = form_[static_cast<std::size_t>(j * k + i)] = c;
        }
      }
      canonical_base_ = cross_bits | (quarters << pairs);
    } else {
      // Numbered as the diagonal digits d_r, then the cross digits; canonical:
      // linear digits, then these, so the quadratic number follows p^k linear parts.
      for (int r = 0; r < k; ++r) {
        const int d = static_cast<int>(rest % static_cast<std::uint64_t>(p_));
        rest /= static_cast<std::uint64_t>(p_);
        step_[r] = d;
        form_[static_cast<std::size_t>(r * k + r)] = (2 * d) % p_;
      }
      for (int i = 0; i < k; ++i) {
        for (int j = i + 1; j < k; ++j) {
          const int c = static_cast<int>(rest % static_cast<std::uint64_t>(p_));
          rest /= static_cast<std::uint64_t>(p_);
          form_[static_cast<std::size_t>(i * k + j)] = form_[static_cast<std::size_t>(j * k + i)] = c;
        }
      }
      canonical_base_ = quadratic * *checked_power(static_cast<std::uint64_t>(p_), k);
    }
  }

  const StateVector& w_;
  int n_, p_;
  std::uint64_t length_;
  // phase_table: p-th roots of unity for odd p (the transforms' too), quarter turns for qubits;
  // line_: the transform's column.
  std::vector<Complex> phases_, line_, chi_, g_;
  AffineSubspace subspace_;
  std::vector<std::int64_t> point_;
  std::vector<std::size_t> index_;
  std::vector<int> digits_, v_, z_, form_, step_;
  std::vector<std::uint64_t> linear_offset_, column_mask_;
  std::uint64_t canonical_base_ = 0;
};

// The work of every dimension, larger dimensions first (their items are the
// longest), with the number of items in `total_items` and their cost in `total_cost`.
std::vector<DimensionWork> dimension_work(int n, int p, std::uint64_t& total_items, double& total_cost) {
  std::vector<DimensionWork> dimensions;
  total_items = 0;
  total_cost = 0.0;
  for (int k = n; k >= 0; --k) {
    DimensionWork work;
    work.k = k;
    work.subspaces = std::make_unique<CanonicalSubspaces>(n, p, k);
    work.points = *checked_power(static_cast<std::uint64_t>(p), k);
    work.quadratics = *checked_power(static_cast<std::uint64_t>(p), k * (k + 1) / 2);
    work.chunk = std::min(work.quadratics, std::max<std::uint64_t>(16 * work.points, 64));
    work.chunks = (work.quadratics + work.chunk - 1) / work.chunk;
    work.first_item = total_items;
    const double transform = static_cast<double>(work.points) * (k + 1) * p;
    work.item_cost = transform * static_cast<double>(work.points + work.chunk);
    const std::uint64_t items = work.subspaces->count() * work.chunks;
    total_items += items;
    total_cost += work.item_cost * static_cast<double>(items);
    dimensions.push_back(std::move(work));
  }
  return dimensions;
}

}  // namespace

std::uint64_t expectation_search_items(int n, int p) {
  require_space(n, p);
  std::uint64_t total_items = 0;
  double total_cost = 0.0;
  dimension_work(n, p, total_items, total_cost);
  return total_items;
}

ExpectationSearchResult largest_stabilizer_expectations(const StateVector& w, int n, int p, std::int64_t count,
                                                        double min_value, const InterruptCheck& interrupted,
                                                        const ProgressCallback& progress, int threads,
                                                        ExpectationItems items) {
  require_expectation_search_arguments(w, n, p, count, min_value, threads);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t all_items = 0;
  double all_cost = 0.0;
  const std::vector<DimensionWork> dimensions = dimension_work(n, p, all_items, all_cost);
  const std::uint64_t last_item = std::min(items.last, all_items);
  const std::uint64_t first_item = std::min(items.first, last_item);
  const std::uint64_t total_items = last_item - first_item;

  const auto dimension_of = [&](std::uint64_t item) {
    return std::upper_bound(dimensions.begin(), dimensions.end(), item,
                            [](std::uint64_t i, const DimensionWork& d) { return i < d.first_item; }) -
           1;
  };
  // The share of the range's cost, for the progress report.
  double total_cost = 0.0;
  for (const DimensionWork& work : dimensions) {
    const std::uint64_t end = work.first_item + work.subspaces->count() * work.chunks;
    const std::uint64_t from = std::max(first_item, work.first_item), to = std::min(last_item, end);
    if (from < to) total_cost += work.item_cost * static_cast<double>(to - from);
  }
  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  settings.item_cost = [&](std::size_t item) { return dimension_of(first_item + item)->item_cost; };
  settings.total_cost = total_cost;
  // Each worker keeps the best states of the items it priced; the lists merge into
  // the same result whichever worker priced which item (larger_expectation_first is
  // a total order).
  const auto workers = static_cast<std::size_t>(loop_workers(total_items, threads));
  std::vector<ItemPricer> pricers(workers, ItemPricer(w, n, p));
  std::vector<BestStates> best(workers, BestStates(static_cast<std::uint64_t>(count), min_value));
  parallel_for(total_items, settings, [&](std::size_t index, int worker) {
    const std::uint64_t item = first_item + index;
    const auto found = dimension_of(item);
    pricers[static_cast<std::size_t>(worker)].price(*found, item - found->first_item,
                                                     best[static_cast<std::size_t>(worker)]);
  });

  ExpectationSearchResult result;
  for (const BestStates& list : best) {
    result.largest = std::max(result.largest, list.largest());
    result.states.insert(result.states.end(), list.states().begin(), list.states().end());
  }
  std::sort(result.states.begin(), result.states.end(), larger_expectation_first);
  if (result.states.size() > static_cast<std::size_t>(count)) result.states.resize(static_cast<std::size_t>(count));
  result.states_searched = stabilizer_state_count(n, p);
  result.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace corvex

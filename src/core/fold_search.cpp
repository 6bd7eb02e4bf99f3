#include "core/fold_search.hpp"

#include <algorithm>
#include <cmath>

namespace corvex {

std::uint64_t first_fold_choices(int k, int p) {
  if (k < 2) return 1;
  return static_cast<std::uint64_t>(p == 2 ? 1 : p) * *checked_power(static_cast<std::uint64_t>(p), k - 1);
}

std::uint64_t leaf_phase(int p, const LeafGroup& group, int leaf) {
  const int k = group.k;
  const int modulus = p == 2 ? 4 : p;
  const auto base = static_cast<std::uint64_t>(p);
  // The fold at depth l takes variable x_l with the choices (c, b, a); b's digit of
  // p^(k-1-t) is the cross coefficient of x_l x_t. The leaf's own choice is the last fold.
  std::vector<std::uint64_t> linear(static_cast<std::size_t>(k)), diagonal(static_cast<std::size_t>(k)),
      cross(static_cast<std::size_t>(k * (k - 1) / 2));
  for (int l = 0, pair = 0; l < k; ++l) {
    const FoldChoice choice = l + 1 < k ? group.path[l] : FoldChoice{leaf / modulus, 0, leaf % modulus};
    linear[l] = static_cast<std::uint64_t>(choice.a);
    diagonal[l] = static_cast<std::uint64_t>(choice.c);
    for (int t = l + 1; t < k; ++t, ++pair) cross[pair] = choice.b / *checked_power(base, k - 1 - t) % base;
  }
  // The search measured |sum_x w^E(x) P(x)|, the overlap with the state w^(-E(x)):
  // the canonical number holds the digits of -E in the order decode_phase_index
  // reads them, least significant first; it is built here from the top down.
  const auto negate = [](std::uint64_t digit, std::uint64_t modulo) { return (modulo - digit % modulo) % modulo; };
  std::uint64_t number = 0;
  const auto append_less_significant = [&](const std::vector<std::uint64_t>& digits, std::uint64_t modulo) {
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) number = number * modulo + negate(*digit, modulo);
  };
  if (p == 2) {
    // Quarter turns (base 4) above the cross terms (base 2); the linear digits are 0.
    append_less_significant(linear, 4);
    append_less_significant(cross, 2);
  } else {
    append_less_significant(cross, base);
    append_less_significant(diagonal, base);
    append_less_significant(linear, base);
  }
  return number;
}

FoldSearch::FoldSearch(const StateVector& state, int n, int p, LeafSink& sink, const std::atomic<bool>& stop)
    : state_(state),
      n_(n),
      p_(p),
      modulus_(p == 2 ? 4 : p),
      diagonal_count_(p == 2 ? 1 : p),
      linear_step_(p == 2 ? 2 : 1),
      phases_(phase_table(p)),
      sink_(sink),
      stop_(stop) {
  for (int m = 0; m <= n; ++m) powers_.push_back(*checked_power(static_cast<std::uint64_t>(p), m));
  std::int64_t stride = 1;
  strides_.assign(static_cast<std::size_t>(n), 0);
  for (int c = n - 1; c >= 0; --c, stride *= p) strides_[c] = stride;
}

void FoldSearch::search(const CanonicalSubspaces& subspaces, const WorkItem& item) {
  if (item.first_choice >= item.last_choice) return;  // below k = 2 the one choice is 0
  for (std::uint64_t block = item.first_block; block < item.last_block; ++block) {
    if (stop_.load(std::memory_order_relaxed)) return;
    subspaces.at(block, subspace_);
    search_block(subspace_, block, item.first_choice, item.last_choice);
  }
}

// Searches the canonical states on `subspace` whose first-fold choice lies in
// [begin, end) (all of them below k = 2).
void FoldSearch::search_block(const AffineSubspace& subspace, std::uint64_t block, std::uint64_t begin,
                              std::uint64_t end) {
  const int k = subspace.k;
  prepare(k);
  block_ = block;
  gather(subspace);
  double magnitude = 0.0;
  for (const Complex& value : root_) magnitude += std::sqrt(std::norm(value));
  if (!may_beat(magnitude)) return;
  search_node(k, root_.data(), begin, end);
}

void FoldSearch::prepare(int k) {
  k_ = k;
  threshold_ = &sink_.threshold(k);
  points_ = static_cast<double>(powers_[k]);
  root_.resize(powers_[k]);
  path_.resize(static_cast<std::size_t>(std::max(k - 1, 0)));
  leaves_.resize(static_cast<std::size_t>(diagonal_count_ * modulus_));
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
void FoldSearch::gather(const AffineSubspace& subspace) {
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

// Whether a node with this sum of magnitudes may hold a state the sink wants.
bool FoldSearch::may_beat(double magnitude) const {
  return magnitude * magnitude / points_ > threshold_->load(std::memory_order_relaxed);
}

void FoldSearch::take_leaves(int count) {
  sink_.take({k_, block_, path_.data(), leaves_.data(), count});
}

// T_c for the node `values` of m variables into level m.
void FoldSearch::build_table(const Complex* values, int m, std::int64_t c, bool with_magnitudes) {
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
void FoldSearch::fill_offsets(int m, std::uint64_t linear) {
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
void FoldSearch::bound_children(int m, std::uint64_t b_begin, std::uint64_t b_end) {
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
void FoldSearch::bound_qubit_children(int m, std::uint64_t b_begin, std::uint64_t b_end) {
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
void FoldSearch::search_node(int m, const Complex* values, std::uint64_t begin, std::uint64_t end) {
  if (stop_.load(std::memory_order_relaxed)) return;
  if (m == 0) {
    leaves_[0] = std::norm(values[0]) / points_;
    take_leaves(1);
    return;
  }
  if (m == 1) {
    // The children are the states themselves: T_c(a) for every (c, a).
    for (int c = 0; c < diagonal_count_; ++c) {
      build_table(values, 1, c, false);
      for (int a = 0; a < modulus_; ++a) leaves_[c * modulus_ + a] = std::norm(levels_[1].table[a]) / points_;
    }
    take_leaves(diagonal_count_ * modulus_);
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
      path_[static_cast<std::size_t>(k_ - m)] = {static_cast<int>(c), candidate.linear, candidate.constant};
      for (std::size_t x = 0; x < half; ++x) {
        level.child[x] = level.table[x * width + level.offsets[x] + candidate.constant];
      }
      search_node(m - 1, level.child.data(), 0, first_fold_choices(m - 1, p_));
    }
  }
}

}  // namespace corvex

// Pruning shortcuts of the fold search: nodes settled at once when their values sit
// at few points, children identical to a sibling, and the order of candidates.
// Private to fold_search.cpp, which includes it once, so that every kernel inlines
// into the block search.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/exhaustive/fold_kernel_attributes.hpp"
#include "core/exhaustive/fold_search_state.hpp"

namespace corvex {
namespace {

using Impl = FoldSearch::Impl;
using Level = Impl::Level;

// For sinks that want only maxima, two kinds of nodes need no full search.
//
// A node whose nonzero values v_1..v_s sit at few points: the subtree of a node
// holds every quadratic form E of its variables. When the differences of the
// monomial vectors of the points (x_i, and for odd p also x_i^2 and x_i x_l) to
// the first point's are linearly independent over F_p, the values E(x_j) - E(x_1)
// take every combination, so every pattern of relative phases (u_2..u_s) is
// reached. For p = 2, where the linear coefficients are quarter turns, affinely
// independent points suffice (a {-1, 0, 1} matrix invertible mod 2 is invertible
// mod 4), and more than three points must be. The subtree's best fidelity is then
// max |v_1 + u_2 v_2 + ... + u_s v_s|^2 / p^k over the phases u of the scope.
// Sparse targets (basis, GHZ, W states) would otherwise tie a great many states
// that the search must all reach.
//
// Children identical to a sibling: a child P' = P0 + i^a (-1)^(b.x') P1 (p = 2),
// or T_c(x', a + b.x') (odd p), depends on b only through b.x' at the active points
// x' (P1(x') != 0; for odd p some P(j, x') != 0 with j >= 1). So children whose b
// agree on a basis of the span of the active points are equal value for value, and
// their subtrees hold the same fidelities: only the first is searched. With no
// active point every child equals P0 (p = 2) or P(0, .) (odd p).

// Row reduction over F_p of vectors given as base-p numbers of `digits` digits:
// reduces v by `basis` (each with digit 1 at its pivot) and, when v stays nonzero,
// adds it. Returns whether it was added.
bool add_to_basis(int p, const std::vector<std::uint64_t>& powers, int digits, std::vector<std::uint64_t>& basis,
                  std::vector<int>& pivots, std::uint64_t v) {
  const auto base = static_cast<std::uint64_t>(p);
  const auto digit_of = [&](std::uint64_t u, int d) { return static_cast<int>(u / powers[d] % base); };
  const auto combine = [&](std::uint64_t u, std::uint64_t w, int factor) {  // u + factor * w, digitwise mod p
    std::uint64_t result = 0;
    for (int d = 0; d < digits; ++d) {
      result += static_cast<std::uint64_t>((digit_of(u, d) + factor * digit_of(w, d)) % p) * powers[d];
    }
    return result;
  };
  for (std::size_t i = 0; i < basis.size(); ++i) {
    const int d = digit_of(v, pivots[i]);
    if (d != 0) v = combine(v, basis[i], p - d);
  }
  if (v == 0) return false;
  int top = digits - 1;
  while (digit_of(v, top) == 0) --top;
  int inverse = 1;
  while (digit_of(v, top) * inverse % p != 1) ++inverse;
  basis.push_back(combine(0, v, inverse));
  pivots.push_back(top);
  return true;
}

// The phases of the scope: i^t (p = 2), +-1 (real_qubit), w^t (odd p).
CORVEX_KERNEL_INLINE void scope_phase(const Impl& s, int t, double& c, double& sn) {
  if (s.p != 2) {
    c = s.phase_cos[t];
    sn = s.phase_sin[t];
    return;
  }
  const int quarter = s.real ? 2 * t : t;
  c = quarter == 0 ? 1.0 : quarter == 2 ? -1.0 : 0.0;
  sn = quarter == 1 ? 1.0 : quarter == 3 ? -1.0 : 0.0;
}

// The subtree's best fidelity of the node at level m when its nonzero values sit
// at few points whose phase patterns are all reached, or -1.
CORVEX_KERNEL_INLINE double small_support_best(Impl& s, const Level& level, int m) {
  const int phases = s.real ? 2 : s.modulus;
  const int most = s.small_support;
  if (most == 0) return -1.0;
  double re[16], im[16];
  std::uint64_t at[16];
  int count = 0;
  const std::size_t size = s.powers[m];
  for (std::size_t x = 0; x < size; ++x) {
    const double r = level.re[x];
    const double i = s.real ? 0.0 : level.im[x];
    if (r == 0.0 && i == 0.0) continue;
    if (count == most) return -1.0;
    re[count] = r;
    im[count] = i;
    at[count] = x;
    ++count;
  }
  if (count <= 1) return count == 0 ? 0.0 : (re[0] * re[0] + im[0] * im[0]) / s.points;
  if (s.p != 2 || count > 3) {
    // The monomial vectors' differences to the first point's, row reduced over F_p.
    const int p = s.p;
    const int width = s.p == 2 ? m : m * (m + 3) / 2;
    std::vector<int>& rows = s.monomial_rows;
    rows.assign(static_cast<std::size_t>((count - 1) * width), 0);
    std::vector<int>& digits0 = s.point_digits[0];
    std::vector<int>& digits = s.point_digits[1];
    digits0.resize(static_cast<std::size_t>(m));
    digits.resize(static_cast<std::size_t>(m));
    const auto monomials = [&](std::uint64_t x, std::vector<int>& d, int* out, int sign) {
      for (int i = m - 1; i >= 0; --i, x /= static_cast<std::uint64_t>(p)) d[i] = static_cast<int>(x % static_cast<std::uint64_t>(p));
      int column = 0;
      for (int i = 0; i < m; ++i) out[column++] += sign * d[i];
      if (p == 2) return;
      for (int i = 0; i < m; ++i) out[column++] += sign * d[i] * d[i];
      for (int i = 0; i < m; ++i) {
        for (int l = i + 1; l < m; ++l) out[column++] += sign * d[i] * d[l];
      }
    };
    for (int j = 1; j < count; ++j) {
      int* row = rows.data() + static_cast<std::size_t>(j - 1) * width;
      monomials(at[j], digits, row, 1);
      monomials(at[0], digits0, row, -1);
      for (int c = 0; c < width; ++c) row[c] = ((row[c] % p) + p) % p;
    }
    // Gaussian elimination: independent when every row keeps a pivot.
    for (int j = 0, column = 0; j < count - 1; ++j) {
      int* row = rows.data() + static_cast<std::size_t>(j) * width;
      int pivot_row = -1;
      for (; column < width && pivot_row < 0; ++column) {
        for (int r = j; r < count - 1; ++r) {
          if (rows[static_cast<std::size_t>(r) * width + column] != 0) {
            pivot_row = r;
            break;
          }
        }
        if (pivot_row >= 0) break;
      }
      if (pivot_row < 0) return -1.0;
      if (pivot_row != j) {
        std::swap_ranges(row, row + width, rows.data() + static_cast<std::size_t>(pivot_row) * width);
      }
      int inverse = 1;
      while (row[column] * inverse % p != 1) ++inverse;
      for (int c = 0; c < width; ++c) row[c] = row[c] * inverse % p;
      for (int r = j + 1; r < count - 1; ++r) {
        int* other = rows.data() + static_cast<std::size_t>(r) * width;
        const int factor = other[column];
        if (factor == 0) continue;
        for (int c = 0; c < width; ++c) other[c] = ((other[c] - factor * row[c]) % p + p) % p;
      }
      ++column;
    }
  }
  // Odometer over the phases t_2..t_count of the points after the first.
  int t[16] = {};
  double best = 0.0;
  for (;;) {
    double sum_re = re[0], sum_im = im[0];
    for (int j = 1; j < count; ++j) {
      double c, sn;
      scope_phase(s, t[j], c, sn);
      sum_re += c * re[j] - sn * im[j];
      sum_im += c * im[j] + sn * re[j];
    }
    best = std::max(best, sum_re * sum_re + sum_im * sum_im);
    int j = count - 1;
    while (j >= 1 && ++t[j] == phases) t[j--] = 0;
    if (j < 1) break;
  }
  return best / s.points;
}

// The digits of v (base p) dotted with those of b, mod p.
CORVEX_KERNEL_INLINE std::uint64_t dot_mod(int p, std::uint64_t b, std::uint64_t v) {
  if (p == 2) return static_cast<std::uint64_t>(__builtin_popcountll(b & v) & 1);
  std::uint64_t sum = 0;
  const auto base = static_cast<std::uint64_t>(p);
  for (; b != 0 && v != 0; b /= base, v /= base) sum += (b % base) * (v % base);
  return sum % base;
}

// Drops from the node's sorted candidates those whose child equals an earlier
// candidate's (see above).
CORVEX_KERNEL_INLINE void drop_identical_children(Impl& s, int m) {
  Level& level = s.levels[m];
  const int p = s.p;
  const std::size_t half = s.powers[m - 1];
  // The active points, reduced to a basis of their span (over F_p, as base-p numbers).
  std::vector<std::uint64_t>& basis = s.span_basis;
  basis.clear();
  const auto is_active = [&](std::size_t x) {
    for (int j = 1; j < (p == 2 ? 2 : p); ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * half + x;
      if (level.re[at] != 0.0 || (!s.real && level.im[at] != 0.0)) return true;
    }
    return false;
  };
  std::size_t x = 0;
  while (x < half && is_active(x)) ++x;
  if (x == half) return;  // every b gives its own child
  std::vector<std::uint64_t>& points = s.active_points;
  points.clear();
  for (x = 0; x < half; ++x) {
    if (is_active(x)) points.push_back(x);
  }
  std::vector<int>& pivots = s.span_pivots;
  pivots.clear();
  for (const std::uint64_t x : points) {
    add_to_basis(p, s.powers, m - 1, basis, pivots, x);
    if (basis.size() == static_cast<std::size_t>(m - 1)) return;  // full span: no two children agree
  }
  const auto base = static_cast<std::uint64_t>(p);
  // No active point: every child of every c is P0 (P(0, .)), the first one stands for all.
  if (basis.empty()) level.c_end = level.c + 1;
  std::uint64_t keys = 1;
  for (std::size_t i = 0; i < basis.size(); ++i) keys *= base;
  const std::size_t choices = basis.empty() ? 1 : static_cast<std::size_t>(s.modulus);
  s.seen.assign(static_cast<std::size_t>(keys) * choices, 0);
  std::size_t kept = 0;
  for (const Impl::Candidate& candidate : level.candidates) {
    std::uint64_t key = 0;
    for (auto v = basis.rbegin(); v != basis.rend(); ++v) key = key * base + dot_mod(p, candidate.b, *v);
    const std::size_t slot = static_cast<std::size_t>(key) * choices + (basis.empty() ? 0 : static_cast<std::size_t>(candidate.a));
    if (s.seen[slot]) continue;
    s.seen[slot] = 1;
    level.candidates[kept++] = candidate;
  }
  level.candidates.resize(kept);
}

// Most promising first at the top two levels, where a high fidelity found early
// prunes the rest; deeper, where nearly every child dies at once, the order does
// not pay for the sorting.
void sort_candidates(Impl& s, int m) {
  Level& level = s.levels[m];
  level.sorted = m + 2 > s.k;
  if (!level.sorted) return;
  std::sort(level.candidates.begin(), level.candidates.end(),
            [](const Impl::Candidate& x, const Impl::Candidate& y) { return x.bound > y.bound; });
}

}  // namespace
}  // namespace corvex

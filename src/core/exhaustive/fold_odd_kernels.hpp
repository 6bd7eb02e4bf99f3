// The fold search's kernels for odd primes: the tables T_c(x', s), the bound
// transform, the children and the leaves.
// Private to fold_search.cpp, which includes it once, so that every kernel inlines
// into the block search.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/exhaustive/fold_kernel_attributes.hpp"
#include "core/exhaustive/fold_search_state.hpp"
#include "core/exhaustive/fold_pruning.hpp"

namespace corvex {
namespace {

using Impl = FoldSearch::Impl;
using Level = Impl::Level;

// odd_table for a prime P known at compile time: the p * p sums of one x' stay in
// registers while the p rows of P(j, x') are added in.
template <int P>
CORVEX_KERNEL_INLINE void odd_table_of(Impl& s, Level& level, int m, bool with_magnitudes) {
  constexpr int row = P * P;
  const std::size_t half = s.powers[m - 1];
  const double* cos_rows = s.coefficient_cos.data();
  const double* sin_rows = s.coefficient_sin.data();
  for (std::size_t x = 0; x < half; ++x) {
    double sum_re[row], sum_im[row];
    const double v0r = level.re[x], v0i = level.im[x];
    for (int cs = 0; cs < row; ++cs) {
      sum_re[cs] = v0r;
      sum_im[cs] = v0i;
    }
    for (int j = 1; j < P; ++j) {
      const double vr = level.re[j * half + x], vi = level.im[j * half + x];
      const double* cos_row = cos_rows + j * row;
      const double* sin_row = sin_rows + j * row;
      for (int cs = 0; cs < row; ++cs) {
        sum_re[cs] += cos_row[cs] * vr - sin_row[cs] * vi;
        sum_im[cs] += cos_row[cs] * vi + sin_row[cs] * vr;
      }
    }
    double* out_re = level.table_re.data() + x * row;
    double* out_im = level.table_im.data() + x * row;
    for (int cs = 0; cs < row; ++cs) {
      out_re[cs] = sum_re[cs];
      out_im[cs] = sum_im[cs];
    }
    if (with_magnitudes) {
      double* magnitudes = level.magnitudes.data() + x * row;
      for (int cs = 0; cs < row; ++cs) magnitudes[cs] = std::sqrt(sum_re[cs] * sum_re[cs] + sum_im[cs] * sum_im[cs]);
    }
  }
}

// Odd p: T_c(x', s) = sum_j w^(j s + c j^2) P(j, x') for every (c, s) and x' of the
// node at level m (m = 1: the leaves' sums), with magnitudes when asked.
CORVEX_KERNEL_INLINE void odd_table(Impl& s, Level& level, int m, bool with_magnitudes) {
  switch (s.p) {
    case 3: return odd_table_of<3>(s, level, m, with_magnitudes);
    case 5: return odd_table_of<5>(s, level, m, with_magnitudes);
    case 7: return odd_table_of<7>(s, level, m, with_magnitudes);
    default: break;
  }
  const int p = s.p;
  const std::size_t half = s.powers[m - 1];
  const std::size_t row = static_cast<std::size_t>(p) * p;
  double* table_re = level.table_re.data();
  double* table_im = level.table_im.data();
  for (std::size_t x = 0; x < half; ++x) {
    const double vr = level.re[x], vi = level.im[x];
    double* out_re = table_re + x * row;
    double* out_im = table_im + x * row;
#pragma omp simd
    for (std::size_t cs = 0; cs < row; ++cs) {
      out_re[cs] = vr;
      out_im[cs] = vi;
    }
  }
  for (int j = 1; j < p; ++j) {
    const double* cos_row;
    const double* sin_row;
    if (s.coefficient_cos.empty()) {
      s.fill_coefficient_row(j, s.row_cos.data(), s.row_sin.data());
      cos_row = s.row_cos.data();
      sin_row = s.row_sin.data();
    } else {
      cos_row = s.coefficient_cos.data() + j * row;
      sin_row = s.coefficient_sin.data() + j * row;
    }
    const double* in_re = level.re.data() + j * half;
    const double* in_im = level.im.data() + j * half;
    for (std::size_t x = 0; x < half; ++x) {
      const double vr = in_re[x], vi = in_im[x];
      double* out_re = table_re + x * row;
      double* out_im = table_im + x * row;
#pragma omp simd
      for (std::size_t cs = 0; cs < row; ++cs) {
        out_re[cs] += cos_row[cs] * vr - sin_row[cs] * vi;
        out_im[cs] += cos_row[cs] * vi + sin_row[cs] * vr;
      }
    }
  }
  if (with_magnitudes) {
    double* magnitudes = level.magnitudes.data();
    const std::size_t size = half * row;
#pragma omp simd
    for (std::size_t i = 0; i < size; ++i) {
      magnitudes[i] = std::sqrt(table_re[i] * table_re[i] + table_im[i] * table_im[i]);
    }
  }
}

// Odd p, conjugate_half: whether the first fold visits choice (c, b, a): the
// all-zero one, or the first nonzero digit (c, b's digits from the most
// significant, a) lies in 1..(p-1)/2.
bool visits_first_choice(int p, int c, std::uint64_t b, int a) {
  const int half = (p - 1) / 2;
  if (c != 0) return c <= half;
  if (b != 0) {
    while (b >= static_cast<std::uint64_t>(p)) b /= static_cast<std::uint64_t>(p);
    return static_cast<int>(b) <= half;
  }
  return a <= half;
}

// The bound transform of odd_candidates on `sums` (half rows of p entries), for a
// prime P known at compile time (0: s.p at run time). Each group of p rows y
// (stride apart) becomes the rows beta = sum_y row_y[(a + beta y) mod p].
template <int P>
CORVEX_KERNEL_INLINE void bound_transform(Impl& s, double* sums, std::size_t half) {
  const int p = P == 0 ? s.p : P;
  double* scratch = s.butterfly.data();
  for (std::size_t stride = 1; stride < half; stride *= static_cast<std::size_t>(p)) {
    const std::size_t step = stride * static_cast<std::size_t>(p);
    for (std::size_t high = 0; high < half; high += step) {
      for (std::size_t low = 0; low < stride; ++low) {
        double* group = sums + (high + low) * static_cast<std::size_t>(p);
        for (int y = 0; y < p; ++y) {
          for (int a = 0; a < p; ++a) scratch[y * p + a] = group[y * step + a];
        }
        for (int beta = 0; beta < p; ++beta) {
          double* out = group + beta * step;
          for (int a = 0; a < p; ++a) {
            double sum = 0.0;
            for (int y = 0; y < p; ++y) sum += scratch[y * p + (a + static_cast<std::int64_t>(beta) * y) % p];
            out[a] = sum;
          }
        }
      }
    }
  }
}

// Odd p: the children (c, b, a), b in [b_begin, b_end), of the node at level m that
// may beat the threshold, with their bounds G(b, a) = sum_x' |T_c(x', a + b.x')|.
// G is built digit by digit of x' and b, like a fast transform: splitting x' =
// (y, x'') and b = (beta, b''), G(b, a) = sum_y G_y(b'', a + beta y) with G_y the
// sums over x'' of the rows whose first digit is y. Only sums of magnitudes, so
// the rounding stays far below the pruning margin.
CORVEX_KERNEL_INLINE bool odd_candidates(Impl& s, int m, int c, std::uint64_t b_begin, std::uint64_t b_end) {
  Level& level = s.levels[m];
  level.candidates.clear();
  const int p = s.p;
  const std::size_t half = s.powers[m - 1];
  const std::size_t row = static_cast<std::size_t>(p) * p;
  const double* magnitudes = level.magnitudes.data() + static_cast<std::size_t>(c) * p;
  double best = 0.0;
  for (std::size_t x = 0; x < half; ++x) {
    best += *std::max_element(magnitudes + x * row, magnitudes + x * row + p);
  }
  // No child of c sums more than the largest |T_c(x', s)| of every x'.
  if (!s.may_beat(best)) return false;
  double* sums = level.transform0.data();
  for (std::size_t x = 0; x < half; ++x) std::copy(magnitudes + x * row, magnitudes + x * row + p, sums + x * p);
  switch (p) {
    case 3: bound_transform<3>(s, sums, half); break;
    case 5: bound_transform<5>(s, sums, half); break;
    case 7: bound_transform<7>(s, sums, half); break;
    default: bound_transform<0>(s, sums, half); break;
  }
  const bool halved = s.scope == FoldScope::conjugate_half && m == s.k;
  for (std::uint64_t b = b_begin; b < b_end; ++b) {
    for (int a = 0; a < p; ++a) {
      const double bound = sums[b * p + a];
      if (s.may_beat(bound) && (!halved || visits_first_choice(p, c, b, a))) level.candidates.push_back({bound, b, a});
    }
  }
  sort_candidates(s, m);
  if (!s.every_state) drop_identical_children(s, m);
  return !level.candidates.empty();
}

// Odd p: child (c, b, a) of the node at level m into level m - 1: T_c(x', a + b.x').
CORVEX_KERNEL_INLINE void odd_child(Impl& s, int m, int c, std::uint64_t b, int a) {
  const int p = s.p;
  const Level& level = s.levels[m];
  Level& child = s.levels[m - 1];
  const std::size_t half = s.powers[m - 1];
  const std::size_t row = static_cast<std::size_t>(p) * p;
  int* offsets = s.offsets.data();
  // a + b.x' mod p digit by digit: b's digit of p^t goes with x''s digit of p^t.
  offsets[0] = a;
  for (std::size_t length = 1; length < half; length *= static_cast<std::size_t>(p)) {
    const int digit = static_cast<int>(b % static_cast<std::uint64_t>(p));
    b /= static_cast<std::uint64_t>(p);
    for (int y = 1, step = digit; y < p; ++y) {
      for (std::size_t q = 0; q < length; ++q) {
        const int value = offsets[q] + step;
        offsets[y * length + q] = value >= p ? value - p : value;
      }
      step += digit;
      if (step >= p) step -= p;
    }
  }
  const std::size_t column = static_cast<std::size_t>(c) * p;
  for (std::size_t x = 0; x < half; ++x) {
    child.re[x] = level.table_re[x * row + column + static_cast<std::size_t>(offsets[x])];
    child.im[x] = level.table_im[x * row + column + static_cast<std::size_t>(offsets[x])];
  }
}

// Odd p: the leaves (c, a) of the node at level 1, |T_c(a)|^2 / p^k.
CORVEX_KERNEL_INLINE int odd_leaves(Impl& s, Level& level) {
  odd_table(s, level, 1, false);
  const std::size_t count = static_cast<std::size_t>(s.p) * s.p;
  for (std::size_t leaf = 0; leaf < count; ++leaf) {
    s.leaves[leaf] = (level.table_re[leaf] * level.table_re[leaf] + level.table_im[leaf] * level.table_im[leaf]) /
                     s.points;
  }
  return static_cast<int>(count);
}

}  // namespace
}  // namespace corvex

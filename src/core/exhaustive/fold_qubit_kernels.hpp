// The fold search's kernels for qubits (p = 2): the bounds of the children by a
// Walsh-Hadamard transform, the children themselves, and the leaves.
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
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {
namespace {

using Impl = FoldSearch::Impl;
using Level = Impl::Level;

// p = 2: the children (b, a), b in [b_begin, b_end), of the node at level m that may
// beat the threshold, with their bounds sum_x' |T(x', a + 2 b.x')|. With t_s =
// |T(x', s)| and (-1)^(b.x'), child (b, a) sums t_a where b.x' is even and t_(a+2)
// elsewhere: S_a + W_a(b) for a = 0, 1 and S_a - W_a(b) for a = 2, 3, where S_a sums
// (t_a + t_(a+2)) / 2 and W_a is the Walsh-Hadamard transform of (t_a - t_(a+2)) / 2.
// The transform adds in another order than the direct sums and subtracts; a
// margin of 1e-12 of the total keeps its rounding from pruning a child that could win.
// A real node has real children only (a = 0, 2), t_0 + t_2 = 2 max(|P0|, |P1|) and
// t_0 - t_2 = 2 sign(P0 P1) min(|P0|, |P1|).
CORVEX_KERNEL_INLINE bool qubit_candidates(Impl& s, int m, std::uint64_t b_begin, std::uint64_t b_end) {
  Level& level = s.levels[m];
  level.candidates.clear();
  const std::size_t half = s.powers[m - 1];
  const double* re0 = level.re.data();
  const double* re1 = re0 + half;
  double* w0 = level.transform0.data();
  double* w1 = level.transform1.data();
  double sum0 = 0.0, sum1 = 0.0;
  if (s.real) {
#pragma omp simd reduction(+ : sum0)
    for (std::size_t x = 0; x < half; ++x) {
      const double u = std::abs(re0[x]);
      const double v = std::abs(re1[x]);
      sum0 += std::max(u, v);
      w0[x] = re0[x] * re1[x] < 0 ? -std::min(u, v) : std::min(u, v);
    }
    // No child sums more than the node itself: the node passed, so no test here.
  } else {
    // |T(x', s)|^2 = A + 2 Re(i^s z) with A = |P0|^2 + |P1|^2 and z = conj(P0) P1.
    const double* im0 = level.im.data();
    const double* im1 = im0 + half;
    // No child sums more than the largest |T(x', s)| of every x', sqrt(A + 2
    // max(|Re z|, |Im z|)): one root per x' settles most nodes.
    double best = 0.0;
#pragma omp simd reduction(+ : best)
    for (std::size_t x = 0; x < half; ++x) {
      const double ar = re0[x], ai = im0[x], br = re1[x], bi = im1[x];
      const double a = ar * ar + ai * ai + br * br + bi * bi;
      const double zr = ar * br + ai * bi;
      const double zi = ar * bi - ai * br;
      best += std::sqrt(a + 2 * std::max(std::abs(zr), std::abs(zi)));
    }
    if (!s.may_beat(best)) return false;
#pragma omp simd reduction(+ : sum0, sum1)
    for (std::size_t x = 0; x < half; ++x) {
      const double ar = re0[x], ai = im0[x], br = re1[x], bi = im1[x];
      const double a = ar * ar + ai * ai + br * br + bi * bi;
      const double zr = 2 * (ar * br + ai * bi);
      const double zi = 2 * (ar * bi - ai * br);
      const double t0 = std::sqrt(std::max(0.0, a + zr));
      const double t1 = std::sqrt(std::max(0.0, a - zi));
      const double t2 = std::sqrt(std::max(0.0, a - zr));
      const double t3 = std::sqrt(std::max(0.0, a + zi));
      w0[x] = 0.5 * (t0 - t2);
      w1[x] = 0.5 * (t1 - t3);
      sum0 += 0.5 * (t0 + t2);
      sum1 += 0.5 * (t1 + t3);
    }
    // |W_a(b)| <= sum_x' |w_a(x')|: when neither S_a plus that sum passes, no child
    // does, and the transforms are not needed.
    double spread0 = 0.0, spread1 = 0.0;
#pragma omp simd reduction(+ : spread0, spread1)
    for (std::size_t x = 0; x < half; ++x) {
      spread0 += std::abs(w0[x]);
      spread1 += std::abs(w1[x]);
    }
    const double slack = 2e-12 * (sum0 + sum1);
    if (!s.may_beat(sum0 + spread0 + slack) && !s.may_beat(sum1 + spread1 + slack)) return false;
    walsh_hadamard_interleaved(w1, half, 1);
  }
  walsh_hadamard_interleaved(w0, half, 1);
  // A child (b, a) passes when its bound exceeds the limit: |W(b)| above
  // limit - S_a (for a = 0, 1 with W(b) > 0, for a = 2, 3 with W(b) < 0), so a
  // first pass compares |W(b)| with the smaller of the two, and few b pass it.
  const double margin = 2e-12 * (sum0 + sum1);
  const double low = std::min(s.limit - sum0, s.real ? s.limit - sum0 : s.limit - sum1) - margin;
  for (std::uint64_t b = b_begin; b < b_end; ++b) {
    if (std::abs(w0[b]) <= low && (s.real || std::abs(w1[b]) <= low)) continue;
    if (s.real) {
      const double bounds[2] = {sum0 + w0[b] + margin, sum0 - w0[b] + margin};
      for (int a = 0; a < 2; ++a) {
        if (s.may_beat(bounds[a])) level.candidates.push_back({bounds[a], b, 2 * a});
      }
    } else {
      const double bounds[4] = {sum0 + w0[b] + margin, sum1 + w1[b] + margin, sum0 - w0[b] + margin,
                                sum1 - w1[b] + margin};
      for (int a = 0; a < 4; ++a) {
        if (s.may_beat(bounds[a])) level.candidates.push_back({bounds[a], b, a});
      }
    }
  }
  sort_candidates(s, m);
  if (!s.every_state) drop_identical_children(s, m);
  return !level.candidates.empty();
}

// p = 2: child (b, a) of the node at level m into level m - 1: P0 + i^a (-1)^(b.x') P1.
CORVEX_KERNEL_INLINE void qubit_child(Impl& s, int m, std::uint64_t b, int a) {
  const Level& level = s.levels[m];
  Level& child = s.levels[m - 1];
  const std::size_t half = s.powers[m - 1];
  double* sign = s.signs.data();
  // (-1)^(b.x') bit by bit: b's bit j goes with x''s bit j.
  sign[0] = (a & 2) ? -1.0 : 1.0;
  for (std::size_t span = 1, bit = 0; span < half; span *= 2, ++bit) {
    const double flip = (b >> bit) & 1 ? -1.0 : 1.0;
    for (std::size_t x = 0; x < span; ++x) sign[x + span] = flip * sign[x];
  }
  const double* re0 = level.re.data();
  const double* re1 = re0 + half;
  double* out_re = child.re.data();
  if (s.real) {
#pragma omp simd
    for (std::size_t x = 0; x < half; ++x) out_re[x] = re0[x] + sign[x] * re1[x];
    return;
  }
  const double* im0 = level.im.data();
  const double* im1 = im0 + half;
  double* out_im = child.im.data();
  if (a & 1) {
#pragma omp simd
    for (std::size_t x = 0; x < half; ++x) {
      out_re[x] = re0[x] - sign[x] * im1[x];
      out_im[x] = im0[x] + sign[x] * re1[x];
    }
  } else {
#pragma omp simd
    for (std::size_t x = 0; x < half; ++x) {
      out_re[x] = re0[x] + sign[x] * re1[x];
      out_im[x] = im0[x] + sign[x] * im1[x];
    }
  }
}

// p = 2: the leaves of the node at level 1, |P0 + i^a P1|^2 / p^k; real_qubit: a = 0, 2.
CORVEX_KERNEL_INLINE int qubit_leaves(Impl& s, const Level& level) {
  const double ar = level.re[0], br = level.re[1];
  if (s.real) {
    s.leaves[0] = (ar + br) * (ar + br) / s.points;
    s.leaves[1] = (ar - br) * (ar - br) / s.points;
    return 2;
  }
  const double ai = level.im[0], bi = level.im[1];
  s.leaves[0] = ((ar + br) * (ar + br) + (ai + bi) * (ai + bi)) / s.points;
  s.leaves[1] = ((ar - bi) * (ar - bi) + (ai + br) * (ai + br)) / s.points;
  s.leaves[2] = ((ar - br) * (ar - br) + (ai - bi) * (ai - bi)) / s.points;
  s.leaves[3] = ((ar + bi) * (ar + bi) + (ai - br) * (ai - br)) / s.points;
  return 4;
}

}  // namespace
}  // namespace corvex

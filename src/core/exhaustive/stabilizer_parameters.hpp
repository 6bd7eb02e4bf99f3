// Phase-polynomial states by parameterisation: a uniform superposition over an
// affine subspace of F_p^n with polynomial phases.
//
// A parameterisation of subspace dimension k is fixed by a pivot set (k of the n
// columns), a generator index (the free-column entries of the k generator rows),
// a shift index (the free-column entries of the shift) and a phase index (the
// polynomial's coefficients). The same state may be reached from several
// parameterisations; the searches count every parameterisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex {

/// Checks n >= 0, p >= 2 and p^n < 2^31, so that point indices fit 32 bits (and
/// n <= 30). Throws std::invalid_argument naming the failed condition.
void require_point_space(int n, int p);

/// Checks that a search over n qudits of dimension p can run on a state of `length`
/// amplitudes: n >= 0, p a prime, p^n < 2^31 (point indices are 32-bit) and the
/// length equals p^n. Throws std::invalid_argument with a message naming the
/// failed condition.
void require_search_space(std::size_t length, int n, int p);

/// The same for `state`, whose amplitudes must also be finite and whose squared
/// norm, unless zero, must lie between 1e-280 and 1e280.
void require_search_space(const StateVector& state, int n, int p);

/// A number of parameterisations: exact up to 2^128 - 1 (9 qubits already need
/// 66 bits).
using StateCount = unsigned __int128;

/// The decimal digits of `count`. Throws nothing but allocation failures.
std::string format_count(StateCount count);

/// The number N_k of parameterisations of subspace dimension k, for k = 0..n:
/// Z_k * C(n, k) * p^(k(n-k)) * p^(n-k), with Z_k the number of phase indices.
/// Throws std::invalid_argument when n < 0, p < 2, p^n >= 2^31, or the sum of the
/// N_k does not fit an unsigned 128-bit count (the message gives its approximate size).
std::vector<StateCount> states_per_dimension(int n, int p);

/// How many coefficients of each kind a phase index of dimension k encodes: the
/// diagonal terms only exist for odd p, the quarter-turn terms only for p = 2.
struct PhaseLayout {
  int linear = 0;
  int diagonal = 0;
  int cross = 0;
  int quarter = 0;
};

/// The layout of dimension k for the prime p. Throws nothing.
PhaseLayout phase_layout(int k, int p);

/// The decoded coefficients of one phase index and the digits of one point x;
/// owned by one thread and reused for every phase index it evaluates.
struct PhaseBuffers {
  std::vector<std::int64_t> linear, diagonal, cross, quarter, point;
};

/// Decodes `phase_index` least significant first: the linear digits (base p), the
/// diagonal ones (base p), the cross ones (base p, pairs (i, j), i < j, in
/// lexicographic order), then the quarter-turn ones (base 4). Throws nothing.
void decode_phase_index(StateCount phase_index, int p, const PhaseLayout& layout, PhaseBuffers& buffers);

/// One affine subspace of the enumeration: k generator rows of n entries
/// (row-major) and the shift; entries in 0..p-1.
struct AffineSubspace {
  int k = 0;
  std::vector<std::int64_t> generator_matrix;
  std::vector<std::int64_t> shift;
};

/// The columns 0..n-1 not in the ascending `pivots`, ascending.
std::vector<int> free_columns_of(const std::vector<int>& pivots, int n);

/// Row r has 1 at pivots[r], 0 in the other pivot columns, and the digits of
/// generator_index (row by row, free columns ascending) in its free columns: all of
/// them, or with `reduced` only those right of the pivot (reduced echelon form, the
/// others 0). The shift has the digits of shift_index in the free columns. Fills
/// `subspace`, reusing its storage. Throws nothing but allocation failures.
void fill_subspace(int n, int p, const std::vector<int>& pivots, const std::vector<int>& free_columns,
                   std::uint64_t generator_index, std::uint64_t shift_index, bool reduced, AffineSubspace& subspace);

/// The subspace of the straightforward enumeration (all free columns filled).
AffineSubspace make_subspace(int n, int p, const std::vector<int>& pivots, std::uint64_t generator_index,
                             std::uint64_t shift_index);

/// Calls visit(index, x) for every point x of F_p^k (x_0 the most significant digit
/// of the point's number) with the index of shift + sum_r x_r * G[r] in the state.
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

/// exp(2 pi i j / m) for j = 0..m-1 with m = 4 for p = 2 (quarter turns), else p.
std::vector<Complex> phase_table(int p);

/// The table entry of the phase at the point x in `c.point`, for the decoded
/// coefficients in `c`. Throws nothing.
std::size_t phase_entry(int p, const PhaseBuffers& c);

/// Advances `pivots` to the next k-combination of 0..n-1 in lexicographic order;
/// false after the last one.
bool next_combination(std::vector<int>& pivots, int n);

}  // namespace corvex

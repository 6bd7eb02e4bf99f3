// Loading a block of the fold search: its direction's points, the points of one
// shift, and the root values the folds start from.
#include <algorithm>
#include <cmath>

#include "core/exhaustive/fold_search_state.hpp"

namespace corvex {

void FoldSearch::Impl::prepare(int new_k) {
  if (new_k == k) return;
  k = new_k;
  threshold = &sink.threshold(k);
  points = static_cast<double>(powers[k]);
  path.resize(static_cast<std::size_t>(std::max(k - 1, 0)));
  leaves.resize(static_cast<std::size_t>(diagonal_count) * modulus);
  point_index.resize(powers[k]);
  if (levels.size() < static_cast<std::size_t>(k) + 1) levels.resize(static_cast<std::size_t>(k) + 1);
  levels[k].re.resize(powers[k]);
  levels[k].im.resize(powers[k]);
  for (int m = 1; m <= k; ++m) {
    Level& level = levels[m];
    const std::size_t half = powers[m - 1];
    level.re.resize(powers[m]);
    level.im.resize(powers[m]);
    if (m == 1) continue;
    if (p == 2) {
      level.transform0.resize(half);
      level.transform1.resize(half);
    } else {
      level.table_re.resize(half * p * p);
      level.table_im.resize(half * p * p);
      level.magnitudes.resize(half * p * p);
      level.transform0.resize(half * p);
    }
  }
  if (p == 2) {
    signs.resize(powers[std::max(k - 1, 0)]);
  } else {
    offsets.resize(powers[std::max(k - 1, 0)]);
    butterfly.resize(static_cast<std::size_t>(p) * p);
    if (k >= 1) {
      levels[1].table_re.resize(static_cast<std::size_t>(p) * p);
      levels[1].table_im.resize(static_cast<std::size_t>(p) * p);
    }
    if (coefficient_cos.empty()) {
      row_cos.resize(static_cast<std::size_t>(p) * p);
      row_sin.resize(static_cast<std::size_t>(p) * p);
    }
  }
}

// The points v_x = sum_r x_r R_r of the block's direction (x_0 the most significant
// digit), built by doubling: the points with x_r = y are those with x_r = 0 plus
// y R_r. In reduced echelon form R_r is 1 at its pivot, 0 at the other pivots.
void FoldSearch::Impl::load_direction(const AffineSubspace& block_subspace, std::uint64_t direction_number) {
  direction_k = k;
  direction = direction_number;
  pivots.resize(static_cast<std::size_t>(k));
  is_pivot.assign(static_cast<std::size_t>(n), false);
  for (int r = 0; r < k; ++r) {
    const std::int64_t* row = block_subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    pivots[r] = static_cast<int>(std::find_if(row, row + n, [](std::int64_t v) { return v != 0; }) - row);
    is_pivot[pivots[r]] = true;
  }
  free_columns.clear();
  for (int c = 0; c < n; ++c) {
    if (!is_pivot[c]) free_columns.push_back(c);
  }
  const std::size_t free = free_columns.size();
  relative_index.resize(powers[k]);
  relative_index[0] = 0;
  if (p == 2) {
    // Adding row r flips its columns' bits of the index.
    for (int r = k - 1; r >= 0; --r) {
      const std::int64_t* row = block_subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
      std::int64_t row_index = 0;
      for (int c = 0; c < n; ++c) row_index += row[c] * strides[c];
      const std::size_t length = powers[k - 1 - r];
      for (std::size_t x = 0; x < length; ++x) relative_index[length + x] = relative_index[x] ^ row_index;
    }
    return;
  }
  relative_digits.resize(powers[k] * free);
  std::fill(relative_digits.begin(), relative_digits.begin() + static_cast<std::ptrdiff_t>(free), 0);
  for (int r = k - 1; r >= 0; --r) {
    const std::int64_t* row = block_subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    const std::size_t length = powers[k - 1 - r];
    for (int y = 1; y < p; ++y) {
      for (std::size_t x = 0; x < length; ++x) {
        const std::size_t to = static_cast<std::size_t>(y) * length + x;
        std::int64_t index = relative_index[x] + y * strides[pivots[r]];
        for (std::size_t f = 0; f < free; ++f) {
          const int before = relative_digits[x * free + f];
          const int after = static_cast<int>((before + y * row[free_columns[f]]) % p);
          relative_digits[to * free + f] = after;
          index += (after - before) * strides[free_columns[f]];
        }
        relative_index[to] = index;
      }
    }
  }
}

// The indices of the points of the block with shift number `shift` (its digits on
// the free columns, least significant first); false when the block's bound (its
// sum of magnitudes) cannot beat the threshold. Otherwise the root values are loaded.
bool FoldSearch::Impl::gather(std::uint64_t shift) {
  const std::size_t count = powers[k];
  const std::size_t free = free_columns.size();
  if (p == 2) {
    const std::int64_t offset = qubit_shift_offset(shift);
    for (std::size_t x = 0; x < count; ++x) point_index[x] = relative_index[x] ^ offset;
  } else {
    std::copy(relative_index.begin(), relative_index.begin() + static_cast<std::ptrdiff_t>(count), point_index.begin());
    for (std::size_t f = 0; f < free; ++f) {
      const auto digit = static_cast<int>(shift % static_cast<std::uint64_t>(p));
      shift /= static_cast<std::uint64_t>(p);
      if (digit == 0) continue;
      const std::int64_t stride = strides[free_columns[f]];
      for (std::size_t x = 0; x < count; ++x) {
        point_index[x] += (relative_digits[x * free + f] + digit >= p ? digit - p : digit) * stride;
      }
    }
  }
  double sum = 0.0;
  for (std::size_t x = 0; x < count; ++x) sum += magnitude[static_cast<std::size_t>(point_index[x])];
  refresh_limit();
  if (!may_beat(sum)) return false;
  load_root();
  return true;
}

// p = 2: the index offset of shift number `shift`: its bits on the free columns,
// least significant first; the shift is zero on the pivot columns, so the points
// of the block are relative_index[x] ^ offset.
std::int64_t FoldSearch::Impl::qubit_shift_offset(std::uint64_t shift) const {
  std::int64_t offset = 0;
  for (std::size_t f = 0; f < free_columns.size(); ++f, shift >>= 1) {
    offset += static_cast<std::int64_t>(shift & 1) * strides[free_columns[f]];
  }
  return offset;
}

// The root values of the block whose indices are in point_index.
void FoldSearch::Impl::load_root() {
  Level& root = levels[k];
  for (std::size_t x = 0; x < powers[k]; ++x) {
    const Complex& value = state[static_cast<std::size_t>(point_index[x])];
    root.re[x] = value.real();
    root.im[x] = value.imag();
  }
}

}  // namespace corvex

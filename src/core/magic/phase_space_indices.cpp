// Index tables of affine maps of the points of Z_p^n.
#include "core/magic/phase_space_indices.hpp"

namespace corvex {

// Tabulates the digit-wise map t -> scale * t + offset on base-p indices, where no digit carries
// into the next. Because of that, AffineRows can split an index into a low and a high part, each
// tabulated by affine_indices, and their sum is the full index.
std::vector<std::uint32_t> affine_indices(int n, int p, std::uint32_t offset, int scale) {
  const auto dimension = static_cast<std::uint32_t>(p);
  // The second remainder lifts a negative scale into [0, p): -1 with p = 3 gives 2.
  const auto scale_mod = static_cast<std::uint32_t>(((scale % p) + p) % p);
  std::vector<std::uint32_t> table{0};
  std::uint32_t block = 1;  // p^(number of qudits placed so far), the stride of the next one
  for (int q = n - 1; q >= 0; --q) {
    const std::uint32_t offset_digit = (offset / block) % dimension;
    std::vector<std::uint32_t> next(table.size() * dimension);
    for (std::uint32_t digit = 0; digit < dimension; ++digit) {
      const std::uint32_t image = (scale_mod * digit + offset_digit) % dimension;
      // With p = 3, n = 2, offset 5 and scale 2, the first pass gives 2, 1, 0 and the second 5, 4,
      // 3, 2, 1, 0, 8, 7, 6.
      for (std::size_t i = 0; i < table.size(); ++i) next[digit * table.size() + i] = image * block + table[i];
    }
    table = std::move(next);
    block *= dimension;
  }
  return table;
}

AffineRows::AffineRows(int n, int p, int scale) : n_(n), p_(p), scale_(scale), low_digits_(0), low_points_(1) {
  // At most 256 low points: the table of every pair stays in the second-level cache.
  const auto dimension = static_cast<std::uint32_t>(p);
  // Stops at 256 points for p = 2 and 243 for p = 3; for p > 256 no digit is low and high_row
  // carries the whole index.
  while (low_digits_ < n && low_points_ * dimension <= 256) {
    low_points_ *= dimension;
    ++low_digits_;
  }
  low_.reserve(std::size_t{low_points_} * low_points_);
  for (std::uint32_t low = 0; low < low_points_; ++low) {
    const std::vector<std::uint32_t> table = affine_indices(low_digits_, p, low, scale);
    low_.insert(low_.end(), table.begin(), table.end());
  }
}

void AffineRows::high_row(std::uint32_t a, std::vector<std::uint32_t>& high) const {
  high = affine_indices(n_ - low_digits_, p_, a / low_points_, scale_);
  for (std::uint32_t& index : high) index *= low_points_;
}

std::uint32_t negated_index(std::uint32_t a, int n, int p) {
  const auto dimension = static_cast<std::uint32_t>(p);
  std::uint32_t result = 0;
  std::uint32_t stride = 1;
  for (int q = 0; q < n; ++q) {
    const std::uint32_t digit = (a / stride) % dimension;
    // The outer remainder keeps digit 0 at 0 instead of p, which would carry into the next digit.
    result += ((dimension - digit) % dimension) * stride;
    stride *= dimension;
  }
  return result;
}

}  // namespace corvex

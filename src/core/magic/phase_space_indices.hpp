// Index tables of affine maps of the points of Z_p^n: where the transforms of the
// magic measures read and write their rows.
#pragma once

#include <cstdint>
#include <vector>

namespace corvex {

/// The table out[t] = index(scale * t + offset) over the p^n points t of Z_p^n,
/// digit by digit mod p (qudit 0 the most significant digit), for p = 2 the bitwise
/// map. Built one qudit at a time, in O(p^n).
///
/// Args:
///   n, p: qudits and their dimension (p >= 2, p^n indices fit 32 bits; unchecked).
///   offset: the index of the point added after scaling.
///   scale: any integer; digits are taken mod p.
/// Returns:
///   p^n indices.
std::vector<std::uint32_t> affine_indices(int n, int p, std::uint32_t offset, int scale);

/// The tables of affine_indices(n, p, a, scale) for every offset a, without a
/// table per offset: the index of a + scale t, with t = high L + low (L = p^k, the
/// low k digits), is high_row(a)[high] + low_row(a)[low], from a table over the low
/// digits (one row per low part of a, built once) and a short one over the others,
/// built per row. Cheap enough to run once per row of p^n points.
class AffineRows {
 public:
  /// Args: n, p as for affine_indices; the scale.
  AffineRows(int n, int p, int scale);

  /// L, the number of points of the low digits.
  std::uint32_t low_points() const { return low_points_; }

  /// The L indices of the low digits of a + scale t, by the low digits of t.
  const std::uint32_t* low_row(std::uint32_t a) const {
    return low_.data() + std::size_t{a % low_points_} * low_points_;
  }

  /// The high digits' part of the index of a + scale t, by the high digits of t
  /// (p^n / L values), into `high` (resized).
  void high_row(std::uint32_t a, std::vector<std::uint32_t>& high) const;

 private:
  int n_, p_, scale_, low_digits_;
  std::uint32_t low_points_;
  std::vector<std::uint32_t> low_;  // low_points_ rows of low_points_ indices
};

/// The index of -a, digit by digit mod p. Args: the point index `a`, n and p as above.
/// Returns: the index.
std::uint32_t negated_index(std::uint32_t a, int n, int p);

}  // namespace corvex

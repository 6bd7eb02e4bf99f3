// Index tables of affine maps of the points of Z_p^n: where the transforms of the
// magic measures read and write their rows.
#pragma once

#include <cstddef>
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

/// Calls visit(t, index(offset + t), index(offset - t)) for every point t of Z_p^n
/// in index order (digit by digit mod p, qudit 0 the most significant digit),
/// updating both indices as t counts up, digit by digit with carries: no table.
/// Args: n, p as above, the point index `offset`, the visitor. Returns: nothing.
template <class Visit>
void for_each_reflected_pair(int n, int p, std::uint32_t offset, Visit&& visit) {
  const auto dimension = static_cast<std::uint32_t>(p);
  // Per digit from the least significant: t's digit, those of offset + t and
  // offset - t, and the digit's stride.
  std::vector<std::uint32_t> digit(static_cast<std::size_t>(n), 0), plus(digit), minus(digit), stride(digit);
  std::uint32_t size = 1;
  for (std::size_t q = 0; q < digit.size(); ++q) {
    stride[q] = size;
    plus[q] = minus[q] = (offset / size) % dimension;
    size *= dimension;
  }
  std::uint32_t plus_index = offset, minus_index = offset;
  for (std::uint32_t t = 0;; ++t) {
    visit(t, plus_index, minus_index);
    if (t + 1 == size) return;
    for (std::size_t q = 0;; ++q) {
      if (++plus[q] == dimension) {
        plus[q] = 0;
        plus_index -= (dimension - 1) * stride[q];
      } else {
        plus_index += stride[q];
      }
      if (minus[q] == 0) {
        minus[q] = dimension - 1;
        minus_index += (dimension - 1) * stride[q];
      } else {
        --minus[q];
        minus_index -= stride[q];
      }
      if (++digit[q] < dimension) break;
      digit[q] = 0;  // the carry: offset +- t's digit is back where it started
    }
  }
}

/// The index of -a, digit by digit mod p. Args: the point index `a`, n and p as above.
/// Returns: the index.
std::uint32_t negated_index(std::uint32_t a, int n, int p);

}  // namespace corvex

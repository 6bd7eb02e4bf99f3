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

/// The index of -a, digit by digit mod p. Args: the point index `a`, n and p as above.
/// Returns: the index.
std::uint32_t negated_index(std::uint32_t a, int n, int p);

}  // namespace corvex

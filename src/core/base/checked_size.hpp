// Sizes that are products and sums of user values (lengths, counts, bytes), in
// arithmetic that cannot overflow: a size too large for 64 bits saturates at
// UINT64_MAX, which every memory check and budget then treats as "too large".
#pragma once

#include <cstdint>
#include <initializer_list>

namespace corvex {

/// The product of `factors`, or UINT64_MAX when it does not fit 64 bits (0 when a
/// factor is 0). Never throws.
/// Example: saturating_product({16, length, k}) for the bytes of k vectors.
inline std::uint64_t saturating_product(std::initializer_list<std::uint64_t> factors) {
  std::uint64_t product = 1;
  bool overflowed = false;
  for (const std::uint64_t factor : factors) {
    if (factor == 0) return 0;
    overflowed = overflowed || __builtin_mul_overflow(product, factor, &product);
  }
  return overflowed ? UINT64_MAX : product;
}

/// The sum of `terms`, or UINT64_MAX when it does not fit 64 bits. Never throws.
inline std::uint64_t saturating_sum(std::initializer_list<std::uint64_t> terms) {
  std::uint64_t sum = 0;
  for (const std::uint64_t term : terms) {
    if (__builtin_add_overflow(sum, term, &sum)) return UINT64_MAX;
  }
  return sum;
}

}  // namespace corvex

// Index arithmetic that the gate kernels share: runs of equal digit of one qudit,
// the stride of a checked qudit, and products of digits mod p.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/base/state_vector.hpp"

namespace corvex::qudit_runs {

// Calls visit(block_begin, digit) for every run of equal digit of a qudit with
// stride s: blocks of p*s entries, inside each the p runs of s entries; the run of
// digit d starts at block_begin + d*s.
template <typename Visit>
void for_each_run(std::size_t length, std::int64_t stride, int p, Visit visit) {
  const std::size_t block = static_cast<std::size_t>(stride) * static_cast<std::size_t>(p);
  for (std::size_t b = 0; b < length; b += block) {
    for (int d = 0; d < p; ++d) visit(b, d);
  }
}

inline std::int64_t checked_stride(const StateVector& state, int qudit, int n, int p) {
  require_state_shape(state, n, p);
  require_qudit(qudit, n);
  return static_cast<std::int64_t>(*checked_power(static_cast<std::uint64_t>(p), n - 1 - qudit));
}

inline void require_distinct_qudits(int first, int second) {
  if (first == second) {
    throw std::invalid_argument("a two-qudit gate needs two different qudits, got " + std::to_string(first) +
                                " twice.");
  }
}

// (a * b) mod p for digits a, b < p, in 64 bits so that no prime can overflow it.
inline std::size_t digit_product(std::int64_t a, std::int64_t b, int p) {
  return static_cast<std::size_t>(a * b % p);
}

}  // namespace corvex::qudit_runs

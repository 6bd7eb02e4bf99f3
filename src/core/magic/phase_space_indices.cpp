// Index tables of affine maps of the points of Z_p^n.
#include "core/magic/phase_space_indices.hpp"

namespace corvex {

std::vector<std::uint32_t> affine_indices(int n, int p, std::uint32_t offset, int scale) {
  const auto dimension = static_cast<std::uint32_t>(p);
  // % keeps the sign of its left operand, so p is added before the second reduction: scale = -1, p
  // = 3 gives 2.
  const auto scale_mod = static_cast<std::uint32_t>(((scale % p) + p) % p);
  std::vector<std::uint32_t> table{0};
  std::uint32_t block = 1;  // p^(number of qudits placed so far), the stride of the next one
  // Goes from the least significant qudit up, each pass extending the images of the digits already
  // placed. For n = 2, p = 3, scale 2, offset 1 the table grows from {1, 0, 2} to {1, 0, 2, 7, 6,
  // 8, 4, 3, 5}.
  for (int q = n - 1; q >= 0; --q) {
    const std::uint32_t offset_digit = (offset / block) % dimension;
    std::vector<std::uint32_t> next(table.size() * dimension);
    for (std::uint32_t digit = 0; digit < dimension; ++digit) {
      const std::uint32_t image = (scale_mod * digit + offset_digit) % dimension;
      for (std::size_t i = 0; i < table.size(); ++i) next[digit * table.size() + i] = image * block + table[i];
    }
    table = std::move(next);
    block *= dimension;
  }
  return table;
}

std::uint32_t negated_index(std::uint32_t a, int n, int p) {
  const auto dimension = static_cast<std::uint32_t>(p);
  std::uint32_t result = 0;
  std::uint32_t stride = 1;
  for (int q = 0; q < n; ++q) {
    const std::uint32_t digit = (a / stride) % dimension;
    // The outer % keeps digit 0 at 0; p itself would carry into the next digit. For n = 2, p = 3,
    // a = 5 (digits 1, 2) gives 7 (digits 2, 1).
    result += ((dimension - digit) % dimension) * stride;
    stride *= dimension;
  }
  return result;
}

}  // namespace corvex

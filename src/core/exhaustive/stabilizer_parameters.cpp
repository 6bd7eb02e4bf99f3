// The parameterisation of stabilizer states by affine subspaces and phases, and its counts.
#include "core/exhaustive/stabilizer_parameters.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

// Fills `digits` with the base-`base` digits of `value`, least significant first,
// and returns what is left of `value`.
template <typename Count>
Count take_digits(Count value, std::uint64_t base, std::vector<std::int64_t>& digits) {
  // The size of `digits` sets how many are taken: 11 in base 3 with two digits gives 2, 0 and
  // returns 1, from which the next group of digits is read.
  for (auto& digit : digits) {
    digit = static_cast<std::int64_t>(value % base);
    value /= base;
  }
  return value;
}

}  // namespace

void require_point_space(int n, int p) {
  if (n < 0) throw std::invalid_argument("n must be non-negative, got " + std::to_string(n) + ".");
  if (p < 2) throw std::invalid_argument("the qudit dimension must be at least 2, got " + std::to_string(p) + ".");
  // An empty result means that the power overflowed 64 bits. For p = 2 the limit admits n up to
  // 30, as 2^31 is one more than INT32_MAX; other p allow less. states_per_dimension depends on
  // this bound for its exact binomials.
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  if (!length || *length > static_cast<std::uint64_t>(INT32_MAX)) {
    throw std::invalid_argument(std::to_string(p) + " ** " + std::to_string(n) +
                                " is too large: the state length must stay below 2 ** 31.");
  }
}

void require_search_space(std::size_t length, int n, int p) {
  require_prime_dimension(p);
  require_point_space(n, p);
  const std::uint64_t points = *checked_power(static_cast<std::uint64_t>(p), n);
  if (length != points) {
    throw std::invalid_argument("state length " + std::to_string(length) + " differs from p ** n = " +
                                std::to_string(points) + ".");
  }
}

void require_search_space(const StateVector& state, int n, int p) {
  require_search_space(state.size(), n, p);
  // A NaN amplitude would compare as no fidelity at all, an infinite one as any.
  require_finite_amplitudes(state, "the state");
  // Fidelities and bounds are squares of sums of up to p^n amplitudes: far from 1
  // they would overflow to inf or underflow to 0 and be reported as results.
  require_searchable_scale(state);
}

std::string format_count(StateCount count) {
  std::string digits;
  // Digits come out least significant first and are reversed on return. The loop tests at its end
  // so that 0 prints as "0" and not as an empty string.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(count % 10)));
    count /= 10;
  } while (count != 0);
  return {digits.rbegin(), digits.rend()};
}

// Counts parameterisations, not distinct states. For one qubit, k = 0 has 2 and k = 1 has 2 * 4 =
// 8, although linear 1 with quarter 0 and linear 0 with quarter 2 give the same phases.
std::vector<StateCount> states_per_dimension(int n, int p) {
  require_point_space(n, p);
  std::vector<StateCount> counts(static_cast<std::size_t>(n) + 1);
  bool fits = true;
  StateCount total = 0;
  double approximate_total = 0.0;
  std::uint64_t binomial = 1;  // C(n, k), exact since n <= 30
  for (int k = 0; k <= n; ++k) {
    // Multiplying before dividing keeps each step exact, since C(n, k-1) * (n-k+1) is divisible by
    // k.
    if (k > 0) binomial = binomial * static_cast<std::uint64_t>(n - k + 1) / static_cast<std::uint64_t>(k);
    const PhaseLayout layout = phase_layout(k, p);
    // The base-p digits of one parameterisation: those of the phase, k * (n - k) generator entries
    // in the free columns and n - k shift entries. The choice of pivots is counted by the
    // binomial.
    const int p_exponent = layout.linear + layout.diagonal + layout.cross + k * (n - k) + (n - k);
    // Kept in floating point, and summed over all k even after an overflow, so that the error
    // message can state the approximate size.
    approximate_total += std::pow(static_cast<double>(p), p_exponent) * std::pow(4.0, layout.quarter) *
                         static_cast<double>(binomial);
    StateCount count = binomial;
    // After the first overflow `fits` stays false and the exact arithmetic stops; the unfinished
    // counts are never returned, because the function then throws.
    for (int e = 0; e < p_exponent && fits; ++e) fits = !__builtin_mul_overflow(count, StateCount(p), &count);
    for (int e = 0; e < layout.quarter && fits; ++e) fits = !__builtin_mul_overflow(count, StateCount(4), &count);
    fits = fits && !__builtin_add_overflow(total, count, &total);
    counts[k] = count;
  }
  if (!fits) {
    std::ostringstream message;
    message << "the search would check about " << approximate_total
            << " states, more than a 128-bit count holds (at most " << format_count(~StateCount{0}) << ").";
    throw std::invalid_argument(message.str());
  }
  return counts;
}

PhaseLayout phase_layout(int k, int p) {
  // For bits x * x equals x, so p = 2 has no diagonal digits and takes k base-4 quarter digits
  // instead. With k = 3 that makes 3 linear, 3 cross and 3 quarter digits, against 3 linear, 3
  // diagonal and 3 cross for odd p.
  return {k, p > 2 ? k : 0, k * (k - 1) / 2, p == 2 ? k : 0};
}

// Linear digits vary fastest, then diagonal, cross and quarter. For p = 2 and k = 2, index 13
// decodes to linear 1, 0, cross 1 and quarter 1, 0. The buffers' `point` is left alone: the caller
// sets it before calling phase_entry.
void decode_phase_index(StateCount phase_index, int p, const PhaseLayout& layout, PhaseBuffers& buffers) {
  buffers.linear.resize(static_cast<std::size_t>(layout.linear));
  buffers.diagonal.resize(static_cast<std::size_t>(layout.diagonal));
  buffers.cross.resize(static_cast<std::size_t>(layout.cross));
  buffers.quarter.resize(static_cast<std::size_t>(layout.quarter));
  const auto base = static_cast<std::uint64_t>(p);
  // 64-bit division where the index allows it (every subspace up to 9 qubits).
  const auto decode = [&](auto index) {
    index = take_digits(index, base, buffers.linear);
    index = take_digits(index, base, buffers.diagonal);
    index = take_digits(index, base, buffers.cross);
    // What is left after the last group is dropped, which is how an index past the range is taken
    // modulo it.
    take_digits(index, 4, buffers.quarter);
  };
  if (phase_index <= UINT64_MAX) {
    decode(static_cast<std::uint64_t>(phase_index));
  } else {
    decode(phase_index);
  }
}

std::vector<int> free_columns_of(const std::vector<int>& pivots, int n) {
  std::vector<int> free_columns;
  for (int c = 0; c < n; ++c) {
    // The binary search needs ascending pivots. The result is ascending too, which fixes the order
    // in which fill_subspace assigns digits.
    if (!std::binary_search(pivots.begin(), pivots.end(), c)) free_columns.push_back(c);
  }
  return free_columns;
}

void fill_subspace(int n, int p, const std::vector<int>& pivots, const std::vector<int>& free_columns,
                   std::uint64_t generator_index, std::uint64_t shift_index, bool reduced, AffineSubspace& subspace) {
  const int k = static_cast<int>(pivots.size());
  const auto base = static_cast<std::uint64_t>(p);
  subspace.k = k;
  // Clears whatever an earlier use of the same object left behind, since the loops below write
  // only the pivot and free columns.
  subspace.generator_matrix.assign(static_cast<std::size_t>(k) * n, 0);
  subspace.shift.assign(static_cast<std::size_t>(n), 0);
  for (int r = 0; r < k; ++r) {
    std::int64_t* row = subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    row[pivots[r]] = 1;
    for (const int column : free_columns) {
      // In reduced form entries left of a row's pivot stay 0 and use up no digit, so each subspace
      // has one matrix. Without it, a row 1, 1 over two columns arises both with pivot 0 and with
      // pivot 1.
      if (reduced && column < pivots[r]) continue;
      row[column] = static_cast<std::int64_t>(generator_index % base);
      generator_index /= base;
    }
  }
  // The shift stays 0 in the pivot columns: the rows form an identity there, so any other shift of
  // the same coset can be brought to this form by subtracting rows.
  for (const int column : free_columns) {
    subspace.shift[column] = static_cast<std::int64_t>(shift_index % base);
    shift_index /= base;
  }
}

AffineSubspace make_subspace(int n, int p, const std::vector<int>& pivots, std::uint64_t generator_index,
                             std::uint64_t shift_index) {
  AffineSubspace subspace;
  // The unreduced form uses all k * (n - k) generator digits, matching the count in
  // states_per_dimension.
  fill_subspace(n, p, pivots, free_columns_of(pivots, n), generator_index, shift_index, false, subspace);
  return subspace;
}

std::vector<Complex> phase_table(int p) {
  constexpr double two_pi = 6.283185307179586;
  // p = 2 needs fourth roots of unity because its quarter digits turn the phase by quarter turns.
  // phase_entry returns indices into this table, so both must use the same modulus.
  const int m = p == 2 ? 4 : p;
  std::vector<Complex> table(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) table[j] = std::exp(Complex(0.0, (j * two_pi) / m));
  return table;
}

// For odd p every term is reduced modulo p on its own, so no product of two digits
// and a coefficient can overflow.
std::size_t phase_entry(int p, const PhaseBuffers& c) {
  const auto& x = c.point;
  const std::size_t k = x.size();
  std::int64_t exponent = 0;
  if (p == 2) {
    // The exponent counts quarter turns, so linear and cross terms, which are half turns, enter
    // doubled. Point 1, 1 with linear 1, 0, quarter 1, 0 and cross 1 gives 3 + 2 = 5, which is
    // entry 1.
    for (std::size_t i = 0; i < k; ++i) exponent += x[i] * (2 * c.linear[i] + c.quarter[i]);
    for (std::size_t i = 0, pair = 0; i < k; ++i) {
      for (std::size_t j = i + 1; j < k; ++j, ++pair) exponent += 2 * c.cross[pair] * x[i] * x[j];
    }
    return static_cast<std::size_t>(exponent & 3);
  }
  for (std::size_t i = 0; i < k; ++i) {
    // For p = 3, x = 2 and both coefficients 1, the linear term is 2 and the diagonal one 2 * 2 =
    // 4, so the sum 6 reduces to 0.
    exponent = (exponent + c.linear[i] * x[i] % p + c.diagonal[i] * x[i] % p * x[i]) % p;
  }
  for (std::size_t i = 0, pair = 0; i < k; ++i) {
    // `pair` runs through (0,1), (0,2) and so on, then (1,2), and must keep this order in both
    // branches to match the cross digits.
    for (std::size_t j = i + 1; j < k; ++j, ++pair) exponent = (exponent + c.cross[pair] * x[i] % p * x[j]) % p;
  }
  return static_cast<std::size_t>(exponent);
}

// Steps to the next combination in lexicographic order, so a full enumeration starts from 0..k-1.
// After the last one it returns false and leaves `pivots` unchanged; an empty list returns false
// at once, as it is the only choice for k = 0.
bool next_combination(std::vector<int>& pivots, int n) {
  const int k = static_cast<int>(pivots.size());
  int i = k - 1;
  while (i >= 0 && pivots[i] == n - k + i) --i;
  if (i < 0) return false;
  ++pivots[i];
  // Entries after the raised one restart as low as ascending order allows: for n = 4, 0, 3 becomes
  // 1, 2.
  for (int j = i + 1; j < k; ++j) pivots[j] = pivots[j - 1] + 1;
  return true;
}

}  // namespace corvex

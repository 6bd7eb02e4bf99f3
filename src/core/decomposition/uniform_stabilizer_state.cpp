// Uniformly random stabilizer states.
#include "core/decomposition/uniform_stabilizer_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/decomposition/phase_poly.hpp"

namespace corvex {

namespace {

// log of the number of stabilizer states of n qudits supported on an affine
// subspace of dimension k: p^(n-k) cosets of each of the [n choose k]_p subspaces,
// times the phase functions (4^k 2^(k(k-1)/2) for qubits, p^k p^(k(k+1)/2) otherwise;
// 2^k 2^(k(k-1)/2) for real qubit states, whose phases are signs).
double log_states_with_support(int n, int k, int p, bool real) {
  const double log_p = std::log(static_cast<double>(p));
  // log(p^m - 1), exact enough for every m >= 1.
  const auto log_power_less_one = [&](int m) { return m * log_p + std::log1p(-std::exp(-m * log_p)); };
  double value = (n - k) * log_p;
  for (int i = 0; i < k; ++i) value += log_power_less_one(n - i) - log_power_less_one(k - i);
  value += p == 2 ? k * std::log(real ? 2.0 : 4.0) + 0.5 * k * (k - 1) * std::log(2.0)
                  : (k + 0.5 * k * (k + 1)) * log_p;
  return value;
}

int draw_support_dimension(int n, int p, bool real, Rng& rng) {
  std::vector<double> logs(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) logs[k] = log_states_with_support(n, k, p, real);
  const double top = *std::max_element(logs.begin(), logs.end());
  double total = 0.0;
  for (double& value : logs) total += (value = std::exp(value - top));
  double u = uniform_real(rng) * total;
  for (int k = 0; k < n; ++k) {
    if (u < logs[k]) return k;
    u -= logs[k];
  }
  return n;
}

// The rank over F_p of the rows (Gaussian elimination on a copy).
int rank_mod_p(std::vector<std::vector<std::int64_t>> rows, int p) {
  int rank = 0;
  const int columns = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  for (int c = 0; c < columns && rank < static_cast<int>(rows.size()); ++c) {
    auto pivot = std::find_if(rows.begin() + rank, rows.end(), [&](const auto& row) { return row[c] != 0; });
    if (pivot == rows.end()) continue;
    std::swap(*pivot, rows[rank]);
    const std::int64_t inverse = mod_inverse(rows[rank][c], p);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (static_cast<int>(r) == rank || rows[r][c] == 0) continue;
      const std::int64_t factor = rows[r][c] * inverse % p;
      for (int j = 0; j < columns; ++j) rows[r][j] = ((rows[r][j] - factor * rows[rank][j]) % p + p) % p;
    }
    ++rank;
  }
  return rank;
}

StateVector draw_stabilizer_state(int n, int p, bool real, Rng& rng) {
  if (n < 1 || p < 2) throw std::invalid_argument("a stabilizer state needs n >= 1 and p >= 2.");
  if (!checked_power(static_cast<std::uint64_t>(p), n)) throw std::invalid_argument("p ** n is too large.");
  const int k = draw_support_dimension(n, p, real, rng);
  std::vector<std::vector<std::int64_t>> directions(static_cast<std::size_t>(k),
                                                    std::vector<std::int64_t>(static_cast<std::size_t>(n)));
  // Every k-dimensional subspace has as many bases as every other, so a uniform
  // full-rank matrix spans a uniform subspace; most draws have full rank.
  do {
    for (auto& row : directions) {
      for (auto& entry : row) entry = uniform_int(rng, 0, p - 1);
    }
  } while (rank_mod_p(directions, p) < k);
  std::vector<std::int64_t> offset(static_cast<std::size_t>(n));
  for (auto& entry : offset) entry = uniform_int(rng, 0, p - 1);
  PolyCoeffs coeffs = generate_random_coeffs(k, p, rng);
  // The quarter turns are the only phases that are not signs.
  if (real) coeffs.quarter.assign(coeffs.quarter.size(), 0);
  StateVector state = evaluate_coeffs_on_subspace(coeffs, n, p, offset, directions);
  // Signs come as e^(i pi), whose imaginary part is rounding.
  if (real) {
    for (Complex& a : state) a = Complex(a.real(), 0.0);
  }
  normalize_above(state, 0.0);
  return state;
}

}  // namespace

StateVector draw_uniform_stabilizer_state(int n, int p, Rng& rng) { return draw_stabilizer_state(n, p, false, rng); }

StateVector draw_uniform_real_stabilizer_state(int n, Rng& rng) { return draw_stabilizer_state(n, 2, true, rng); }

BasisStateGenerator uniform_stabilizer_generator(int n, int p, bool real) {
  if (real && p != 2) throw std::invalid_argument("real stabilizer states are drawn for qubits (p = 2) only.");
  if (real) return [n](Rng& rng) { return draw_uniform_real_stabilizer_state(n, rng); };
  return [n, p](Rng& rng) { return draw_uniform_stabilizer_state(n, p, rng); };
}

}  // namespace corvex

// The state of one fold search: the target's magnitudes and phase tables, the
// block being searched, and one level of buffers per fold. Private to the fold
// search's sources.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/exhaustive/fold_search.hpp"

namespace corvex {

namespace fold_detail {

// Odd p: the coefficients w^(j s + c j^2) of T_c(x', s) are tabulated as rows
// [j][c * p + s] up to this p (a table of 2 p^3 doubles); above it each row is
// built when it is needed.
constexpr int kLargestTabulatedPrime = 64;

inline std::uint64_t power_of(int p, int m) { return *checked_power(static_cast<std::uint64_t>(p), m); }

}  // namespace fold_detail

struct FoldSearch::Impl {
  struct Candidate {
    double bound;
    std::uint64_t b;  // cross coefficients, as a base-p number
    int a;            // linear coefficient (quarter turns for p = 2)
  };

  // One fold level: the node of m variables being searched, and what its children need.
  struct Level {
    std::vector<double> re, im;  // the node's values P (p^m), im unused for real_qubit
    // Odd p: T_c(x', s) for every (c, s), row x' of p * p entries (c * p + s), and
    // their magnitudes.
    std::vector<double> table_re, table_im, magnitudes;
    // p = 2: the two transforms of the bounds; odd p: bound sums [b * p + a] of one c.
    std::vector<double> transform0, transform1;
    std::vector<Candidate> candidates;
    std::size_t next = 0;       // next candidate to expand
    bool sorted = false;        // candidates in decreasing order of bound
    int c = 0, c_end = 0;       // current and past-the-last diagonal choice
    std::uint64_t begin = 0, end = 0;  // first-fold choices of this node
    double s0 = 0, s1 = 0, margin = 0;  // p = 2: the bounds' constant parts and rounding margin
  };

  Impl(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink, const std::atomic<bool>& stop)
      : state(state),
        n(n),
        p(p),
        modulus(p == 2 ? 4 : p),
        diagonal_count(p == 2 ? 1 : p),
        scope(scope),
        real(scope == FoldScope::real_qubit),
        every_state(sink.needs_every_state()),
        sink(sink),
        stop(stop) {
    for (int m = 0; m <= n; ++m) powers.push_back(fold_detail::power_of(p, m));
    // Small supports: at most 4096 relative phase patterns (three points always, up
    // to p = 1021).
    const double phases = scope == FoldScope::real_qubit ? 2 : modulus;
    if (phases * phases <= 4096.0 * 256) {
      small_support = 3;
      while (small_support < 16 && std::pow(phases, small_support) <= 4096) ++small_support;
    }
    strides.assign(static_cast<std::size_t>(n), 0);
    std::int64_t stride = 1;
    for (int c = n - 1; c >= 0; --c, stride *= p) strides[c] = stride;
    magnitude.resize(state.size());
    for (std::size_t i = 0; i < state.size(); ++i) magnitude[i] = std::abs(state[i]);
    if (p > 2) {
      constexpr double two_pi = 6.283185307179586;
      phase_cos.resize(static_cast<std::size_t>(p));
      phase_sin.resize(static_cast<std::size_t>(p));
      for (int e = 0; e < p; ++e) {
        const Complex phase = std::exp(Complex(0.0, (e * two_pi) / p));
        phase_cos[e] = phase.real();
        phase_sin[e] = phase.imag();
      }
      if (p <= fold_detail::kLargestTabulatedPrime) {
        const std::size_t row = static_cast<std::size_t>(p) * p;
        coefficient_cos.resize(row * p);
        coefficient_sin.resize(row * p);
        for (int j = 0; j < p; ++j) fill_coefficient_row(j, &coefficient_cos[j * row], &coefficient_sin[j * row]);
      }
    }
  }

  // Row j of the coefficients w^(j s + c j^2), entry c * p + s.
  void fill_coefficient_row(int j, double* cos_row, double* sin_row) const {
    const std::int64_t square = static_cast<std::int64_t>(j) * j % p;
    for (int c = 0; c < p; ++c) {
      std::int64_t exponent = square * c % p;
      for (int s = 0; s < p; ++s) {
        cos_row[c * p + s] = phase_cos[exponent];
        sin_row[c * p + s] = phase_sin[exponent];
        exponent += j;
        if (exponent >= p) exponent -= p;
      }
    }
  }

  void prepare(int new_k);
  void load_direction(const AffineSubspace& subspace, std::uint64_t direction_number);
  bool gather(std::uint64_t shift);
  std::int64_t qubit_shift_offset(std::uint64_t shift) const;
  void load_root();

  // Whether a node whose sum of magnitudes is `magnitude_sum` may hold a state
  // the sink wants: magnitude_sum^2 / p^k above the threshold, that is
  // magnitude_sum above `limit`, refreshed from the sink by refresh_limit().
  bool may_beat(double magnitude_sum) const { return magnitude_sum > limit; }
  void refresh_limit() {
    const double level = threshold->load(std::memory_order_relaxed);
    limit = level < 0 ? -1.0 : std::sqrt(level * points);
  }

  const StateVector& state;
  const int n, p;
  const int modulus;         // phases are powers of exp(2 pi i / modulus)
  const int diagonal_count;  // choices of c per fold
  const FoldScope scope;
  const bool real;         // real_qubit: every value is real, every phase is +-1
  const bool every_state;  // the sink needs every state, not only the maxima
  LeafSink& sink;
  const std::atomic<bool>& stop;
  std::vector<std::uint64_t> powers;
  std::vector<std::int64_t> strides;  // index step of each column
  std::vector<double> magnitude;      // |state[i]|
  std::vector<double> phase_cos, phase_sin;              // odd p: w^e
  std::vector<double> coefficient_cos, coefficient_sin;  // odd p: rows [j][c * p + s], when tabulated
  std::vector<double> row_cos, row_sin;                  // odd p: one row, when not tabulated

  int k = -1;
  std::uint64_t block = 0;
  const std::atomic<double>* threshold = nullptr;
  double points = 1.0;
  double limit = 0.0;
  std::uint64_t leaves_evaluated = 0;

  // The direction (generator matrix) of the current block: for each point x its
  // index without shift, and for odd p its digits on the free columns.
  int direction_k = -1;
  std::uint64_t direction = 0;
  std::vector<int> free_columns, pivots;
  std::vector<bool> is_pivot;
  std::vector<double> shift_sums;  // p = 2: the sum of magnitudes of each block of a direction
  std::vector<std::int64_t> relative_index, point_index;
  std::vector<int> relative_digits;  // [x * free + f]

  std::vector<Level> levels;
  std::vector<FoldChoice> path;  // the choices that led to the current node
  std::vector<double> leaves;    // fidelities of the current leaf group
  std::vector<double> signs;     // p = 2: (-1)^(b.x') of one child
  std::vector<int> offsets;      // odd p: b.x' mod p of one child
  std::vector<double> butterfly; // odd p: p * p scratch of the bound transform
  std::vector<std::uint64_t> span_basis;  // row reduction over F_p (add_to_basis)
  std::vector<int> span_pivots;
  std::vector<int> monomial_rows;  // small supports: the points' monomial vectors
  std::vector<int> point_digits[2];
  std::vector<std::uint64_t> active_points;  // identical children: the active points
  int small_support = 0;  // the most nonzero values a node may have to be settled at once
  std::vector<char> seen;                 // identical children: (key, a) already kept
  AffineSubspace subspace;
};

}  // namespace corvex

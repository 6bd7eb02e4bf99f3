#include "core/fold_search.hpp"

#include <algorithm>
#include <cmath>

// The search of one block runs in a function compiled twice, for x86-64-v3 (AVX2,
// FMA) and for any x86-64, and chosen once at load time by the processor's
// features; its helpers are inlined into both copies. The two copies may round
// differently in the last bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define CORVEX_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CORVEX_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVEX_KERNEL_CLONES
#endif
#define CORVEX_KERNEL_INLINE inline __attribute__((always_inline))

namespace corvex {

FoldScope fold_scope(const StateVector& target, int p) {
  for (const Complex& amplitude : target) {
    if (amplitude.imag() != 0.0) return FoldScope::all;
  }
  return p == 2 ? FoldScope::real_qubit : FoldScope::conjugate_half;
}

std::uint64_t first_fold_choices(int k, int p) {
  if (k < 2) return 1;
  return static_cast<std::uint64_t>(p == 2 ? 1 : p) * *checked_power(static_cast<std::uint64_t>(p), k - 1);
}

std::uint64_t leaf_phase(int p, const LeafGroup& group, int leaf, bool conjugate) {
  const int k = group.k;
  const int modulus = p == 2 ? 4 : p;
  const auto base = static_cast<std::uint64_t>(p);
  // The fold at depth l takes variable x_l with the choices (c, b, a); b's digit of
  // p^(k-1-t) is the cross coefficient of x_l x_t. The leaf's own choice is the last fold.
  std::vector<std::uint64_t> linear(static_cast<std::size_t>(k)), diagonal(static_cast<std::size_t>(k)),
      cross(static_cast<std::size_t>(k * (k - 1) / 2));
  for (int l = 0, pair = 0; l < k; ++l) {
    const FoldChoice choice = l + 1 < k ? group.path[l] : FoldChoice{leaf / modulus, 0, leaf % modulus};
    linear[l] = static_cast<std::uint64_t>(choice.a);
    diagonal[l] = static_cast<std::uint64_t>(choice.c);
    for (int t = l + 1; t < k; ++t, ++pair) cross[pair] = choice.b / *checked_power(base, k - 1 - t) % base;
  }
  // The search measured |sum_x w^E(x) P(x)|, the overlap with the state w^(-E(x)):
  // the canonical number holds the digits of -E (of E for the conjugate) in the
  // order decode_phase_index reads them, least significant first; it is built here
  // from the top down.
  const auto sign = [conjugate](std::uint64_t digit, std::uint64_t modulo) {
    return conjugate ? digit % modulo : (modulo - digit % modulo) % modulo;
  };
  std::uint64_t number = 0;
  const auto append_less_significant = [&](const std::vector<std::uint64_t>& digits, std::uint64_t modulo) {
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) number = number * modulo + sign(*digit, modulo);
  };
  if (p == 2) {
    // Quarter turns (base 4) above the cross terms (base 2); the linear digits are 0.
    append_less_significant(linear, 4);
    append_less_significant(cross, 2);
  } else {
    append_less_significant(cross, base);
    append_less_significant(diagonal, base);
    append_less_significant(linear, base);
  }
  return number;
}

namespace {

// Odd p: the coefficients w^(j s + c j^2) of T_c(x', s) are tabulated as rows
// [j][c * p + s] up to this p (a table of 2 p^3 doubles); above it each row is
// built when it is needed.
constexpr int kLargestTabulatedPrime = 64;

std::uint64_t power_of(int p, int m) { return *checked_power(static_cast<std::uint64_t>(p), m); }

}  // namespace

std::uint64_t fold_search_bytes(int n, int p) {
  // Mirrors the buffers of FoldSearch::Impl at k = n, the largest ones; candidate
  // lists are counted twice for their spare capacity.
  const double q = p;
  double bytes = 0;
  for (int m = 1; m <= n; ++m) {
    const double half = std::pow(q, m - 1);
    bytes += 16 * half * q;  // values
    if (m == 1) continue;
    if (p == 2) {
      bytes += 16 * half + 8 * half + 2 * 24 * 4 * half;  // transforms, signs, candidates
    } else {
      bytes += 24 * half * q * q + 8 * half * q + 4 * half + 2 * 24 * half * q;  // tables, sums, offsets, candidates
    }
  }
  const double points = std::pow(q, n);
  bytes += 24 * points + 4 * points * n;  // magnitudes, point indices, digits
  if (p > 2) bytes += 16 * q * q * (p <= kLargestTabulatedPrime ? q : 1) + 40 * q * q;  // coefficients, leaves, scratch
  return bytes >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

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
    for (int m = 0; m <= n; ++m) powers.push_back(power_of(p, m));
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
      if (p <= kLargestTabulatedPrime) {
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

void FoldSearch::Impl::prepare(int new_k) {
  if (new_k == k) return;
  k = new_k;
  threshold = &sink.threshold(k);
  points = static_cast<double>(powers[k]);
  path.resize(static_cast<std::size_t>(std::max(k - 1, 0)));
  leaves.resize(static_cast<std::size_t>(diagonal_count) * modulus);
  point_index.resize(powers[k]);
  if (levels.size() < static_cast<std::size_t>(k) + 1) levels.resize(static_cast<std::size_t>(k) + 1);
  levels[k].re.resize(powers[k]);
  levels[k].im.resize(powers[k]);
  for (int m = 1; m <= k; ++m) {
    Level& level = levels[m];
    const std::size_t half = powers[m - 1];
    level.re.resize(powers[m]);
    level.im.resize(powers[m]);
    if (m == 1) continue;
    if (p == 2) {
      level.transform0.resize(half);
      level.transform1.resize(half);
    } else {
      level.table_re.resize(half * p * p);
      level.table_im.resize(half * p * p);
      level.magnitudes.resize(half * p * p);
      level.transform0.resize(half * p);
    }
  }
  if (p == 2) {
    signs.resize(powers[std::max(k - 1, 0)]);
  } else {
    offsets.resize(powers[std::max(k - 1, 0)]);
    butterfly.resize(static_cast<std::size_t>(p) * p);
    if (k >= 1) {
      levels[1].table_re.resize(static_cast<std::size_t>(p) * p);
      levels[1].table_im.resize(static_cast<std::size_t>(p) * p);
    }
    if (coefficient_cos.empty()) {
      row_cos.resize(static_cast<std::size_t>(p) * p);
      row_sin.resize(static_cast<std::size_t>(p) * p);
    }
  }
}

// The points v_x = sum_r x_r R_r of the block's direction (x_0 the most significant
// digit), built by doubling: the points with x_r = y are those with x_r = 0 plus
// y R_r. In reduced echelon form R_r is 1 at its pivot, 0 at the other pivots.
void FoldSearch::Impl::load_direction(const AffineSubspace& block_subspace, std::uint64_t direction_number) {
  direction_k = k;
  direction = direction_number;
  pivots.resize(static_cast<std::size_t>(k));
  is_pivot.assign(static_cast<std::size_t>(n), false);
  for (int r = 0; r < k; ++r) {
    const std::int64_t* row = block_subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    pivots[r] = static_cast<int>(std::find_if(row, row + n, [](std::int64_t v) { return v != 0; }) - row);
    is_pivot[pivots[r]] = true;
  }
  free_columns.clear();
  for (int c = 0; c < n; ++c) {
    if (!is_pivot[c]) free_columns.push_back(c);
  }
  const std::size_t free = free_columns.size();
  relative_index.resize(powers[k]);
  relative_index[0] = 0;
  if (p == 2) {
    // Adding row r flips its columns' bits of the index.
    for (int r = k - 1; r >= 0; --r) {
      const std::int64_t* row = block_subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
      std::int64_t row_index = 0;
      for (int c = 0; c < n; ++c) row_index += row[c] * strides[c];
      const std::size_t length = powers[k - 1 - r];
      for (std::size_t x = 0; x < length; ++x) relative_index[length + x] = relative_index[x] ^ row_index;
    }
    return;
  }
  relative_digits.resize(powers[k] * free);
  std::fill(relative_digits.begin(), relative_digits.begin() + static_cast<std::ptrdiff_t>(free), 0);
  for (int r = k - 1; r >= 0; --r) {
    const std::int64_t* row = block_subspace.generator_matrix.data() + static_cast<std::size_t>(r) * n;
    const std::size_t length = powers[k - 1 - r];
    for (int y = 1; y < p; ++y) {
      for (std::size_t x = 0; x < length; ++x) {
        const std::size_t to = static_cast<std::size_t>(y) * length + x;
        std::int64_t index = relative_index[x] + y * strides[pivots[r]];
        for (std::size_t f = 0; f < free; ++f) {
          const int before = relative_digits[x * free + f];
          const int after = static_cast<int>((before + y * row[free_columns[f]]) % p);
          relative_digits[to * free + f] = after;
          index += (after - before) * strides[free_columns[f]];
        }
        relative_index[to] = index;
      }
    }
  }
}

// The indices of the points of the block with shift number `shift` (its digits on
// the free columns, least significant first); false when the block's bound (its
// sum of magnitudes) cannot beat the threshold. Otherwise the root values are loaded.
bool FoldSearch::Impl::gather(std::uint64_t shift) {
  const std::size_t count = powers[k];
  const std::size_t free = free_columns.size();
  if (p == 2) {
    const std::int64_t offset = qubit_shift_offset(shift);
    for (std::size_t x = 0; x < count; ++x) point_index[x] = relative_index[x] ^ offset;
  } else {
    std::copy(relative_index.begin(), relative_index.begin() + static_cast<std::ptrdiff_t>(count), point_index.begin());
    for (std::size_t f = 0; f < free; ++f) {
      const auto digit = static_cast<int>(shift % static_cast<std::uint64_t>(p));
      shift /= static_cast<std::uint64_t>(p);
      if (digit == 0) continue;
      const std::int64_t stride = strides[free_columns[f]];
      for (std::size_t x = 0; x < count; ++x) {
        point_index[x] += (relative_digits[x * free + f] + digit >= p ? digit - p : digit) * stride;
      }
    }
  }
  double sum = 0.0;
  for (std::size_t x = 0; x < count; ++x) sum += magnitude[static_cast<std::size_t>(point_index[x])];
  refresh_limit();
  if (!may_beat(sum)) return false;
  load_root();
  return true;
}

// p = 2: the index offset of shift number `shift`: its bits on the free columns,
// least significant first; the shift is zero on the pivot columns, so the points
// of the block are relative_index[x] ^ offset.
std::int64_t FoldSearch::Impl::qubit_shift_offset(std::uint64_t shift) const {
  std::int64_t offset = 0;
  for (std::size_t f = 0; f < free_columns.size(); ++f, shift >>= 1) {
    offset += static_cast<std::int64_t>(shift & 1) * strides[free_columns[f]];
  }
  return offset;
}

// The root values of the block whose indices are in point_index.
void FoldSearch::Impl::load_root() {
  Level& root = levels[k];
  for (std::size_t x = 0; x < powers[k]; ++x) {
    const Complex& value = state[static_cast<std::size_t>(point_index[x])];
    root.re[x] = value.real();
    root.im[x] = value.imag();
  }
}

namespace {

using Impl = FoldSearch::Impl;
using Level = Impl::Level;

// In-place Walsh-Hadamard transform of `values` (length a power of two).
CORVEX_KERNEL_INLINE void walsh_hadamard(double* values, std::size_t length) {
  for (std::size_t span = 1; span < length; span *= 2) {
    for (std::size_t block = 0; block < length; block += 2 * span) {
      double* low = values + block;
      double* high = low + span;
#pragma omp simd
      for (std::size_t x = 0; x < span; ++x) {
        const double u = low[x];
        const double v = high[x];
        low[x] = u + v;
        high[x] = u - v;
      }
    }
  }
}

// For sinks that want only maxima, two kinds of nodes need no full search.
//
// A node whose nonzero values v_1..v_s sit at few points: the subtree of a node
// holds every quadratic form E of its variables. When the differences of the
// monomial vectors of the points (x_i, and for odd p also x_i^2 and x_i x_l) to
// the first point's are linearly independent over F_p, the values E(x_j) - E(x_1)
// take every combination, so every pattern of relative phases (u_2..u_s) is
// reached. For p = 2, where the linear coefficients are quarter turns, affinely
// independent points suffice (a {-1, 0, 1} matrix invertible mod 2 is invertible
// mod 4), and more than three points must be. The subtree's best fidelity is then
// max |v_1 + u_2 v_2 + ... + u_s v_s|^2 / p^k over the phases u of the scope.
// Sparse targets (basis, GHZ, W states) would otherwise tie a great many states
// that the search must all reach.
//
// Children identical to a sibling: a child P' = P0 + i^a (-1)^(b.x') P1 (p = 2),
// or T_c(x', a + b.x') (odd p), depends on b only through b.x' at the active points
// x' (P1(x') != 0; for odd p some P(j, x') != 0 with j >= 1). So children whose b
// agree on a basis of the span of the active points are equal value for value, and
// their subtrees hold the same fidelities: only the first is searched. With no
// active point every child equals P0 (p = 2) or P(0, .) (odd p).

// Row reduction over F_p of vectors given as base-p numbers of `digits` digits:
// reduces v by `basis` (each with digit 1 at its pivot) and, when v stays nonzero,
// adds it. Returns whether it was added.
bool add_to_basis(int p, const std::vector<std::uint64_t>& powers, int digits, std::vector<std::uint64_t>& basis,
                  std::vector<int>& pivots, std::uint64_t v) {
  const auto base = static_cast<std::uint64_t>(p);
  const auto digit_of = [&](std::uint64_t u, int d) { return static_cast<int>(u / powers[d] % base); };
  const auto combine = [&](std::uint64_t u, std::uint64_t w, int factor) {  // u + factor * w, digitwise mod p
    std::uint64_t result = 0;
    for (int d = 0; d < digits; ++d) {
      result += static_cast<std::uint64_t>((digit_of(u, d) + factor * digit_of(w, d)) % p) * powers[d];
    }
    return result;
  };
  for (std::size_t i = 0; i < basis.size(); ++i) {
    const int d = digit_of(v, pivots[i]);
    if (d != 0) v = combine(v, basis[i], p - d);
  }
  if (v == 0) return false;
  int top = digits - 1;
  while (digit_of(v, top) == 0) --top;
  int inverse = 1;
  while (digit_of(v, top) * inverse % p != 1) ++inverse;
  basis.push_back(combine(0, v, inverse));
  pivots.push_back(top);
  return true;
}

// The phases of the scope: i^t (p = 2), +-1 (real_qubit), w^t (odd p).
CORVEX_KERNEL_INLINE void scope_phase(const Impl& s, int t, double& c, double& sn) {
  if (s.p != 2) {
    c = s.phase_cos[t];
    sn = s.phase_sin[t];
    return;
  }
  const int quarter = s.real ? 2 * t : t;
  c = quarter == 0 ? 1.0 : quarter == 2 ? -1.0 : 0.0;
  sn = quarter == 1 ? 1.0 : quarter == 3 ? -1.0 : 0.0;
}

// The subtree's best fidelity of the node at level m when its nonzero values sit
// at few points whose phase patterns are all reached, or -1.
CORVEX_KERNEL_INLINE double small_support_best(Impl& s, const Level& level, int m) {
  const int phases = s.real ? 2 : s.modulus;
  const int most = s.small_support;
  if (most == 0) return -1.0;
  double re[16], im[16];
  std::uint64_t at[16];
  int count = 0;
  const std::size_t size = s.powers[m];
  for (std::size_t x = 0; x < size; ++x) {
    const double r = level.re[x];
    const double i = s.real ? 0.0 : level.im[x];
    if (r == 0.0 && i == 0.0) continue;
    if (count == most) return -1.0;
    re[count] = r;
    im[count] = i;
    at[count] = x;
    ++count;
  }
  if (count <= 1) return count == 0 ? 0.0 : (re[0] * re[0] + im[0] * im[0]) / s.points;
  if (s.p != 2 || count > 3) {
    // The monomial vectors' differences to the first point's, row reduced over F_p.
    const int p = s.p;
    const int width = s.p == 2 ? m : m * (m + 3) / 2;
    std::vector<int>& rows = s.monomial_rows;
    rows.assign(static_cast<std::size_t>((count - 1) * width), 0);
    std::vector<int>& digits0 = s.point_digits[0];
    std::vector<int>& digits = s.point_digits[1];
    digits0.resize(static_cast<std::size_t>(m));
    digits.resize(static_cast<std::size_t>(m));
    const auto monomials = [&](std::uint64_t x, std::vector<int>& d, int* out, int sign) {
      for (int i = m - 1; i >= 0; --i, x /= static_cast<std::uint64_t>(p)) d[i] = static_cast<int>(x % static_cast<std::uint64_t>(p));
      int column = 0;
      for (int i = 0; i < m; ++i) out[column++] += sign * d[i];
      if (p == 2) return;
      for (int i = 0; i < m; ++i) out[column++] += sign * d[i] * d[i];
      for (int i = 0; i < m; ++i) {
        for (int l = i + 1; l < m; ++l) out[column++] += sign * d[i] * d[l];
      }
    };
    for (int j = 1; j < count; ++j) {
      int* row = rows.data() + static_cast<std::size_t>(j - 1) * width;
      monomials(at[j], digits, row, 1);
      monomials(at[0], digits0, row, -1);
      for (int c = 0; c < width; ++c) row[c] = ((row[c] % p) + p) % p;
    }
    // Gaussian elimination: independent when every row keeps a pivot.
    for (int j = 0, column = 0; j < count - 1; ++j) {
      int* row = rows.data() + static_cast<std::size_t>(j) * width;
      int pivot_row = -1;
      for (; column < width && pivot_row < 0; ++column) {
        for (int r = j; r < count - 1; ++r) {
          if (rows[static_cast<std::size_t>(r) * width + column] != 0) {
            pivot_row = r;
            break;
          }
        }
        if (pivot_row >= 0) break;
      }
      if (pivot_row < 0) return -1.0;
      if (pivot_row != j) {
        std::swap_ranges(row, row + width, rows.data() + static_cast<std::size_t>(pivot_row) * width);
      }
      int inverse = 1;
      while (row[column] * inverse % p != 1) ++inverse;
      for (int c = 0; c < width; ++c) row[c] = row[c] * inverse % p;
      for (int r = j + 1; r < count - 1; ++r) {
        int* other = rows.data() + static_cast<std::size_t>(r) * width;
        const int factor = other[column];
        if (factor == 0) continue;
        for (int c = 0; c < width; ++c) other[c] = ((other[c] - factor * row[c]) % p + p) % p;
      }
      ++column;
    }
  }
  // Odometer over the phases t_2..t_count of the points after the first.
  int t[16] = {};
  double best = 0.0;
  for (;;) {
    double sum_re = re[0], sum_im = im[0];
    for (int j = 1; j < count; ++j) {
      double c, sn;
      scope_phase(s, t[j], c, sn);
      sum_re += c * re[j] - sn * im[j];
      sum_im += c * im[j] + sn * re[j];
    }
    best = std::max(best, sum_re * sum_re + sum_im * sum_im);
    int j = count - 1;
    while (j >= 1 && ++t[j] == phases) t[j--] = 0;
    if (j < 1) break;
  }
  return best / s.points;
}

// The digits of v (base p) dotted with those of b, mod p.
CORVEX_KERNEL_INLINE std::uint64_t dot_mod(int p, std::uint64_t b, std::uint64_t v) {
  if (p == 2) return static_cast<std::uint64_t>(__builtin_popcountll(b & v) & 1);
  std::uint64_t sum = 0;
  const auto base = static_cast<std::uint64_t>(p);
  for (; b != 0 && v != 0; b /= base, v /= base) sum += (b % base) * (v % base);
  return sum % base;
}

// Drops from the node's sorted candidates those whose child equals an earlier
// candidate's (see above).
CORVEX_KERNEL_INLINE void drop_identical_children(Impl& s, int m) {
  Level& level = s.levels[m];
  const int p = s.p;
  const std::size_t half = s.powers[m - 1];
  // The active points, reduced to a basis of their span (over F_p, as base-p numbers).
  std::vector<std::uint64_t>& basis = s.span_basis;
  basis.clear();
  const auto is_active = [&](std::size_t x) {
    for (int j = 1; j < (p == 2 ? 2 : p); ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * half + x;
      if (level.re[at] != 0.0 || (!s.real && level.im[at] != 0.0)) return true;
    }
    return false;
  };
  std::size_t x = 0;
  while (x < half && is_active(x)) ++x;
  if (x == half) return;  // every b gives its own child
  std::vector<std::uint64_t>& points = s.active_points;
  points.clear();
  for (x = 0; x < half; ++x) {
    if (is_active(x)) points.push_back(x);
  }
  std::vector<int>& pivots = s.span_pivots;
  pivots.clear();
  for (const std::uint64_t x : points) {
    add_to_basis(p, s.powers, m - 1, basis, pivots, x);
    if (basis.size() == static_cast<std::size_t>(m - 1)) return;  // full span: no two children agree
  }
  const auto base = static_cast<std::uint64_t>(p);
  // No active point: every child of every c is P0 (P(0, .)), the first one stands for all.
  if (basis.empty()) level.c_end = level.c + 1;
  std::uint64_t keys = 1;
  for (std::size_t i = 0; i < basis.size(); ++i) keys *= base;
  const std::size_t choices = basis.empty() ? 1 : static_cast<std::size_t>(s.modulus);
  s.seen.assign(static_cast<std::size_t>(keys) * choices, 0);
  std::size_t kept = 0;
  for (const Impl::Candidate& candidate : level.candidates) {
    std::uint64_t key = 0;
    for (auto v = basis.rbegin(); v != basis.rend(); ++v) key = key * base + dot_mod(p, candidate.b, *v);
    const std::size_t slot = static_cast<std::size_t>(key) * choices + (basis.empty() ? 0 : static_cast<std::size_t>(candidate.a));
    if (s.seen[slot]) continue;
    s.seen[slot] = 1;
    level.candidates[kept++] = candidate;
  }
  level.candidates.resize(kept);
}

// Most promising first at the top two levels, where a high fidelity found early
// prunes the rest; deeper, where nearly every child dies at once, the order does
// not pay for the sorting.
void sort_candidates(Impl& s, int m) {
  Level& level = s.levels[m];
  level.sorted = m + 2 > s.k;
  if (!level.sorted) return;
  std::sort(level.candidates.begin(), level.candidates.end(),
            [](const Impl::Candidate& x, const Impl::Candidate& y) { return x.bound > y.bound; });
}

// p = 2: the children (b, a), b in [b_begin, b_end), of the node at level m that may
// beat the threshold, with their bounds sum_x' |T(x', a + 2 b.x')|. With t_s =
// |T(x', s)| and (-1)^(b.x'), child (b, a) sums t_a where b.x' is even and t_(a+2)
// elsewhere: S_a + W_a(b) for a = 0, 1 and S_a - W_a(b) for a = 2, 3, where S_a sums
// (t_a + t_(a+2)) / 2 and W_a is the Walsh-Hadamard transform of (t_a - t_(a+2)) / 2.
// The transform adds in another order than the direct sums and subtracts; a
// margin of 1e-12 of the total keeps its rounding from pruning a child that could win.
// A real node has real children only (a = 0, 2), t_0 + t_2 = 2 max(|P0|, |P1|) and
// t_0 - t_2 = 2 sign(P0 P1) min(|P0|, |P1|).
CORVEX_KERNEL_INLINE bool qubit_candidates(Impl& s, int m, std::uint64_t b_begin, std::uint64_t b_end) {
  Level& level = s.levels[m];
  level.candidates.clear();
  const std::size_t half = s.powers[m - 1];
  const double* re0 = level.re.data();
  const double* re1 = re0 + half;
  double* w0 = level.transform0.data();
  double* w1 = level.transform1.data();
  double sum0 = 0.0, sum1 = 0.0;
  if (s.real) {
#pragma omp simd reduction(+ : sum0)
    for (std::size_t x = 0; x < half; ++x) {
      const double u = std::abs(re0[x]);
      const double v = std::abs(re1[x]);
      sum0 += std::max(u, v);
      w0[x] = re0[x] * re1[x] < 0 ? -std::min(u, v) : std::min(u, v);
    }
    // No child sums more than the node itself: the node passed, so no test here.
  } else {
    // |T(x', s)|^2 = A + 2 Re(i^s z) with A = |P0|^2 + |P1|^2 and z = conj(P0) P1.
    const double* im0 = level.im.data();
    const double* im1 = im0 + half;
    // No child sums more than the largest |T(x', s)| of every x', sqrt(A + 2
    // max(|Re z|, |Im z|)): one root per x' settles most nodes.
    double best = 0.0;
#pragma omp simd reduction(+ : best)
    for (std::size_t x = 0; x < half; ++x) {
      const double ar = re0[x], ai = im0[x], br = re1[x], bi = im1[x];
      const double a = ar * ar + ai * ai + br * br + bi * bi;
      const double zr = ar * br + ai * bi;
      const double zi = ar * bi - ai * br;
      best += std::sqrt(a + 2 * std::max(std::abs(zr), std::abs(zi)));
    }
    if (!s.may_beat(best)) return false;
#pragma omp simd reduction(+ : sum0, sum1)
    for (std::size_t x = 0; x < half; ++x) {
      const double ar = re0[x], ai = im0[x], br = re1[x], bi = im1[x];
      const double a = ar * ar + ai * ai + br * br + bi * bi;
      const double zr = 2 * (ar * br + ai * bi);
      const double zi = 2 * (ar * bi - ai * br);
      const double t0 = std::sqrt(std::max(0.0, a + zr));
      const double t1 = std::sqrt(std::max(0.0, a - zi));
      const double t2 = std::sqrt(std::max(0.0, a - zr));
      const double t3 = std::sqrt(std::max(0.0, a + zi));
      w0[x] = 0.5 * (t0 - t2);
      w1[x] = 0.5 * (t1 - t3);
      sum0 += 0.5 * (t0 + t2);
      sum1 += 0.5 * (t1 + t3);
    }
    // |W_a(b)| <= sum_x' |w_a(x')|: when neither S_a plus that sum passes, no child
    // does, and the transforms are not needed.
    double spread0 = 0.0, spread1 = 0.0;
#pragma omp simd reduction(+ : spread0, spread1)
    for (std::size_t x = 0; x < half; ++x) {
      spread0 += std::abs(w0[x]);
      spread1 += std::abs(w1[x]);
    }
    const double slack = 2e-12 * (sum0 + sum1);
    if (!s.may_beat(sum0 + spread0 + slack) && !s.may_beat(sum1 + spread1 + slack)) return false;
    walsh_hadamard(w1, half);
  }
  walsh_hadamard(w0, half);
  // A child (b, a) passes when its bound exceeds the limit: |W(b)| above
  // limit - S_a (for a = 0, 1 with W(b) > 0, for a = 2, 3 with W(b) < 0), so a
  // first pass compares |W(b)| with the smaller of the two, and few b pass it.
  const double margin = 2e-12 * (sum0 + sum1);
  const double low = std::min(s.limit - sum0, s.real ? s.limit - sum0 : s.limit - sum1) - margin;
  for (std::uint64_t b = b_begin; b < b_end; ++b) {
    if (std::abs(w0[b]) <= low && (s.real || std::abs(w1[b]) <= low)) continue;
    if (s.real) {
      const double bounds[2] = {sum0 + w0[b] + margin, sum0 - w0[b] + margin};
      for (int a = 0; a < 2; ++a) {
        if (s.may_beat(bounds[a])) level.candidates.push_back({bounds[a], b, 2 * a});
      }
    } else {
      const double bounds[4] = {sum0 + w0[b] + margin, sum1 + w1[b] + margin, sum0 - w0[b] + margin,
                                sum1 - w1[b] + margin};
      for (int a = 0; a < 4; ++a) {
        if (s.may_beat(bounds[a])) level.candidates.push_back({bounds[a], b, a});
      }
    }
  }
  sort_candidates(s, m);
  if (!s.every_state) drop_identical_children(s, m);
  return !level.candidates.empty();
}

// p = 2: child (b, a) of the node at level m into level m - 1: P0 + i^a (-1)^(b.x') P1.
CORVEX_KERNEL_INLINE void qubit_child(Impl& s, int m, std::uint64_t b, int a) {
  const Level& level = s.levels[m];
  Level& child = s.levels[m - 1];
  const std::size_t half = s.powers[m - 1];
  double* sign = s.signs.data();
  // (-1)^(b.x') bit by bit: b's bit j goes with x''s bit j.
  sign[0] = (a & 2) ? -1.0 : 1.0;
  for (std::size_t span = 1, bit = 0; span < half; span *= 2, ++bit) {
    const double flip = (b >> bit) & 1 ? -1.0 : 1.0;
    for (std::size_t x = 0; x < span; ++x) sign[x + span] = flip * sign[x];
  }
  const double* re0 = level.re.data();
  const double* re1 = re0 + half;
  double* out_re = child.re.data();
  if (s.real) {
#pragma omp simd
    for (std::size_t x = 0; x < half; ++x) out_re[x] = re0[x] + sign[x] * re1[x];
    return;
  }
  const double* im0 = level.im.data();
  const double* im1 = im0 + half;
  double* out_im = child.im.data();
  if (a & 1) {
#pragma omp simd
    for (std::size_t x = 0; x < half; ++x) {
      out_re[x] = re0[x] - sign[x] * im1[x];
      out_im[x] = im0[x] + sign[x] * re1[x];
    }
  } else {
#pragma omp simd
    for (std::size_t x = 0; x < half; ++x) {
      out_re[x] = re0[x] + sign[x] * re1[x];
      out_im[x] = im0[x] + sign[x] * im1[x];
    }
  }
}

// p = 2: the leaves of the node at level 1, |P0 + i^a P1|^2 / p^k; real_qubit: a = 0, 2.
CORVEX_KERNEL_INLINE int qubit_leaves(Impl& s, const Level& level) {
  const double ar = level.re[0], br = level.re[1];
  if (s.real) {
    s.leaves[0] = (ar + br) * (ar + br) / s.points;
    s.leaves[1] = (ar - br) * (ar - br) / s.points;
    return 2;
  }
  const double ai = level.im[0], bi = level.im[1];
  s.leaves[0] = ((ar + br) * (ar + br) + (ai + bi) * (ai + bi)) / s.points;
  s.leaves[1] = ((ar - bi) * (ar - bi) + (ai + br) * (ai + br)) / s.points;
  s.leaves[2] = ((ar - br) * (ar - br) + (ai - bi) * (ai - bi)) / s.points;
  s.leaves[3] = ((ar + bi) * (ar + bi) + (ai - br) * (ai - br)) / s.points;
  return 4;
}

// odd_table for a prime P known at compile time: the p * p sums of one x' stay in
// registers while the p rows of P(j, x') are added in.
template <int P>
CORVEX_KERNEL_INLINE void odd_table_of(Impl& s, Level& level, int m, bool with_magnitudes) {
  constexpr int row = P * P;
  const std::size_t half = s.powers[m - 1];
  const double* cos_rows = s.coefficient_cos.data();
  const double* sin_rows = s.coefficient_sin.data();
  for (std::size_t x = 0; x < half; ++x) {
    double sum_re[row], sum_im[row];
    const double v0r = level.re[x], v0i = level.im[x];
    for (int cs = 0; cs < row; ++cs) {
      sum_re[cs] = v0r;
      sum_im[cs] = v0i;
    }
    for (int j = 1; j < P; ++j) {
      const double vr = level.re[j * half + x], vi = level.im[j * half + x];
      const double* cos_row = cos_rows + j * row;
      const double* sin_row = sin_rows + j * row;
      for (int cs = 0; cs < row; ++cs) {
        sum_re[cs] += cos_row[cs] * vr - sin_row[cs] * vi;
        sum_im[cs] += cos_row[cs] * vi + sin_row[cs] * vr;
      }
    }
    double* out_re = level.table_re.data() + x * row;
    double* out_im = level.table_im.data() + x * row;
    for (int cs = 0; cs < row; ++cs) {
      out_re[cs] = sum_re[cs];
      out_im[cs] = sum_im[cs];
    }
    if (with_magnitudes) {
      double* magnitudes = level.magnitudes.data() + x * row;
      for (int cs = 0; cs < row; ++cs) magnitudes[cs] = std::sqrt(sum_re[cs] * sum_re[cs] + sum_im[cs] * sum_im[cs]);
    }
  }
}

// Odd p: T_c(x', s) = sum_j w^(j s + c j^2) P(j, x') for every (c, s) and x' of the
// node at level m (m = 1: the leaves' sums), with magnitudes when asked.
CORVEX_KERNEL_INLINE void odd_table(Impl& s, Level& level, int m, bool with_magnitudes) {
  switch (s.p) {
    case 3: return odd_table_of<3>(s, level, m, with_magnitudes);
    case 5: return odd_table_of<5>(s, level, m, with_magnitudes);
    case 7: return odd_table_of<7>(s, level, m, with_magnitudes);
    default: break;
  }
  const int p = s.p;
  const std::size_t half = s.powers[m - 1];
  const std::size_t row = static_cast<std::size_t>(p) * p;
  double* table_re = level.table_re.data();
  double* table_im = level.table_im.data();
  for (std::size_t x = 0; x < half; ++x) {
    const double vr = level.re[x], vi = level.im[x];
    double* out_re = table_re + x * row;
    double* out_im = table_im + x * row;
#pragma omp simd
    for (std::size_t cs = 0; cs < row; ++cs) {
      out_re[cs] = vr;
      out_im[cs] = vi;
    }
  }
  for (int j = 1; j < p; ++j) {
    const double* cos_row;
    const double* sin_row;
    if (s.coefficient_cos.empty()) {
      s.fill_coefficient_row(j, s.row_cos.data(), s.row_sin.data());
      cos_row = s.row_cos.data();
      sin_row = s.row_sin.data();
    } else {
      cos_row = s.coefficient_cos.data() + j * row;
      sin_row = s.coefficient_sin.data() + j * row;
    }
    const double* in_re = level.re.data() + j * half;
    const double* in_im = level.im.data() + j * half;
    for (std::size_t x = 0; x < half; ++x) {
      const double vr = in_re[x], vi = in_im[x];
      double* out_re = table_re + x * row;
      double* out_im = table_im + x * row;
#pragma omp simd
      for (std::size_t cs = 0; cs < row; ++cs) {
        out_re[cs] += cos_row[cs] * vr - sin_row[cs] * vi;
        out_im[cs] += cos_row[cs] * vi + sin_row[cs] * vr;
      }
    }
  }
  if (with_magnitudes) {
    double* magnitudes = level.magnitudes.data();
    const std::size_t size = half * row;
#pragma omp simd
    for (std::size_t i = 0; i < size; ++i) {
      magnitudes[i] = std::sqrt(table_re[i] * table_re[i] + table_im[i] * table_im[i]);
    }
  }
}

// Odd p, conjugate_half: whether the first fold visits choice (c, b, a): the
// all-zero one, or the first nonzero digit (c, b's digits from the most
// significant, a) lies in 1..(p-1)/2.
bool visits_first_choice(int p, int c, std::uint64_t b, int a) {
  const int half = (p - 1) / 2;
  if (c != 0) return c <= half;
  if (b != 0) {
    while (b >= static_cast<std::uint64_t>(p)) b /= static_cast<std::uint64_t>(p);
    return static_cast<int>(b) <= half;
  }
  return a <= half;
}

// The bound transform of odd_candidates on `sums` (half rows of p entries), for a
// prime P known at compile time (0: s.p at run time). Each group of p rows y
// (stride apart) becomes the rows beta = sum_y row_y[(a + beta y) mod p].
template <int P>
CORVEX_KERNEL_INLINE void bound_transform(Impl& s, double* sums, std::size_t half) {
  const int p = P == 0 ? s.p : P;
  double* scratch = s.butterfly.data();
  for (std::size_t stride = 1; stride < half; stride *= static_cast<std::size_t>(p)) {
    const std::size_t step = stride * static_cast<std::size_t>(p);
    for (std::size_t high = 0; high < half; high += step) {
      for (std::size_t low = 0; low < stride; ++low) {
        double* group = sums + (high + low) * static_cast<std::size_t>(p);
        for (int y = 0; y < p; ++y) {
          for (int a = 0; a < p; ++a) scratch[y * p + a] = group[y * step + a];
        }
        for (int beta = 0; beta < p; ++beta) {
          double* out = group + beta * step;
          for (int a = 0; a < p; ++a) {
            double sum = 0.0;
            for (int y = 0; y < p; ++y) sum += scratch[y * p + (a + static_cast<std::int64_t>(beta) * y) % p];
            out[a] = sum;
          }
        }
      }
    }
  }
}

// Odd p: the children (c, b, a), b in [b_begin, b_end), of the node at level m that
// may beat the threshold, with their bounds G(b, a) = sum_x' |T_c(x', a + b.x')|.
// G is built digit by digit of x' and b, like a fast transform: splitting x' =
// (y, x'') and b = (beta, b''), G(b, a) = sum_y G_y(b'', a + beta y) with G_y the
// sums over x'' of the rows whose first digit is y. Only sums of magnitudes, so
// the rounding stays far below the pruning margin.
CORVEX_KERNEL_INLINE bool odd_candidates(Impl& s, int m, int c, std::uint64_t b_begin, std::uint64_t b_end) {
  Level& level = s.levels[m];
  level.candidates.clear();
  const int p = s.p;
  const std::size_t half = s.powers[m - 1];
  const std::size_t row = static_cast<std::size_t>(p) * p;
  const double* magnitudes = level.magnitudes.data() + static_cast<std::size_t>(c) * p;
  double best = 0.0;
  for (std::size_t x = 0; x < half; ++x) {
    best += *std::max_element(magnitudes + x * row, magnitudes + x * row + p);
  }
  // No child of c sums more than the largest |T_c(x', s)| of every x'.
  if (!s.may_beat(best)) return false;
  double* sums = level.transform0.data();
  for (std::size_t x = 0; x < half; ++x) std::copy(magnitudes + x * row, magnitudes + x * row + p, sums + x * p);
  switch (p) {
    case 3: bound_transform<3>(s, sums, half); break;
    case 5: bound_transform<5>(s, sums, half); break;
    case 7: bound_transform<7>(s, sums, half); break;
    default: bound_transform<0>(s, sums, half); break;
  }
  const bool halved = s.scope == FoldScope::conjugate_half && m == s.k;
  for (std::uint64_t b = b_begin; b < b_end; ++b) {
    for (int a = 0; a < p; ++a) {
      const double bound = sums[b * p + a];
      if (s.may_beat(bound) && (!halved || visits_first_choice(p, c, b, a))) level.candidates.push_back({bound, b, a});
    }
  }
  sort_candidates(s, m);
  if (!s.every_state) drop_identical_children(s, m);
  return !level.candidates.empty();
}

// Odd p: child (c, b, a) of the node at level m into level m - 1: T_c(x', a + b.x').
CORVEX_KERNEL_INLINE void odd_child(Impl& s, int m, int c, std::uint64_t b, int a) {
  const int p = s.p;
  const Level& level = s.levels[m];
  Level& child = s.levels[m - 1];
  const std::size_t half = s.powers[m - 1];
  const std::size_t row = static_cast<std::size_t>(p) * p;
  int* offsets = s.offsets.data();
  // a + b.x' mod p digit by digit: b's digit of p^t goes with x''s digit of p^t.
  offsets[0] = a;
  for (std::size_t length = 1; length < half; length *= static_cast<std::size_t>(p)) {
    const int digit = static_cast<int>(b % static_cast<std::uint64_t>(p));
    b /= static_cast<std::uint64_t>(p);
    for (int y = 1, step = digit; y < p; ++y) {
      for (std::size_t q = 0; q < length; ++q) {
        const int value = offsets[q] + step;
        offsets[y * length + q] = value >= p ? value - p : value;
      }
      step += digit;
      if (step >= p) step -= p;
    }
  }
  const std::size_t column = static_cast<std::size_t>(c) * p;
  for (std::size_t x = 0; x < half; ++x) {
    child.re[x] = level.table_re[x * row + column + static_cast<std::size_t>(offsets[x])];
    child.im[x] = level.table_im[x * row + column + static_cast<std::size_t>(offsets[x])];
  }
}

// Odd p: the leaves (c, a) of the node at level 1, |T_c(a)|^2 / p^k.
CORVEX_KERNEL_INLINE int odd_leaves(Impl& s, Level& level) {
  odd_table(s, level, 1, false);
  const std::size_t count = static_cast<std::size_t>(s.p) * s.p;
  for (std::size_t leaf = 0; leaf < count; ++leaf) {
    s.leaves[leaf] = (level.table_re[leaf] * level.table_re[leaf] + level.table_im[leaf] * level.table_im[leaf]) /
                     s.points;
  }
  return static_cast<int>(count);
}

CORVEX_KERNEL_INLINE void take_leaves(Impl& s, int count) {
  s.leaves_evaluated += static_cast<std::uint64_t>(count);
  const bool real_leaves = s.real;
  const bool halved = s.scope == FoldScope::conjugate_half && s.k >= 2 &&
                      (s.path[0].c != 0 || s.path[0].b != 0 || s.path[0].a != 0);
  s.sink.take({s.k, s.block, s.path.data(), s.leaves.data(), count, real_leaves ? 2 : 1, halved});
}

CORVEX_KERNEL_INLINE void leaves_of(Impl& s, Level& level) {
  take_leaves(s, s.p == 2 ? qubit_leaves(s, level) : odd_leaves(s, level));
}

// Opens the node at level m over the first-fold choices [begin, end): the first c
// with candidates is searched for by next_choice. False when the node is settled
// at once (a small support, for a sink that wants only maxima).
CORVEX_KERNEL_INLINE bool open_node(Impl& s, int m, std::uint64_t begin, std::uint64_t end) {
  Level& level = s.levels[m];
  const std::uint64_t half = s.powers[m - 1];
  s.refresh_limit();
  const bool whole = m < s.k || (begin == 0 && end == first_fold_choices(m, s.p) && s.scope != FoldScope::conjugate_half);
  if (!s.every_state && whole) {
    const double best = small_support_best(s, level, m);
    if (best >= 0.0) {
      s.leaves[0] = best;
      s.leaves_evaluated += 1;
      s.sink.take({s.k, s.block, nullptr, s.leaves.data(), 1, 1, false, true});
      return false;
    }
  }
  level.begin = begin;
  level.end = end;
  level.candidates.clear();
  level.next = 0;
  level.c = static_cast<int>(begin / half) - 1;
  level.c_end = static_cast<int>(std::min<std::uint64_t>(s.diagonal_count, (end + half - 1) / half));
  if (s.p != 2) odd_table(s, level, m, true);
  return true;
}

// Moves the node at level m to its next diagonal choice c with candidates; false
// when there is none.
CORVEX_KERNEL_INLINE bool next_choice(Impl& s, int m) {
  Level& level = s.levels[m];
  const std::uint64_t half = s.powers[m - 1];
  while (++level.c < level.c_end) {
    const std::uint64_t first = static_cast<std::uint64_t>(level.c) * half;
    const std::uint64_t b_begin = std::max(level.begin, first) - first;
    const std::uint64_t b_end = std::min(level.end, first + half) - first;
    level.next = 0;
    if (s.p == 2 ? qubit_candidates(s, m, b_begin, b_end) : odd_candidates(s, m, level.c, b_begin, b_end)) return true;
  }
  level.candidates.clear();
  return false;
}

// Depth first over the folds of the block loaded at level k, restricted to the
// first-fold choices [begin, end), without recursion so that the whole search of
// a block is one function.
CORVEX_KERNEL_CLONES void search_block(Impl& s, std::uint64_t begin, std::uint64_t end) {
  const int k = s.k;
  Level& root = s.levels[k];
  if (k == 0) {
    s.leaves[0] = (root.re[0] * root.re[0] + root.im[0] * root.im[0]) / s.points;
    take_leaves(s, 1);
    return;
  }
  if (k == 1) {
    leaves_of(s, root);
    return;
  }
  int m = k;
  if (!open_node(s, m, begin, end)) return;
  for (;;) {
    if (s.stop.load(std::memory_order_relaxed)) return;
    Level& level = s.levels[m];
    if (level.next < level.candidates.size()) {
      const Impl::Candidate candidate = level.candidates[level.next++];
      s.refresh_limit();
      if (s.may_beat(candidate.bound)) {
        s.path[static_cast<std::size_t>(k - m)] = {level.c, candidate.b, candidate.a};
        if (s.p == 2) {
          qubit_child(s, m, candidate.b, candidate.a);
        } else {
          odd_child(s, m, level.c, candidate.b, candidate.a);
        }
        if (m == 2) {
          leaves_of(s, s.levels[1]);
        } else if (open_node(s, m - 1, 0, first_fold_choices(m - 1, s.p))) {
          --m;
        }
        continue;
      }
      if (level.sorted) level.next = level.candidates.size();  // the rest cannot beat it either
      continue;
    }
    if (next_choice(s, m)) continue;
    if (m == k) return;
    ++m;
  }
}

}  // namespace

FoldSearch::FoldSearch(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink,
                       const std::atomic<bool>& stop)
    : impl_(std::make_unique<Impl>(state, n, p, scope, sink, stop)) {}

FoldSearch::~FoldSearch() = default;

std::uint64_t FoldSearch::leaves_evaluated() const { return impl_->leaves_evaluated; }

void FoldSearch::search(const CanonicalSubspaces& subspaces, const WorkItem& item) {
  if (item.first_choice >= item.last_choice) return;  // below k = 2 the one choice is 0
  Impl& s = *impl_;
  s.prepare(item.k);
  const std::uint64_t shifts = subspaces.shift_count();
  for (std::uint64_t block = item.first_block; block < item.last_block;) {
    if (s.stop.load(std::memory_order_relaxed)) return;
    const std::uint64_t direction = block / shifts;
    if (s.direction_k != s.k || s.direction != direction) {
      subspaces.at(block, s.subspace);
      s.load_direction(s.subspace, direction);
    }
    const std::uint64_t end = std::min(item.last_block, (direction + 1) * shifts);
    if (s.p != 2) {
      for (; block < end; ++block) {
        s.block = block;
        if (s.gather(block % shifts)) search_block(s, item.first_choice, item.last_choice);
      }
      continue;
    }
    // The blocks of one direction: their bounds in one pass (the cosets split the
    // points), then the search of those that pass.
    const std::size_t count = s.powers[s.k];
    s.shift_sums.resize(end - block);
    for (std::uint64_t b = block; b < end; ++b) {
      const std::int64_t offset = s.qubit_shift_offset(b % shifts);
      double sum = 0.0;
      for (std::size_t x = 0; x < count; ++x) sum += s.magnitude[static_cast<std::size_t>(s.relative_index[x] ^ offset)];
      s.shift_sums[b - block] = sum;
    }
    for (std::uint64_t b = block; b < end; ++b) {
      s.refresh_limit();
      if (!s.may_beat(s.shift_sums[b - block])) continue;
      const std::int64_t offset = s.qubit_shift_offset(b % shifts);
      for (std::size_t x = 0; x < count; ++x) s.point_index[x] = s.relative_index[x] ^ offset;
      s.load_root();
      s.block = b;
      search_block(s, item.first_choice, item.last_choice);
    }
    block = end;
  }
}

}  // namespace corvex

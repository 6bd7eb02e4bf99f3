/*
 * Applies gates, Pauli sums and random draws to a vector of p^n amplitudes. Single-qudit gates, CX
 * and CZ validate shape and qudit through checked_stride, then walk the runs of equal digit with
 * for_each_run and return a new vector. Pauli strings and Weyl operators take another path:
 * decode_monomial tabulates the operator as a permutation with phases, and sum_of_monomial_powers
 * applies those tables p - 1 times, adding up the weighted results. Phases come from omega_powers,
 * indexed by exponents already reduced mod p. The random functions advance the caller's engine, so
 * the number and order of their draws decide every later result.
 */
#include "core/state_ops.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvex {

namespace {

// Calls visit(block_begin, digit) for every run of equal digit of a qudit with
// stride s: blocks of p*s entries, inside each the p runs of s entries; the run of
// digit d starts at block_begin + d*s.
template <typename Visit>
void for_each_run(std::size_t length, std::int64_t stride, int p, Visit visit) {
  // For p = 3, stride 3 and 27 entries, the blocks begin at 0, 9 and 18, and digit 2 of the second
  // block covers entries 15..17. The length must be a multiple of p * stride, which holds for a
  // stride from checked_stride.
  const std::size_t block = static_cast<std::size_t>(stride) * static_cast<std::size_t>(p);
  for (std::size_t b = 0; b < length; b += block) {
    for (int d = 0; d < p; ++d) visit(b, d);
  }
}

// The checks must come before the power is dereferenced: they put n - 1 - qudit in 0..n-1 and show
// that p^n fits, so the optional holds a value. As p >= 2, the stride is at most half of p^n and
// also fits a signed 64-bit integer.
std::int64_t checked_stride(const StateVector& state, int qudit, int n, int p) {
  require_state_shape(state, n, p);
  require_qudit(qudit, n);
  return static_cast<std::int64_t>(*checked_power(static_cast<std::uint64_t>(p), n - 1 - qudit));
}

// With equal qudits the CX formula would read c = t, hence source digit 0 for every output, which
// is no longer a permutation of the amplitudes.
void require_distinct_qudits(int first, int second) {
  if (first == second) {
    throw std::invalid_argument("a two-qudit gate needs two different qudits, got " + std::to_string(first) +
                                " twice.");
  }
}

// (a * b) mod p for digits a, b < p, in 64 bits so that no prime can overflow it.
std::size_t digit_product(std::int64_t a, std::int64_t b, int p) {
  return static_cast<std::size_t>(a * b % p);
}

}  // namespace

std::optional<std::uint64_t> checked_power(std::uint64_t base, int exponent) {
  if (exponent < 0) return std::nullopt;
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) {
    // Dividing before multiplying detects the overflow without causing it. For base 2 and exponent
    // 64, the last round has result = 2^63, above UINT64_MAX / 2 = 2^63 - 1, and gives nullopt.
    // The base != 0 test keeps the division defined.
    if (base != 0 && result > UINT64_MAX / base) return std::nullopt;
    result *= base;
  }
  return result;
}

std::size_t require_state_shape(const StateVector& state, int n, int p) {
  if (p < 2) throw std::invalid_argument("p must be at least 2.");
  if (n < 0) throw std::invalid_argument("n must be non-negative.");
  // With n already known to be non-negative, an empty result can only mean overflow. For n = 0 the
  // required length is 1.
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  if (!length) throw std::invalid_argument("p ** n is too large.");
  if (state.size() != *length) {
    throw std::invalid_argument("state length " + std::to_string(state.size()) +
                                " differs from p ** n = " + std::to_string(*length) + ".");
  }
  return state.size();
}

void require_finite_amplitudes(const Complex* data, std::size_t size, const std::string& name) {
  for (std::size_t i = 0; i < size; ++i) {
    const double re = data[i].real();
    const double im = data[i].imag();
    if (std::isfinite(re) && std::isfinite(im)) continue;
    // The real part is reported first when both parts are non-finite.
    const bool real_part = !std::isfinite(re);
    const double part = real_part ? re : im;
    // NaN has to be tested first: it compares false with 0, so the sign test alone would label it
    // "inf".
    const std::string value = std::isnan(part) ? "nan" : (part < 0 ? "-inf" : "inf");
    throw std::invalid_argument(name + " holds a non-finite amplitude (" + value + (real_part ? "" : "j") +
                                ") at index " + std::to_string(i) + ".");
  }
}

void require_qudit(int qudit, int n) {
  if (qudit < 0 || qudit >= n) {
    throw std::invalid_argument("qudit index " + std::to_string(qudit) + " is outside 0.." +
                                std::to_string(n - 1) + ".");
  }
}

std::vector<std::int64_t> qudit_strides(int n, int p) {
  // A negative n gives an empty vector instead of a huge size after the cast. For n = 3 and p = 3
  // the loop below fills in {9, 3, 1} from the back.
  std::vector<std::int64_t> strides(static_cast<std::size_t>(std::max(n, 0)));
  std::int64_t s = 1;
  for (int q = n - 1; q >= 0; --q) {
    strides[static_cast<std::size_t>(q)] = s;
    s *= p;
  }
  return strides;
}

std::int64_t uniform_int(Rng& rng, std::int64_t lo, std::int64_t hi) {
  // Unsigned arithmetic lets the full 64-bit range wrap to 0 instead of overflowing a signed type;
  // that case is served by a raw engine output on the next line.
  const std::uint64_t range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  if (range == 0) return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + rng());
  // The high 64 bits of output * range are the result in 0..range-1, and the low 64 bits decide
  // whether the draw is rejected.
  unsigned __int128 product = static_cast<unsigned __int128>(rng()) * range;
  auto low = static_cast<std::uint64_t>(product);
  if (low < range) {
    // The threshold is 2^64 mod range; rejecting low words beneath it leaves every result with the
    // same number of engine outputs. For range 3 it is 1, so only a low word of 0 is redrawn; for
    // range 4 it is 0 and nothing is. Since it is smaller than range, the test low < range above
    // spares most draws this division when range is small.
    const std::uint64_t threshold = (0 - range) % range;
    while (low < threshold) {
      product = static_cast<unsigned __int128>(rng()) * range;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) +
                                   static_cast<std::uint64_t>(product >> 64));
}

std::pair<int, int> draw_distinct_pair(Rng& rng, int count) {
  // With count = 1 the second draw could never differ from the first, and the redraw loop would
  // not end.
  if (count < 2) throw std::invalid_argument("two distinct values need a range of at least 2.");
  const auto first = static_cast<int>(uniform_int(rng, 0, count - 1));
  auto second = static_cast<int>(uniform_int(rng, 0, count - 1));
  while (second == first) second = static_cast<int>(uniform_int(rng, 0, count - 1));
  return {first, second};
}

bool normalize_above(StateVector& state, double floor) {
  double squared_norm = 0.0;
  for (const Complex& z : state) squared_norm += z.real() * z.real() + z.imag() * z.imag();
  const double norm = std::sqrt(squared_norm);
  // Written as a negated comparison so that a NaN norm also returns false. With floor = 0 a zero
  // vector is refused here, before the division by its norm.
  if (!(norm > floor)) return false;
  for (Complex& z : state) z = Complex(z.real() / norm, z.imag() / norm);
  return true;
}

std::vector<Complex> omega_powers(int p) {
  if (p < 1) throw std::invalid_argument("p must be at least 1.");
  constexpr double two_pi = 6.283185307179586;
  const Complex w = std::exp(Complex(0.0, two_pi / p));
  std::vector<Complex> powers(static_cast<std::size_t>(p));
  powers[0] = Complex(1.0, 0.0);
  // The table stops at w^(p-1), so callers must reduce an exponent mod p before indexing it.
  for (int k = 1; k < p; ++k) powers[k] = powers[k - 1] * w;
  return powers;
}

StateVector apply_X(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    // Each output run pulls from the digit one lower, wrapping around: for p = 3, output digits 0,
    // 1, 2 copy source digits 2, 0, 1. Writing to a separate vector keeps the source runs intact
    // while they are still to be read.
    const int from = d == 0 ? p - 1 : d - 1;
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(block + from * s), s,
                out.begin() + static_cast<std::ptrdiff_t>(block + d * s));
  });
  return out;
}

StateVector apply_Z(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  const auto t = omega_powers(p);
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    const std::size_t begin = block + d * s;
    for (std::size_t i = begin; i < begin + s; ++i) out[i] = state[i] * t[d];
  });
  return out;
}

StateVector apply_Y(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  const auto t = omega_powers(p);
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    const int from = d == 0 ? p - 1 : d - 1;
    const std::size_t source = block + from * s;
    const std::size_t dest = block + d * s;
    // The phase uses the source digit, not the destination digit, because Z acts before the shift.
    // For p = 2, output digit 0 therefore takes the amplitude of digit 1 times w = -1.
    for (std::size_t i = 0; i < s; ++i) out[dest + i] = t[from] * state[source + i];
  });
  return out;
}

namespace {

std::vector<char> draw_pauli_letters(int n, int p, Rng& rng, bool even_y_constraint) {
  static constexpr char letters[] = "IXYZ";
  std::vector<char> string(static_cast<std::size_t>(n));
  const auto draw = [&] {
    // The count restarts with each call, since a redraw replaces every letter of the string.
    int y_count = 0;
    for (auto& letter : string) {
      letter = letters[uniform_int(rng, 0, 3)];
      y_count += letter == 'Y';
    }
    return y_count;
  };
  const bool rule_in_force = even_y_constraint && p == 2;
  int y_count = draw();
  // The first string is drawn above, so this loop adds at most 99 more. Each redraw consumes n
  // further engine outputs, which shifts all later draws from the same engine.
  for (int attempt = 1; rule_in_force && y_count % 2 != 0 && attempt < 100; ++attempt) y_count = draw();
  // Changing the last letter from Y to X, or from anything else to Y, alters the count by one and
  // so makes it even. An empty string has count 0, so back() is not reached for n = 0.
  if (rule_in_force && y_count % 2 != 0) string.back() = string.back() == 'Y' ? 'X' : 'Y';
  return string;
}

}  // namespace

namespace {

// Tabulates a monomial operator M (a permutation of the basis with phases): index j goes
// to image[j] = j + offset with factor phase[j], where (offset, factor) = visit(digits of j).
// The map is the same for every power of M, so it is decoded once, with the digits kept
// by an odometer (qudit n-1 fastest) rather than divided out.
template <typename Visit>
void decode_monomial(std::size_t length, int n, int p, std::vector<std::size_t>& image, std::vector<Complex>& phase,
                     Visit visit) {
  image.resize(length);
  phase.resize(length);
  std::vector<int> digits(static_cast<std::size_t>(n), 0);
  for (std::size_t j = 0; j < length; ++j) {
    const auto [offset, factor] = visit(digits);
    // The offset is negative when a digit wraps around, so the sum is formed in signed arithmetic
    // before it becomes an index.
    image[j] = static_cast<std::size_t>(static_cast<std::int64_t>(j) + offset);
    phase[j] = factor;
    // Adds one to the last digit and carries left while a digit reaches p. For p = 3 the digits 0
    // 1 2 become 0 2 0: the last one resets, and the middle one stops the carry.
    for (int k = n - 1; k >= 0 && ++digits[k] == p; --k) digits[k] = 0;
  }
}

// sum_{t=0}^{p-1} (w M)^t applied to `state`, for the monomial operator M that sends
// the amplitude at index j to index image[j] with factor phase[j]. The weights w^t
// come from repeated multiplication by w.
StateVector sum_of_monomial_powers(const StateVector& state, const std::vector<std::size_t>& image,
                                   const std::vector<Complex>& phase, Complex w, int p) {
  const std::size_t length = state.size();
  // The sum starts with the t = 0 term, the state itself; src holds M^(power-1) applied to the
  // state at the start of each round.
  StateVector acc = state;
  StateVector src = state;
  StateVector dst(length);
  Complex weight = w;
  for (int power = 1; power < p; ++power) {
    // As image is a permutation, each round overwrites every entry of dst, so what the swap left
    // there from an earlier power needs no clearing.
    for (std::size_t j = 0; j < length; ++j) dst[image[j]] = phase[j] * src[j];
    for (std::size_t j = 0; j < length; ++j) acc[j] += weight * dst[j];
    // The weight is kept apart from the vector: dst holds the plain power of M, and w^power is
    // applied only when adding to acc.
    weight *= w;
    std::swap(src, dst);
  }
  return acc;
}

}  // namespace

std::pair<StateVector, std::vector<char>> apply_random_pauli_string(
    const StateVector& state, int n, int p, Rng& rng, bool even_y_constraint) {
  const std::size_t length = require_state_shape(state, n, p);
  std::vector<char> string = draw_pauli_letters(n, p, rng, even_y_constraint);
  const auto t = omega_powers(p);
  const auto strides = qudit_strides(n, p);

  // P permutes the basis: index j goes to image[j] with factor phase[j].
  std::vector<std::size_t> image;
  std::vector<Complex> phase;
  decode_monomial(length, n, p, image, phase, [&](const std::vector<int>& digits) {
    Complex factor(1.0, 0.0);
    std::int64_t offset = 0;
    for (int k = 0; k < n; ++k) {
      const int d = digits[k];
      const char letter = string[k];
      // A Y letter passes both tests, taking its phase from the digit before the shift, which
      // matches apply_Y.
      if (letter == 'Z' || letter == 'Y') factor *= t[d];
      // A shift moves one stride up, or p - 1 strides back on a wrap: for p = 3, stride 3 and
      // digit 2, the offset is -6.
      if (letter == 'X' || letter == 'Y') offset += d + 1 < p ? strides[k] : -(p - 1) * strides[k];
    }
    return std::pair{offset, factor};
  });
  return {sum_of_monomial_powers(state, image, phase, t[1], p), std::move(string)};
}

StateVector apply_weyl_projection(const StateVector& state, int n, int p, const WeylOperator& weyl) {
  const std::size_t length = require_state_shape(state, n, p);
  // The sizes are checked first because decoding reads one shift and one clock per qudit; the
  // range checks after it keep the remainders, and so the table indices, non-negative.
  if (weyl.shifts.size() != static_cast<std::size_t>(n) || weyl.clocks.size() != static_cast<std::size_t>(n)) {
    throw std::invalid_argument("a Weyl operator on n qudits needs n shifts and n clocks.");
  }
  const auto in_field = [p](int x) { return x >= 0 && x < p; };
  if (!std::all_of(weyl.shifts.begin(), weyl.shifts.end(), in_field) ||
      !std::all_of(weyl.clocks.begin(), weyl.clocks.end(), in_field) || !in_field(weyl.eigenvalue)) {
    throw std::invalid_argument("Weyl shifts, clocks and eigenvalue must lie in 0..p-1.");
  }
  const auto t = omega_powers(p);
  const auto strides = qudit_strides(n, p);
  // W |d> = w^(clocks . d) |d + shifts>.
  std::vector<std::size_t> image;
  std::vector<Complex> phase;
  decode_monomial(length, n, p, image, phase, [&](const std::vector<int>& digits) {
    std::int64_t exponent = 0;
    std::int64_t offset = 0;
    for (int k = 0; k < n; ++k) {
      exponent += static_cast<std::int64_t>(weyl.clocks[k]) * digits[k];
      // The shifted digit is reduced before the old one is subtracted: for p = 5, digit 4 and
      // shift 3 it becomes 2, an offset of -2 strides.
      offset += ((digits[k] + weyl.shifts[k]) % p - digits[k]) * strides[k];
    }
    return std::pair{offset, t[static_cast<std::size_t>(exponent % p)]};
  });
  // For p = 2 the factor i^(shifts . clocks) makes W Hermitian, so that W^2 = 1.
  Complex weight = t[(p - weyl.eigenvalue) % p];
  // Multiplies the weight by i^overlap, which depends only on overlap mod 4: an odd value
  // contributes i, and a remainder of 2 or 3 contributes -1. Overlap 3 gets both, giving -i = i^3.
  // Swapping parts and negating keep these factors free of rounding.
  if (p == 2) {
    int overlap = 0;
    for (int k = 0; k < n; ++k) overlap += weyl.shifts[k] * weyl.clocks[k];
    if (overlap % 2 == 1) weight = Complex(-weight.imag(), weight.real());
    if (overlap % 4 >= 2) weight = -weight;
  }
  return sum_of_monomial_powers(state, image, phase, weight, p);
}

WeylOperator draw_weyl_operator(int n, int p, Rng& rng) {
  WeylOperator weyl;
  // The draws run qudit by qudit, shift before clock, and the eigenvalue comes last; reordering
  // them would change the operator a given seed produces.
  weyl.shifts.resize(static_cast<std::size_t>(std::max(n, 0)));
  weyl.clocks.resize(weyl.shifts.size());
  for (std::size_t k = 0; k < weyl.shifts.size(); ++k) {
    weyl.shifts[k] = static_cast<int>(uniform_int(rng, 0, p - 1));
    weyl.clocks[k] = static_cast<int>(uniform_int(rng, 0, p - 1));
  }
  weyl.eigenvalue = static_cast<int>(uniform_int(rng, 0, p - 1));
  return weyl;
}

StateVector apply_clifford_H(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  StateVector out(state.size());
  if (p == 2) {
    // A real butterfly: the computed w = exp(i pi) has an imaginary part of about 1e-16.
    constexpr double inv_sqrt2 = 0.7071067811865475;
    for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
      // The visit for digit 0 computes both outputs of each pair, so the visit for digit 1 has
      // nothing left to do.
      if (d != 0) return;
      for (std::size_t i = block; i < block + s; ++i) {
        out[i] = (state[i] + state[i + s]) * inv_sqrt2;
        out[i + s] = (state[i] - state[i + s]) * inv_sqrt2;
      }
    });
    return out;
  }
  const auto t = omega_powers(p);
  const double scale = 1.0 / std::sqrt(static_cast<double>(p));
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int b) {
    // out_b = (a_0 + sum_{a>0} w^(a b) a_a) / sqrt p; a factor w^0 is an addition, not a product.
    const std::size_t dest = block + b * s;
    // The a = 0 term has phase 1 for every b, so copying it initialises the output run that the
    // other terms are added to.
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(block), s,
                out.begin() + static_cast<std::ptrdiff_t>(dest));
    for (int a = 1; a < p; ++a) {
      const std::size_t source = block + a * s;
      // For p = 3 and b = 2, a = 1 and a = 2 give the exponents 2 and 4 mod 3 = 1. For b = 0 every
      // exponent is 0, and the run is a plain sum.
      const std::size_t k = digit_product(a, b, p);
      if (k == 0) {
        for (std::size_t i = 0; i < s; ++i) out[dest + i] += state[source + i];
      } else {
        for (std::size_t i = 0; i < s; ++i) out[dest + i] += t[k] * state[source + i];
      }
    }
    for (std::size_t i = dest; i < dest + s; ++i) out[i] *= scale;
  });
  return out;
}

StateVector apply_clifford_S(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  const auto t = omega_powers(p);
  // Starting from a copy lets digit 0, whose phase is 1, be skipped below.
  StateVector out = state;
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    if (d == 0) return;
    const std::size_t begin = block + d * s;
    if (p == 2) {
      // Multiplication by i, exact: (x + iy) -> (-y + ix).
      for (std::size_t i = begin; i < begin + s; ++i) out[i] = Complex(-out[i].imag(), out[i].real());
    } else {
      // The square is reduced mod p before the lookup: for p = 5, digits 2 and 3 both give
      // exponent 4 and share a phase.
      const Complex phase = t[digit_product(d, d, p)];
      for (std::size_t i = begin; i < begin + s; ++i) out[i] *= phase;
    }
  });
  return out;
}

StateVector apply_clifford_CX(const StateVector& state, int control_qudit, int target_qudit, int n, int p) {
  const auto s_target = static_cast<std::size_t>(checked_stride(state, target_qudit, n, p));
  const auto s_control = static_cast<std::size_t>(checked_stride(state, control_qudit, n, p));
  require_distinct_qudits(control_qudit, target_qudit);
  const auto digits = static_cast<std::size_t>(p);
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s_target), p, [&](std::size_t block, int t) {
    const std::size_t begin = block + t * s_target;
    for (std::size_t i = 0; i < s_target; ++i) {
      // The entry comes from target digit t - c mod p, everything else unchanged.
      const std::size_t c = (begin + i) / s_control % digits;
      // Adding p before subtracting keeps the unsigned value from wrapping below zero. For p = 5,
      // t = 1 and c = 3 the source digit is 3, and indeed 3 + 3 = 1 mod 5. The control digit can
      // be read from the output index because the gate leaves it unchanged.
      const std::size_t from = (static_cast<std::size_t>(t) + digits - c) % digits;
      out[begin + i] = state[block + from * s_target + i];
    }
  });
  return out;
}

StateVector apply_clifford_CZ(const StateVector& state, int qudit_a, int qudit_b, int n, int p) {
  const auto s_a = static_cast<std::size_t>(checked_stride(state, qudit_a, n, p));
  const auto s_b = static_cast<std::size_t>(checked_stride(state, qudit_b, n, p));
  require_distinct_qudits(qudit_a, qudit_b);
  const auto t = omega_powers(p);
  StateVector out = state;
  for_each_run(state.size(), static_cast<std::int64_t>(s_a), p, [&](std::size_t block, int a) {
    // The phase w^(a b) is 1 when either digit is 0, so these entries keep their copied values;
    // for p = 2 only a = b = 1 is left to change.
    if (a == 0) return;
    const std::size_t begin = block + a * s_a;
    for (std::size_t i = begin; i < begin + s_a; ++i) {
      const auto b = static_cast<std::int64_t>(i / s_b % static_cast<std::size_t>(p));
      if (b == 0) continue;
      // For p = 2 the phase is -1, applied exactly as a negation.
      if (p == 2) {
        out[i] = -out[i];
      } else {
        out[i] *= t[digit_product(a, b, p)];
      }
    }
  });
  return out;
}

StateVector apply_random_clifford_CX(const StateVector& state, int n, int p, Rng& rng) {
  // Both checks run before the draw, so a rejected call leaves the engine where it was.
  require_state_shape(state, n, p);
  if (n < 2) throw std::invalid_argument("a random CX needs at least 2 qudits.");
  const auto [control, target] = draw_distinct_pair(rng, n);
  return apply_clifford_CX(state, control, target, n, p);
}

StateVector apply_random_single_gate_clifford(const StateVector& state, int n, int p, Rng& rng) {
  require_state_shape(state, n, p);
  // Without this return, uniform_int(rng, 0, -1) would see a range that wraps to 0 and hand back
  // an arbitrary 64-bit value as the qudit.
  if (n == 0) return state;
  enum Gate : std::int64_t { H = 0, S = 1, CX = 2 };
  std::int64_t gate = uniform_int(rng, H, CX);
  // A single qudit has no partner for CX, so the gate is drawn again between H and S at the cost
  // of a further draw. The qudit draw below still happens, although 0 is its only possible value.
  if (n == 1 && gate == CX) gate = uniform_int(rng, H, S);
  if (gate == CX) return apply_random_clifford_CX(state, n, p, rng);
  const auto qudit = static_cast<int>(uniform_int(rng, 0, n - 1));
  return gate == H ? apply_clifford_H(state, qudit, n, p) : apply_clifford_S(state, qudit, n, p);
}

}  // namespace corvex

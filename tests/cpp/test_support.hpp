// Independent helpers of the C++ tests: base-p digits of indices, roots of unity
// from std::polar, random states, a short annealing schedule, a key of a state up
// to its global phase, a brute-force stabilizer-state criterion, and a capture of
// the log.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/base.hpp"
#include "core/decomposition/annealing_settings.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex::test_support {

using corvex::Complex;
using corvex::StateVector;

constexpr double kPi = 3.14159265358979323846;

inline Complex root_of_unity(int p, long long k) { return std::polar(1.0, 2.0 * kPi * static_cast<double>(k % p) / p); }

inline std::size_t power(int p, int n) {
  std::size_t r = 1;
  for (int i = 0; i < n; ++i) r *= static_cast<std::size_t>(p);
  return r;
}

// Redirects std::cerr into a string for the lifetime of the object.
class CerrCapture {
 public:
  CerrCapture() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  ~CerrCapture() { std::cerr.rdbuf(previous_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

// Runs `run` with std::cerr captured and discarded; returns its result.
template <typename Run>
auto quietly(Run&& run) {
  const CerrCapture capture;
  return run();
}

// Equal weights on the points with at most one nonzero digit: many stabilizer
// states tie at each overlap, so the order of ties decides which rows come back.
inline StateVector tied_state(int n, int p) {
  StateVector state(power(p, n));
  for (std::size_t index = 0; index < state.size(); ++index) {
    int nonzero = 0;
    for (std::size_t rest = index; rest > 0; rest /= static_cast<std::size_t>(p)) nonzero += rest % p != 0;
    if (nonzero <= 1) state[index] = 1.0;
  }
  return state;
}

// A normalised state with independent complex Gaussian amplitudes.
inline StateVector random_state(int n, int p, std::uint64_t seed) {
  corvex::Rng rng(seed);
  std::normal_distribution<double> normal;
  StateVector state(power(p, n));
  for (Complex& amplitude : state) amplitude = Complex(normal(rng), normal(rng));
  corvex::normalize_above(state, 0.0);
  return state;
}

// A short annealing schedule: `chains` chains cooling from 0.1 by halves to 1e-3
// (seven levels) with `proposals_per_level` proposals each, without early exit.
inline corvex::SAConfig short_annealing(int chains, int proposals_per_level) {
  corvex::SAConfig config;
  config.initial_temperature = 0.1;
  config.cooling_rate = 0.5;
  config.min_temperature = 1e-3;
  config.num_iterations_at_temp = proposals_per_level;
  config.early_exit_threshold = 0.0;
  config.num_chains = chains;
  return config;
}

// The state with its global phase taken out (first nonzero amplitude made real
// and positive) and rounded, so that equal states give equal keys.
inline std::vector<long long> phase_free_key(const StateVector& state) {
  Complex lead(0.0, 0.0);
  for (const Complex& amplitude : state) {
    if (std::abs(amplitude) > 1e-9) {
      lead = std::conj(amplitude) / std::abs(amplitude);
      break;
    }
  }
  std::vector<long long> key;
  for (const Complex& amplitude : state) {
    key.push_back(std::llround((amplitude * lead).real() * 1e8));
    key.push_back(std::llround((amplitude * lead).imag() * 1e8));
  }
  return key;
}

inline std::vector<int> digits_of(std::size_t index, int n, int p) {
  std::vector<int> digits(static_cast<std::size_t>(n));
  for (int q = n - 1; q >= 0; --q) {
    digits[q] = static_cast<int>(index % p);
    index /= p;
  }
  return digits;
}

inline std::size_t index_of(const std::vector<int>& digits, int p) {
  std::size_t index = 0;
  for (int d : digits) index = index * p + static_cast<std::size_t>(d);
  return index;
}

inline Complex inner(const StateVector& u, const StateVector& v) {
  Complex s;
  for (std::size_t i = 0; i < u.size(); ++i) s += std::conj(u[i]) * v[i];
  return s;
}

// Number of Weyl operators X^a Z^b (a, b in F_p^n) having `state` as an eigenvector.
// It is at most p^n, and exactly p^n for stabilizer states and only for them.
inline std::size_t count_stabilizing_weyl(const StateVector& state, int n, int p) {
  const double norm_squared = std::real(inner(state, state));
  const std::size_t length = state.size();
  std::size_t count = 0;
  for (std::size_t a = 0; a < length; ++a) {
    const auto shift = digits_of(a, n, p);
    for (std::size_t b = 0; b < length; ++b) {
      const auto clock = digits_of(b, n, p);
      Complex expectation;
      for (std::size_t j = 0; j < length; ++j) {
        const auto d = digits_of(j, n, p);
        std::vector<int> shifted(d.size());
        long long phase = 0;
        for (int q = 0; q < n; ++q) {
          shifted[q] = (d[q] + shift[q]) % p;
          phase += static_cast<long long>(clock[q]) * d[q];
        }
        expectation += std::conj(state[index_of(shifted, p)]) * root_of_unity(p, phase) * state[j];
      }
      if (std::abs(expectation) > (1.0 - 1e-9) * norm_squared) ++count;
    }
  }
  return count;
}

}  // namespace corvex::test_support

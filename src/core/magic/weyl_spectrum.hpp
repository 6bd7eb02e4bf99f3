// The squared expectation values |<psi|X^a Z^z|psi>|^2 of a pure state, one X-part
// a at a time: the Z-parts come from one Fourier transform of conj(psi(u)) psi(u - a).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/state_vector.hpp"
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

/// Receives the values of a row of squared expectation values a piece at a time.
class WeylRowSink {
 public:
  /// Takes `count` values e(a, z), of Z-parts in an order of the row's own.
  virtual void take(const double* values, std::size_t count) = 0;

 protected:
  ~WeylRowSink() = default;
};

/// The rows of squared Weyl expectation values of one unit state. Row a holds, for
/// every Z-part z (index of Z_p^n, qudit 0 most significant),
/// e(a, z) = |<psi| X^a Z^z |psi>|^2 (X^a Z^z |u> = w^(z . u) |u + a>), so that
/// Xi = e / p^n is the distribution of the stabilizer Renyi entropies.
///
/// For p = 2 and a != 0, f(u) = conj(psi(u)) psi(u + a) satisfies f(u + a) =
/// conj(f(u)): its real part is carried by the Z-parts with z . a even, its imaginary
/// part by the others, so a transform of half the length gives both halves; a real
/// state has an imaginary part of zero (no odd number of Y), and the transform runs
/// on real numbers.
class WeylSpectrum {
 public:
  /// Buffers of one caller of row(); one per thread.
  struct Workspace {
    std::vector<Complex> values;
    std::vector<double> real_values;
    std::vector<Complex> line;  // the odd-p transform's column
    StreamedWalshHadamard streamed;
    std::vector<double> squares;  // a piece of a streamed row
  };

  /// Args: a unit state (normalized_state_input), n and p (prime). The state is
  /// copied. Throws nothing but allocation failures.
  WeylSpectrum(StateVector unit_state, int n, int p);

  /// p^n, the length of a row and the number of rows.
  std::size_t points() const { return state_.size(); }

  /// Whether every amplitude is real (the qubit rows then skip the odd Y counts).
  bool real() const { return real_; }

  /// Writes e(a, z) for every z into `out` (points() values), out[z] = e(a, z), or,
  /// when not `ordered`, the same values in an order of the transform's own (what a
  /// sum over the row needs, without the relabelling).
  /// Args: the X-part index a < points(), the output, this thread's workspace, the order.
  /// Returns: nothing.
  void row(std::uint32_t a, double* out, Workspace& workspace, bool ordered = true) const;

  /// Hands every e(a, z) of row a to `sink`, in pieces and in an order of its own,
  /// less Z-parts whose value is 0 by symmetry (the odd Y counts of a real state):
  /// what a sum over the row needs. For qubits the row's transform is streamed
  /// (StreamedWalshHadamard) and never stored whole; the values are those of row().
  /// Args: the X-part index a < points(), this thread's workspace, the sink.
  /// Returns: nothing.
  void row_pieces(std::uint32_t a, Workspace& workspace, WeylRowSink& sink) const;

 private:
  void qubit_row(std::uint32_t a, double* out, Workspace& workspace, bool ordered) const;
  void odd_row(std::uint32_t a, double* out, Workspace& workspace) const;

  StateVector state_;
  int n_;
  int p_;
  bool real_;
  std::vector<Complex> omega_;
};

/// The distribution Xi(a, z) = e(a, z) / p^n of row a of a state (checked and
/// normalised by normalized_state_input).
/// Args: the state, n, p, the X-part index a. Returns: p^n values.
/// Throws std::invalid_argument on a bad state or a >= p^n.
std::vector<double> weyl_distribution_row(const StateVector& state, int n, int p, std::uint64_t a);

}  // namespace corvex

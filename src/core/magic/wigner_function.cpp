// The discrete Wigner function of odd-prime qudits and the mana.
#include "core/magic/wigner_function.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/runtime/parallel_for.hpp"
#include "core/transforms/kernel_inline.hpp"
#include "core/transforms/qudit_fourier.hpp"

namespace corvex {

namespace {

// Row a of p^n W, before the points are relabelled: G(z) = sum_t g_a(t) w^(z . t)
// with g_a(t) = rho(a + t, a - t), so that p^n W(a, b) = G(-2b). G is real, since
// g_a(-t) is the conjugate of g_a(t) (rho is Hermitian: phase_space_input makes it
// so exactly), so one complex transform of g_a + i g_a' gives the rows a and a' = a + 1
// as its real and imaginary parts.
class WignerRows {
 public:
  struct Workspace {
    std::vector<Complex> values, line;  // line: the transform's column
    // The high digits' parts of a + t and a - t, for the two rows of a transform.
    std::vector<std::uint32_t> plus[2], minus[2];
  };

  explicit WignerRows(const PhaseSpaceInput& input)
      : input_(input),
        points_(static_cast<std::size_t>(*checked_power(input.p, input.n))),
        omega_(omega_powers(input.p)),
        plus_(input.n, input.p, 1),
        minus_(input.n, input.p, -1) {}

  std::size_t points() const { return points_; }

  // Rows 2 pair and 2 pair + 1 (when there is one) as the real and imaginary parts
  // of workspace.values.
  void transformed_pair(std::size_t pair, Workspace& workspace) const {
    const auto a = static_cast<std::uint32_t>(2 * pair);
    workspace.values.resize(points_);
    Complex* values = workspace.values.data();
    if (a + 1 < points_) {
      // g_a + i g_(a+1), as (re - im', im + re').
      form(a, a + 1, workspace, [values](std::size_t t, Complex g, Complex h) {
        values[t] = Complex(g.real() - h.imag(), g.imag() + h.real());
      });
    } else {
      form(a, a, workspace, [values](std::size_t t, Complex g, Complex) { values[t] = g; });
    }
    qudit_fourier_in_place(values, input_.n, input_.p, omega_, workspace.line);
  }

 private:
  // put(t, g_a(t), g_b(t)) for every t.
  template <class Put>
  void form(std::uint32_t a, std::uint32_t b, Workspace& workspace, Put put) const {
    plus_.high_row(a, workspace.plus[0]);
    minus_.high_row(a, workspace.minus[0]);
    plus_.high_row(b, workspace.plus[1]);
    minus_.high_row(b, workspace.minus[1]);
    const std::uint32_t* low_plus[2] = {plus_.low_row(a), plus_.low_row(b)};
    const std::uint32_t* low_minus[2] = {minus_.low_row(a), minus_.low_row(b)};
    const std::size_t low_points = plus_.low_points();
    const Complex* entries = input_.entries.data();
    for (std::size_t high = 0; high < workspace.plus[0].size(); ++high) {
      const std::size_t t0 = high * low_points;
      const std::uint32_t plus[2] = {workspace.plus[0][high], workspace.plus[1][high]};
      const std::uint32_t minus[2] = {workspace.minus[0][high], workspace.minus[1][high]};
      if (input_.density_matrix) {
        const auto entry = [&](int row, std::size_t t) {
          return entries[(plus[row] + low_plus[row][t]) * points_ + minus[row] + low_minus[row][t]];
        };
        for (std::size_t t = 0; t < low_points; ++t) put(t0 + t, entry(0, t), entry(1, t));
        continue;
      }
      // x conj(y), multiplied out: std::complex's product checks for infinities.
      const auto product = [&](int row, std::size_t t) {
        const Complex x = entries[plus[row] + low_plus[row][t]], y = entries[minus[row] + low_minus[row][t]];
        return Complex(x.real() * y.real() + x.imag() * y.imag(), x.imag() * y.real() - x.real() * y.imag());
      };
      for (std::size_t t = 0; t < low_points; ++t) put(t0 + t, product(0, t), product(1, t));
    }
  }

  const PhaseSpaceInput& input_;
  std::size_t points_;
  std::vector<Complex> omega_;
  AffineRows plus_, minus_;
};

// Runs the rows G of `input` with a in [first, last) (first even, or last = p^n:
// rows pair as in the whole run) on the runtime's workers, two to a transform:
// prepare(p^n) first, then visit(pair, G) for every pair of rows 2 pair, 2 pair + 1
// with G holding row 2 pair in its real parts and row 2 pair + 1 (when below
// `last`) in its imaginary parts.
void for_each_transformed_pair(const PhaseSpaceInput& input, std::size_t first, std::size_t last, int threads,
                               const InterruptCheck& interrupted, const ProgressCallback& progress,
                               const std::function<void(std::size_t, const std::vector<Complex>&)>& visit,
                               const std::function<void(std::size_t)>& prepare) {
  const WignerRows rows(input);
  const std::size_t points = rows.points();
  prepare(points);
  // An empty slice runs no pair, even one that ends at an odd p^n.
  const std::size_t first_pair = first / 2, pairs = first < last ? (last + 1) / 2 - first_pair : 0;
  std::vector<WignerRows::Workspace> workspaces(static_cast<std::size_t>(loop_workers(pairs, threads)));
  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  parallel_for(pairs, settings, [&](std::size_t index, int worker) {
    const std::size_t pair = first_pair + index;
    WignerRows::Workspace& workspace = workspaces[static_cast<std::size_t>(worker)];
    rows.transformed_pair(pair, workspace);
    visit(pair, workspace.values);
  });
}

// sums[0] = sum |values[2 i]|, sums[1] = sum |values[2 i + 1]| over `count` doubles:
// lanes of partial sums, added in order, so that the sums vectorise and do not
// depend on the processor.
CORVEX_KERNEL_CLONES void absolute_sums(const double* values, std::size_t count, double* sums) {
  constexpr std::size_t lanes = 8;
  double partial[lanes] = {};
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    for (std::size_t j = 0; j < lanes; ++j) partial[j] += std::abs(values[i + j]);
  }
  for (std::size_t j = 0; i < count; ++i, ++j) partial[j] += std::abs(values[i]);
  sums[0] = sums[1] = 0.0;
  for (std::size_t j = 0; j < lanes; ++j) sums[j % 2] += partial[j];
}

// sum_b |G(a, b)| for the rows a in [first, last).
std::vector<double> absolute_row_sums(const PhaseSpaceInput& input, std::size_t first, std::size_t last,
                                      int threads, const InterruptCheck& interrupted,
                                      const ProgressCallback& progress) {
  std::vector<double> row_sums;
  for_each_transformed_pair(input, first, last, threads, interrupted, progress,
                            [&](std::size_t pair, const std::vector<Complex>& transformed) {
                              double sums[2];
                              absolute_sums(reinterpret_cast<const double*>(transformed.data()),
                                            2 * transformed.size(), sums);
                              row_sums[2 * pair - first] = sums[0];
                              if (2 * pair + 1 < last) row_sums[2 * pair + 1 - first] = sums[1];
                            }, [&](std::size_t) { row_sums.resize(last - first); });
  return row_sums;
}

}  // namespace

PhaseSpaceInput phase_space_input(std::vector<Complex> entries, bool density_matrix, int n, int p, double tolerance) {
  if (p == 2) {
    throw std::invalid_argument(
        "the discrete Wigner function and mana need an odd prime p; for qubits (p = 2) there is no Wigner "
        "function of this kind: use the stabilizer Renyi entropies instead.");
  }
  PhaseSpaceInput input;
  input.density_matrix = density_matrix;
  input.n = n;
  input.p = p;
  if (density_matrix) {
    check_density_matrix(entries, n, p, tolerance);
    // The Hermitian part (rho + rho^dagger) / 2: the rows' transforms are then real.
    const auto size = static_cast<std::size_t>(*checked_power(p, n));
    for (std::size_t i = 0; i < size; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const Complex mean = 0.5 * (entries[i * size + j] + std::conj(entries[j * size + i]));
        entries[i * size + j] = mean;
        entries[j * size + i] = std::conj(mean);
      }
      entries[i * size + i] = entries[i * size + i].real();
    }
    input.entries = std::move(entries);
  } else {
    input.entries = normalized_state_input(entries, n, p);
  }
  return input;
}

std::vector<double> wigner_function(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
                                    const ProgressCallback& progress) {
  const std::vector<std::uint32_t> doubled = affine_indices(input.n, input.p, 0, -2);
  std::vector<double> values;
  const std::size_t all = static_cast<std::size_t>(*checked_power(input.p, input.n));
  for_each_transformed_pair(input, 0, all, threads, interrupted, progress,
                            [&](std::size_t pair, const std::vector<Complex>& transformed) {
                              const std::size_t points = transformed.size();
                              const double scale = 1.0 / static_cast<double>(points);
                              for (std::size_t a = 2 * pair; a < std::min(2 * pair + 2, points); ++a) {
                                for (std::size_t b = 0; b < points; ++b) {
                                  const Complex value = transformed[doubled[b]];
                                  values[a * points + b] = scale * (a == 2 * pair ? value.real() : value.imag());
                                }
                              }
                            }, [&](std::size_t points) { values.resize(points * points); });
  return values;
}

double mana(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
            const ProgressCallback& progress) {
  const std::size_t points = static_cast<std::size_t>(*checked_power(input.p, input.n));
  const std::vector<double> row_sums = absolute_row_sums(input, 0, points, threads, interrupted, progress);
  double total = 0.0;
  for (const double sum : row_sums) total += sum;
  return mana_from_total(total, input.n, input.p);
}

std::vector<double> mana_row_sums(const PhaseSpaceInput& input, std::size_t first, std::size_t last, int threads,
                                  const InterruptCheck& interrupted, const ProgressCallback& progress) {
  const std::size_t points = static_cast<std::size_t>(*checked_power(input.p, input.n));
  if (first > last || last > points || (first % 2 == 1 && first != last)) {
    throw std::invalid_argument("the rows must satisfy 0 <= first <= last <= p ** n = " + std::to_string(points) +
                                " with first even, got " + std::to_string(first) + " and " + std::to_string(last) +
                                ".");
  }
  return absolute_row_sums(input, first, last, threads, interrupted, progress);
}

double mana_from_total(double total, int n, int p) {
  // sum_u |W(u)| >= sum_u W(u) = 1; rounding must not make a stabilizer state's mana negative.
  return std::max(0.0, std::log(total / static_cast<double>(*checked_power(p, n))));
}

}  // namespace corvex

// The stabilizer Renyi entropies and the linear stabilizer entropy of a pure state.
#include "core/magic/stabilizer_renyi.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <string>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/magic/vector_log.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/runtime/parallel_for.hpp"
#include "core/runtime/parallel_reduce.hpp"
#include "core/transforms/kernel_inline.hpp"

namespace corvex {

namespace {

void require_alphas(const std::vector<double>& alphas) {
  for (const double alpha : alphas) {
    if (!(alpha > 0.0) || !std::isfinite(alpha)) {
      std::ostringstream text;
      text << "alpha must be a finite number > 0, got " << alpha << ".";
      throw std::invalid_argument(text.str());
    }
  }
}

// Below this, |<psi|P|psi>| is the rounding of the row's transform, not a value:
// about (n + 1) roundings of the unit-norm sums, with room to spare.
double rounding_level(int n) { return 16.0 * (n + 1) * std::numeric_limits<double>::epsilon(); }

// Near alpha = 1 the sum S = sum_P e^alpha is close to sum_P e = p^n, and
// log S - n log p cancels: there the sums are of e (e^(alpha - 1) - 1), by expm1.
bool near_one(double alpha) { return std::abs(alpha - 1.0) < 0.5 && alpha != 1.0; }

// Partial sums per row: each value goes to lane (its place in its piece) mod kLanes,
// the lanes added in order at the end, so that the sums vectorise and the result is
// the same on every processor and for every thread count.
constexpr std::size_t kLanes = 8;

// lanes[j] += e^2 for the values e at j mod kLanes: the linear entropy's and
// alpha = 2's term, on every row.
CORVEX_KERNEL_CLONES void add_squares(const double* values, std::size_t count, double* lanes) {
  double sums[kLanes];
  std::copy_n(lanes, kLanes, sums);
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) sums[j] += values[i + j] * values[i + j];
  }
  for (std::size_t j = 0; i < count; ++i, ++j) sums[j] += values[i] * values[i];
  std::copy_n(sums, kLanes, lanes);
}

template <class Term>
void add_terms(const double* values, std::size_t count, double* lanes, Term term) {
  double sums[kLanes];
  std::copy_n(lanes, kLanes, sums);
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) sums[j] += term(values[i + j]);
  }
  for (std::size_t j = 0; i < count; ++i, ++j) sums[j] += term(values[i]);
  std::copy_n(sums, kLanes, lanes);
}

// lanes[j] += e log e for the values e at j mod kLanes: M_1's term, without the
// threshold of the other orders (a condition would keep the logarithms from
// vectorising): below it, e log e adds less than 1e-24 per value, where the threshold
// keeps e^alpha of rounding noise out of the small orders. log(e + 1e-300) is log e
// for every e above 1e-284, and finite at e = 0.
CORVEX_KERNEL_CLONES void add_entropy_terms(const double* values, std::size_t count, double* lanes) {
  const auto term = [](double e) { return e * vector_log(e + 1e-300); };
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
#pragma omp simd
    for (std::size_t j = 0; j < kLanes; ++j) lanes[j] += term(values[i + j]);
  }
  for (std::size_t j = 0; i < count; ++i, ++j) lanes[j] += term(values[i]);
}

// One row's shares of the sums behind M_alpha, for the e = |<psi|P|psi>|^2 above
// `zero`: sum e log e (alpha = 1); sum e (e^(alpha - 1) - 1) near alpha = 1;
// otherwise sum e^alpha, by products for alpha = 2, 3 (pow would dominate the row);
// and sum e^2 for the linear entropy, which alpha = 2 shares.
class RowPowerSums final : public WeylRowSink {
 public:
  RowPowerSums(const std::vector<double>& alphas, double zero)
      : alphas_(alphas), zero_(zero), lanes_((alphas.size() + 1) * kLanes, 0.0) {}

  void reset() { std::fill(lanes_.begin(), lanes_.end(), 0.0); }

  void take(const double* values, std::size_t count) override {
    const double zero = zero_;
    add_squares(values, count, lane(alphas_.size()));
    for (std::size_t k = 0; k < alphas_.size(); ++k) {
      const double alpha = alphas_[k];
      double* lanes = lane(k);
      if (alpha == 1.0) {
        add_entropy_terms(values, count, lanes);
      } else if (near_one(alpha)) {
        add_terms(values, count, lanes,
                  [zero, alpha](double e) { return e > zero ? e * std::expm1((alpha - 1.0) * std::log(e)) : 0.0; });
      } else if (alpha == 3.0) {
        add_terms(values, count, lanes, [](double e) { return e * e * e; });
      } else if (alpha != 2.0) {
        add_terms(values, count, lanes, [zero, alpha](double e) { return e > zero ? std::pow(e, alpha) : 0.0; });
      }
    }
  }

  // The row's sum for alphas[k], or for the linear entropy at k = alphas.size().
  double total(std::size_t k) const {
    if (k < alphas_.size() && alphas_[k] == 2.0) k = alphas_.size();
    const double* lanes = lanes_.data() + k * kLanes;
    double sum = 0.0;
    for (std::size_t j = 0; j < kLanes; ++j) sum += lanes[j];
    return sum;
  }

 private:
  double* lane(std::size_t k) { return lanes_.data() + k * kLanes; }

  const std::vector<double>& alphas_;
  double zero_;
  std::vector<double> lanes_;
};

// M_alpha from the weighted total of row_power_sum over every row.
double entropy_from_total(double total, double alpha, double dimension) {
  // alpha = 1: -sum Xi log Xi - n log p = -(1/p^n) sum e log e, since sum Xi = 1.
  if (alpha == 1.0) return -total / dimension;
  // The total is S - p^n near 1, S elsewhere.
  if (near_one(alpha)) return std::log1p(total / dimension) / (1.0 - alpha);
  return (std::log(total) - std::log(dimension)) / (1.0 - alpha);
}

// The X-parts of the pass, with their weight: 2 for a != -a of odd p (row -a holds
// the values of row a), else 1.
struct PassRows {
  std::vector<std::uint32_t> x_parts;
  std::vector<double> weights;
};

PassRows pass_rows(std::size_t points, int n, int p) {
  PassRows rows;
  for (std::uint32_t a = 0; a < points; ++a) {
    const std::uint32_t negated = p == 2 ? a : negated_index(a, n, p);
    if (a > negated) continue;
    rows.x_parts.push_back(a);
    rows.weights.push_back(a == negated ? 1.0 : 2.0);
  }
  return rows;
}

// The pass over the rows of one state: per row, one weighted sum per alpha, then
// sum e^2 for the linear entropy.
class EntropyPass {
 public:
  // Args: a unit state (normalized_state_input), n, p, checked alphas, the threads
  // and the number of rows they will run.
  EntropyPass(StateVector unit_state, int n, int p, const std::vector<double>& alphas, int threads,
              std::size_t rows_run)
      : alphas_(alphas),
        spectrum_(std::move(unit_state), n, p),
        rows_(pass_rows(spectrum_.points(), n, p)),
        workspaces_(static_cast<std::size_t>(loop_workers(rows_run, threads))),
        sums_(workspaces_.size(), RowPowerSums(alphas, rounding_level(n) * rounding_level(n))) {}

  std::size_t columns() const { return alphas_.size() + 1; }
  std::size_t rows() const { return rows_.x_parts.size(); }
  double dimension() const { return static_cast<double>(spectrum_.points()); }

  // Row r's sums into sums[0 .. columns()).
  void row_sums(std::size_t r, int worker, double* sums) {
    RowPowerSums& row = sums_[static_cast<std::size_t>(worker)];
    row.reset();
    spectrum_.row_pieces(rows_.x_parts[r], workspaces_[static_cast<std::size_t>(worker)], row);
    const double weight = rows_.weights[r];
    for (std::size_t k = 0; k < columns(); ++k) sums[k] = weight * row.total(k);
  }

 private:
  const std::vector<double>& alphas_;
  WeylSpectrum spectrum_;
  PassRows rows_;
  std::vector<WeylSpectrum::Workspace> workspaces_;
  std::vector<RowPowerSums> sums_;
};

// p^n, for the entries that get n and p without a state.
std::uint64_t checked_points(int n, int p) {
  const std::optional<std::uint64_t> points = n >= 0 && p >= 2 ? checked_power(static_cast<std::uint64_t>(p), n)
                                                                : std::nullopt;
  if (!points || *points >= (std::uint64_t{1} << 31)) {
    throw std::invalid_argument("n must be >= 0 and p >= 2 with p ** n < 2 ** 31, got n = " + std::to_string(n) +
                                " and p = " + std::to_string(p) + ".");
  }
  return *points;
}

LoopSettings loop_settings(int threads, const InterruptCheck& interrupted, const ProgressCallback& progress) {
  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  return settings;
}

}  // namespace

StabilizerEntropies stabilizer_renyi_entropies(const StateVector& state, int n, int p,
                                               const std::vector<double>& alphas, int threads,
                                               const InterruptCheck& interrupted, const ProgressCallback& progress) {
  require_alphas(alphas);
  StateVector unit_state = normalized_state_input(state, n, p);
  const std::size_t rows = stabilizer_renyi_row_count(n, p);
  EntropyPass pass(std::move(unit_state), n, p, alphas, threads, rows);
  using Sums = std::vector<double>;
  const Sums totals = parallel_reduce(
      rows, loop_settings(threads, interrupted, progress), Sums(pass.columns(), 0.0),
      [&](Sums& sums, std::size_t r, int worker) { pass.row_sums(r, worker, sums.data()); },
      [](Sums& total, Sums&& row) {
        for (std::size_t k = 0; k < total.size(); ++k) total[k] += row[k];
      });
  return stabilizer_entropies_from_totals(totals, alphas, n, p);
}

std::size_t stabilizer_renyi_row_count(int n, int p) {
  const std::uint64_t points = checked_points(n, p);
  // Odd p: a = 0 and one of each pair {a, -a}; p = 2: every a.
  return static_cast<std::size_t>(p == 2 ? points : (points + 1) / 2);
}

std::vector<double> stabilizer_renyi_row_sums(const StateVector& state, int n, int p,
                                              const std::vector<double>& alphas, std::size_t first,
                                              std::size_t last, int threads, const InterruptCheck& interrupted,
                                              const ProgressCallback& progress) {
  require_alphas(alphas);
  StateVector unit_state = normalized_state_input(state, n, p);
  const std::size_t rows = stabilizer_renyi_row_count(n, p);
  if (first > last || last > rows) {
    throw std::invalid_argument("the rows must satisfy 0 <= first <= last <= " + std::to_string(rows) + ", got " +
                                std::to_string(first) + " and " + std::to_string(last) + ".");
  }
  EntropyPass pass(std::move(unit_state), n, p, alphas, threads, last - first);
  const std::size_t columns = pass.columns();
  std::vector<double> sums((last - first) * columns);
  parallel_for(last - first, loop_settings(threads, interrupted, progress),
               [&](std::size_t r, int worker) { pass.row_sums(first + r, worker, sums.data() + r * columns); });
  return sums;
}

StabilizerEntropies stabilizer_entropies_from_totals(const std::vector<double>& totals,
                                                     const std::vector<double>& alphas, int n, int p) {
  require_alphas(alphas);
  if (totals.size() != alphas.size() + 1) {
    throw std::invalid_argument("the totals must be one per alpha and one for the linear entropy: " +
                                std::to_string(alphas.size() + 1) + " values, got " +
                                std::to_string(totals.size()) + ".");
  }
  const double dimension = static_cast<double>(checked_points(n, p));
  StabilizerEntropies result;
  for (std::size_t k = 0; k < alphas.size(); ++k) {
    result.entropies.push_back(entropy_from_total(totals[k], alphas[k], dimension));
  }
  result.linear_entropy = 1.0 - totals[alphas.size()] / dimension;
  return result;
}

}  // namespace corvex

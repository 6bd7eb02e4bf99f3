// The local search that gives the exhaustive searches their first bounds.
//
// A stabilizer state on p^k points is held as its points, numbered by affine
// coordinates t in F_p^k (point(t) = shift + sum_r t_r R_r, digitwise mod p), and
// its phase w^e(t) at each (i^e(t) for p = 2). Every stabilizer state on the
// support grown by a direction v has the phases, at point(t) + j v,
//   odd p: e(t) + j a + c j^2 + j (b.t)   (mod p),
//   p = 2: e(t) + j d + 2 j (b.t)          (mod 4),
// so the overlaps of all of them, for each v, come from the transforms G_j(u) =
// sum_t w^(-u.t) conj(w^e(t)) target(point(t) + j v): the amplitude is
// sum_j conj(w^(j a + c j^2)) G_j(j b). Restricting a state to a hyperplane
// {t : u.t = r} of its coordinates keeps it a stabilizer state, and the sums over
// all hyperplanes come from one transform G(u) of the state's own products.
#include "core/exhaustive/first_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

namespace corvex {

namespace {

constexpr std::size_t kBeamWidth = 6;          // states kept per dimension
constexpr std::size_t kSwapRestrictions = 3;   // hyperplanes tried per climbing step
constexpr int kMaxClimbSteps = 40;
constexpr double kClimbGain = 1e-12;           // a relative rise a step must bring
constexpr double kLargestGrowthStep = 2.1e6;   // operations of one growth step (7^7 is 823543)

struct Candidate {
  std::vector<std::uint32_t> points;  // point(t), t numbered t_0 + t_1 p + ...
  std::vector<std::uint8_t> turns;    // e(t), modulo p (4 for p = 2)
  double overlap = 0.0;
};

// One way to grow a state by a dimension: direction v, then (a, c, b) as above
// (a = d and c = 0 for p = 2).
struct Growth {
  double overlap = 0.0;
  std::size_t parent = 0;
  std::uint32_t v = 0;
  int a = 0, c = 0;
  std::uint32_t b = 0;
};

// The `limit` largest of the values offered, largest first.
template <typename T>
class BestOf {
 public:
  explicit BestOf(std::size_t limit) : limit_(limit) {}
  void offer(const T& item) {
    if (kept_.size() == limit_ && !(item.overlap > kept_.back().overlap)) return;
    kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), item,
                                  [](const T& a, const T& b) { return a.overlap > b.overlap; }),
                 item);
    if (kept_.size() > limit_) kept_.pop_back();
  }
  const std::vector<T>& kept() const { return kept_; }

 private:
  std::size_t limit_;
  std::vector<T> kept_;
};

class LocalSearch {
 public:
  LocalSearch(const StateVector& target, int n, int p)
      : target_(target), n_(n), p_(p), modulus_(p == 2 ? 4 : p), roots_(omega_powers(p == 2 ? 4 : p)) {}

  FirstBounds run() {
    FirstBounds bounds;
    bounds.per_dimension.assign(static_cast<std::size_t>(n_) + 1, 0.0);
    std::vector<Candidate> beam = best_basis_states();
    for (int k = 0;; ++k) {
      beam = distinct_best(std::move(beam));
      for (Candidate& state : beam) climb(state);
      beam = distinct_best(std::move(beam));
      for (const Candidate& state : beam) {
        bounds.per_dimension[static_cast<std::size_t>(k)] =
            std::max(bounds.per_dimension[static_cast<std::size_t>(k)], state.overlap);
      }
      if (k == n_) break;
      beam = grown(beam);
    }
    std::sort(distinct_overlaps_.begin(), distinct_overlaps_.end(), std::greater<>());
    bounds.distinct = std::move(distinct_overlaps_);
    return bounds;
  }

 private:
  int dimension(const Candidate& state) const {
    int k = 0;
    for (std::size_t size = 1; size < state.points.size(); size *= static_cast<std::size_t>(p_)) ++k;
    return k;
  }

  // x + j y, digit by digit modulo p.
  std::uint32_t shifted(std::uint32_t x, std::uint32_t y, int j) const {
    if (p_ == 2) return j ? x ^ y : x;
    std::uint32_t result = 0, place = 1;
    for (int digit = 0; digit < n_; ++digit, x /= p_, y /= p_, place *= p_) {
      result += static_cast<std::uint32_t>((x % p_ + j * (y % p_)) % p_) * place;
    }
    return result;
  }

  // j u digit by digit modulo p, and u.t modulo p, over k coordinates.
  std::uint32_t scaled(std::uint32_t u, int j, int k) const {
    std::uint32_t result = 0, place = 1;
    for (int digit = 0; digit < k; ++digit, u /= p_, place *= p_) result += (u % p_ * j % p_) * place;
    return result;
  }
  int dot(std::uint32_t u, std::uint32_t t, int k) const {
    int sum = 0;
    for (int digit = 0; digit < k; ++digit, u /= p_, t /= p_) sum += static_cast<int>(u % p_ * (t % p_));
    return sum % p_;
  }

  // values(u) <- sum_t w^(-u.t) values(t) over F_p^k, one coordinate at a time.
  void transform(std::vector<Complex>& values) const {
    const std::size_t size = values.size();
    std::vector<Complex> column(static_cast<std::size_t>(p_));
    for (std::size_t stride = 1; stride < size; stride *= static_cast<std::size_t>(p_)) {
      for (std::size_t base = 0; base < size; ++base) {
        if (base / stride % static_cast<std::size_t>(p_) != 0) continue;
        if (p_ == 2) {
          const Complex low = values[base], high = values[base + stride];
          values[base] = low + high;
          values[base + stride] = low - high;
          continue;
        }
        for (int t = 0; t < p_; ++t) column[t] = values[base + t * stride];
        for (int u = 0; u < p_; ++u) {
          Complex sum = 0.0;
          for (int t = 0; t < p_; ++t) sum += roots_[(p_ - u * t % p_) % p_] * column[t];
          values[base + u * stride] = sum;
        }
      }
    }
  }

  // conj(w^e(t)) target(point(t) + j v) at every t.
  std::vector<Complex> products(const Candidate& state, std::uint32_t v, int j) const {
    std::vector<Complex> values(state.points.size());
    for (std::size_t t = 0; t < values.size(); ++t) {
      values[t] = std::conj(roots_[state.turns[t]]) * target_[shifted(state.points[t], v, j)];
    }
    return values;
  }

  // A value no larger than the state's overlap, whatever the rounding of this sum
  // and of the search's own: the magnitude of the sum less twice a bound on the
  // error of a sum of N complex products, 2 (N + 2) 2^-52 sum |target| (a state
  // orthogonal to the target gives 0, not a trace of rounding).
  double overlap(const Candidate& state) const {
    Complex sum = 0.0;
    double magnitudes = 0.0;
    for (std::size_t t = 0; t < state.points.size(); ++t) {
      sum += std::conj(roots_[state.turns[t]]) * target_[state.points[t]];
      magnitudes += std::abs(target_[state.points[t]]);
    }
    const auto points = static_cast<double>(state.points.size());
    const double error = 4.0 * (points + 2.0) * 0x1p-52 * magnitudes;
    const double magnitude = std::max(0.0, std::abs(sum) - error);
    return magnitude * magnitude / points;
  }

  std::vector<Candidate> best_basis_states() const {
    BestOf<Candidate> best(kBeamWidth);
    for (std::uint32_t x = 0; x < target_.size(); ++x) best.offer({{x}, {0}, std::norm(target_[x])});
    std::vector<Candidate> states = best.kept();
    for (Candidate& state : states) state.overlap = overlap(state);
    return states;
  }

  // Offers every growth of `state` (number `parent`) by one dimension to `best`.
  void offer_growths(const Candidate& state, std::size_t parent, BestOf<Growth>& best) const {
    const int k = dimension(state);
    const std::size_t points = state.points.size();
    const int lifts = p_ == 2 ? 2 : p_;
    const double scale = 1.0 / static_cast<double>(points * static_cast<std::size_t>(p_));
    std::vector<bool> covered(target_.size(), false);  // v + span, and its multiples
    std::vector<std::uint32_t> span(points);
    for (std::size_t t = 0; t < points; ++t) span[t] = shifted(state.points[t], state.points[0], p_ - 1);
    std::vector<std::vector<Complex>> sums(static_cast<std::size_t>(lifts));
    std::vector<std::vector<std::uint32_t>> multiples(static_cast<std::size_t>(lifts));  // j b, per j and b
    for (int j = 0; j < lifts; ++j) {
      for (std::uint32_t b = 0; b < points; ++b) multiples[j].push_back(scaled(b, j, k));
    }
    std::vector<Complex> lifted(static_cast<std::size_t>(lifts));
    for (std::uint32_t v = 0; v < target_.size(); ++v) {
      if (covered[v]) continue;
      for (int multiple = 1; multiple < lifts; ++multiple) {
        const std::uint32_t step = shifted(0, v, multiple);
        for (const std::uint32_t offset : span) covered[shifted(step, offset, 1)] = true;
      }
      if (v == 0) continue;  // the span itself grows nothing
      for (int j = 0; j < lifts; ++j) {
        sums[j] = products(state, v, j);
        transform(sums[j]);
      }
      for (std::uint32_t b = 0; b < points; ++b) {
        if (p_ == 2) {
          for (int d = 0; d < 4; ++d) {
            const Complex amplitude = sums[0][0] + std::conj(roots_[d]) * sums[1][b];
            best.offer({std::norm(amplitude) * scale, parent, v, d, 0, b});
          }
          continue;
        }
        for (int j = 0; j < p_; ++j) lifted[j] = sums[j][multiples[j][b]];
        for (int a = 0; a < p_; ++a) {
          for (int c = 0; c < p_; ++c) {
            Complex amplitude = 0.0;
            for (int j = 0; j < p_; ++j) amplitude += std::conj(roots_[(j * a + c * j * j) % p_]) * lifted[j];
            best.offer({std::norm(amplitude) * scale, parent, v, a, c, b});
          }
        }
      }
    }
  }

  Candidate grow(const Candidate& state, const Growth& growth) const {
    const int k = dimension(state);
    const std::size_t points = state.points.size();
    const int lifts = p_ == 2 ? 2 : p_;
    Candidate result;
    for (int j = 0; j < lifts; ++j) {
      for (std::size_t t = 0; t < points; ++t) {
        const int linear = dot(growth.b, static_cast<std::uint32_t>(t), k);
        const int turn = p_ == 2 ? j * (growth.a + 2 * linear) : j * growth.a + growth.c * j * j + j * linear;
        result.points.push_back(shifted(state.points[t], growth.v, j));
        result.turns.push_back(static_cast<std::uint8_t>((state.turns[t] + turn) % modulus_));
      }
    }
    result.overlap = overlap(result);
    return result;
  }

  // The states of the best `count` hyperplanes {t : u.t = r} of `state`.
  std::vector<Candidate> best_restrictions(const Candidate& state, std::size_t count) const {
    const int k = dimension(state);
    std::vector<Complex> sums = products(state, 0, 0);
    transform(sums);
    struct Hyperplane {
      double overlap;
      std::uint32_t u;
      int r;
      std::uint32_t place;  // p^i0, i0 the coordinate of u's leading digit
    };
    BestOf<Hyperplane> best(count);
    const double scale = static_cast<double>(p_) / static_cast<double>(state.points.size());
    for (std::uint32_t u = 1; u < state.points.size(); ++u) {
      std::uint32_t leading = u, place = 1;
      while (leading >= static_cast<std::uint32_t>(p_)) leading /= p_, place *= p_;
      if (leading != 1) continue;  // one functional per line of multiples
      for (int r = 0; r < p_; ++r) {
        Complex sum = 0.0;
        for (int s = 0; s < p_; ++s) sum += roots_[modulus_ / p_ * (s * r % p_)] * sums[scaled(u, s, k)];
        best.offer({std::norm(sum / static_cast<double>(p_)) * scale, u, r, place});
      }
    }
    std::vector<Candidate> restricted;
    for (const Hyperplane& plane : best.kept()) {
      // The coordinate i0 follows from the others: t_i0 = r - u.t with t_i0 = 0.
      Candidate sub;
      for (std::uint32_t rest = 0; rest < state.points.size() / p_; ++rest) {
        std::uint32_t t = rest % plane.place + rest / plane.place * plane.place * p_;
        const int value = ((plane.r - dot(plane.u, t, k)) % p_ + p_) % p_;
        t += static_cast<std::uint32_t>(value) * plane.place;
        sub.points.push_back(state.points[t]);
        sub.turns.push_back(state.turns[t]);
      }
      sub.overlap = overlap(sub);
      restricted.push_back(std::move(sub));
    }
    return restricted;
  }

  // Swap moves: drop to the best hyperplanes, grow back the best way, keep the
  // best result while it rises.
  void climb(Candidate& state) const {
    if (state.points.size() < 2) return;
    for (int step = 0; step < kMaxClimbSteps; ++step) {
      const std::vector<Candidate> restricted = best_restrictions(state, kSwapRestrictions);
      BestOf<Growth> best(1);
      for (std::size_t i = 0; i < restricted.size(); ++i) offer_growths(restricted[i], i, best);
      if (best.kept().empty()) return;
      Candidate next = grow(restricted[best.kept().front().parent], best.kept().front());
      if (!(next.overlap > state.overlap * (1 + kClimbGain))) return;
      state = std::move(next);
    }
  }

  std::vector<Candidate> grown(const std::vector<Candidate>& beam) const {
    BestOf<Growth> best(2 * kBeamWidth);
    for (std::size_t i = 0; i < beam.size(); ++i) offer_growths(beam[i], i, best);
    std::vector<Candidate> next;
    for (const Growth& growth : best.kept()) next.push_back(grow(beam[growth.parent], growth));
    return next;
  }

  // The states of `states`, best first, at most kBeamWidth distinct ones; every
  // state not seen before joins the distinct overlaps.
  std::vector<Candidate> distinct_best(std::vector<Candidate> states) {
    std::sort(states.begin(), states.end(), [](const Candidate& a, const Candidate& b) { return a.overlap > b.overlap; });
    std::vector<Candidate> kept;
    std::set<std::uint64_t> in_beam;
    for (Candidate& state : states) {
      const std::uint64_t key = fingerprint(state);
      if (seen_.insert(key).second) distinct_overlaps_.push_back(state.overlap);
      if (kept.size() < kBeamWidth && in_beam.insert(key).second) kept.push_back(std::move(state));
    }
    return kept;
  }

  // A hash of the state up to a global phase (its points in order, each with its
  // phase relative to that of the first). Two states that collide count as one,
  // which can only leave fewer distinct overlaps, never a wrong one.
  std::uint64_t fingerprint(const Candidate& state) const {
    std::vector<std::uint64_t> key(state.points.size());
    const auto first = std::min_element(state.points.begin(), state.points.end()) - state.points.begin();
    for (std::size_t t = 0; t < key.size(); ++t) {
      const int turn = (state.turns[t] - state.turns[static_cast<std::size_t>(first)] + modulus_) % modulus_;
      key[t] = static_cast<std::uint64_t>(state.points[t]) * static_cast<std::uint64_t>(modulus_) +
               static_cast<std::uint64_t>(turn);
    }
    std::sort(key.begin(), key.end());
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint64_t entry : key) hash = (hash ^ entry) * 0x100000001b3ull;
    return hash;
  }

  const StateVector& target_;
  const int n_, p_, modulus_;
  const std::vector<Complex> roots_;  // w^e, e modulo `modulus_`
  std::set<std::uint64_t> seen_;
  std::vector<double> distinct_overlaps_;
};

}  // namespace

FirstBounds first_bounds(const StateVector& target, int n, int p) {
  // A growth step weighs p^2 phase choices of p terms at each of p^n products (8 for
  // qubits); past kLargestGrowthStep the search itself is often the cheaper.
  const double step = static_cast<double>(target.size()) * (p == 2 ? 8.0 : std::pow(static_cast<double>(p), 3));
  if (step > kLargestGrowthStep) return {std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0), {}};
  return LocalSearch(target, n, p).run();
}

std::uint64_t first_bounds_bytes(int n, int p) {
  // A few dozen states of at most p^n points (5 bytes each), p transforms of p^n
  // amplitudes and their index tables, the fingerprints.
  const double points = std::pow(static_cast<double>(p), n);
  const double bytes = (200.0 + 20.0 * p) * points + 4096.0 * (n + 1);
  return bytes >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

double first_bound_for_count(const FirstBounds& bounds, std::uint64_t count) {
  if (count == 0 || count > bounds.distinct.size()) return 0.0;
  return bounds.distinct[static_cast<std::size_t>(count - 1)];
}

}  // namespace corvex

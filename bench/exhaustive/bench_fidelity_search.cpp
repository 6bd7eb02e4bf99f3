// Wall and processor time of the fast stabilizer fidelity search on seeded states.
//
// Build (from the repository root):
//   cmake -S . -B build/bench -G Ninja -DCORVEX_BUILD_BENCH=ON -DCORVEX_BUILD_MODULE=OFF
//   cmake --build build/bench --target bench_fidelity_search
// Run:
//   build/bench/bench_fidelity_search            # against the straightforward search, and the
//                                                #   closest-states search at count 1 and 64
//   build/bench/bench_fidelity_search --full     # the same, with the straightforward search at
//                                                #   5 qubits and 4 qutrits too (about a minute)
//   build/bench/bench_fidelity_search --goals    # the growth table: Haar-random complex and real
//                                                #   targets and T^n, up to 8 qubits, 6 qutrits,
//                                                #   4 ququints, 4 septits (a few minutes)
//   build/bench/bench_fidelity_search --long     # the growth table with 9 qubits (complex, real,
//                                                #   T^9) and 5 ququints added (an hour or more)
//   build/bench/bench_fidelity_search --only KIND P N   # one row (KIND: complex, real, t)
//   build/bench/bench_fidelity_search --seeds    # 5 seeded states per size, each searched with and
//                                                #   without the first bound, side by side: complex
//                                                #   and real qubits at 7 and 8, real at 9, complex
//                                                #   qutrits at 5 (ten minutes or so)
//   build/bench/bench_fidelity_search --seeds KIND P N [SEEDS [new]]   # one size (SEEDS: how many,
//                                                #   default 5; "new": without the old search)
// The searches' log lines are discarded; each size is timed once. The growth table
// gives, per row, the canonical stabilizer states, the leaves the search evaluated
// (the others were pruned), the wall and processor seconds, and the wall time's
// growth over the row with one qudit fewer. The seeds table gives, per seed, both
// searches' wall and processor seconds and leaves, whether their results agree,
// and per size the median and slowest of each, with the load average.
#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/exhaustive/closest_states.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "core/exhaustive/reference_search.hpp"

namespace {

using corvex::Complex;
using corvex::FidelitySearchResult;
using corvex::StateVector;

// Seeded Haar-random: independent complex Gaussians, normalised; real: real Gaussians.
StateVector random_state(int n, int p, std::uint64_t seed, bool real = false) {
  corvex::Rng rng(seed);
  std::normal_distribution<double> normal;
  StateVector state(static_cast<std::size_t>(std::llround(std::pow(p, n))));
  for (Complex& amplitude : state) amplitude = real ? Complex(normal(rng), 0.0) : Complex(normal(rng), normal(rng));
  corvex::normalize_above(state, 0.0);
  return state;
}

// T^n: (|0> + e^(i pi/4) |1>)^n / 2^(n/2).
StateVector t_power(int n) {
  StateVector state(std::size_t{1} << n);
  for (std::size_t x = 0; x < state.size(); ++x) {
    state[x] = std::polar(std::pow(0.5, 0.5 * n), 0.7853981633974483 * __builtin_popcountll(x));
  }
  return state;
}

double processor_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

template <typename Search>
auto timed(Search&& search) {
  std::ostringstream discarded;
  std::streambuf* previous = std::cerr.rdbuf(discarded.rdbuf());
  const auto start = std::chrono::steady_clock::now();
  auto result = search();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr.rdbuf(previous);
  return std::pair{seconds, std::move(result)};
}

struct Size {
  int p;
  int n;
  bool reference;       // run the straightforward search too
  bool reference_full;  // only with --full
};

// The fast search against the straightforward one and the closest-states search.
void compare_searches(bool full) {
  const std::vector<Size> sizes = {{2, 3, true, false}, {2, 4, true, false}, {2, 5, false, true},
                                   {2, 6, false, false}, {2, 7, false, false}, {2, 8, false, false},
                                   {3, 2, true, false}, {3, 3, true, false}, {3, 4, false, true},
                                   {3, 5, false, false}, {5, 2, true, false}, {5, 3, false, false},
                                   {5, 4, false, false}, {7, 2, true, false}, {7, 3, false, false}};
  std::printf("%2s %2s %20s %10s %11s %11s %12s %10s %9s\n", "p", "n", "parameterisations", "fast s",
              "closest1 s", "closest64 s", "reference s", "ratio", "F_max");
  for (const Size& size : sizes) {
    const StateVector state = random_state(size.n, size.p, 1000 * size.p + size.n);
    const auto [fast_seconds, fast] = timed([&] { return corvex::max_stabilizer_fidelity(state, size.n, size.p); });
    const auto [one_seconds, one] =
        timed([&] { return corvex::closest_stabilizer_states(state, size.n, size.p, 1); });
    const auto [many_seconds, many] =
        timed([&] { return corvex::closest_stabilizer_states(state, size.n, size.p, 64); });
    std::printf("%2d %2d %20s %10.4f %11.4f %11.4f", size.p, size.n, corvex::format_count(fast.total_states).c_str(),
                fast_seconds, one_seconds, many_seconds);
    if (one.states.front().value != fast.f_max || many.states.front().value != fast.f_max) {
      std::printf("  closest states miss F_max");
    }
    if (size.reference || (full && size.reference_full)) {
      const auto [reference_seconds, reference] =
          timed([&] { return corvex::max_stabilizer_fidelity_reference(state, size.n, size.p); });
      double largest_gap = 0.0;
      for (std::size_t k = 0; k < fast.f_max_per_k.size(); ++k) {
        largest_gap = std::max(largest_gap, std::abs(fast.f_max_per_k[k] - reference.f_max_per_k[k]));
      }
      std::printf(" %12.4f %10.0f %9.6f%s\n", reference_seconds, reference_seconds / fast_seconds, fast.f_max,
                  largest_gap <= 1e-12 ? "" : "  per-k maxima differ");
    } else {
      std::printf(" %12s %10s %9.6f\n", "-", "-", fast.f_max);
    }
    std::fflush(stdout);
  }
}

struct Row {
  std::string kind;  // complex, real, t
  int p;
  int n;
};

StateVector target_of(const Row& row) {
  if (row.kind == "t") return t_power(row.n);
  return random_state(row.n, row.p, 1000 * row.p + row.n, row.kind == "real");
}

// One row of the growth table per size, each kind and prime growing by one qudit.
void growth_table(const std::vector<Row>& rows) {
  std::printf("%-7s %2s %2s %20s %14s %10s %10s %10s %7s %9s\n", "target", "p", "n", "canonical states", "leaves",
              "leaves/st", "wall s", "cpu s", "growth", "F_max");
  std::map<std::tuple<std::string, int>, std::pair<int, double>> previous;  // (kind, p) -> (n, wall)
  for (const Row& row : rows) {
    const StateVector state = target_of(row);
    const double cpu_start = processor_seconds();
    const auto [seconds, result] = timed([&] { return corvex::max_stabilizer_fidelity(state, row.n, row.p); });
    const double cpu = processor_seconds() - cpu_start;
    const double states = static_cast<double>(corvex::stabilizer_state_count(row.n, row.p));
    std::printf("%-7s %2d %2d %20.6g %14llu %10.2g %10.3f %10.3f", row.kind.c_str(), row.p, row.n, states,
                static_cast<unsigned long long>(result.leaves_evaluated),
                static_cast<double>(result.leaves_evaluated) / states, seconds, cpu);
    const auto before = previous.find({row.kind, row.p});
    if (before != previous.end() && before->second.first == row.n - 1) {
      std::printf(" %7.1f", seconds / before->second.second);
    } else {
      std::printf(" %7s", "-");
    }
    std::printf(" %9.6f\n", result.f_max);
    std::fflush(stdout);
    previous[{row.kind, row.p}] = {row.n, seconds};
  }
}

std::vector<Row> goal_rows(bool long_runs) {
  std::vector<Row> rows;
  for (const std::string kind : {"complex", "real"}) {
    for (int n = 5; n <= (long_runs ? 9 : 8); ++n) rows.push_back({kind, 2, n});
  }
  for (int n = 5; n <= (long_runs ? 9 : 8); ++n) rows.push_back({"t", 2, n});
  for (const std::string kind : {"complex", "real"}) {
    for (int n = 3; n <= 6; ++n) rows.push_back({kind, 3, n});
    for (int n = 2; n <= (long_runs ? 5 : 4); ++n) rows.push_back({kind, 5, n});
    for (int n = 2; n <= 4; ++n) rows.push_back({kind, 7, n});
  }
  return rows;
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five;
  file >> one >> five;
  return one + " " + five;
}

struct Timing {
  double wall = 0.0, cpu = 0.0;
  std::uint64_t leaves = 0;
};

Timing timed_search(const StateVector& state, const Row& row, bool first_bound, FidelitySearchResult& result) {
  const double cpu_start = processor_seconds();
  auto [seconds, found] = timed([&] {
    return corvex::max_stabilizer_fidelity(state, row.n, row.p, {}, {}, 0, first_bound);
  });
  result = std::move(found);
  return {seconds, processor_seconds() - cpu_start, result.leaves_evaluated};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// `seeds` seeded states of one size, each searched without the first bound (the
// search as it was; skipped unless `old_too`) and with it, in alternating order so
// that a change of load falls on both.
void seeds_table(const Row& row, int seeds, bool old_too) {
  std::printf("%s p=%d n=%d, load %s\n", row.kind.c_str(), row.p, row.n, load_average().c_str());
  std::printf("%5s %10s %10s %12s %10s %10s %12s %6s %9s\n", "seed", "old wall", "old cpu", "old leaves", "new wall",
              "new cpu", "new leaves", "same", "F_max");
  std::vector<double> old_wall, old_cpu, new_wall, new_cpu;
  for (int seed = 0; seed < seeds; ++seed) {
    const StateVector state = random_state(row.n, row.p, static_cast<std::uint64_t>(seed), row.kind == "real");
    FidelitySearchResult old_result, new_result;
    Timing old_timing, new_timing;
    if (old_too && seed % 2 == 0) old_timing = timed_search(state, row, false, old_result);
    new_timing = timed_search(state, row, true, new_result);
    if (old_too && seed % 2 == 1) old_timing = timed_search(state, row, false, old_result);
    const bool same = !old_too || (old_result.f_max_per_k == new_result.f_max_per_k &&
                                   old_result.total_states == new_result.total_states &&
                                   old_result.extent_lb == new_result.extent_lb);
    if (old_too) {
      std::printf("%5d %10.3f %10.3f %12llu", seed, old_timing.wall, old_timing.cpu,
                  static_cast<unsigned long long>(old_timing.leaves));
      old_wall.push_back(old_timing.wall);
      old_cpu.push_back(old_timing.cpu);
    } else {
      std::printf("%5d %10s %10s %12s", seed, "-", "-", "-");
    }
    std::printf(" %10.3f %10.3f %12llu %6s %9.6f\n", new_timing.wall, new_timing.cpu,
                static_cast<unsigned long long>(new_timing.leaves), same ? "yes" : "NO", new_result.f_max);
    std::fflush(stdout);
    new_wall.push_back(new_timing.wall);
    new_cpu.push_back(new_timing.cpu);
  }
  const auto slowest = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
  if (old_too) {
    std::printf("  old: wall median %.3f slowest %.3f, cpu median %.3f slowest %.3f\n", median(old_wall),
                slowest(old_wall), median(old_cpu), slowest(old_cpu));
  }
  std::printf("  new: wall median %.3f slowest %.3f, cpu median %.3f slowest %.3f", median(new_wall), slowest(new_wall),
              median(new_cpu), slowest(new_cpu));
  if (old_too) std::printf("; cpu ratio old/new: median %.2f", median(old_cpu) / median(new_cpu));
  std::printf("; load after %s\n\n", load_average().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--goals" || mode == "--long") {
    growth_table(goal_rows(mode == "--long"));
  } else if (mode == "--only" && argc == 5) {
    growth_table({{argv[2], std::atoi(argv[3]), std::atoi(argv[4])}});
  } else if (mode == "--seeds" && argc == 2) {
    for (const Row& row : std::vector<Row>{{"complex", 2, 7}, {"complex", 2, 8}, {"real", 2, 7}, {"real", 2, 8},
                                           {"real", 2, 9}, {"complex", 3, 5}}) {
      seeds_table(row, 5, true);
    }
  } else if (mode == "--seeds" && argc >= 5 && argc <= 7) {
    const bool old_too = !(argc == 7 && std::string(argv[6]) == "new");
    seeds_table({argv[2], std::atoi(argv[3]), std::atoi(argv[4])}, argc >= 6 ? std::atoi(argv[5]) : 5, old_too);
  } else if (mode.empty() || mode == "--full") {
    compare_searches(mode == "--full");
  } else {
    std::fprintf(stderr, "usage: %s [--full | --goals | --long | --only KIND P N | --seeds [KIND P N [SEEDS [new]]]]\n", argv[0]);
    return 2;
  }
  return 0;
}

// The annealing search as the module offers it: run_sa_pauli_expansion and its
// argument check alone.
#include <stdexcept>
#include <tuple>

#include "core/decomposition/annealing_driver.hpp"
#include "module/decomposition/basis_state_generator.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// Builds one dict per recorded proposal, in the order of the records. An empty trace gives an
// empty list, so callers get a list whether or not tracing was on. It creates Python objects and
// must run with the interpreter lock held.
nb::list trace_to_list(const std::vector<TraceRecord>& trace) {
  nb::list records;
  for (const TraceRecord& record : trace) {
    // A new dict for each record is needed because append stores a reference: one dict declared
    // outside the loop would make every element show the last proposal.
    nb::dict entry;
    entry["iteration"] = record.iteration;
    entry["temperature"] = record.temperature;
    entry["current_cost"] = record.current_cost;
    entry["best_cost"] = record.best_cost;
    entry["accepted"] = record.accepted;
    // The move is passed on as its integer code; the function's docstring lists what the codes
    // mean, so the two must change together.
    entry["move_type"] = record.move_type;
    // This list is also made anew for each record, for the same reason as the dict. It holds one
    // number per state of the basis, so a run with k_subset_size = 2 gives two entries per
    // proposal.
    nb::list k_values;
    for (int k : record.k_values) k_values.append(k);
    entry["k_values"] = k_values;
    records.append(entry);
  }
  return records;
}

// The annealing problem as the entries receive it, checked and converted.
struct SAProblem {
  // Holds every setting but the seed, which SAConfig has no field for and which the entry hands to
  // the run directly.
  SAConfig config;
  // Has exactly p_prime ** n_orig amplitudes once checked_sa_problem has returned.
  StateVector target;
  // Either empty, for a random start, or k_subset_size states of the target's length. The run
  // entry moves it out, so it is good for one run only.
  std::vector<StateVector> basis;
};

// Shared by the run and the check entry, which is what makes both refuse the same input with the
// same messages. It works from cheap to costly: plain numbers first, then the target's length,
// then the conversions of arrays. It reads Python objects and so needs the interpreter lock. Any
// failure leaves by exception, so a returned SAProblem has passed every check. A new check belongs
// here and not in one of the entries.
SAProblem checked_sa_problem(const StateArray& target, int n_orig, int p_prime, int k_subset_size,
                             const nb::list& initial_basis, double initial_temperature, double cooling_rate,
                             int num_iterations_at_temp, double min_temperature, double rtol, double atol,
                             double two_func_perturb_prob, double random_replace_prob, bool use_real_qubit_moves,
                             double clifford_ratio, double early_exit_threshold, int num_chains, bool enable_tracing,
                             int fixed_dimension, int threads) {
  // The fields are filled first because validate_sa_settings takes the whole config; nothing uses
  // the values before they are checked.
  SAConfig config;
  config.initial_temperature = initial_temperature;
  config.cooling_rate = cooling_rate;
  config.num_iterations_at_temp = num_iterations_at_temp;
  config.min_temperature = min_temperature;
  config.rtol = rtol;
  config.atol = atol;
  config.two_func_perturb_prob = two_func_perturb_prob;
  config.random_replace_prob = random_replace_prob;
  config.use_real_qubit_moves = use_real_qubit_moves;
  config.clifford_ratio = clifford_ratio;
  // The same number must also go to make_basis_state_generator, as the config steers the run while
  // the generator draws the fresh states.
  config.fixed_dimension = fixed_dimension;
  config.early_exit_threshold = early_exit_threshold;
  config.num_chains = num_chains;
  config.enable_tracing = enable_tracing;
  // threads limits how many chains run at once, while num_chains says how many there are; 0 is a
  // valid value here, unlike for num_chains.
  config.threads = threads;

  // The core's checks, in the order Python callers see them: the problem's shape and
  // the number of chains before the schedule, then the sizes.
  validate_sa_problem(n_orig, p_prime, k_subset_size, fixed_dimension);
  // Tested by itself ahead of validate_sa_settings to fix which message wins: with num_chains = 0
  // and a bad cooling_rate, the caller hears about the chains. Moving it changes the error that
  // Python callers see.
  if (num_chains <= 0) throw std::invalid_argument(kNumChainsMessage);
  validate_sa_settings(config);
  // The result is an optional that is empty when the power does not fit, so it must be tested
  // before it is dereferenced. For p_prime = 2 and n_orig = 3 it holds 8, the length asked of the
  // target and of each initial state.
  const auto length = checked_power(static_cast<std::uint64_t>(p_prime), n_orig);
  if (!length) throw std::invalid_argument("p_prime ** n_orig is too large.");
  // Looks at the array's shape only, so a target of the wrong length is refused before its
  // amplitudes are converted.
  if (target.shape(0) != *length) throw std::invalid_argument("target length must equal p_prime ** n_orig.");

  // Comes after the length check and before the checks of initial_basis, so a bad target is
  // reported ahead of a bad basis.
  StateVector target_vector = ndarray_to_vector(target, "target");
  // Refuses a list of the wrong length before any of its arrays is converted. This alone is not
  // enough, and the same test follows on the converted vector.
  validate_sa_basis_size(nb::len(initial_basis), k_subset_size);
  std::vector<StateVector> basis = list_to_vectors(initial_basis, "initial_basis");
  // Converting the entries runs Python code, which may have changed the list.
  validate_sa_basis_size(basis.size(), k_subset_size);
  // Looks at the converted entries, not the Python list, so the lengths tested are those the run
  // will use. For an empty basis the loop does nothing.
  for (const StateVector& entry : basis) validate_sa_basis_entry(entry.size(), *length);
  // Aggregate initialisation goes by position: config, target, basis, as SAProblem declares them.
  // The two vectors are moved so that their amplitudes are not copied again.
  return {config, std::move(target_vector), std::move(basis)};
}

// Checks and converts with the interpreter lock held, runs the chains without it, then converts
// the result with the lock back. The returned tuple has six items, or seven with
// return_chain_costs, so existing callers that unpack six keep working by default.
nb::tuple run_sa_pauli_expansion_entry(const StateArray& target, int n_orig, int p_prime, int k_subset_size,
                                       const nb::list& initial_basis, double initial_temperature, double cooling_rate,
                                       int num_iterations_at_temp, double min_temperature, double rtol, double atol,
                                       double two_func_perturb_prob, double random_replace_prob,
                                       bool use_real_qubit_moves, double clifford_ratio, double early_exit_threshold,
                                       std::uint64_t seed, int num_chains, bool enable_tracing, int fixed_dimension,
                                       const nb::object& progress, int threads, bool return_chain_costs) {
  // Must be a local of this function and not of the lambda: the run is handed its config and
  // target directly from here, and the object lives until the result has been converted. The seed
  // is missing from the call because no check depends on it.
  SAProblem problem =
      checked_sa_problem(target, n_orig, p_prime, k_subset_size, initial_basis, initial_temperature, cooling_rate,
                         num_iterations_at_temp, min_temperature, rtol, atol, two_func_perturb_prob,
                         random_replace_prob, use_real_qubit_moves, clifford_ratio, early_exit_threshold, num_chains,
                         enable_tracing, fixed_dimension, threads);
  // Made after the checks, so bad settings are reported first, and before the lock is released,
  // since it handles a Python object.
  const ProgressCallback report = python_progress(progress);
  SAResult result = translate_interrupt([&] {
    // With fixed_dimension = -1 a fresh state uses all n_orig variables and no extra gates. With
    // fixed_dimension = 2 and n_orig = 3 it starts on the first two qudits and then takes 2 * 3 *
    // 3 = 18 random gates, which move the support but keep its dimension. The generator holds
    // three integers and no Python object, so it can be called without the lock.
    BasisStateGenerator generator = make_basis_state_generator(n_orig, p_prime, fixed_dimension);
    // Gives up the interpreter lock for the rest of the lambda and takes it back when the lambda
    // is left, by return or by exception. Below this line Python may be reached only through the
    // wrappers for progress and signals.
    nb::gil_scoped_release release;
    // The basis is moved into the run, so problem.basis must not be read afterwards; the result
    // carries its own basis. An exception from here passes through translate_interrupt, and the
    // code below that builds the tuple is then never reached.
    return run_sa_pauli_expansion(problem.config, problem.target, n_orig, p_prime, k_subset_size,
                                  std::move(problem.basis), seed,
                                  std::move(generator), python_signal_check(), report);
  });

  // The lock is held again from here on, as the lambda has ended. The arrays keep the order of
  // result.basis, since coefficient j belongs to state j.
  nb::list basis_arrays;
  for (const StateVector& state : result.basis) basis_arrays.append(vector_to_ndarray(state));
  // error and cost sit side by side and are both residuals, but they are separate fields of the
  // result; swapping them would go unnoticed by the types. Callers unpack by position, so the
  // order is part of the interface.
  nb::tuple outcome = nb::make_tuple(result.k_subset_size, basis_arrays, vector_to_ndarray(result.coefficients),
                                     result.error, result.cost, trace_to_list(result.trace));
  // The short form leaves here, and the list of chain costs is built only when asked for.
  if (!return_chain_costs) return outcome;
  nb::list chain_costs;
  for (const double cost : result.chain_costs) chain_costs.append(cost);
  // A Python tuple cannot be extended, so a new one is made. It refers to the same six objects, so
  // the arrays are not copied. chain_costs goes last, which leaves the first six positions as in
  // the short form.
  return nb::make_tuple(outcome[0], outcome[1], outcome[2], outcome[3], outcome[4], outcome[5], chain_costs);
}

// The run's checks alone, so that a caller can refuse bad input before it sends
// the chains elsewhere.
void check_sa_pauli_expansion_entry(const StateArray& target, int n_orig, int p_prime, int k_subset_size,
                                    const nb::list& initial_basis, double initial_temperature, double cooling_rate,
                                    int num_iterations_at_temp, double min_temperature, double rtol, double atol,
                                    double two_func_perturb_prob, double random_replace_prob,
                                    bool use_real_qubit_moves, double clifford_ratio, double early_exit_threshold,
                                    std::uint64_t, int num_chains, bool enable_tracing, int fixed_dimension,
                                    int threads) {
  // The returned problem is dropped at once; only the exceptions matter. The arrays are still
  // converted in full, because some errors, such as a list element that is no numeric array, show
  // up only then. The seed parameter has no name because it is unused, but it must stay in the
  // list to keep the positions that defaulted_sa_arguments() annotates.
  checked_sa_problem(target, n_orig, p_prime, k_subset_size, initial_basis, initial_temperature, cooling_rate,
                     num_iterations_at_temp, min_temperature, rtol, atol, two_func_perturb_prob, random_replace_prob,
                     use_real_qubit_moves, clifford_ratio, early_exit_threshold, num_chains, enable_tracing,
                     fixed_dimension, threads);
}

// The seed of chain 0 when none is given (SAConfig holds no seed).
constexpr std::uint64_t kDefaultSeed = 42;

// The annealing's arguments that have defaults, in the entries' order, from
// SAConfig's defaults: the signatures and annealing_defaults() read them.
auto defaulted_sa_arguments() {
  // Read from a default-constructed SAConfig, so the Python defaults follow the struct. The seed
  // is the one exception, as its default is the constant above.
  const SAConfig defaults;
  // These 15 entries must follow the order of both entry functions after initial_basis, because
  // annotations are matched by position. Note the seed between early_exit_threshold and
  // num_chains, although checked_sa_problem has no parameter for it.
  return std::make_tuple(
      nb::arg("initial_temperature") = defaults.initial_temperature, nb::arg("cooling_rate") = defaults.cooling_rate,
      nb::arg("num_iterations_at_temp") = defaults.num_iterations_at_temp,
      nb::arg("min_temperature") = defaults.min_temperature, nb::arg("rtol") = defaults.rtol,
      nb::arg("atol") = defaults.atol, nb::arg("two_func_perturb_prob") = defaults.two_func_perturb_prob,
      nb::arg("random_replace_prob") = defaults.random_replace_prob,
      nb::arg("use_real_qubit_moves") = defaults.use_real_qubit_moves,
      nb::arg("clifford_ratio") = defaults.clifford_ratio,
      nb::arg("early_exit_threshold") = defaults.early_exit_threshold, nb::arg("seed") = kDefaultSeed,
      nb::arg("num_chains") = defaults.num_chains, nb::arg("enable_tracing") = defaults.enable_tracing,
      nb::arg("fixed_dimension") = defaults.fixed_dimension);
}

// run_sa_pauli_expansion's arguments after the annealing's.
auto defaulted_run_arguments() {
  // The order is that of the run entry's last three parameters. The check entry takes threads
  // alone from this group and gets its own tuple, so a changed default for threads must come from
  // SAConfig to reach both.
  return std::make_tuple(nb::arg("progress") = nb::none(), nb::arg("threads") = SAConfig{}.threads,
                         nb::arg("return_chain_costs") = false);
}

// Registers `function` under `name` with the annealing's arguments and defaults,
// then `extra` ones.
template <typename Function, typename... Extra>
void def_with_sa_arguments(nb::module_& m, const char* name, Function function, const char* doc,
                           const std::tuple<Extra...>& extra) {
  // The two tuples are joined and unpacked into separate annotations. The run entry gets 5 + 15 +
  // 3 = 23 and the check entry 5 + 15 + 1 = 21, one per parameter; nanobind refuses a different
  // number at compile time.
  std::apply(
      [&](const auto&... arguments) {
        // The five leading arguments have no default, so even a random start must pass an explicit
        // [] for initial_basis. doc goes last as a plain string, which nanobind takes as the
        // docstring.
        m.def(name, function, nb::arg("target"), nb::arg("n_orig"), nb::arg("p_prime"), nb::arg("k_subset_size"),
              nb::arg("initial_basis"), arguments..., doc);
      },
      std::tuple_cat(defaulted_sa_arguments(), extra));
}

}  // namespace

// Registers the run, its check and the query for its defaults. The first two go through
// def_with_sa_arguments, so their common arguments have the same names, order and defaults.
void register_run_sa_pauli_expansion(nb::module_& m) {
  def_with_sa_arguments(m, "run_sa_pauli_expansion", &run_sa_pauli_expansion_entry,
                        "Run SA with Pauli expansion moves (C++ accelerated).\n"
                        "\n"
                        "Simulated annealing for k_subset_size stabilizer-like states whose span fits target:\n"
                        "the cost of a basis is the residual norm of its least-squares fit. Each proposal\n"
                        "changes one or two states (a Pauli-string projection, a Pauli or Clifford gate, or a\n"
                        "fresh random state); the Metropolis rule accepts it or not while the temperature\n"
                        "falls from initial_temperature by cooling_rate per level of num_iterations_at_temp\n"
                        "proposals down to min_temperature. num_chains independent chains run in parallel,\n"
                        "chain c with seed chain_seed(seed, c) = seed + c * 1000003, and the best is returned\n"
                        "(best_chain). The same arguments give the same result, whatever the thread count. Log lines go to standard error. The interpreter lock is\n"
                        "released while it runs; Ctrl-C stops it.\n"
                        "\n"
                        "Arguments:\n"
                        "    target: p_prime**n_orig amplitudes (any numeric dtype; converted to complex128).\n"
                        "    n_orig, p_prime: the number of qudits (>= 1) and their dimension (>= 2). Every\n"
                        "        p_prime >= 2 is accepted and run as the moves define it, but only a prime\n"
                        "        gives stabilizer states: for another one (4, 6, ...) the fresh states and\n"
                        "        moves are not stabilizer states, and the fit found is no decomposition.\n"
                        "    k_subset_size: the number of states (>= 1).\n"
                        "    initial_basis: [] for a random start, or k_subset_size arrays of p_prime**n_orig\n"
                        "        amplitudes.\n"
                        "    initial_temperature, cooling_rate, num_iterations_at_temp, min_temperature: the\n"
                        "        schedule.\n"
                        "    rtol, atol: the tolerances of the least-squares fit.\n"
                        "    two_func_perturb_prob: the probability that a proposal changes two states.\n"
                        "    random_replace_prob: the probability that a proposal replaces a state by a fresh one.\n"
                        "    use_real_qubit_moves: keep real qubit states real.\n"
                        "    clifford_ratio: the share of changes made by a random Clifford gate.\n"
                        "    early_exit_threshold: stop once the cost is at most this.\n"
                        "    seed: the seed of chain 0 (0 .. 2**64 - 1).\n"
                        "    num_chains: independent chains (>= 1).\n"
                        "    enable_tracing: record every proposal.\n"
                        "    fixed_dimension: -1, or the support dimension (0..n_orig) that every state keeps.\n"
                        "    progress: None, or called as progress(fraction_done, seconds_left or None) on the\n"
                        "        calling thread at most about every 0.1 s (less often for a slow callback, whose\n"
                        "        own time stays within about a tenth of the run's), with the share of the schedule's proposals\n"
                        "        made; an exception it raises stops the run and propagates.\n"
                        "    threads: the most chains run at once, 0 (the default) for one per usable CPU\n"
                        "        (affinity mask and cgroup quota).\n"
                        "    return_chain_costs: append the list of every chain's cost, in chain order.\n"
                        "\n"
                        "Returns:\n"
                        "    A tuple (k, basis, coefficients, error, cost, trace): k (int), k_subset_size;\n"
                        "    basis, a list of k complex128 arrays, the best basis; coefficients, a complex128\n"
                        "    array of k entries, its least-squares fit; error (float), the residual norm\n"
                        "    ||target - sum_j c_j basis_j|| of that fit; cost (float), the same residual as the\n"
                        "    annealer scored it; trace, a list with enable_tracing of one dict per proposal,\n"
                        "    with the keys iteration (int), temperature (float), current_cost (float),\n"
                        "    best_cost (float), accepted (bool), move_type (int: 0 replace, 1 two states, 2\n"
                        "    one state) and k_values (list of int, the support dimension of each state), and\n"
                        "    empty otherwise. With return_chain_costs, a seventh item: the list of the\n"
                        "    num_chains chain costs (float), in chain order.\n"
                        "\n"
                        "Raises:\n"
                        "    ValueError: negative threads; non-positive n_orig, k_subset_size, num_chains or\n"
                        "        num_iterations_at_temp; p_prime < 2; fixed_dimension outside -1..n_orig;\n"
                        "        temperatures not positive (the minimum may be 0) or not finite; cooling_rate\n"
                        "        outside (0, 1); negative or non-finite rtol, atol or early_exit_threshold;\n"
                        "        move probabilities outside [0, 1] or summing above 1; clifford_ratio outside\n"
                        "        [0, 1]; p_prime**n_orig beyond 64 bits; a target or basis entry of another\n"
                        "        length than p_prime**n_orig or with a non-finite amplitude; an initial_basis\n"
                        "        that is neither empty nor k_subset_size entries long.\n"
                        "    TypeError: an argument of the wrong type, or an element of initial_basis that is\n"
                        "        not a one-dimensional array of numbers.\n"
                        "    KeyboardInterrupt: on Ctrl-C, once every chain has ended.\n"
                        "\n"
                        "Example:\n"
                        "    >>> k, basis, coefficients, error, cost, trace = corvex_core.run_sa_pauli_expansion(\n"
                        "    ...     corvex.ccz_state(), 3, 2, 2, [], initial_temperature=0.1, cooling_rate=0.9,\n"
                        "    ...     num_iterations_at_temp=200, min_temperature=1e-4)\n"
                        "    >>> k, len(basis), error < 1e-9, trace\n"
                        "    (2, 2, True, [])",
                        defaulted_run_arguments());
  // Uses the same helper with only threads as an extra, since a check reports no progress and
  // returns no costs. A caller that forwards its arguments must therefore leave out progress and
  // return_chain_costs, which this function does not know.
  def_with_sa_arguments(m, "check_sa_pauli_expansion", &check_sa_pauli_expansion_entry,
                        "Checks the arguments of run_sa_pauli_expansion as it does, without running it.\n"
                        "\n"
                        "Lets a caller that runs the chains elsewhere (corvex.distributed) refuse bad\n"
                        "input before any work is sent.\n"
                        "\n"
                        "Arguments:\n"
                        "    The arguments of run_sa_pauli_expansion, with the same defaults.\n"
                        "\n"
                        "Returns:\n"
                        "    None.\n"
                        "\n"
                        "Raises:\n"
                        "    ValueError, TypeError: as run_sa_pauli_expansion would, with the same messages.\n"
                        "\n"
                        "Example:\n"
                        "    >>> corvex_core.check_sa_pauli_expansion(corvex.ccz_state(), 3, 2, 0, [])\n"
                        "    Traceback (most recent call last):\n"
                        "    ...\n"
                        "    ValueError: k_subset_size must be positive.",
                        std::make_tuple(nb::arg("threads") = SAConfig{}.threads));
  // The lambda joins the same two tuples that the run's registration uses, so the reported
  // defaults cover every argument of the run that has one, those of progress and
  // return_chain_costs included. An argument added to either tuple shows up here by itself.
  def_argument_defaults(
      m, "annealing_defaults", "run_sa_pauli_expansion",
      [] { return std::tuple_cat(defaulted_sa_arguments(), defaulted_run_arguments()); },
      "    >>> defaults = corvex_core.annealing_defaults()\n"
      "    >>> defaults[\"cooling_rate\"], defaults[\"seed\"], defaults[\"threads\"]\n"
      "    (0.99, 42, 0)");
}

}  // namespace corvex::module

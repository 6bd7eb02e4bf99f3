// The decomposition search as the module offers it.
#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <stdexcept>
#include <tuple>

#include "core/decomposition/decomposition_search.hpp"
#include "core/decomposition/decomposition_search_log.hpp"
#include "core/decomposition/uniform_stabilizer_state.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// The entry's own defaults, beside those of DecompositionSearchConfig: a seed, and a
// proposal budget (the settings' 0, none, would need a time limit).
constexpr std::uint64_t kDefaultSeed = 0;
// This value becomes the Python default of max_proposals, so a call that sets neither
// max_proposals nor time_limit still has a finite budget. It counts the proposals of all replicas
// together: with 8 replicas, 1000000 is about 125000 proposals each.
constexpr std::int64_t kDefaultMaxProposals = 1000000;

// The entry's arguments that have defaults, in its order; its signature and
// decomposition_search_defaults() both read them.
auto defaulted_arguments() {
  // A default-constructed config supplies the values, so a changed default in
  // DecompositionSearchConfig reaches the Python signature without an edit here.
  const DecompositionSearchConfig defaults;
  // The order must be that of run_decomposition_search_entry's parameters after k, because
  // nanobind pairs annotations with parameters by position. Two swapped entries of the same type,
  // such as max_temperature and min_temperature, would still compile and then bind each keyword to
  // the wrong parameter. The default of initial_basis is one list object shared by the calls that
  // omit it, so the entry must only read it.
  return std::make_tuple(
      nb::arg("seed") = kDefaultSeed, nb::arg("num_replicas") = defaults.num_replicas,
      nb::arg("max_temperature") = defaults.max_temperature, nb::arg("min_temperature") = defaults.min_temperature,
      nb::arg("cycle_length") = defaults.cycle_length, nb::arg("stall_length") = defaults.stall_length,
      nb::arg("clifford_ratio") = defaults.clifford_ratio,
      nb::arg("two_func_perturb_prob") = defaults.two_func_perturb_prob,
      nb::arg("random_replace_prob") = defaults.random_replace_prob,
      nb::arg("pauli_string_projections") = defaults.pauli_string_projections,
      nb::arg("real_states") = defaults.real_states,
      nb::arg("sweep_length") = defaults.sweep_length, nb::arg("tolerance") = defaults.tolerance,
      nb::arg("max_proposals") = kDefaultMaxProposals, nb::arg("time_limit") = nb::none(),
      nb::arg("num_threads") = defaults.num_threads, nb::arg("verbose") = true, nb::arg("progress") = nb::none(),
      nb::arg("initial_basis") = nb::list());
}

// The settings of the entry's arguments; time_limit None is no limit.
DecompositionSearchConfig search_config(int num_replicas, double max_temperature, double min_temperature,
                                        std::int64_t cycle_length, std::int64_t stall_length, double clifford_ratio,
                                        double two_func_perturb_prob, double random_replace_prob,
                                        bool pauli_string_projections, bool real_states, int sweep_length,
                                        double tolerance, std::int64_t max_proposals,
                                        std::optional<double> time_limit, int num_threads) {
  // Starting from the defaults means that a setting without a parameter here keeps the value the
  // struct gives it. A new setting needs a parameter here, a line below, an entry in
  // defaulted_arguments() and a parameter of the entry function.
  DecompositionSearchConfig config;
  // The assignments go by name, but the arguments arrive by position, and several neighbours share
  // a type (four doubles in a row end at random_replace_prob's group). A caller that swaps two of
  // them compiles without complaint, so keep the call in the entry in step with this parameter
  // list.
  config.num_replicas = num_replicas;
  config.max_temperature = max_temperature;
  config.min_temperature = min_temperature;
  config.cycle_length = cycle_length;
  config.stall_length = stall_length;
  config.clifford_ratio = clifford_ratio;
  config.two_func_perturb_prob = two_func_perturb_prob;
  config.random_replace_prob = random_replace_prob;
  config.pauli_string_projections = pauli_string_projections;
  config.real_states = real_states;
  config.sweep_length = sweep_length;
  config.tolerance = tolerance;
  config.max_proposals = max_proposals;
  // Python's None arrives as an empty optional and leaves the field at the struct's own default; a
  // given number, for example 2.5, overwrites it. The value is not checked here, as
  // validate_decomposition_search receives the finished config.
  if (time_limit) config.time_limit = *time_limit;
  config.num_threads = num_threads;
  return config;
}

// Builds the trace as parallel columns, unlike the annealing's trace_to_list, which makes one dict
// per record. Index i of the four lists refers to the same recorded round, so the columns must
// stay equally long and in the same order. It creates Python objects and therefore needs the
// interpreter lock.
nb::dict trace_to_dict(const SearchTrace& trace) {
  nb::dict out;
  out["proposals"] = nb::cast(trace.proposals);
  out["best"] = nb::cast(trace.best);
  // One inner list per recorded round with one entry per replica: with 8 replicas,
  // replica_proposals[i][3] and replica_best[i][3] describe the same replica at round i.
  out["replica_proposals"] = nb::cast(trace.replica_proposals);
  out["replica_best"] = nb::cast(trace.replica_best);
  return out;
}

// Turns the finished C++ result into the dict that Python sees. Every step allocates Python
// objects, so it must run with the interpreter lock held, which is why the entry calls it on the
// value returned by the lambda and not inside it.
nb::dict result_to_dict(const DecompositionSearchResult& result) {
  nb::list basis;
  // The list keeps the order of result.basis, because coefficients[j] belongs to basis[j]; sorting
  // or filtering the states here would break the sum that the residual is measured against.
  for (const StateVector& state : result.basis) basis.append(vector_to_ndarray(state));
  nb::dict out;
  out["basis"] = basis;
  out["coefficients"] = vector_to_ndarray(result.coefficients);
  out["residual"] = result.residual;
  out["relative_residual"] = result.relative_residual;
  // Callers compare the stop reason as text, so the names from search_stop_name are part of the
  // Python interface, as are the keys of this dict.
  out["stop"] = search_stop_name(result.stop);
  out["proposals"] = result.proposals;
  out["rounds"] = result.rounds;
  out["cycles"] = result.cycles;
  out["seconds"] = result.seconds;
  out["trace"] = trace_to_dict(result.trace);
  return out;
}

// run_decomposition_search's docstring.
constexpr const char* kRunDecompositionSearchDoc =
    "Search for k stabilizer states whose span holds target: restarted annealing cycles on parallel replicas (C++ accelerated).\n"
    "\n"
    "Each replica runs cycles of annealing, cooling from max_temperature to min_temperature\n"
    "over cycle_length proposals, and restarts from fresh random states after\n"
    "stall_length proposals without progress. The cost of a basis is the relative\n"
    "residual of the least-squares fit of target by its span. The replicas advance in\n"
    "rounds of sweep_length proposals on num_threads worker threads; the search ends at\n"
    "the first round whose best fit is exact (relative residual <= tolerance), when the\n"
    "proposals of all replicas reach max_proposals, or after time_limit seconds. The same\n"
    "arguments give the same result whatever num_threads, unless the time limit ends the\n"
    "run. Log lines go to standard error when verbose. The interpreter lock is released\n"
    "while it runs; Ctrl-C stops it. Fresh states are drawn uniformly from the stabilizer\n"
    "states and the moves have the same law in every local Clifford frame, so that (without\n"
    "pauli_string_projections) a target and its images under local Cliffords are found\n"
    "with the same chance.\n"
    "\n"
    "Arguments:\n"
    "    target: p**n amplitudes (any numeric dtype, either byte order; converted to\n"
    "        complex128); a nonzero squared norm within 1e-280..1e280 (see state_norm).\n"
    "    n, p: the number of qudits (n >= 1) and their dimension (a prime).\n"
    "    k: the number of stabilizer states (1 <= k <= p**n: the p**n computational basis\n"
    "        states already hold any target exactly).\n"
    "    seed: the master seed (0 .. 2**64 - 1); each replica's engine is seeded from it.\n"
    "    num_replicas: the independent replicas (>= 1).\n"
    "    max_temperature, min_temperature: the temperatures each cycle cools between.\n"
    "    cycle_length: proposals per cycle (0: 100 p**n k).\n"
    "    stall_length: proposals without progress before a restart (0: a third of the cycle).\n"
    "    clifford_ratio: the share of state changes made by a random Clifford gate; the\n"
    "        others project onto an eigenspace of a random Weyl operator.\n"
    "    two_func_perturb_prob: the probability that a proposal changes two states.\n"
    "    random_replace_prob: the probability that a proposal replaces one state by a\n"
    "        fresh random stabilizer state.\n"
    "    pauli_string_projections: change states by Pauli-string projections instead.\n"
    "    real_states: search among real qubit states only (fresh states, Clifford moves and\n"
    "        projections all real), for a real target of qubits.\n"
    "    sweep_length: proposals per replica and round (>= 1).\n"
    "    tolerance: the relative residual at which a fit counts as exact.\n"
    "    max_proposals: the budget of all replicas together (0: none; a time_limit is\n"
    "        then needed). The last rounds are shortened: a run makes fewer than\n"
    "        max_proposals + num_replicas proposals, whatever sweep_length.\n"
    "    time_limit: seconds, or None for no limit.\n"
    "    num_threads: worker threads (0: every hardware thread).\n"
    "    verbose: write the log lines to standard error.\n"
    "    progress: as for max_stabilizer_fidelity (at most every 0.1 s, and rarely enough\n"
    "        that its own time stays within about a tenth of the run's), with the larger of\n"
    "        the shares of max_proposals and time_limit used.\n"
    "    initial_basis: at most k arrays of p**n amplitudes, the first states of every\n"
    "        replica's first cycle (the others fresh); [] for a random start.\n"
    "\n"
    "Returns:\n"
    "    A dict with the keys basis (a list of k complex128 arrays of p**n amplitudes,\n"
    "    normalised stabilizer states), coefficients (complex128 array of k entries, the\n"
    "    least-squares fit), residual (float, ||target - sum_j c_j basis_j||),\n"
    "    relative_residual (float, residual / ||target||), stop (str: \"exact\",\n"
    "    \"proposals\" or \"time\"), proposals, rounds and cycles (int, the work of all\n"
    "    replicas), seconds (float, the wall time) and trace (a dict: proposals and best,\n"
    "    lists of the proposals of all replicas and of the lowest relative residual after\n"
    "    each round in which a replica's best fell, and after the last round;\n"
    "    replica_proposals and replica_best, per such round a list with each replica's\n"
    "    own proposals and best relative residual).\n"
    "\n"
    "Raises:\n"
    "    ValueError: n < 1, p not a prime, k < 1 or above p**n, p**n beyond a 32-bit int, a\n"
    "        target of another length than p**n, non-finite, zero or of a squared norm\n"
    "        outside 1e-280..1e280; more memory than is available (every basis, Gram\n"
    "        matrix and workspace of every replica counted, before anything is\n"
    "        allocated); num_replicas or sweep_length below 1;\n"
    "        temperatures not positive and finite, or max_temperature below\n"
    "        min_temperature; negative cycle_length, stall_length, max_proposals or\n"
    "        num_threads; move probabilities outside [0, 1] or summing above 1; a\n"
    "        negative or non-finite tolerance; a time_limit that is not positive; neither\n"
    "        max_proposals nor a finite time_limit; more than k initial states, or one of\n"
    "        another length than p**n.\n"
    "    TypeError: an argument of the wrong type.\n"
    "    KeyboardInterrupt: on Ctrl-C, once every worker thread has ended.\n"
    "\n"
    "Example:\n"
    "    >>> found = corvex_core.run_decomposition_search(corvex.t_state(2), 2, 2, 2, seed=3, verbose=False)\n"
    "    >>> found[\"stop\"], len(found[\"basis\"]), found[\"relative_residual\"] <= 1e-9\n"
    "    ('exact', 2, True)";

// Runs in three stages: Python arguments are converted and checked with the interpreter lock held,
// the search runs without it on C++ data alone, and the result is converted once the lock is back.
// Anything that touches a Python object belongs in the first or last stage.
nb::dict run_decomposition_search_entry(const StateArray& target, int n, int p, int k, std::uint64_t seed,
                                        int num_replicas, double max_temperature, double min_temperature,
                                        std::int64_t cycle_length, std::int64_t stall_length, double clifford_ratio,
                                        double two_func_perturb_prob, double random_replace_prob,
                                        bool pauli_string_projections, bool real_states, int sweep_length,
                                        double tolerance, std::int64_t max_proposals,
                                        std::optional<double> time_limit, int num_threads, bool verbose,
                                        const nb::object& progress, const nb::list& initial_basis) {
  // Positional call: the arguments follow search_config's parameter list. seed, verbose, progress
  // and initial_basis are left out because they are not settings of the config and go to the run
  // separately.
  const DecompositionSearchConfig config =
      search_config(num_replicas, max_temperature, min_temperature, cycle_length, stall_length, clifford_ratio,
                    two_func_perturb_prob, random_replace_prob, pauli_string_projections, real_states, sweep_length,
                    tolerance, max_proposals, time_limit, num_threads);
  // The amplitudes are put into a C++ vector while the lock is held, so the search never has to
  // read the caller's array. The second argument is the parameter's name.
  const StateVector target_vector = ndarray_to_vector(target, "target");
  // Checks come before the log line and the generator, so a refused call writes no start line. The
  // initial states are not among the arguments here; they reach the search as its last argument.
  validate_decomposition_search(config, target_vector, n, p, k);
  // Converting a Python list needs the interpreter lock, so it happens before the release below.
  // An empty list gives an empty vector, which is the random start.
  const std::vector<StateVector> initial = list_to_vectors(initial_basis, "initial_basis");
  if (verbose) log_decomposition_search_start(config, n, p, k);
  // The wrapper is made here and passed by reference into the lambda, so it outlives the whole
  // run. The progress argument may be None, its default.
  const ProgressCallback report = python_progress(progress);
  // real_states is used twice: in config for the search and here for the fresh states. Both must
  // come from the same argument, or a real search would be given complex fresh states.
  const BasisStateGenerator generator = uniform_stabilizer_generator(n, p, real_states);
  // The order of evaluation matters: the lambda finishes and its locals are destroyed, which takes
  // the interpreter lock back, and only then does result_to_dict build Python objects from the
  // returned value.
  return result_to_dict(translate_interrupt([&] {
    // Releases the interpreter lock until the lambda is left, so other Python threads can run
    // meanwhile. The destructor takes it back on a normal return and also while an exception
    // unwinds, so translate_interrupt has the lock again before it can handle an error. Code below
    // this line in the lambda must not use Python objects directly.
    nb::gil_scoped_release release;
    // The two callbacks have separate jobs: the round log is a C++ function, replaced by an empty
    // SearchProgress when verbose is false, while report carries the Python progress callback.
    // python_signal_check() gives the run its means to notice Ctrl-C, which Python cannot act on
    // by itself while this call has not returned.
    DecompositionSearchResult result =
        run_decomposition_search(config, target_vector, n, p, k, seed, generator, python_signal_check(),
                                 verbose ? decomposition_round_log(k) : SearchProgress{}, report, initial);
    // Still without the interpreter lock, so this log must stay plain C++. It is skipped when the
    // run throws, so an interrupted verbose run has a start line but no end line.
    if (verbose) log_decomposition_search_end(result, k);
    return result;
  }));
}

// Answers from the sizes alone and builds no state, so a caller can ask about a search far too
// large to run.
std::uint64_t decomposition_search_bytes_entry(int n, int p, int k, int num_replicas) {
  // The wrong sizes are refused here because this path does not go through
  // validate_decomposition_search. The test is looser than the search's own: p = 4 passes,
  // although the search asks for a prime. nanobind turns std::invalid_argument into Python's
  // ValueError.
  if (n < 1 || p < 2 || k < 1 || num_replicas < 1) {
    throw std::invalid_argument("n, k and num_replicas must be positive and p at least 2.");
  }
  // Only num_replicas is varied; the other settings stay at their defaults, so the estimate is for
  // a search that differs from the defaults in its replicas alone.
  DecompositionSearchConfig config;
  config.num_replicas = num_replicas;
  return decomposition_search_bytes(config, n, p, k);
}

}  // namespace

// Adds three functions to the module: the memory estimate, the search itself, and the query for
// the search's defaults.
void register_run_decomposition_search(nb::module_& m) {
  // The default replica count is read from a temporary config, the same source
  // defaulted_arguments() uses, so an estimate without num_replicas matches a search without it.
  m.def("decomposition_search_bytes", &decomposition_search_bytes_entry, nb::arg("n"), nb::arg("p"), nb::arg("k"),
        nb::arg("num_replicas") = DecompositionSearchConfig{}.num_replicas,
        "The bytes run_decomposition_search holds at once for k states of n qudits of dimension p.\n"
        "\n"
        "Every term is counted: per replica its k-state bases, the fit's columns and their QR\n"
        "copy, its k x k Gram matrices and factorisations, and the vectors of a proposal;\n"
        "then the result's bases. The search checks this against available_memory_bytes\n"
        "before it allocates anything; callers that plan several searches can check first.\n"
        "\n"
        "Arguments:\n"
        "    n, p: the number of qudits (>= 1) and their dimension (>= 2).\n"
        "    k: the number of stabilizer states (>= 1).\n"
        "    num_replicas: the replicas of the search (>= 1).\n"
        "\n"
        "Returns:\n"
        "    int: the bytes, or 2**64 - 1 when they do not fit 64 bits.\n"
        "\n"
        "Raises:\n"
        "    ValueError: n, k or num_replicas below 1, or p below 2.\n"
        "\n"
        "Example:\n"
        "    >>> corvex_core.decomposition_search_bytes(3, 2, 2, num_replicas=1)\n"
        "    2816");
  // std::apply unpacks the tuple into separate annotations, since m.def takes them as individual
  // arguments and not as a tuple.
  std::apply(
      [&](const auto&... defaulted) {
        // The 4 annotations written out here plus the 19 unpacked ones make 23, one for each
        // parameter of the entry. nanobind rejects a wrong count at compile time but cannot notice
        // a wrong order. target, n, p and k have no defaults and so must be given.
        m.def("run_decomposition_search", &run_decomposition_search_entry, nb::arg("target"), nb::arg("n"),
              nb::arg("p"), nb::arg("k"), defaulted...,
              kRunDecompositionSearchDoc);
      },
      defaulted_arguments());
  // Passes the function defaulted_arguments itself, not its result, so that the reported defaults
  // come from the same source as the signature above.
  def_argument_defaults(m, "decomposition_search_defaults", "run_decomposition_search", defaulted_arguments,
                        "    >>> defaults = corvex_core.decomposition_search_defaults()\n"
                        "    >>> defaults[\"num_replicas\"], defaults[\"max_proposals\"], defaults[\"time_limit\"]\n"
                        "    (8, 1000000, None)");
}

}  // namespace corvex::module

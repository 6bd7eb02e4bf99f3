import argparse
import importlib
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import sysconfig
from pathlib import Path

import numpy as np
import pytest

import corvex
import corvex_core
from corvex.base.catalogue import ccz_state, named_state, t_state
from corvex.cli import build_parser, main


def run(capfd, *argv):
    try:
        status = main(list(argv))
    except SystemExit as exited:  # the parser's own refusals
        status = exited.code
    out, err = capfd.readouterr()
    return status, out, err


def test_fidelity_of_ccz_reports_f_max_and_both_bounds(capfd):
    status, out, err = run(capfd, "fidelity", "--state", "ccz")
    assert status == 0
    lines = out.splitlines()
    assert lines[0] == "Stabilizer fidelity of ccz (n=3, p=2)"
    assert lines[1].split() == ["F_max", "0.5625"]
    assert lines[2].split()[:2] == ["extent_lb", "2"]
    assert lines[3].split()[:2] == ["1/F_max", "1.77778"]
    assert [line.split()[:2] for line in lines[6:10]] == [["0", "8"], ["1", "384"], ["2", "3072"], ["3", "4096"]]
    # The closest state is |+++>: F = 9/16, stabilized by X on each qubit.
    assert lines[10] == ("  closest stabilizer state: F=0.5625, k=3, support [0, 0, 0] + "
                         "span[[1, 0, 0], [0, 1, 0], [0, 0, 1]], stabilized by")
    assert lines[11:] == ["    + X I I", "    + I X I", "    + I I X"]
    # The module's own log stays on standard error.
    assert err.startswith("Exhaustive stabilizer fidelity search (n=3, d=2, threads=")
    assert "F_max=0.5625 => xi>=1.77777\n" in err


def test_fidelity_json_and_quiet(capfd):
    status, out, err = run(capfd, "fidelity", "--state", "ccz", "--json", "--quiet")
    assert status == 0 and err == ""
    report = json.loads(out)
    assert report["f_max"] == pytest.approx(0.5625, abs=1e-12)
    assert report["extent_lb"] == 2
    assert report["inverse_f_max"] == pytest.approx(16 / 9, abs=1e-12)
    assert (report["state"], report["n"], report["p"]) == ("ccz", 3, 2)
    assert [row["parameterisations"] for row in report["per_k"]] == [8, 384, 3072, 4096]
    assert sum(row["parameterisations"] for row in report["per_k"]) == report["parameterisations"]
    # 2^3 (2 + 1)(4 + 1)(8 + 1) distinct states.
    assert report["distinct_stabilizer_states"] == 1080
    assert max(row["f_max"] for row in report["per_k"]) == report["f_max"]


def test_a_refused_closest_state_search_still_reports_f_max(capfd, monkeypatch):
    def refuse(*arguments, **options):
        raise ValueError("the search needs about 10 bytes (1e-08 GiB) of memory, more than the 1 bytes available.")

    monkeypatch.setattr(corvex_core, "closest_stabilizer_states", refuse)
    status, out, err = run(capfd, "fidelity", "--state", "ccz", "--json", "--quiet")
    assert status == 0 and err == ""
    report = json.loads(out)
    assert report["f_max"] == pytest.approx(0.5625, abs=1e-12)
    assert report["closest_state"] is None
    assert report["closest_state_refused"] == ("the search needs about 10 bytes (1e-08 GiB) of memory, more than the "
                                               "1 bytes available.")
    status, out, err = run(capfd, "fidelity", "--state", "ccz", "--quiet")
    assert status == 0
    assert out.endswith("  closest stabilizer state: not searched: the search needs about 10 bytes (1e-08 GiB) of "
                        "memory, more than the 1 bytes available.\n")


@pytest.mark.parametrize("state, copies", [("norrell", 2), ("t", 3), ("qutrit-t", 2)])
def test_fidelity_json_gives_a_closest_state_that_its_generators_fix(capfd, state, copies):
    status, out, _ = run(capfd, "fidelity", "--state", state, "--copies", str(copies), "--json", "--quiet")
    report = json.loads(out)
    closest = report["closest_state"]
    assert status == 0 and closest["fidelity"] == report["f_max"]
    n, p = report["n"], report["p"]
    # Rebuild the state as the common +1 eigenvector of its generators, with the
    # numeric model of the tests (not the package's parser of the strings).
    projector = np.eye(p**n, dtype=complex)
    for text in closest["stabilizers"]:
        operator = weyl_from_text(text, n, p)
        projector = projector @ sum(np.linalg.matrix_power(operator, t) for t in range(p)) / p
    assert np.trace(projector).real == pytest.approx(1)  # n independent commuting generators
    target = named_state(state, copies)[0]
    assert abs(np.vdot(target, projector @ target)) == pytest.approx(report["f_max"], abs=1e-12)


def weyl_from_text(text, n, p):
    """The matrix of a generator printed as "PHASE A B ...": +, -, +i, -i or a power of ω,
    then one factor per qudit (I, X, Y, Z for qubits; X^a Z^b in superscripts otherwise)."""
    words = text.translate(str.maketrans("⁰¹²³⁴⁵⁶⁷⁸⁹", "0123456789")).split()
    head, letters = words[0], words[1:]
    assert len(letters) == n
    unit = 1j if p == 2 else np.exp(2j * np.pi / p)
    phases = {"+": 1, "-": -1, "+i": 1j, "-i": -1j}
    phase = phases[head] if head in phases else unit ** int(head.removeprefix("ω") or 1)
    matrix = np.array([[phase]])
    for letter in letters:
        if letter == "Y":
            matrix = np.kron(matrix, np.array([[0, -1j], [1j, 0]]))
            continue
        a = b = 0
        for symbol, power in re.findall(r"([XZ])(\d*)", letter):
            a, b = (int(power or 1), b) if symbol == "X" else (a, int(power or 1))
        shift = np.roll(np.eye(p), a, axis=0)
        clock = np.diag(np.exp(2j * np.pi * b * np.arange(p) / p))
        matrix = np.kron(matrix, shift @ clock)
    return matrix


def test_fidelity_of_a_npy_file_normalises_and_finds_n_and_p(capfd, tmp_path):
    path = tmp_path / "t.npy"
    np.save(path, 3 * t_state(1))
    status, out, _ = run(capfd, "fidelity", "--file", str(path), "--json", "--quiet")
    report = json.loads(out)
    assert status == 0 and (report["n"], report["p"]) == (1, 2)
    # The T state's best stabilizer fidelity is cos^2(pi/8); xi = 1/F_max there, below the ceiling.
    assert report["f_max"] == pytest.approx(math.cos(math.pi / 8) ** 2, abs=1e-12)
    assert report["inverse_f_max"] == pytest.approx(4 - 2 * math.sqrt(2), abs=1e-12)
    assert report["extent_lb"] == 2


@pytest.mark.parametrize("amplitudes, message", [(np.ones(6), "holds 6 amplitudes"), (np.zeros(4), "zero"),
                                                 (np.ones((2, 2)), "one-dimensional")])
def test_bad_files_are_refused_with_a_message(capfd, tmp_path, amplitudes, message):
    path = tmp_path / "bad.npy"
    np.save(path, amplitudes)
    status, out, err = run(capfd, "fidelity", "--file", str(path))
    assert status == 2 and out == ""
    assert err.startswith("corvex: error: ") and message in err


def test_module_errors_become_an_exit_status(capfd):
    status, _, err = run(capfd, "fidelity", "--state", "haar", "--qudits", "14", "--dimension", "2", "--quiet")
    assert status == 2
    assert err.startswith("corvex: error: the search would check about ") and "more than a 128-bit count" in err


@pytest.fixture
def files(tmp_path):
    """Files of every kind that --file may be given, by name."""
    np.savez(tmp_path / "one.npz", state=3 * t_state(1))
    np.savez(tmp_path / "two.npz", a=t_state(1), b=ccz_state())
    np.save(tmp_path / "strings.npy", np.array(["0.6", "0.8"]))
    np.save(tmp_path / "objects.npy", np.array([1, None], dtype=object), allow_pickle=True)
    np.save(tmp_path / "truncated.npy", np.ones(1024))
    with open(tmp_path / "truncated.npy", "r+b") as truncated:
        truncated.truncate(300)
    (tmp_path / "text.npy").write_text("0.6 0.8\n")
    return lambda name: str(tmp_path / name)


# Each bad input exits with status 2 and one "corvex: error: ..." line naming the flag,
# or the file and what was expected; "{name}" stands for a file of the fixture.
BAD_INPUTS = {
    "state-too-large-for-memory": ("fidelity --state haar --qudits 31 --dimension 3",
                                   r"--state haar --qudits 31 --dimension 3 needs about \d+ bytes of memory; "
                                   r"\d+ bytes are available\.$"),
    "power-too-large-for-memory": ("fidelity --state t --copies 1000",
                                   r"the state t\^1000 needs about 10\^302 bytes of memory"),
    "search-too-large-for-memory": ("decompose --state t --copies 20 --terms 100000",
                                    r"a search for 100000 states with 8 replicas on t\^20 needs about \d+ bytes"),
    "annealing-too-large-for-memory": ("decompose --method sa --state t --copies 20 --terms 100000",
                                       r"a search for 100000 states with 2 chains on t\^20 needs about \d+ bytes"),
    "rank-too-large-for-memory": ("rank --state t --copies 20",
                                  r"a rank search up to 1048576 states with 8 replicas on t\^20 needs about"),
    "npz-of-two-arrays": ("fidelity --file {two.npz}", r"two\.npz holds 2 arrays \(a, b\); name one with --key\.$"),
    "npz-without-the-key": ("fidelity --file {two.npz} --key c", r"two\.npz holds no array named 'c'; it holds: a, b"),
    "key-of-a-npy-file": ("fidelity --file {strings.npy} --key a", r"--key applies only to a \.npz file"),
    "key-without-file": ("fidelity --key a", r"--key applies only to --file"),
    "text-file": ("fidelity --file {text.npy}", r"text\.npy is not a NumPy file; expected a one-dimensional array"),
    "string-array": ("fidelity --file {strings.npy}", r"strings\.npy holds strings; expected an array of numbers"),
    "object-array": ("fidelity --file {objects.npy}", r"objects\.npy holds Python objects"),
    "truncated-file": ("fidelity --file {truncated.npy}", r"cannot read .*truncated\.npy: "),
    "missing-file": ("fidelity --file {missing.npy}", r"cannot read .*missing\.npy: No such file or directory\.$"),
    "negative-seed": ("decompose --seed -1", r"--seed must be between 0 and 2\^64 - 1\.$"),
    "negative-random-seed": ("decompose --state haar --random-seed -1", r"--random-seed must be non-negative\.$"),
    "zero-terms": ("decompose --terms 0", r"--terms must be positive"),
    "zero-chains": ("decompose --method sa --chains 0", r"--chains must be positive"),
    "chains-of-the-search": ("decompose --chains 2", r"--chains applies only to --method sa\.$"),
    "time-limit-of-annealing": ("decompose --method sa --time-limit 5", r"--time-limit applies only to --method search\.$"),
    "zero-time-limit": ("decompose --time-limit 0", r"--time-limit must be a positive number of seconds\.$"),
    "zero-max-proposals": ("rank --max-proposals 0", r"--max-proposals must be positive\.$"),
    "zero-replicas": ("decompose --replicas 0", r"--replicas must be positive"),
    "zero-threads": ("rank --threads 0", r"--threads must be positive"),
    "zero-threads-of-fidelity": ("fidelity --threads 0", r"--threads must be positive \(at most 2147483647\)\.$"),
    "negative-threads-of-extent": ("extent --threads -2", r"--threads must be positive"),
    "zero-threads-of-the-search": ("decompose --threads 0", r"--threads must be positive"),
    "zero-threads-of-annealing": ("decompose --method sa --threads 0", r"--threads must be positive"),
    "threads-beyond-32-bits": ("fidelity --threads 2147483648", r"--threads must be positive"),
    "threads-on-local-workers": ("fidelity --threads 2 --workers 2",
                                 r"--threads applies only to a run on this machine, not with --scheduler or --workers\.$"),
    "threads-on-a-scheduler": ("decompose --method sa --threads 1 --scheduler tcp://localhost:1",
                               r"--threads applies only to a run on this machine"),
    "zero-max-terms": ("rank --max-terms 0", r"--max-terms must be positive"),
    "negative-rank-seed": ("rank --seed -1", r"--seed must be between 0 and 2\^64 - 1\.$"),
    "terms-of-rank": ("rank --terms 2", r"unrecognized arguments: --terms 2$"),
    "terms-beyond-32-bits": ("decompose --terms 4294967296", r"--terms must be positive"),
    "cooling-rate": ("decompose --method sa --cooling-rate 1.5", r"--cooling-rate must be in the open interval \(0, 1\)\.$"),
    "nan-temperature": ("decompose --method sa --initial-temperature nan", r"--initial-temperature must be positive\.$"),
    "probabilities": ("decompose --two-state-prob 0.6 --replace-prob 0.5",
                      r"--two-state-prob and --replace-prob must be at most 1 together\.$"),
    "fixed-dimension": ("decompose --method sa --fixed-dimension 4", r"--fixed-dimension must be -1 or between 0 and n = 3\.$"),
    "dimension-not-prime": ("fidelity --state haar --dimension 4", r"--dimension must be a prime\.$"),
    "qudits-with-catalogue-state": ("fidelity --state ccz --qudits 3",
                                    r"--qudits applies only to --state haar, not to --state ccz\.$"),
    "copies-with-file": ("fidelity --file {one.npz} --copies 2",
                         r"--copies applies only to catalogue states \(--state NAME\), not to --file\.$"),
    "copies-with-haar": ("decompose --state haar --copies 2", r"--copies applies only to catalogue states"),
    "save-into-missing-directory": ("decompose --save {missing}/out", r"--save: the directory .*missing does not exist"),
    "unknown-option": ("fidelity --terms 2", r"unrecognized arguments: --terms 2$"),
    "not-an-integer": ("fidelity --state haar --qudits x", r"argument --qudits: invalid int value: 'x'$"),
}


@pytest.mark.parametrize("command, message", BAD_INPUTS.values(), ids=BAD_INPUTS.keys())
def test_bad_input_gives_one_error_line_and_status_2(capfd, files, command, message):
    argv = [re.sub(r"\{(.*)\}", lambda name: files(name.group(1)), word) for word in command.split()]
    status, out, err = run(capfd, *argv, "--quiet")
    assert (status, out) == (2, "")
    assert err.startswith("corvex: error: ") and err.endswith("\n") and err.count("\n") == 1, err
    assert re.search(message, err[len("corvex: error: "):-1]), err


# Each command, and the module's searches it runs with the keyword that takes --threads.
THREADED_COMMANDS = {
    "fidelity": ("fidelity --state cs", {"max_stabilizer_fidelity": "threads", "closest_stabilizer_states": "threads"}),
    "extent": ("extent --state t --copies 2", {"closest_stabilizer_states": "threads"}),
    "decompose-search": ("decompose --state strange --terms 1 --max-proposals 2000",
                         {"run_decomposition_search": "num_threads"}),
    "decompose-sa": ("decompose --method sa --state strange --terms 1 --chains 3", {"run_sa_pauli_expansion": "threads"}),
    # k = 1 and 2 of norrell^2 are settled exhaustively; k = 3 is searched.
    "rank": ("rank --state norrell --copies 2 --max-terms 3 --max-proposals 2000",
             {"closest_stabilizer_states": "threads", "run_decomposition_search": "num_threads"}),
}


@pytest.mark.parametrize("given, passed", [([], 0), (["--threads", "1"], 1), (["--threads", "3"], 3)],
                         ids=["default", "one", "three"])
@pytest.mark.parametrize("command, searches", THREADED_COMMANDS.values(), ids=THREADED_COMMANDS.keys())
def test_threads_reach_every_search_of_the_command(capfd, monkeypatch, command, searches, given, passed):
    seen = []
    for name, keyword in searches.items():
        def spy(*args, _name=name, _search=getattr(corvex_core, name), _keyword=keyword, **kwargs):
            seen.append((_name, kwargs.get(_keyword, 0)))  # the module's default 0: one per usable CPU
            return _search(*args, **kwargs)

        monkeypatch.setattr(corvex_core, name, spy)
    status, out, _ = run(capfd, *command.split(), *given, "--json", "--quiet")
    assert status == 0 and json.loads(out)["state"]
    assert {name for name, _ in seen} == set(searches)
    assert all(threads == passed for _, threads in seen), seen


def test_the_fidelity_log_names_the_threads_given(capfd):
    status, _, err = run(capfd, "fidelity", "--state", "ccz", "--threads", "1")
    assert status == 0 and err.startswith("Exhaustive stabilizer fidelity search (n=3, d=2, threads=1)\n")


@pytest.mark.skipif(shutil.which("taskset") is None, reason="needs taskset")
def test_a_process_bound_to_one_cpu_searches_on_one_thread():
    cpu = min(os.sched_getaffinity(0))
    completed = subprocess.run(["taskset", "-c", str(cpu), sys.executable, "-m", "corvex", "fidelity", "--state", "ccz"],
                               capture_output=True, text=True, check=True,
                               env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert completed.stderr.startswith("Exhaustive stabilizer fidelity search (n=3, d=2, threads=1)\n")


@pytest.mark.parametrize("available, refused", [(511, True), (512, False)])
def test_the_memory_check_takes_the_modules_available_memory(capfd, monkeypatch, available, refused):
    monkeypatch.setattr(corvex_core, "available_memory_bytes", lambda: available)
    status, out, err = run(capfd, "fidelity", "--state", "ccz", "--json", "--quiet")
    if refused:  # 2^3 amplitudes of 16 bytes in 4 working copies
        assert (status, out) == (2, "")
        assert err == f"corvex: error: the state ccz needs about 512 bytes of memory; {available} bytes are available.\n"
    else:
        assert status == 0 and json.loads(out)["f_max"] == pytest.approx(0.5625, abs=1e-12)


def test_memory_the_module_cannot_tell_is_the_physical_memory(capfd, monkeypatch):
    monkeypatch.setattr(corvex_core, "available_memory_bytes", lambda: 2**64 - 1)
    physical = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    status, _, err = run(capfd, "fidelity", "--state", "haar", "--qudits", "40", "--dimension", "2", "--quiet")
    assert status == 2 and err.endswith(f" of memory; {physical} bytes are available.\n"), err


@pytest.mark.parametrize("given, usable, running", [(["--threads", "1"], 8, 1), (["--threads", "3"], 8, 3),
                                                    (["--threads", "9"], 1, 5), ([], 2, 2), ([], 16, 5)])
def test_the_annealing_memory_counts_the_chains_run_at_once(capfd, monkeypatch, given, usable, running):
    monkeypatch.setattr(corvex_core, "usable_cpu_count", lambda: usable)
    status, _, err = run(capfd, "decompose", "--method", "sa", "--state", "t", "--copies", "20", "--terms", "100000",
                         "--chains", "5", *given, "--quiet")
    # Per running chain 5 arrays per state and 8 more, then 3 per state and 4 for the result.
    vectors = (5 * 100000 + 8) * running + 3 * 100000 + 4
    needed = re.search(r"needs about (\d+) bytes of memory", err)
    assert status == 2 and int(needed.group(1)) == pytest.approx(vectors * 16 * 2**20, rel=1e-12)


def test_annealing_reports_each_chains_cost_to_the_last_bit(capfd):
    argv = ["decompose", "--method", "sa", "--state", "haar", "--qudits", "2", "--dimension", "3", "--terms", "2",
            "--iterations", "20", "--quiet"]
    status, out, _ = run(capfd, *argv, "--chains", "3", "--json")
    report = json.loads(out)
    costs = report["chain_costs"]
    assert status == 0 and len(costs) == 3 and report["residual"] == min(costs)
    # Chain c is the single-chain run with the seed 42 + c * 1000003.
    for chain, cost in enumerate(costs):
        _, out, _ = run(capfd, *argv, "--chains", "1", "--seed", str(42 + chain * 1000003), "--json")
        assert json.loads(out)["chain_costs"] == [cost]
    _, out, _ = run(capfd, *argv, "--chains", "3")
    assert out.splitlines()[1:4] == [f"  chain {chain}: best cost {cost:.6g}" for chain, cost in enumerate(costs)]


@pytest.mark.parametrize("key", [[], ["--key", "state"]], ids=["only-array", "named"])
def test_npz_files_are_read(capfd, files, key):
    status, out, _ = run(capfd, "fidelity", "--file", files("one.npz"), *key, "--json", "--quiet")
    report = json.loads(out)
    assert status == 0 and (report["n"], report["p"]) == (1, 2)
    assert report["f_max"] == pytest.approx(math.cos(math.pi / 8) ** 2, abs=1e-12)


@pytest.mark.parametrize("command", [["decompose", "--terms", "2"], ["decompose", "--method", "sa", "--terms", "1",
                                                                     "--chains", "1"], ["rank"]],
                         ids=["search", "annealing", "rank"])
def test_save_reports_the_file_written(capfd, tmp_path, command):
    status, out, _ = run(capfd, *command, "--state", "strange", "--quiet", "--save", str(tmp_path / "out"))
    assert status == 0
    assert out.splitlines()[-1] == f"  saved the decomposition to {tmp_path / 'out.npz'}"
    assert os.listdir(tmp_path) == ["out.npz"]


@pytest.mark.parametrize("argv", [["fidelity", "--state", "ccz", "--quiet"], []], ids=["fidelity", "demonstration"])
def test_a_closed_pipe_ends_the_command_quietly(argv):
    command = subprocess.Popen([sys.executable, "-m", "corvex", *argv], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    command.stdout.close()  # before the report is written
    error = command.stderr.read()
    command.stderr.close()
    assert command.wait(timeout=60) == 128 + signal.SIGPIPE  # as the shell reports a tool ended by SIGPIPE
    assert error == b""


def check_saved_decomposition(path, report, target, terms):
    with np.load(path) as saved:
        basis, coefficients = saved["basis"], saved["coefficients"]
        assert basis.shape == (terms, len(target)) and coefficients.shape == (terms,)
        assert (int(saved["n"]), int(saved["p"])) == (report["n"], report["p"])
        np.testing.assert_array_equal(saved["target"], target)
    np.testing.assert_allclose(coefficients @ basis, target, atol=1e-8)
    np.testing.assert_allclose([complex(*c) for c in report["coefficients"]], coefficients)


def test_decompose_saves_a_decomposition_that_rebuilds_the_target(capfd, tmp_path):
    path = tmp_path / "ccz.npz"
    status, out, err = run(capfd, "decompose", "--state", "ccz", "--terms", "2", "--save", str(path), "--json")
    assert status == 0
    assert "Finished search for k=2: best residual " in err  # the module's log is passed on
    report = json.loads(out)
    assert (report["terms"], report["method"], report["replicas"], report["seed"]) == (2, "search", 8, 42)
    assert report["residual"] < 1e-9 and report["exact"] and report["stop"] == "exact"  # CCZ|+++>: two states
    check_saved_decomposition(path, report, ccz_state(), 2)


def test_decompose_by_annealing_saves_a_decomposition_that_rebuilds_the_target(capfd, tmp_path):
    path = tmp_path / "ccz.npz"
    status, out, err = run(capfd, "decompose", "--method", "sa", "--state", "ccz", "--terms", "2", "--save",
                           str(path), "--json")
    assert status == 0
    assert "  Chain 1 finished: cost=" in err  # the module's log is passed on
    report = json.loads(out)
    assert (report["terms"], report["method"], report["chains"], report["seed"]) == (2, "sa", 2, 42)
    assert report["residual"] < 1e-9  # CCZ|+++> is a sum of two stabilizer states
    assert len(report["chain_costs"]) == 2
    assert min(report["chain_costs"]) == pytest.approx(report["residual"], rel=1e-5)
    check_saved_decomposition(path, report, ccz_state(), 2)


def test_decompose_text_report(capfd):
    status, out, err = run(capfd, "decompose", "--method", "sa", "--state", "strange", "--terms", "1", "--chains",
                           "1", "--quiet")
    assert status == 0 and err == ""
    lines = out.splitlines()
    assert lines[0] == "Stabilizer decomposition of strange (n=1, p=3) into 1 states"
    assert lines[1].startswith("  chain 0: best cost ")
    assert lines[2].startswith("  residual ||target - sum_j c_j phi_j|| = ")
    assert len(lines) == 5  # the table heading and one row


def test_extent_json_of_a_tensor_power(capfd):
    status, out, err = run(capfd, "extent", "--state", "t", "--copies", "2", "--json", "--quiet")
    assert status == 0 and err == ""
    report = json.loads(out)
    assert (report["state"], report["n"], report["p"], report["converged"]) == ("t^2", 2, 2, True)
    assert report["value"] == pytest.approx((4 - 2 * math.sqrt(2)) ** 2, rel=1e-8)
    assert report["lower_bound"] <= report["value"] == report["upper_bound"]
    assert len(report["history"]) == report["iterations"] and report["history"][-1][0] == report["lower_bound"]


def test_extent_text_report_log_and_saved_decomposition(capfd, tmp_path):
    path = tmp_path / "norrell.npz"
    status, out, err = run(capfd, "extent", "--state", "norrell", "--copies", "2", "--save", str(path))
    assert status == 0
    lines = out.splitlines()
    assert lines[0] == "Stabilizer extent of norrell^2 (n=2, p=3)"
    assert lines[1].split() == ["xi", "2.25"]  # (1/F_max)^2 with F_max = 2/3
    assert re.fullmatch(r"  bracket    2\.25 <= xi <= 2\.25  \(width \S+, relative \S+\)", lines[2])
    assert lines[3] == "  converged to the relative tolerance 1e-08"
    assert lines[-1] == f"  saved states, coefficients and bounds to {path}"
    assert err.startswith("extent iteration 1: ")  # one line per iteration
    with np.load(path) as saved:
        np.testing.assert_allclose(saved["coefficients"] @ saved["states"], saved["target"], atol=1e-12)
        assert np.sum(np.abs(saved["coefficients"])) ** 2 == pytest.approx(float(saved["upper_bound"]), rel=1e-12)
        assert float(saved["lower_bound"]) <= 2.25 * (1 + 1e-12) and bool(saved["converged"])
        assert saved["history"].shape[1] == 2 and (int(saved["n"]), int(saved["p"])) == (2, 3)


@pytest.mark.parametrize("option", ["--tol=0", "--time-limit=-1"])
def test_extent_refuses_bad_options(capfd, option):
    with pytest.raises(SystemExit) as exited:
        main(["extent", option])
    assert exited.value.code == 2 and "must be positive" in capfd.readouterr().err


def test_decompose_by_search_text_report(capfd):
    status, out, err = run(capfd, "decompose", "--state", "t", "--copies", "3", "--terms", "3", "--quiet")
    assert status == 0 and err == ""
    lines = out.splitlines()
    assert lines[0] == "Stabilizer decomposition of t^3 (n=3, p=2) into 3 states"
    assert re.fullmatch(r"  search: 8 replicas, \d+ proposals in \S+ s, ended by: exact", lines[1])
    assert re.fullmatch(r"  residual \|\|target - sum_j c_j phi_j\|\| = \S+ \(exact\)", lines[2])
    assert len(lines) == 7  # the table heading and three rows


def test_rank_reports_each_k_tried_and_the_smallest_found(capfd, tmp_path):
    path = tmp_path / "t3.npz"
    status, out, err = run(capfd, "rank", "--state", "t", "--copies", "3", "--max-proposals", "200000", "--json",
                           "--save", str(path))
    assert status == 0
    # k = 1 and 2 are excluded by the exhaustive checks; the search starts at 3.
    assert err.startswith("Decomposition search for k=3 (n=3, p=2)")
    report = json.loads(out)
    assert (report["k"], report["max_terms"], report["seed"], report["excluded"]) == (3, 8, 0, [1, 2])
    assert [(a["k"], a["exact"], a["stop"]) for a in report["attempts"]] == [(3, True, "exact")]
    check_saved_decomposition(path, report, t_state(3), 3)
    status, out, _ = run(capfd, "rank", "--state", "t", "--copies", "3", "--max-proposals", "200000", "--quiet")
    lines = out.splitlines()
    assert lines[0] == "Stabilizer rank search for t^3 (n=3, p=2), k = 1..8"
    assert [line.split()[0] for line in lines[2:5]] == ["1", "2", "3"]
    assert lines[5] == ("  smallest k found: 3 (an upper bound on the stabilizer rank; k - 1 is excluded, so it is "
                        "the rank)")


def test_rank_without_an_exact_fit_says_so(capfd):
    status, out, _ = run(capfd, "rank", "--state", "haar", "--qudits", "2", "--dimension", "3", "--max-terms", "2", "--max-proposals",
                         "5000", "--quiet")
    assert status == 0
    assert out.splitlines()[-1] == "  no exact decomposition into at most 2 states was found"


def test_default_run_is_the_demonstration(capfd):
    status, out, err = run(capfd)
    assert status == 0
    assert "$ corvex fidelity --state ccz" in out and "$ corvex decompose --state ccz --terms 2" in out
    assert "F_max      0.5625" in out and "Stabilizer decomposition of ccz" in out
    assert "Exhaustive stabilizer fidelity search" in err and "Finished search for k=2" in err


def subcommand_parsers():
    parser = build_parser()
    commands = next(a for a in parser._actions if isinstance(a, argparse._SubParsersAction))
    return [("", parser)] + list(commands.choices.items())


@pytest.mark.parametrize("name, parser", subcommand_parsers(), ids=lambda x: x if isinstance(x, str) else "")
def test_help_lists_every_option_with_its_default(capfd, name, parser):
    with pytest.raises(SystemExit) as exited:
        main(([name] if name else []) + ["--help"])
    assert exited.value.code == 0
    text, _ = capfd.readouterr()
    assert text.startswith(f"usage: corvex {name}".rstrip())
    text = " ".join(text.split())  # help lines wrap anywhere
    for action in parser._actions:
        for option in action.option_strings:
            assert option in text
        if action.option_strings and action.help:
            assert action.help.split()[0] in text
        if action.default not in (None, False, argparse.SUPPRESS):
            assert f"(default: {action.default})" in text
    if name in ("", "fidelity"):
        assert "xi >= 1/F_max" in text and "4 - 2 sqrt 2" in text


def test_installed_console_script_runs():
    script = os.path.join(sysconfig.get_path("scripts"), "corvex")
    if not os.path.exists(script):
        pytest.skip("the package is not installed (development run)")
    completed = subprocess.run([script, "fidelity", "--state", "ccz", "--json", "--quiet"], capture_output=True,
                               text=True, check=True)
    assert json.loads(completed.stdout)["extent_lb"] == 2


def test_python_dash_m_runs_the_command():
    completed = subprocess.run([sys.executable, "-m", "corvex", "states"], capture_output=True, text=True,
                               check=True)
    assert completed.stdout.split()[0] == "t" and "ccz" in completed.stdout


def test_script_entry_and_python_dash_m_give_the_same_help(capfd):
    # The [project.scripts] entry of pyproject.toml, resolved in the package under test.
    pyproject = (Path(__file__).resolve().parents[3] / "pyproject.toml").read_text()
    module, name = re.search(r'^corvex = "([\w.]+):(\w+)"$', pyproject, re.MULTILINE).groups()
    with pytest.raises(SystemExit) as exited:
        getattr(importlib.import_module(module), name)(["--help"])
    assert exited.value.code == 0
    script_help = capfd.readouterr().out
    assert script_help.startswith("usage: corvex [-h] [--version] COMMAND ...")
    completed = subprocess.run([sys.executable, "-m", "corvex", "--help"], capture_output=True, text=True,
                               check=True)
    assert completed.stdout == script_help


# The options a catalogue state fixes keep its own p; the Haar state takes qubits unless told.
DIMENSIONS = {"haar, no --dimension": (["--state", "haar", "--qudits", "2"], 2),
              "haar, --dimension 3": (["--state", "haar", "--qudits", "2", "--dimension", "3"], 3),
              "qutrit-t": (["--state", "qutrit-t"], 3)}


@pytest.mark.parametrize("options, p", DIMENSIONS.values(), ids=DIMENSIONS.keys())
def test_the_dimension_defaults_to_qubits_where_the_state_gives_none(capfd, options, p):
    status, out, _ = run(capfd, "fidelity", *options, "--quiet")
    assert status == 0 and f", p={p})" in out.splitlines()[0]


@pytest.mark.parametrize("command", ["fidelity", "decompose", "rank", "extent", "magic", "verify"])
def test_help_installs_optional_groups_from_a_source_checkout(capfd, command):
    status, out, _ = run(capfd, command, "--help")
    assert status == 0 and "corvex_core[" not in out


def test_verify_help_offers_every_shipped_record_and_no_other(capfd):
    status, out, _ = run(capfd, "verify", "--help")
    offered = set()
    for part in " ".join(out.split()).split("instead of a file: ")[1].split("--target")[0].split(", "):
        name, _, copies = part.strip().partition("^")
        first, _, last = copies.partition("..")
        offered |= {f"{name}^{count}" for count in range(int(first), int(last or first) + 1)}
    assert offered == set(corvex.known_decompositions())

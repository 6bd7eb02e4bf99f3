"""The figures: the line data equal the input, and the PNG files have the expected
size and colours."""

import json
import struct

import numpy as np
import pytest

import corvex
import corvex_core
from corvex.cli import main

matplotlib = pytest.importorskip("matplotlib")
from matplotlib.image import imread  # noqa: E402

RED = np.array([0.839, 0.153, 0.157])  # tab:red, the best cost and the upper bound


def traced_run():
    return corvex_core.run_sa_pauli_expansion(corvex.t_state(2), 2, 2, 2, [], initial_temperature=0.1,
                                              cooling_rate=0.5, num_iterations_at_temp=20, min_temperature=1e-3,
                                              early_exit_threshold=0.0, enable_tracing=True)[5]


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", head[16:24])


def has_colour(path, colour):
    pixels = imread(path)[:, :, :3]
    return bool(np.any(np.all(np.abs(pixels - colour) < 0.02, axis=2)))


def test_trace_draws_current_and_best_cost_and_the_temperature(tmp_path, capfd):
    trace = traced_run()
    capfd.readouterr()
    path = tmp_path / "trace.png"
    figure = corvex.plot_trace(trace, path=path)
    costs, temperature = figure.axes
    current, best = costs.get_lines()
    proposals = [record["iteration"] for record in trace]
    np.testing.assert_array_equal(current.get_xdata(), proposals)
    np.testing.assert_array_equal(current.get_ydata(), [record["current_cost"] for record in trace])
    np.testing.assert_array_equal(best.get_ydata(), [record["best_cost"] for record in trace])
    np.testing.assert_array_equal(temperature.get_lines()[0].get_ydata(), [record["temperature"] for record in trace])
    assert temperature.get_yscale() == "log"
    assert png_size(path) == (900, 600)
    assert has_colour(path, RED)


def test_fidelity_per_k_draws_the_dict_of_the_search(tmp_path, capfd):
    result = corvex_core.max_stabilizer_fidelity(corvex.t_state(3), 3, 2)
    capfd.readouterr()
    figure = corvex.plot_fidelity_per_k(result, path=tmp_path / "fidelity.png")
    line = figure.axes[0].get_lines()[0]
    np.testing.assert_array_equal(line.get_xdata(), [0, 1, 2, 3])
    np.testing.assert_array_equal(line.get_ydata(), result["f_max_per_k"])
    assert png_size(tmp_path / "fidelity.png") == (900, 600)


@pytest.mark.parametrize("history, iterations", [
    ([(1.1, 1.5), (1.2, 1.3), (1.25, 1.25)], [1, 2, 3]),
    ([(2.0, 2.5), (2.0, 2.0)], [1, 2]),
])
def test_extent_history_draws_both_bounds(tmp_path, history, iterations):
    figure = corvex.plot_extent_history(history, path=tmp_path / "extent.png")
    lower, upper = figure.axes[0].get_lines()
    np.testing.assert_array_equal(lower.get_xdata(), iterations)
    np.testing.assert_array_equal(lower.get_ydata(), [low for low, _ in history])
    np.testing.assert_array_equal(upper.get_ydata(), [high for _, high in history])
    assert has_colour(tmp_path / "extent.png", RED)


@pytest.mark.parametrize("plot, empty", [(corvex.plot_trace, []), (corvex.plot_fidelity_per_k, []),
                                         (corvex.plot_extent_history, [])])
def test_nothing_to_plot_is_refused(plot, empty):
    with pytest.raises(ValueError):
        plot(empty)


COMMANDS = {
    "fidelity": ["fidelity", "--state", "t", "--copies", "3"],
    "extent": ["extent", "--state", "t", "--copies", "3"],
    "decompose": ["decompose", "--state", "t", "--copies", "2", "--method", "sa", "--chains", "1",
                  "--iterations", "20"],
}


@pytest.mark.parametrize("command", COMMANDS.values(), ids=COMMANDS.keys())
def test_the_command_saves_the_plot(tmp_path, capfd, command):
    if command[0] == "extent":
        pytest.importorskip("clarabel")
    path = tmp_path / "figure.png"
    assert main([*command, "--json", "--quiet", "--plot", str(path)]) == 0
    json.loads(capfd.readouterr().out)
    # A paper column, or the page's width for the extent's two panels.
    assert png_size(path) == ((1400, 600) if command[0] == "extent" else (900, 600))
    assert has_colour(path, np.array([0.122, 0.467, 0.706]))  # tab:blue, drawn in every figure


@pytest.mark.parametrize("extra, message", [
    (["--method", "search"], "--plot: the directory"),
    (["--method", "sa"], "--plot: the directory"),
])
def test_plots_that_cannot_be_drawn_are_refused_before_the_search(tmp_path, capfd, extra, message):
    path = tmp_path / "missing/figure.png"
    assert main(["decompose", "--state", "t", *extra, "--plot", str(path)]) == 2
    assert message in capfd.readouterr().err
    assert not path.exists()

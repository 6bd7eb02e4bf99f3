"""Every figure drawn into a given Axes or a new pyplot figure, its labels mathtext,
and no figure empty: a run settled at once is drawn as points, nothing to draw is
refused."""

import numpy as np
import pytest

import corvex
from corvex.base.catalogue import CATALOGUE
from corvex.cli import main
from corvex.plots import state_label

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
from matplotlib import pyplot as plt  # noqa: E402
from matplotlib.container import ErrorbarContainer  # noqa: E402
from matplotlib.mathtext import MathTextParser  # noqa: E402

ANNEALING = [{"iteration": i, "temperature": 1.0 / (i + 1), "current_cost": 0.5 + 0.1 * (i % 2), "best_cost": 0.5}
             for i in range(12)]
SEARCH = {"proposals": [100, 200, 400], "best": [0.5, 0.1, 0.0], "replica_proposals": [[50, 50], [100, 100], [200, 200]],
          "replica_best": [[0.5, 0.9], [0.1, 0.9], [0.0, 0.3]]}
# Each figure of some data, and what its first axes' first line must hold.
FIGURES = {
    "annealing": (corvex.plot_trace, ANNEALING, [0.5 + 0.1 * (i % 2) for i in range(12)]),
    "fidelity": (corvex.plot_fidelity_per_k, [0.25, 0.5, 0.5625, 0.5], [0.25, 0.5, 0.5625, 0.5]),
    "extent": (corvex.plot_extent_history, [(1.0, 2.0), (1.5, 1.6)], [1.0, 1.5]),
    "search": (corvex.plot_decomposition_trace, SEARCH, [0.5, 0.1, 1e-16]),
}


@pytest.fixture(autouse=True)
def closed_figures():
    plt.close("all")
    yield
    plt.close("all")


def first_line(figure):
    return figure.axes[0].get_lines()[0]


@pytest.mark.parametrize("plot, data, ys", FIGURES.values(), ids=FIGURES.keys())
def test_drawn_into_the_given_axes(plot, data, ys):
    figure, ax = plt.subplots()
    assert plot(data, ax=ax) is figure
    assert figure.axes[0] is ax
    line = ax.get_lines()[0]
    assert line.get_ydata().tolist()[:len(ys)] == pytest.approx(ys[:len(line.get_ydata())])
    assert ax.get_title() != ""  # the title goes to the axes, not over the caller's figure


@pytest.mark.parametrize("plot, data, ys", FIGURES.values(), ids=FIGURES.keys())
def test_without_axes_pyplot_holds_the_figure(plot, data, ys, tmp_path):
    figure = plot(data, path=tmp_path / "figure.png")
    assert plt.get_fignums() == [figure.number]
    assert (tmp_path / "figure.png").exists()
    assert figure.axes[0].get_lines()[0].get_ydata().size > 0


@pytest.mark.parametrize("plot, data, ys", FIGURES.values(), ids=FIGURES.keys())
def test_the_value_axis_is_labelled_in_mathtext(plot, data, ys):
    label = plot(data).axes[0].get_ylabel()
    assert label.count("$") >= 2
    MathTextParser("agg").parse(label[label.index("$"):label.rindex("$") + 1])


def test_the_fidelity_figure_takes_the_corvex_result():
    result = corvex.stabilizer_fidelity(corvex.t_state(3))
    line = corvex.plot_fidelity_per_k(result).axes[0].get_lines()[0]
    assert line.get_ydata().tolist() == list(result.f_max_per_k)


def test_the_extent_draws_into_a_pair_of_axes():
    figure, pair = plt.subplots(1, 2)
    assert corvex.plot_extent_history([(1.0, 2.0), (1.5, 1.6)], ax=pair) is figure
    assert pair[1].get_lines()[0].get_ydata().tolist() == pytest.approx([0.5, 0.1 / 1.6])


@pytest.mark.parametrize("name, label", [
    ("t^5", r"$|T\rangle^{\otimes 5}$"),
    ("ccz", r"$|\mathrm{CCZ}\rangle$"),
    ("qutrit-t^1", r"$|T_3\rangle$"),
    ("my_file$.npy", r"my\_file\$.npy"),
    ("t^x", r"t\^x"),
])
def test_state_labels(name, label):
    assert state_label(name) == label


@pytest.mark.parametrize("name", CATALOGUE)
def test_every_catalogue_state_has_a_ket_that_mathtext_renders(name):
    label = state_label(f"{name}^3")
    assert label.startswith("$|") and label.endswith(r"\rangle^{\otimes 3}$")
    MathTextParser("agg").parse(label)


def test_one_iteration_is_a_point_with_its_interval():
    low, high = 1.7777777777777777, 1.7777777777944173
    bounds = corvex.plot_extent_history([(low, high)]).axes[0]
    (container,) = [c for c in bounds.containers if isinstance(c, ErrorbarContainer)]
    (segment,) = container.lines[2][0].get_segments()
    assert segment[:, 0].tolist() == [1, 1]
    assert segment[:, 1].tolist() == pytest.approx([low, high], abs=1e-15)
    assert any("one iteration" in text.get_text() for text in bounds.texts)


def test_integer_ticks_for_many_iterations():
    history = [(1.0 + i / 40, 2.0 - i / 40) for i in range(30)]
    figure = corvex.plot_extent_history(history)
    figure.canvas.draw()
    for axes in figure.axes:
        ticks = [t for t in axes.get_xticks() if 1 <= t <= 30]
        assert 2 <= len(ticks) <= 10 and all(float(t).is_integer() for t in ticks)


def test_a_search_settled_in_its_first_round_draws_points():
    # The search finds the Toffoli state's two terms in its first round: one point per curve.
    found = corvex.stabilizer_decomposition(corvex.toffoli_state(), 3, 2, 2, seed=1, verbose=False)
    assert len(found.trace["proposals"]) == 1
    axes = corvex.plot_decomposition_trace(found).axes[0]
    best = [line for line in axes.get_lines() if line.get_label() == "best of all replicas"][0]
    assert best.get_xdata().tolist() == [found.proposals] and best.get_marker() not in (None, "None", "")
    assert axes.get_xlim()[0] <= found.proposals <= axes.get_xlim()[1]


def test_a_rank_search_settled_exhaustively_draws_the_excluded_and_the_found():
    found = corvex.rank_search(corvex.t_state(2), 2, 2, max_terms=3, verbose=False)
    assert found.excluded == (1,) and all(attempt.trace is None for attempt in found.attempts)
    axes = corvex.plot_decomposition_trace(found).axes[0]
    points = axes.get_lines()[0]
    assert points.get_xdata().tolist() == [attempt.k for attempt in found.attempts]
    assert len(axes.patches) == 1  # the band of k = 1
    assert any(text.get_text() == "excluded" for text in axes.texts)


@pytest.mark.parametrize("plot, empty", [
    (corvex.plot_trace, []),
    (corvex.plot_fidelity_per_k, []),
    (corvex.plot_fidelity_per_k, {"f_max_per_k": []}),
    (corvex.plot_extent_history, []),
    (corvex.plot_decomposition_trace, {"proposals": [], "best": [], "replica_proposals": [], "replica_best": []}),
])
def test_nothing_to_draw_is_refused_without_a_figure(plot, empty):
    with pytest.raises(ValueError):
        plot(empty)
    assert plt.get_fignums() == []


@pytest.mark.parametrize("command", [
    ["decompose", "--state", "toffoli", "--terms", "2"],
    ["rank", "--state", "t", "--copies", "2"],
    ["extent", "--state", "t", "--copies", "2"],
])
def test_the_command_writes_the_figure_and_lets_pyplot_forget_it(tmp_path, capfd, command):
    if command[0] == "extent":
        pytest.importorskip("clarabel")
    path = tmp_path / "figure.png"
    assert main([*command, "--quiet", "--plot", str(path)]) == 0
    assert f"plot written to {path}" in capfd.readouterr().out
    assert path.stat().st_size > 0
    assert plt.get_fignums() == []


def test_a_long_title_is_wrapped_inside_the_figure():
    figure = corvex.plot_fidelity_per_k([0.5, 0.75], title="Best fidelity per $k$: a_rather_long_file_name.npy "
                                                              "($n=3$, $p=2$)")
    figure.canvas.draw()
    box, page = figure._suptitle.get_window_extent(), figure.bbox
    assert "\n" in figure._suptitle.get_text()
    assert page.x0 <= box.x0 and box.x1 <= page.x1

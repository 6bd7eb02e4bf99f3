"""The figures of this area's records: the decomposition search's trace, the extent's
bounds with the relative width of the bracket, the fidelity per k scaled to its data;
each checked by its data and a few pixels."""

import numpy as np
import pytest

import corvex
import corvex_core

pytest.importorskip("matplotlib")
from matplotlib.image import imread  # noqa: E402

TRACE = {"proposals": [100, 200, 400], "best": [0.5, 0.1, 0.0],
         "replica_proposals": [[50, 50], [100, 100], [200, 200]], "replica_best": [[0.5, 0.9], [0.1, 0.9], [0.0, 0.3]]}


def colour_share(path, colour):
    pixels = imread(path)[:, :, :3]
    return float(np.mean(np.all(np.abs(pixels - np.array(colour)) < 0.02, axis=2)))


def outside(legend, axes):
    """The legend's box and the axes' box do not overlap."""
    legend.figure.canvas.draw()
    box, frame = legend.get_window_extent(), axes.get_window_extent()
    return box.x0 >= frame.x1 or box.x1 <= frame.x0 or box.y0 >= frame.y1 or box.y1 <= frame.y0


def test_the_trace_draws_each_replica_and_the_best_on_a_log_scale(tmp_path):
    path = tmp_path / "trace.png"
    figure = corvex.plot_decomposition_trace(TRACE, path=path, title="t (n=2, p=3)")
    axes = figure.axes[0]
    lines = {line.get_label(): line for line in axes.get_lines()}
    assert list(lines) == ["replica 0", "replica 1", "best of all replicas"]
    assert lines["best of all replicas"].get_xdata().tolist() == [100, 200, 400]
    # The exact fit sits at the floor of the log axis.
    assert lines["best of all replicas"].get_ydata().tolist() == [0.5, 0.1, 1e-16]
    assert lines["replica 1"].get_ydata().tolist() == [0.9, 0.9, 0.3]
    assert axes.get_yscale() == "log"
    assert figure._suptitle.get_text() == "t (n=2, p=3)"
    # The legend sits outside the axes, so it covers no curve.
    assert outside(axes.get_legend(), axes)
    assert colour_share(path, (0, 0, 0)) > 0.002  # the thick black curve


def test_a_search_and_a_rank_search_carry_their_trace():
    d = corvex.stabilizer_decomposition(corvex.t_state(3), 3, 2, 3, seed=2, max_proposals=20_000, verbose=False)
    assert d.trace["proposals"][-1] == d.proposals
    assert np.isclose(d.trace["best"][-1], d.relative_residual, rtol=1e-6, atol=1e-15)
    figure = corvex.plot_decomposition_trace(d)
    assert figure._suptitle.get_text() == "Decomposition search ($n=3$, $p=2$, $k=3$)"
    found = corvex.rank_search(corvex.t_state(3), 3, 2, max_terms=3, max_proposals=10_000, verbose=False)
    labels = [line.get_label() for line in corvex.plot_decomposition_trace(found).axes[0].get_lines()]
    assert labels == [f"$k = {attempt.k}$" for attempt in found.attempts]


def test_a_decomposition_without_a_trace_is_refused():
    d = corvex.stabilizer_decomposition(corvex.t_state(1), 1, 2, 2, verbose=False)
    import dataclasses

    loaded = dataclasses.replace(d, trace=None)
    with pytest.raises(ValueError, match="no trace to draw"):
        corvex.plot_decomposition_trace(loaded)


def test_a_one_iteration_extent_plot_is_readable(tmp_path):
    path = tmp_path / "extent.png"
    figure = corvex.plot_extent_history([(1.6080810142133535, 1.6080810142375286)], path=path)
    bounds, width = figure.axes
    assert bounds.get_xticks().tolist() == [1]
    assert width.get_xticks().tolist() == [1]
    assert width.get_yscale() == "log"
    assert np.isclose(width.get_lines()[0].get_ydata()[0], (1.6080810142375286 - 1.6080810142133535) / 1.6080810142375286)
    low, high = bounds.get_ylim()
    assert low < 1.6080810142 < high and high - low > 1e-4  # a range that shows the value
    figure.canvas.draw()
    assert bounds.yaxis.get_offset_text().get_text() == ""  # no "1e-11+1.608" offset
    assert colour_share(path, (0.839, 0.153, 0.157)) > 0  # tab:red, the upper bound


def test_several_iterations_have_integer_ticks():
    figure = corvex.plot_extent_history([(1.0, 2.0), (1.5, 1.6), (1.55, 1.56)])
    assert figure.axes[0].get_xticks().tolist() == [1, 2, 3]
    assert figure.axes[1].get_lines()[0].get_ydata().tolist() == pytest.approx([0.5, 0.1 / 1.6, 0.01 / 1.56])


@pytest.mark.parametrize("per_k, top", [([0.5, 1.7, 1.2], 1.7), ([0.01, 0.02], 0.02)])
def test_the_fidelity_axis_is_scaled_to_the_data(per_k, top):
    axes = corvex.plot_fidelity_per_k(per_k).axes[0]
    low, high = axes.get_ylim()
    assert low == 0 and top < high <= 1.1 * top
    assert outside(axes.get_legend(), axes)


def test_a_figure_saved_without_an_extension_is_reported_under_its_name(tmp_path, capfd):
    from corvex.cli import main

    assert main(["rank", "--state", "t", "--copies", "4", "--max-terms", "4", "--max-proposals", "20000", "--quiet",
                 "--plot", str(tmp_path / "rank")]) == 0
    assert f"plot written to {tmp_path / 'rank.png'}" in capfd.readouterr().out
    assert (tmp_path / "rank.png").exists()


def test_a_rank_search_settled_without_a_search_draws_what_it_settled(tmp_path, capfd):
    from corvex.cli import main

    path = tmp_path / "rank.png"
    # t^2: k = 1 is excluded and k = 2 found by trying every pair; no search, no trace.
    assert main(["rank", "--state", "t", "--copies", "2", "--quiet", "--plot", str(path)]) == 0
    assert f"plot written to {path}" in capfd.readouterr().out
    assert colour_share(path, (0, 0, 0)) > 0  # the point of k = 2


def test_decompose_draws_the_search_trace(tmp_path, capfd):
    import json

    from corvex.cli import main

    path = tmp_path / "trace.png"
    assert main(["decompose", "--state", "t", "--copies", "2", "--terms", "2", "--json", "--quiet",
                 "--plot", str(path)]) == 0
    assert json.loads(capfd.readouterr().out)["plot"] == str(path)
    assert colour_share(path, (0, 0, 0)) > 0.001


def test_the_module_returns_the_trace():
    found = corvex_core.run_decomposition_search(corvex.t_state(2), 2, 2, 2, seed=3, verbose=False)
    trace = found["trace"]
    assert trace["proposals"][-1] == found["proposals"]
    assert len(trace["replica_best"][0]) == 8


def test_the_annealing_trace_keeps_its_legend_below_the_axes():
    trace = [{"iteration": i, "temperature": 1.0 / (i + 1), "current_cost": 0.5 + 0.1 * (i % 2),
              "best_cost": 0.5} for i in range(10)]
    figure = corvex.plot_trace(trace)
    figure.canvas.draw()
    axes = figure.axes[0]
    assert outside(axes.get_legend(), axes)

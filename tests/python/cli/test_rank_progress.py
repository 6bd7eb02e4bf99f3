"""The rank search's progress: a bar per k on the command's terminal, and in Python
each k's own callback beside the share of the k tried, which claims no time left."""

import re

import pytest

import corvex
import corvex.runtime.progress_bar
from corvex.cli import main

pytest.importorskip("tqdm")


def test_rank_search_hands_each_k_its_own_callback():
    own = {}
    whole = []

    def per_k(k):
        own[k] = []
        return lambda fraction, left: own[k].append((fraction, left))

    found = corvex.rank_search(corvex.t_state(3), 3, 2, max_terms=5, max_proposals=20_000, verbose=False,
                               progress=lambda fraction, left: whole.append((fraction, left)),
                               progress_per_k=per_k)
    # k = 1 and 2 are settled exhaustively, without a search of their own.
    assert found.excluded == (1, 2)
    assert sorted(own) == [attempt.k for attempt in found.attempts] == [3]
    for k, reports in own.items():
        assert reports[-1] == (1.0, 0.0), k  # each k's search ends its own bar
    # The share of k = 1..5: k = 3 reports within (0.4, 0.6] until the exact fit ends the run.
    assert all(left is None for _, left in whole[:-1])
    assert whole[-1] == (1.0, 0.0)
    assert max(fraction for fraction, _ in whole[:-1]) <= 3 / 5


def test_the_command_draws_a_bar_per_k(monkeypatch, capfd):
    monkeypatch.setattr(corvex.runtime.progress_bar, "stderr_is_terminal", lambda: True)
    assert main(["rank", "--state", "t", "--copies", "3", "--max-proposals", "20000", "--quiet"]) == 0
    err = capfd.readouterr().err
    labels = set(re.findall(r"rank search, k = (\d+): +\d+%\|", err))
    assert labels == {"3"}  # k = 1 and 2 are settled without a search

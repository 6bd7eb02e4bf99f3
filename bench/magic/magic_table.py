"""The table of magic measures of the catalogue states in README.md: the largest
stabilizer fidelity, the stabilizer Renyi entropies M_1 and M_2, the linear
stabilizer entropy and, for odd p, the mana, of each catalogue state and of two
copies of each single-qudit one. tests/python/magic/test_magic_table.py checks that
the README holds what this prints, so the table cannot drift from the code.

Run: PYTHONPATH=build/dev:python python bench/magic/magic_table.py
"""

import corvex
import corvex_core

COLUMNS = "| state | n | p | F_max | M_1 | M_2 | M_lin | mana |"


def rows():
    """(label, name, copies) of every row: each catalogue state, then two copies of
    each single-qudit one."""
    for name, entry in corvex.CATALOGUE.items():
        yield name, name, 1
        if entry.qudits_per_copy == 1:
            yield f"{name}^2", name, 2


def table() -> str:
    lines = [COLUMNS, "|" + " --- |" * COLUMNS.count(" | ") + " --- |"]
    for label, name, copies in rows():
        state, n, p = corvex.named_state(name, copies)
        f_max = corvex_core.max_stabilizer_fidelity(state, n, p)["f_max"]
        m1, m2 = corvex.stabilizer_renyi_entropies(state, n, p, (1, 2))
        mana = f"{corvex.mana(state, n, p):.6f}" if p != 2 else "-"
        # Adding 0.0 turns a rounded -0.000000 into 0.000000.
        values = [f"{round(value, 6) + 0.0:.6f}" for value in (f_max, m1.value, m2.value, m2.linear_entropy)]
        lines.append(f"| {label} | {n} | {p} | " + " | ".join(values) + f" | {mana} |")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    print(table(), end="")

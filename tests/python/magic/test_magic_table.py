"""The table of magic measures in README.md is the one bench/magic/magic_table.py
prints, so that it cannot drift from the code."""

import importlib.util
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


def test_the_readme_table_is_what_the_script_prints():
    spec = importlib.util.spec_from_file_location("magic_table", ROOT / "bench" / "magic" / "magic_table.py")
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    readme = (ROOT / "README.md").read_text()
    start = readme.index("<!-- magic table: bench/magic/magic_table.py -->\n")
    end = readme.index("<!-- end of the magic table -->")
    assert readme[start:end].split("\n", 1)[1] == script.table()

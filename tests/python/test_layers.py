"""The layers of the code: each area of the C++ core (src/core/AREA) and of the Python
package (python/corvex/AREA) uses only the areas that the `May include:` rule of its
README names, the package's modules import one another without a cycle, and only
the command imports the command."""

import ast
import re
from functools import lru_cache
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CORE = ROOT / "src" / "core"
PACKAGE = ROOT / "python" / "corvex"
RULE = "May include:"


def areas(layer):
    """The areas of a layer: the folders of the core, the subpackages of the package."""
    return sorted(path.name for path in layer.iterdir()
                  if path.is_dir() and (layer != PACKAGE or (path / "__init__.py").is_file()))


def rule_areas(text, known, where="the README"):
    """The areas that the rule of a README's text names: the names in backquotes of the
    first sentence of the one paragraph that starts with the rule, outside parentheses
    (where a rule names files of an area or says why). Every name must be an area."""
    paragraphs = [" ".join(paragraph.split()) for paragraph in re.split(r"\n\s*\n", text)]
    rules = [paragraph for paragraph in paragraphs if paragraph.startswith(RULE)]
    assert len(rules) == 1, f"one paragraph of {where} must start with {RULE!r}; {len(rules)} do"
    sentence = re.split(r"(?<=\.)\s", rules[0][len(RULE):], maxsplit=1)[0]
    while re.search(r"\([^()]*\)", sentence):
        sentence = re.sub(r"\([^()]*\)", "", sentence)
    named = set(re.findall(r"`([^`]+)`", sentence))
    assert named <= set(known), f"the rule of {where} names {sorted(named - set(known))}, which are no areas"
    return named


RULES = {
    "no area": ("May include: the C++ standard library only. Every other area builds on this one.", set()),
    "a later sentence": ("May include: the C++ standard library and `base`; no other area. `exhaustive` and\n"
                         "`magic` use these rather than their own.", {"base"}),
    "what it may not": ("May include: `base`, `runtime`. Not `exhaustive`.", {"base", "runtime"}),
    "files and reasons": ("Searches.\n\nMay include: `base`, `runtime`, and from `exhaustive` the checks\n"
                          "(`stabilizer_parameters`; see `magic`). Not `decomposition`.",
                          {"base", "runtime", "exhaustive"}),
}


@pytest.mark.parametrize("text, named", RULES.values(), ids=RULES.keys())
def test_the_rule_names_the_areas_of_its_first_sentence(text, named):
    assert rule_areas(text, ["base", "runtime", "exhaustive", "decomposition", "magic"]) == named


@pytest.mark.parametrize("text", ["# base\n\nState vectors.\n", "May include: `base`.\n\nMay include: `runtime`.\n",
                                  "Builds on base. May include: `base`.\n", "May include: `bsae`.\n"],
                         ids=["no rule", "two rules", "a rule within a paragraph", "no such area"])
def test_a_readme_without_one_rule_of_areas_is_refused(text):
    with pytest.raises(AssertionError):
        rule_areas(text, ["base", "runtime"])


def module_name(path):
    parts = path.relative_to(PACKAGE.parent).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


MODULES = {module_name(path): path for path in sorted(PACKAGE.rglob("*.py"))}


def imported_names(module, node):
    """The corvex modules an import statement names: for `from PACKAGE import name`,
    PACKAGE.name when that is a module, else PACKAGE."""
    if isinstance(node, ast.Import):
        return [alias.name for alias in node.names]
    source = node.module or ""
    if node.level:
        package = module if MODULES[module].name == "__init__.py" else module.rpartition(".")[0]
        for _ in range(node.level - 1):
            package = package.rpartition(".")[0]
        source = f"{package}.{source}" if source else package
    return [f"{source}.{alias.name}" if f"{source}.{alias.name}" in MODULES else source for alias in node.names]


@lru_cache(maxsize=None)
def imports(module, when_imported=False):
    """(line, module) for each corvex module that `module` imports, in functions too;
    with `when_imported`, only those that importing it runs (not in functions; the
    imports for type checkers count too)."""
    found = []

    def visit(node, in_function):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.Import, ast.ImportFrom)) and not (when_imported and in_function):
                found.extend((child.lineno, name) for name in imported_names(module, child)
                             if name == "corvex" or name.startswith("corvex."))
            visit(child, in_function or isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)))

    visit(ast.parse(MODULES[module].read_text()), False)
    return tuple(found)


PACKAGE_AREAS = areas(PACKAGE)


@lru_cache(maxsize=None)
def areas_of(module):
    """The areas that importing `module` uses: its own; for a module outside the areas
    (the package itself, an old path, which only re-exports), those of what it imports."""
    parts = module.split(".")
    if len(parts) > 1 and parts[1] in PACKAGE_AREAS:
        return frozenset({parts[1]})
    assert module in MODULES, f"{module} is no module of the package"
    return frozenset().union(*(areas_of(name) for _, name in imports(module)))


def core_uses(area):
    """(file, line, what, areas used) for each include of the core in an area's files."""
    include = re.compile(r'\s*#\s*include\s*"core/([^/"]+)/')
    for path in sorted((CORE / area).rglob("*")):
        if path.suffix in (".hpp", ".cpp"):
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = include.match(line)
                if match:
                    yield path, number, f'#include "core/{match.group(1)}/..."', {match.group(1)}


def package_uses(area):
    """(file, line, what, areas used) for each import of the package in an area's modules."""
    for module, path in MODULES.items():
        if module.split(".")[1:2] == [area]:
            for number, name in imports(module):
                yield path, number, f"the import of {name}", areas_of(name)


LAYERS = {"src/core": (CORE, core_uses), "python/corvex": (PACKAGE, package_uses)}
AREAS = [(layer, area) for layer, (root, _) in LAYERS.items() for area in areas(root)]


def test_both_layers_have_their_areas():
    assert {"base", "runtime", "exhaustive", "decomposition", "magic", "transforms"} <= set(areas(CORE))
    assert {"base", "runtime", "decomposition", "extent", "magic", "distributed", "circuits", "plots",
            "cli"} <= set(PACKAGE_AREAS)


@pytest.mark.parametrize("layer, area", AREAS, ids=[f"{layer}/{area}" for layer, area in AREAS])
def test_an_area_uses_only_the_areas_its_readme_allows(layer, area):
    root, uses = LAYERS[layer]
    readme = root / area / "README.md"
    assert readme.is_file(), f"{layer}/{area} has no README.md to say what it may include"
    allowed = rule_areas(readme.read_text(), areas(root), f"{layer}/{area}/README.md") | {area}
    violations = [f"{path.relative_to(ROOT)}:{number}: {what} uses {sorted(used - allowed)}, which "
                  f"{layer}/{area}/README.md does not allow" for path, number, what, used in uses(area)
                  if used - allowed]
    assert not violations, "\n".join(violations)


def strongly_connected_components(graph):
    """Tarjan's algorithm: the strongly connected components of a dict of successor sets."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def connect(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(graph[node]):
            if successor not in index:
                connect(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            component = set()
            while node not in component:
                component.add(stack.pop())
            on_stack.difference_update(component)
            components.append(component)

    for node in sorted(graph):
        if node not in index:
            connect(node)
    return components


def test_cycles_are_found():
    graph = {"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a", "d"}}
    assert sorted(map(sorted, strongly_connected_components(graph))) == [["a", "b", "c"], ["d"]]


def run_on_import(module):
    """The modules that importing `module` imports first: those it names, and the
    packages between the package's root and each, which Python imports before them
    (but not the root itself, whose modules all run after its start, nor a package
    that holds `module`, which is already being imported)."""
    for _, name in imports(module, when_imported=True):
        parts = name.split(".")
        for end in range(2, len(parts) + 1):
            package = ".".join(parts[:end])
            if package in MODULES and package != module and not module.startswith(package + "."):
                yield package


def test_the_package_imports_itself_without_a_cycle():
    graph = {module: set(run_on_import(module)) for module in MODULES}
    cycles = [sorted(component) for component in strongly_connected_components(graph) if len(component) > 1]
    assert not cycles, f"modules that import one another: {cycles}"


def test_only_the_command_imports_the_command():
    # corvex/__main__.py is the command itself, as `python -m corvex`.
    outside = [f"{MODULES[module].relative_to(ROOT)}:{number}: the import of {name}"
               for module in MODULES if module.split(".")[1:2] != ["cli"] and module != "corvex.__main__"
               for number, name in imports(module) if "cli" in areas_of(name)]
    assert not outside, "\n".join(outside)

#!/usr/bin/env python3
"""Checks that the suite's includes point down its layers:

- no file in engine/ or common/ includes a dialogs/ header or Qt Widgets
  (<QtWidgets>, <QtWidgets/...>, or a class header that only Qt Widgets has),
  and neither library links Qt6::Widgets;
- no file in common/ includes an engine/ header;
- no units include each other, directly or through others (a unit is a header
  and its source, dialogs/TKeldraDialog.h and .cpp).

Usage: check_layers.py [ROOT]  (ROOT: the source tree, by default the one
this script lies in). Prints every violation and exits with 1 when there is
one. Qt's headers are looked for beneath /usr/include, or in the folder
KELDRA_QT_INCLUDE names.
"""
import glob
import os
import re
import sys

LAYERS = ["common", "engine", "dialogs", "platform"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def qt_widgets_only(root_hint):
    """Header names that Qt Widgets has and Qt Core and Qt Gui do not."""
    base = os.environ.get("KELDRA_QT_INCLUDE")
    if not base:
        found = glob.glob("/usr/include/*/qt6/QtWidgets") + glob.glob("/usr/include/qt6/QtWidgets")
        if not found:
            sys.exit("check_layers: Qt's QtWidgets headers not found (set KELDRA_QT_INCLUDE)")
        base = os.path.dirname(found[0])
    names = lambda module: set(os.listdir(os.path.join(base, module)))
    return names("QtWidgets") - names("QtGui") - names("QtCore")


def sources(root, layer):
    for folder, _, files in os.walk(os.path.join(root, layer)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root)


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def cycles(graph):
    """The strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for other in sorted(graph.get(unit, ())):
            if other not in index:
                visit(other)
                low[unit] = min(low[unit], low[other])
            elif other in on_stack:
                low[unit] = min(low[unit], index[other])
        if low[unit] == index[unit]:
            component = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                component.append(other)
                if other == unit:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return found


def check(root):
    widgets = qt_widgets_only(root)
    problems = []
    graph = {}
    for layer in LAYERS:
        for path in sources(root, layer):
            unit = os.path.splitext(path)[0]
            for kind, name in includes(root, path):
                if kind == '"':
                    target = os.path.splitext(name)[0]
                    if target != unit and os.path.exists(os.path.join(root, name)):
                        graph.setdefault(unit, set()).add(target)
                if layer not in ("common", "engine"):
                    continue
                if kind == '"' and name.startswith("dialogs/"):
                    problems.append(f"{path}: includes the dialog header {name}")
                if kind == '<' and (name.split("/")[0] == "QtWidgets" or name in widgets):
                    problems.append(f"{path}: includes Qt Widgets ({name})")
                if layer == "common" and kind == '"' and name.startswith("engine/"):
                    problems.append(f"{path}: includes the engine header {name}")
    for layer in ("common", "engine"):
        cmake = os.path.join(root, layer, "CMakeLists.txt")
        if os.path.exists(cmake) and "Qt6::Widgets" in open(cmake, encoding="utf-8").read():
            problems.append(f"{layer}/CMakeLists.txt: links Qt6::Widgets")
    for component in cycles(graph):
        problems.append("units include each other: " + ", ".join(component))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for problem in problems:
        print("check_layers: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the suite's includes point down its layers, in every folder.

Each folder of sources has a place in the layers (FOLDERS below): the folders
of ours it may include besides its own. On top of that:

- a core folder (the libraries without windows: common, engine, the platform
  layers, the cores of the shared parts and of the programs) includes no Qt
  Widgets header (<QtWidgets>, <QtWidgets/...>, or a class header that only
  Qt Widgets has), and common/ and engine/ do not link Qt6::Widgets;
- a program (restore, mailbackup, starter, watchdog, device) includes no
  other program's folders; its core/ includes no ui/ of its own;
- a folder that holds sources but has no place in the layers is reported, so
  that new code is placed on purpose;
- no units include each other, directly or through others, anywhere in the
  tree, tests and benchmarks too (a unit is a header and its source,
  dialogs/TKeldraDialog.h and .cpp).

Usage: check_layers.py [ROOT]  (ROOT: the source tree, by default the one
this script lies in). Prints every violation and exits with 1 when there is
one. Qt's headers are looked for beneath /usr/include, or in the folder
KELDRA_QT_INCLUDE names.
"""
import glob
import os
import re
import sys

# Platform layers that include nothing of ours: the core library stands on
# them.
LEAVES = ["base/a11y", "base/gettext", "base/power"]
# Platform layers that are services on top of the core library and the engine.
SERVICES = ["platform/assoc", "platform/device", "platform/dirwatch", "platform/session", "platform/tasksched"]
CORE = ["common", "engine"] + LEAVES + SERVICES

# The shared folders and what each may include besides itself.
SHARED = {
    **{leaf: [] for leaf in LEAVES},
    "common": LEAVES,
    "engine": ["common"] + LEAVES,
    **{service: ["common", "engine"] + LEAVES for service in SERVICES},
    "dialogs": ["common", "engine"] + LEAVES,
    "scheduling": CORE,
    "scheduling/ui": CORE + ["scheduling", "dialogs"],
    "mail/core": CORE,
    "mail/ui": CORE + ["mail/core", "dialogs"],
    "mainprogram": CORE,
}
# The folders without windows.
WINDOWLESS = CORE + ["scheduling", "mail/core", "mainprogram"]

PROGRAMS = ["restore", "mailbackup", "starter", "watchdog", "device"]
SHARED_CORES = [folder for folder in SHARED if folder in WINDOWLESS]
FOLDERS = dict(SHARED)
for program in PROGRAMS:
    FOLDERS[program + "/core"] = SHARED_CORES
    FOLDERS[program + "/ui"] = list(SHARED) + [program + "/core"]
    FOLDERS[program] = list(SHARED) + [program + "/core", program + "/ui"]
WINDOWLESS += [program + "/core" for program in PROGRAMS]

# Folders that may include anything of ours, checked only for loops.
FREE = ["tests", "bench"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def qt_widgets_only():
    """Header names that Qt Widgets has and Qt Core and Qt Gui do not."""
    base = os.environ.get("KELDRA_QT_INCLUDE")
    if not base:
        found = glob.glob("/usr/include/*/qt6/QtWidgets") + glob.glob("/usr/include/qt6/QtWidgets")
        if not found:
            sys.exit("check_layers: Qt's QtWidgets headers not found (set KELDRA_QT_INCLUDE)")
        base = os.path.dirname(found[0])
    names = lambda module: set(os.listdir(os.path.join(base, module)))
    return names("QtWidgets") - names("QtGui") - names("QtCore")


def sources(root):
    """Every header and source of the tree, relative to ROOT, but the build
    folders."""
    for folder, subfolders, files in os.walk(root):
        if folder == root:
            subfolders[:] = [name for name in subfolders if name not in ("build", ".git")]
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root)


def folder_of(path):
    """The folder of the layer table that holds PATH (the longest that
    matches), or a free folder, or None."""
    for folder in sorted(list(FOLDERS) + FREE, key=len, reverse=True):
        if path.startswith(folder + "/"):
            return folder
    return None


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


def check_include(path, folder, kind, name, widgets):
    """The problems of one include of PATH, a file of FOLDER."""
    if kind == "<":
        if folder in WINDOWLESS and (name.split("/")[0] == "QtWidgets" or name in widgets):
            return [f"{path}: includes Qt Widgets ({name}) in a folder without windows"]
        return []
    target = folder_of(name)
    if target is None or target == folder or folder in FREE:
        return []
    if target in FREE:
        return [f"{path}: includes {name} of {target}/"]
    if target in FOLDERS[folder]:
        return []
    program = folder.split("/")[0]
    if program in PROGRAMS and target.split("/")[0] in PROGRAMS and target.split("/")[0] != program:
        return [f"{path}: includes {name} of another program ({target.split('/')[0]}/)"]
    if folder.endswith("/core") and target == program + "/ui":
        return [f"{path}: a program's core includes its window ({name})"]
    return [f"{path}: includes {name}, a layer above {folder}/"]


def check(root):
    widgets = qt_widgets_only()
    problems = []
    graph = {}
    unplaced = set()
    for path in sources(root):
        folder = folder_of(path)
        if folder is None:
            unplaced.add(os.path.dirname(path) or ".")
            continue
        unit = os.path.splitext(path)[0]
        for kind, name in includes(root, path):
            if kind == '"':
                target = os.path.splitext(name)[0]
                if target != unit and os.path.exists(os.path.join(root, name)):
                    graph.setdefault(unit, set()).add(target)
            problems += check_include(path, folder, kind, name, widgets)
    for folder in sorted(unplaced):
        problems.append(f"{folder}/: holds sources but has no place in the layers (tools/check_layers.py)")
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

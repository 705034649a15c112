#!/usr/bin/env python3
"""tools/check_layers.py against the suite's own tree, which must pass, and
against small planted trees, each with one kind of violation that must be
reported. Usage: check_layers_test.py SOURCE_ROOT"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1])
CHECKER = os.path.join(ROOT, "tools", "check_layers.py")

# A tree that keeps to the layers: the dialogs may use the engine and Qt
# Widgets, the engine the core, the core Qt Gui.
CLEAN = {
    "common/A.h": "#pragma once\n#include <QString>\n",
    "common/A.cpp": '#include "common/A.h"\n#include <QGuiApplication>\n',
    "engine/B.h": '#pragma once\n#include "common/A.h"\n',
    "engine/B.cpp": '#include "engine/B.h"\n',
    "dialogs/C.h": '#pragma once\n#include "engine/B.h"\n#include <QWidget>\n',
    "dialogs/C.cpp": '#include "dialogs/C.h"\n#include <QtWidgets/QLabel>\n',
    "engine/CMakeLists.txt": "target_link_libraries(keldra_engine PUBLIC keldra_common)\n",
}

# Each planted file and a text the report must hold.
CASES = [
    ("engine includes a dialog", {"engine/B.cpp": '#include "engine/B.h"\n#include "dialogs/C.h"\n'},
     "includes the dialog header dialogs/C.h"),
    ("core includes a widget class", {"common/A.cpp": '#include "common/A.h"\n#include <QLabel>\n'},
     "includes Qt Widgets (QLabel)"),
    ("engine includes the module", {"engine/B.h": "#pragma once\n#include <QtWidgets>\n"},
     "includes Qt Widgets (QtWidgets)"),
    ("engine includes a module path", {"engine/B.h": "#pragma once\n#include <QtWidgets/QDialog>\n"},
     "includes Qt Widgets (QtWidgets/QDialog)"),
    ("core includes the engine", {"common/A.cpp": '#include "common/A.h"\n#include "engine/B.h"\n'},
     "includes the engine header engine/B.h"),
    ("two units include each other",
     {"engine/D.h": "#pragma once\n", "engine/D.cpp": '#include "engine/D.h"\n#include "engine/E.h"\n',
      "engine/E.h": "#pragma once\n", "engine/E.cpp": '#include "engine/E.h"\n#include "engine/D.h"\n'},
     "units include each other: engine/D, engine/E"),
    ("a loop through three units",
     {"dialogs/C.cpp": '#include "dialogs/C.h"\n#include "dialogs/F.h"\n',
      "dialogs/F.h": '#pragma once\n#include "dialogs/G.h"\n', "dialogs/G.h": "#pragma once\n",
      "dialogs/G.cpp": '#include "dialogs/G.h"\n#include "dialogs/C.h"\n'},
     "units include each other: dialogs/C, dialogs/F, dialogs/G"),
    ("engine links widgets", {"engine/CMakeLists.txt": "target_link_libraries(keldra_engine PUBLIC Qt6::Widgets)\n"},
     "engine/CMakeLists.txt: links Qt6::Widgets"),
]


def run(root):
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def plant(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)


def main():
    failures = []
    code, report = run(ROOT)
    if code != 0:
        failures.append("the suite's tree: " + report)
    with tempfile.TemporaryDirectory() as folder:
        plant(folder, CLEAN)
        code, report = run(folder)
        if code != 0:
            failures.append("the clean tree: " + report)
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            plant(folder, CLEAN)
            plant(folder, files)
            code, report = run(folder)
            if code != 1 or expected not in report:
                failures.append(f"{name}: exit {code}, report {report!r}")
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

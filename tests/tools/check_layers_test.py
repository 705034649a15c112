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
# Widgets, the engine the core, the core Qt Gui and a leaf of the platform
# layers; a platform service stands on the core; a program's core on the
# shared cores, its window on the dialogs, its main on both; tests on
# anything.
CLEAN = {
    "base/power/P.h": "#pragma once\n",
    "common/A.h": '#pragma once\n#include <QString>\n#include "base/power/P.h"\n',
    "common/A.cpp": '#include "common/A.h"\n#include <QGuiApplication>\n',
    "engine/B.h": '#pragma once\n#include "common/A.h"\n',
    "engine/B.cpp": '#include "engine/B.h"\n',
    "platform/dirwatch/W.h": '#pragma once\n#include "engine/B.h"\n',
    "dialogs/C.h": '#pragma once\n#include "engine/B.h"\n#include <QWidget>\n',
    "dialogs/C.cpp": '#include "dialogs/C.h"\n#include <QtWidgets/QLabel>\n',
    "watchdog/core/M.h": '#pragma once\n#include "platform/dirwatch/W.h"\n',
    "watchdog/ui/N.h": '#pragma once\n#include "watchdog/core/M.h"\n#include "dialogs/C.h"\n',
    "watchdog/main.cpp": '#include "watchdog/ui/N.h"\n',
    "tests/watchdog/MTest.cpp": '#include "watchdog/ui/N.h"\n#include "device/core/Q.h"\n',
    "device/core/Q.h": "#pragma once\n",
    "engine/CMakeLists.txt": "target_link_libraries(keldra_engine PUBLIC keldra_common)\n",
}

# Each planted file and a text the report must hold.
CASES = [
    ("engine includes a dialog", {"engine/B.cpp": '#include "engine/B.h"\n#include "dialogs/C.h"\n'},
     "engine/B.cpp: includes dialogs/C.h, a layer above engine/"),
    ("core includes a widget class", {"common/A.cpp": '#include "common/A.h"\n#include <QLabel>\n'},
     "includes Qt Widgets (QLabel)"),
    ("engine includes the module", {"engine/B.h": "#pragma once\n#include <QtWidgets>\n"},
     "includes Qt Widgets (QtWidgets)"),
    ("engine includes a module path", {"engine/B.h": "#pragma once\n#include <QtWidgets/QDialog>\n"},
     "includes Qt Widgets (QtWidgets/QDialog)"),
    ("core includes the engine", {"common/A.cpp": '#include "common/A.h"\n#include "engine/B.h"\n'},
     "common/A.cpp: includes engine/B.h, a layer above common/"),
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
    ("a leaf includes the core", {"base/power/P.cpp": '#include "base/power/P.h"\n#include "common/A.h"\n'},
     "base/power/P.cpp: includes common/A.h, a layer above base/power/"),
    ("a service includes a dialog", {"platform/dirwatch/W.cpp": '#include "dialogs/C.h"\n'},
     "platform/dirwatch/W.cpp: includes dialogs/C.h, a layer above platform/dirwatch/"),
    ("the core includes a service", {"common/A.cpp": '#include "common/A.h"\n#include "platform/dirwatch/W.h"\n'},
     "common/A.cpp: includes platform/dirwatch/W.h, a layer above common/"),
    ("a shared folder includes a program", {"dialogs/C.cpp": '#include "dialogs/C.h"\n#include "watchdog/core/M.h"\n'},
     "dialogs/C.cpp: includes watchdog/core/M.h, a layer above dialogs/"),
    ("a program includes another", {"watchdog/ui/N.cpp": '#include "watchdog/ui/N.h"\n#include "device/core/Q.h"\n'},
     "watchdog/ui/N.cpp: includes device/core/Q.h of another program (device/)"),
    ("a program's core includes its window", {"watchdog/core/M.cpp": '#include "watchdog/ui/N.h"\n'},
     "watchdog/core/M.cpp: a program's core includes its window (watchdog/ui/N.h)"),
    ("a program's core includes the dialogs", {"watchdog/core/M.cpp": '#include "dialogs/C.h"\n'},
     "watchdog/core/M.cpp: includes dialogs/C.h, a layer above watchdog/core/"),
    ("a program's core includes a widget class", {"watchdog/core/M.cpp": "#include <QPushButton>\n"},
     "watchdog/core/M.cpp: includes Qt Widgets (QPushButton)"),
    ("a folder without a place", {"newthing/X.cpp": '#include "common/A.h"\n'},
     "newthing/: holds sources but has no place in the layers"),
    ("code includes a test", {"engine/B.cpp": '#include "engine/B.h"\n#include "tests/watchdog/MTest.h"\n',
                              "tests/watchdog/MTest.h": "#pragma once\n"},
     "engine/B.cpp: includes tests/watchdog/MTest.h of tests/"),
    ("a loop in a program's window",
     {"watchdog/ui/N.cpp": '#include "watchdog/ui/N.h"\n#include "watchdog/ui/O.h"\n',
      "watchdog/ui/O.h": "#pragma once\n", "watchdog/ui/O.cpp": '#include "watchdog/ui/O.h"\n#include "watchdog/ui/N.h"\n'},
     "units include each other: watchdog/ui/N, watchdog/ui/O"),
    ("a loop among tests",
     {"tests/watchdog/MTest.h": '#pragma once\n#include "tests/watchdog/Helper.h"\n',
      "tests/watchdog/Helper.h": "#pragma once\n",
      "tests/watchdog/Helper.cpp": '#include "tests/watchdog/Helper.h"\n#include "tests/watchdog/MTest.h"\n'},
     "units include each other: tests/watchdog/Helper, tests/watchdog/MTest"),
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

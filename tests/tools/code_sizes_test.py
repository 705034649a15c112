#!/usr/bin/env python3
"""tools/code_sizes.py --class against a small planted tree: two programs'
classes of one name are counted apart, members defined in a class's body
count for it, and a class brought in by a using-declaration or -directive is
found under its namespace. Usage: code_sizes_test.py SOURCE_ROOT"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1])
TOOL = os.path.join(ROOT, "tools", "code_sizes.py")

TREE = {
    "restore/ui/Main.h": "#pragma once\nnamespace Restore {\nclass TMainForm {\n  int Count() const {\n"
                         "    return 1;\n  }\n  void Show();\n};\n} // namespace Restore\n",
    "restore/ui/Main.cpp": '#include "restore/ui/Main.h"\nusing Restore::TMainForm;\n'
                           "void TMainForm::Show() {\n  int a = 0;\n  (void)a;\n}\n",
    "device/ui/Main.h": "#pragma once\nnamespace Device {\nclass TMainForm {\n  void Show();\n};\n}\n",
    "device/ui/Main.cpp": '#include "device/ui/Main.h"\nusing namespace Device;\n'
                          "void TMainForm::Show() {\n}\nnamespace Device {\nvoid Free() {\n}\n}\n",
}

EXPECTED = [
    "Device::TMainForm: 2 lines of member functions",
    "Restore::TMainForm: 7 lines of member functions",
    "      3 restore/ui/Main.h",
    "      4 restore/ui/Main.cpp",
]


def main():
    with tempfile.TemporaryDirectory() as root:
        for name, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        out = subprocess.run([sys.executable, TOOL, "--class", "TMainForm", root], capture_output=True,
                             text=True, check=True).stdout
        one = subprocess.run([sys.executable, TOOL, "--class", "Device::TMainForm", root],
                             capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    missing = [line for line in EXPECTED if line not in lines]
    failed = bool(missing) or "Restore::" in one or "Device::TMainForm: 2" not in one
    if failed:
        print("code_sizes.py --class gave:\n" + out + "\nand for Device::TMainForm:\n" + one)
        print("missing: " + repr(missing))
        return 1
    print("code_sizes.py counts classes by namespace, members in class bodies included")
    return 0


if __name__ == "__main__":
    sys.exit(main())

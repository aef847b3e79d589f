#!/usr/bin/env python3
"""Fails when a module of the given source folders includes upward or in a circle.

A module is a header and its source file (host/lookup.h and host/lookup.cpp). Module A uses
module B when either file of A includes B's header. Every module belongs to the longest unit
of USES that its path starts with, and may use modules of its own unit and of the units USES
lists for it: anything else is an include upward (or sideways), reported as an error. The
check also follows the uses across the whole tree and reports every circle that passes
through one of the given folders.

    tools/check_includes.py host door
    tools/check_includes.py             (every folder of the program)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([\w/.]+)\.h"', re.MULTILINE)

# The program's folders from the bottom up: each unit and the units below it that it may use.
# A unit is a folder, or a single module standing apart from the rest of its folder.
USES = {
    # The pure decoders and encoders: no system call, nothing of platform/.
    "codec": [],
    "platform": ["codec"],
    # The Linux file system, shared by the real table and the simulated PC.
    "platform/linux/base/files": ["platform", "codec"],
    "platform/linux": ["platform", "platform/linux/base/files", "codec"],
    "platform/sim": ["platform", "platform/linux/base/files", "codec"],
    # Fixed-size strings, shared by the door driver and the host side.
    "util/short_string": [],
    "pcenv": ["platform", "util/short_string", "codec"],
    "util": ["pcenv", "platform", "util/short_string", "codec"],
    "door": ["platform", "util/short_string", "codec"],
    # The sysop's watcher (qscan --watch), over the real platform.
    "watcher": ["platform", "platform/linux", "platform/linux/base/files", "codec"],
    "host": ["door", "util", "util/short_string", "pcenv", "platform", "platform/linux",
             "watcher", "codec"],
}


def modules(root):
    uses = {}
    for folder, dirs, files in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            module = os.path.normpath(os.path.splitext(os.path.relpath(path, root))[0])
            with open(path, encoding="utf-8", errors="replace") as f:
                for used in INCLUDE.findall(f.read()):
                    if used != module:
                        uses.setdefault(module, set()).add(used)
    return uses


def unit_of(module):
    """The longest unit that module's path starts with, or None outside the program."""
    found = None
    for unit in USES:
        if module == unit or module.startswith(unit + "/"):
            if found is None or len(unit) > len(found):
                found = unit
    return found


def upward(uses, folders):
    found = []
    for module in sorted(uses):
        unit = unit_of(module)
        if unit is None or module.split("/")[0] not in folders:
            continue
        for used in sorted(uses[module]):
            target = unit_of(used)
            if target != unit and target not in USES[unit]:
                found.append((module, used, unit))
    return found


def circles(uses):
    found = []
    state = {}

    def visit(module, path):
        state[module] = "open"
        for used in sorted(uses.get(module, ())):
            if state.get(used) == "open":
                found.append(path[path.index(used):] + [used])
            elif used not in state:
                visit(used, path + [used])
        state[module] = "done"

    for module in sorted(uses):
        if module not in state:
            visit(module, [module])
    return found


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = sys.argv[1:] or sorted({unit.split("/")[0] for unit in USES
                                      if os.path.isdir(os.path.join(root, unit.split("/")[0]))})
    failed = False
    for folder in folders:
        if folder not in USES:
            print(f"{folder}: not a folder of the program (tools/check_includes.py, USES)")
            failed = True
    uses = modules(root)
    for module, used, unit in upward(uses, folders):
        below = ", ".join(USES[unit]) or "nothing else"
        print(f"include upward: {module} includes {used}.h ({unit} may use {below})")
        failed = True
    for c in circles(uses):
        if any(m.split("/")[0] in folders for m in c):
            print("include circle: " + " -> ".join(c))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when the modules of the given source folders include each other in a circle.

A module is a header and its source file (host/lookup.h and host/lookup.cpp). Module A uses
module B when either file of A includes B's header. The check follows these uses across the
whole tree and reports every circle that passes through one of the given folders.

    tools/check_includes.py host door
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([\w/.]+)\.h"', re.MULTILINE)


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
    folders = sys.argv[1:]
    if not folders:
        print(__doc__.strip())
        return 2
    bad = [c for c in circles(modules(root))
           if any(m.split("/")[0] in folders for m in c)]
    for c in bad:
        print("include circle: " + " -> ".join(c))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

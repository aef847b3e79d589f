#!/usr/bin/env python3
"""Fails when a module of the given source folders includes upward, sideways, a component's
private header, or in a circle.

A module is a header and the source files that implement it: its own source file
(host/lookup.h and host/lookup.cpp), and a source file without a header of its own that names
the header it implements in its opening comment, "(see line.h)" (platform/linux/line/line_open.cpp
is part of the module line). A source file without a header of its own that names none is
reported (it would hide the circles it closes), but for a program's main.cpp. Module A uses
module B when a file of A includes B's header.

Every module belongs to the longest unit of USES that its path starts with, and may use
modules of its own unit and of the units USES lists for it: anything else is an include upward
(or sideways), reported as an error. A component (COMPONENTS) shows the rest of the program its
public headers only; its other headers are its own. The check also follows the uses across the
whole tree and reports every circle that passes through one of the given folders.

    tools/check_includes.py host door
    tools/check_includes.py                 (every folder of the program)
    tools/check_includes.py --root DIR ...  (another tree laid out the same way)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([\w/.]+)\.h"', re.MULTILINE)
OPENING = re.compile(r"\A(?:\s*//[^\n]*\n)+")
NAMED = re.compile(r"\(see ([\w/.]+)\.h\)")

BASE = "platform/linux/base"
FILES = "platform/linux/base/files"
# The boards' user bases on the file system: shared by the real table and the simulated PC,
# as the file slots are.
USERBASE_LINUX = "platform/linux/userbase"
# The components of the real platform: each over base/ (and what base/ stands on) only, and
# each showing the rest of the program its public headers alone.
COMPONENTS = {
    "platform/linux/terminal": ["terminal"],
    "platform/linux/line": ["serial"],
    "platform/linux/watch": ["watch_server"],
    "platform/linux/sysop": ["sysop"],
}
BELOW_COMPONENTS = [BASE, FILES, "platform", "codec", "userbase"]

# The program's folders from the bottom up: each unit and the units below it that it may use.
# A unit is a folder, or a single module standing apart from the rest of its folder.
USES = {
    # The pure decoders and encoders: no system call, nothing of platform/.
    "codec": [],
    # The boards' user-base formats: pure decoders as well (code page 437 from codec/).
    "userbase": ["codec"],
    "platform": ["codec", "userbase"],
    # The Linux runtime every component sleeps in; the file slots stand apart in it.
    FILES: ["platform", "codec"],
    BASE: [FILES, "platform", "codec"],
    USERBASE_LINUX: [FILES, "platform", "userbase", "codec"],
    **{component: BELOW_COMPONENTS for component in COMPONENTS},
    # The one place that includes two components.
    "platform/linux/process": list(COMPONENTS) + BELOW_COMPONENTS + [USERBASE_LINUX],
    "platform/linux": ["platform/linux/process"] + BELOW_COMPONENTS,
    "platform/sim": ["platform", FILES, USERBASE_LINUX, "codec", "userbase"],
    # Fixed-size strings, shared by the door driver and the host side.
    "util/short_string": [],
    "pcenv": ["platform", "util/short_string", "codec"],
    "util": ["pcenv", "platform", "util/short_string", "codec"],
    "door": ["platform", "util/short_string", "codec"],
    "host": ["door", "util", "util/short_string", "pcenv", "platform", "codec", "userbase"],
    # The program's main: the door, or the watcher instead of it.
    "host/main": ["host", "door", "util", "util/short_string", "pcenv", "platform", "codec",
                  "platform/linux", "watcher"],
    # The sysop's watcher (qscan --watch): a program of its own over the Linux base.
    "watcher": [BASE, "platform", "codec"],
}


def named_header(root, path, module):
    """The header a source file without one of its own names in its opening comment, or None."""
    with open(path, encoding="utf-8", errors="replace") as f:
        opening = OPENING.match(f.read())
    text = " ".join(line.strip().lstrip("/") for line in opening.group(0).splitlines()) \
        if opening else ""
    named = NAMED.search(" ".join(text.split()))
    if named is None:
        return None
    folder = os.path.dirname(module)
    header = os.path.normpath(os.path.join(folder, os.path.basename(named.group(1))))
    return header if os.path.exists(os.path.join(root, header + ".h")) else None


def module_of_file(root, path):
    """The module a file belongs to (its path without .h or .cpp, from root), and whether it is
    a source file without a header of its own that names none (a program's main may)."""
    module = os.path.normpath(os.path.splitext(os.path.relpath(path, root))[0])
    if not path.endswith(".cpp") or os.path.exists(os.path.splitext(path)[0] + ".h"):
        return module, False
    header = named_header(root, path, module)
    if header is None:
        return module, os.path.basename(path) != "main.cpp"
    return header, False


def modules(root, unnamed=None):
    """Each module and the modules it uses; unnamed (a list) gets the source files without a
    header of their own that name none."""
    uses = {}
    for folder, dirs, files in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            module, lone = module_of_file(root, path)
            if lone and unnamed is not None:
                unnamed.append(module)
            uses.setdefault(module, set())
            with open(path, encoding="utf-8", errors="replace") as f:
                for used in INCLUDE.findall(f.read()):
                    if used != module:
                        uses[module].add(used)
    return uses


def unit_of(module):
    """The longest unit that module's path starts with, or None outside the program."""
    found = None
    for unit in USES:
        if module == unit or module.startswith(unit + "/"):
            if found is None or len(unit) > len(found):
                found = unit
    return found


def public(module):
    """Whether module may be included from outside its unit."""
    unit = unit_of(module)
    shown = COMPONENTS.get(unit)
    return shown is None or os.path.basename(module) in shown


def wrong_uses(uses, folders):
    found = []
    for module in sorted(uses):
        unit = unit_of(module)
        if unit is None or module.split("/")[0] not in folders:
            continue
        for used in sorted(uses[module]):
            target = unit_of(used)
            if target != unit and target not in USES[unit]:
                below = ", ".join(USES[unit]) or "nothing else"
                found.append(f"include upward: {module} includes {used}.h ({unit} may use "
                             f"{below})")
            elif target != unit and not public(used):
                shown = ", ".join(h + ".h" for h in COMPONENTS[target])
                found.append(f"include of a private header: {module} includes {used}.h "
                             f"({target} shows {shown})")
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


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if argv[:1] == ["--root"]:
        root, argv = os.path.abspath(argv[1]), argv[2:]
    folders = argv or sorted({unit.split("/")[0] for unit in USES
                              if os.path.isdir(os.path.join(root, unit.split("/")[0]))})
    failed = False
    for folder in folders:
        if folder not in USES:
            print(f"{folder}: not a folder of the program (tools/check_includes.py, USES)")
            failed = True
    unnamed = []
    uses = modules(root, unnamed)
    for module in sorted(unnamed):
        if unit_of(module) is not None and module.split("/")[0] in folders:
            print(f"no header: {module}.cpp has none of its own and names none it implements "
                  "(its opening comment says \"(see NAME.h)\")")
            failed = True
    for line in wrong_uses(uses, folders):
        print(line)
        failed = True
    for c in circles(uses):
        if any(m.split("/")[0] in folders for m in c):
            print("include circle: " + " -> ".join(c))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""tools/check_includes.py on small trees laid out as the program's: a clean tree passes, and
each fault is reported, among them the two that a check by folder or by file pair misses (a
source file without a header of its own that closes a circle)."""

import os
import subprocess
import sys

import pytest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                       "check_includes.py")

# A clean tree: a codec, the table and the console over it, the runtime beside them, the
# base, the line (its transport implemented by a second source file), the process and the
# watcher.
CLEAN = {
    "codec/keys.h": "",
    "codec/keys.cpp": '#include "codec/keys.h"\n',
    "platform/platform.h": "",
    "platform/platform.cpp": '#include "platform/platform.h"\n',
    "platform/console.h": "",
    "platform/console.cpp": '#include "platform/console.h"\n#include "platform/platform.h"\n',
    "platform/runtime.h": "",
    "platform/runtime.cpp": '#include "platform/runtime.h"\n#include "platform/console.h"\n',
    "platform/linux/base/loop.h": "",
    "platform/linux/base/loop.cpp": '#include "platform/linux/base/loop.h"\n',
    "platform/linux/line/line.h": "",
    "platform/linux/line/line.cpp": '#include "platform/linux/line/line.h"\n',
    "platform/linux/line/line_open.cpp": "// Opening the line (see line.h).\n"
                                         '#include "platform/linux/base/loop.h"\n'
                                         '#include "platform/linux/line/line.h"\n',
    "platform/linux/line/serial.h": "",
    "platform/linux/line/serial.cpp": '#include "platform/linux/line/serial.h"\n'
                                      '#include "platform/linux/line/line.h"\n'
                                      '#include "platform/linux/line/serial_queue.h"\n',
    "platform/linux/line/serial_queue.h": "",
    "platform/linux/process/process.h": "",
    "platform/linux/process/process.cpp": '#include "platform/linux/process/process.h"\n'
                                          '#include "platform/linux/line/serial.h"\n',
    "watcher/watcher.h": "",
    "watcher/watcher.cpp": '#include "watcher/watcher.h"\n#include "codec/keys.h"\n'
                           '#include "platform/linux/base/loop.h"\n',
}

# Each fault: the files changed (appended to), and what the report must say.
FAULTS = [
    ("transport_closes_circle",
     {"platform/linux/line/line_open.cpp": '#include "platform/linux/line/serial.h"\n'},
     "include circle: platform/linux/line/line -> platform/linux/line/serial -> "
     "platform/linux/line/line"),
    ("codec_includes_the_driver",
     {"codec/keys.cpp": '#include "platform/linux/line/serial.h"\n'},
     "include upward: codec/keys includes platform/linux/line/serial.h"),
    ("watcher_includes_the_process",
     {"watcher/watcher.cpp": '#include "platform/linux/process/process.h"\n'},
     "include upward: watcher/watcher includes platform/linux/process/process.h"),
    ("process_sees_the_driver_queues",
     {"platform/linux/process/process.cpp": '#include "platform/linux/line/serial_queue.h"\n'},
     "include of a private header: platform/linux/process/process includes "
     "platform/linux/line/serial_queue.h"),
]


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def check(root):
    r = subprocess.run([sys.executable, CHECKER, "--root", str(root), "codec", "platform",
                        "watcher"], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout


def test_a_clean_tree_passes(tmp_path):
    make_tree(tmp_path, CLEAN)
    assert check(tmp_path) == (0, "")


@pytest.mark.parametrize("change,said", [f[1:] for f in FAULTS],
                         ids=[f[0] for f in FAULTS])
def test_each_fault_is_reported(tmp_path, change, said):
    files = dict(CLEAN)
    for path, text in change.items():
        files[path] = files[path] + text
    make_tree(tmp_path, files)
    code, out = check(tmp_path)
    assert code == 1
    assert said in out, out


def test_a_source_without_its_own_header_closes_the_circle_of_the_header_it_names(tmp_path):
    # The runtime's source without a header of its own implements the table's: its include
    # of the console, which uses the table, is a circle of the table's module.
    files = dict(CLEAN)
    del files["platform/runtime.h"]
    files["platform/runtime.cpp"] = ("// The runtime over the console (see platform.h).\n"
                                     '#include "platform/console.h"\n')
    make_tree(tmp_path, files)
    code, out = check(tmp_path)
    assert code == 1
    assert ("include circle: platform/console -> platform/platform -> platform/console"
            in out), out
    # Without the name it would be a module of its own, and no circle would be seen: such a
    # source is reported instead.
    with open(tmp_path / "platform/runtime.cpp", "w") as f:
        f.write('#include "platform/console.h"\n')
    code, out = check(tmp_path)
    assert code == 1
    assert out.startswith("no header: platform/runtime.cpp has none of its own"), out
    assert "include circle" not in out

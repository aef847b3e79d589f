"""The command line as a Linux user types it: --help, -h and --version (the s50 form of the
real-name level is in test_startup.py)."""

import os
import re
import subprocess

import pytest

from harness import QSCAN

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def door_variables():
    """Every QSCAN_ variable the sources read."""
    found = set()
    for top in ("platform", "host", "door"):
        for folder, _, files in os.walk(os.path.join(SRC, top)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        found.update(re.findall(r'"(QSCAN_[A-Z_]+)"', f.read()))
    assert found
    return sorted(found)


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_options_show_the_help_and_succeed(short_dir, option):
    out = subprocess.run([QSCAN, option], cwd=short_dir, capture_output=True, timeout=20)
    assert out.returncode == 0
    text = out.stdout.decode()
    assert "Usage: QSCAN {Telegard Dir} [Node Number] [Realname Sec]" in text
    assert "Config.Tg was not found" not in text
    # One screen of 80x24 (with the prompt after it): the DOS and the Linux command lines, the
    # line settings and every QSCAN_ variable the door reads.
    lines = text.split("\n")
    assert len(lines) <= 24 and all(len(line) <= 79 for line in lines), text
    for word in ("qscan --watch", "--version", "stdio", "fd:N", "tcp:HOST:PORT", "/dev/",
                 "telnet:", *door_variables()):
        assert word in text, word


def test_version_option(short_dir):
    out = subprocess.run([QSCAN, "--version"], cwd=short_dir, capture_output=True, timeout=20)
    assert (out.returncode, out.stdout, out.stderr) == (0, b"Quillscan v1.0\n", b"")

"""The command line as a Linux user types it: --help, -h and --version (the s50 form of the
real-name level is in test_startup.py)."""

import subprocess

import pytest

from harness import QSCAN


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_options_show_the_help_and_succeed(short_dir, option):
    out = subprocess.run([QSCAN, option], cwd=short_dir, capture_output=True, timeout=20)
    assert out.returncode == 0
    text = out.stdout.decode()
    assert "Usage: QSCAN {Telegard Dir} [Node Number] [Realname Sec]" in text
    assert "Config.Tg" not in text


def test_version_option(short_dir):
    out = subprocess.run([QSCAN, "--version"], cwd=short_dir, capture_output=True, timeout=20)
    assert (out.returncode, out.stdout, out.stderr) == (0, b"Quillscan v1.0\n", b"")

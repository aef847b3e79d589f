"""The command line as a Linux user types it: --help, -h and --version, and the real-name level
written as the help text writes it (s50)."""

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


@pytest.mark.parametrize("given,level", [("s50", 50), ("S20", 20), ("s", 255), ("70", 70)])
def test_real_name_level_as_the_help_text_writes_it(run, board, given, level):
    door = run([".", "1", given], board.root)
    door.wait_prompt()
    assert f"Viewing of real names requires s{level}." in door.local.text()
    door.key_local("\r")
    assert door.exit_code() == 0

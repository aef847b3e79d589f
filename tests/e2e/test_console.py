"""The local console on a real terminal: tests/helpers/console_demo runs on a pty and the
screen it draws is read back through pyte."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

import pyte
import pytest

from harness import QSCAN

DEMO = os.path.join(os.path.dirname(QSCAN), "helpers", "console_demo")


def demo_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("FOSSIL_COM")}
    env.update(extra)
    return env


class Terminal:
    """The demo on the slave side of a pty; the master side feeds a pyte screen."""

    def __init__(self, mode, rows=25, cols=80):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.settings_before = termios.tcgetattr(self.slave)
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.proc = subprocess.Popen([DEMO, mode], stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, env=demo_env(), start_new_session=True)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                return
            data = os.read(self.master, 65536)
            self.raw += data
            self.stream.feed(data)

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.text():
                return
            self.pump(0.05)
        raise AssertionError(f"{text!r} not on screen:\n" + self.text())

    def line(self, row):
        return self.screen.display[row - 1]

    def text(self):
        return "\n".join(self.screen.display)

    def char(self, col, row):
        return self.screen.buffer[row - 1][col - 1]

    def type(self, data):
        os.write(self.master, data)

    def finish(self, timeout=10):
        try:
            code = self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        self.pump(0.2)
        return code

    def settings_now(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


@pytest.fixture
def term_factory():
    made = []

    def make(mode, **kw):
        t = Terminal(mode, **kw)
        made.append(t)
        return t

    yield make
    for t in made:
        t.close()


def test_text_scrolls_inside_the_window_only(term_factory):
    t = term_factory("scroll")
    t.wait_for("line 12")
    # The window is columns 10..40 of rows 5..10; twelve lines and a line end leave
    # lines 08..12 on rows 5..9 and row 10 empty.
    for i, row in enumerate(range(5, 10), start=8):
        assert t.line(row)[9:40] == f"line {i:02d}".ljust(31)
    assert t.line(10)[9:40].strip() == ""
    assert t.line(1).startswith("TOP-ROW")
    assert t.line(5)[0] == "L" and t.line(5)[40] == "R"
    assert t.line(11).startswith("BELOW")
    assert t.line(25).startswith("BOTTOM-ROW")
    assert (t.screen.cursor.y + 1, t.screen.cursor.x + 1) == (10, 10)
    t.type(b"x")
    assert t.finish() == 0
    assert t.settings_now() == t.settings_before


# PC attribute -> what pyte reads back (bright foregrounds are SGR 90-97, which pyte takes as
# the colour in bold).
ATTRIBUTES = [
    (1, "yellow-on-blue", "brown", "blue", True),  # 1Eh (pyte calls colour 3 brown)
    (2, "light-red", "red", "black", True),  # 0Ch
    (3, "white-on-red", "white", "red", True),  # 4Fh
    (4, "green", "green", "black", False),  # 02h
    (5, "blinking", "white", "black", False),  # 87h
    (6, "black-on-grey", "black", "white", False),  # 70h
    (7, "cyan", "cyan", "black", False),  # 03h
    (8, "dark-grey", "black", "black", True),  # 08h
]


def test_attributes_show_as_pc_colours(term_factory):
    t = term_factory("attr")
    t.wait_for("dark-grey")
    for row, text, fg, bg, bold in ATTRIBUTES:
        assert t.line(row).startswith(text)
        for col in (1, len(text)):
            c = t.char(col, row)
            assert (c.fg, c.bg, c.bold) == (fg, bg, bold), (row, text)
        # The cell after the text is still the blank in light grey on black.
        c = t.char(len(text) + 1, row)
        assert (c.data, c.fg, c.bg, c.bold) == (" ", "white", "black", False), (row, text)
    # pyte keeps no blink: the attribute with bit 7 is sent with SGR 5.
    assert b"\x1b[0;37;40;5mblinking" in t.raw
    assert t.screen.cursor.hidden
    t.type(b"x")
    assert t.finish() == 0


def test_control_bytes_show_as_glyphs(term_factory):
    t = term_factory("glyphs")
    t.wait_for("|")
    assert t.line(1).startswith("☺☻♥♦♣♠○♂♀♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
    assert t.line(2).startswith("⌂Ç░─█■\u00a0|")
    # Never a control byte on the wire: only the sequences we send begin with ESC.
    for b in range(0x20):
        if b != 0x1B:
            assert bytes([b]) not in t.raw.replace(b"\r\n", b"")
    t.type(b"x")
    assert t.finish() == 0


def test_keys_decoded_from_terminal_sequences(term_factory):
    t = term_factory("keys")
    t.wait_for("keys:")
    typed = [
        (b"\x1b[A", "0 72"),
        (b"\x1bOB", "0 80"),
        (b"\x1b[3~", "0 83"),
        (b"\x1bOP", "0 59"),
        (b"\x1b[21~", "0 68"),
        (b"\x7f", "8"),
        (b"\r", "13"),
        ("é".encode(), "130"),
        (b"\x1b", "27"),  # a lone ESC, known by the pause after it
        (b"a", "97"),
    ]
    expected = "keys:"
    for data, shown in typed:
        t.type(data)
        expected += " " + shown
        t.wait_for(expected)
    t.type(b"q")
    assert t.finish() == 0
    assert t.settings_now() == t.settings_before


def test_ctrl_c_breaks_with_255_and_settings_come_back(term_factory):
    t = term_factory("keys")
    t.wait_for("keys:")
    t.type(b"a")
    t.wait_for("keys: 97")
    t.type(b"\x03")
    assert t.finish() == 255
    assert t.line(1).startswith("keys: 97^C")
    assert t.settings_now() == t.settings_before
    # The shell's prompt follows below the last line written.
    assert t.screen.cursor.y == 1 and t.screen.cursor.x == 0
    assert not t.screen.cursor.hidden


def test_sigterm_before_the_door_opens_ends_at_once(term_factory):
    t = term_factory("keys")
    t.wait_for("keys:")
    assert t.settings_now() != t.settings_before  # the terminal is raw while it runs
    t.proc.send_signal(signal.SIGTERM)
    assert t.finish() == 1
    assert t.settings_now() == t.settings_before
    assert t.line(1).startswith("keys:")


def test_sigterm_with_the_door_open_is_a_hangup(term_factory):
    t = term_factory("door")
    t.wait_for("door open")
    t.proc.send_signal(signal.SIGTERM)
    assert t.finish() == 0
    assert t.line(2).startswith("hangup")
    assert t.settings_now() == t.settings_before


def test_small_terminal_shows_the_size_it_needs(term_factory):
    t = term_factory("scroll", rows=12, cols=40)
    t.wait_for("Terminal too small: 40x12, needs 80x24")
    assert t.text().strip() == "Terminal too small: 40x12, needs 80x24"  # nothing clipped
    t.type(b"x")
    assert t.finish() == 0


def test_resized_terminal_is_drawn_afresh(term_factory):
    t = term_factory("scroll", rows=12, cols=40)
    t.wait_for("Terminal too small")
    fcntl.ioctl(t.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    t.screen.resize(25, 80)
    t.proc.send_signal(signal.SIGWINCH)
    t.wait_for("BOTTOM-ROW")
    assert t.line(5)[9:40] == "line 08".ljust(31)
    assert "Terminal too small" not in t.text()
    t.type(b"x")
    assert t.finish() == 0


def test_report_follows_the_screen(term_factory):
    t = term_factory("report")
    assert t.finish() == 2
    assert t.line(1).startswith("failing")
    assert t.line(2).startswith("Runtime error 2 at 0001:0020.")  # on the local screen
    assert t.line(3).startswith("Runtime error 2 at 0001:0020.")  # standard error, below it
    assert t.settings_now() == t.settings_before


@pytest.mark.parametrize("line_env,stream", [({}, "stdout"), ({"FOSSIL_COM1": "stdio"}, "stderr")])
def test_plain_text_without_a_terminal(line_env, stream):
    r = subprocess.run([DEMO, "plain"], stdin=subprocess.DEVNULL, capture_output=True,
                       env=demo_env(**line_env), timeout=10)
    assert r.returncode == 0
    assert getattr(r, stream) == "one\ntwo☺three\n─■\n".encode()
    other = r.stderr if stream == "stdout" else r.stdout
    assert other == b""

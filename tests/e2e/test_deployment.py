"""Deployment: the systemd socket and service examples run under systemd-socket-activate (one
door per connection, the socket as telnet:stdio), and the install build and the Debian package
as the manual (docs/manual.md) gives them."""

import configparser
import os
import re
import shlex
import shutil
import socket
import subprocess
import time

import pytest

from harness import PROMPT, QSCAN, SRC
from test_telnet_board import Caller

EXAMPLES = os.path.join(SRC, "examples")
ACTIVATE = shutil.which("systemd-socket-activate")


def unit(name):
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(EXAMPLES, "systemd", name))
    return parser


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(log_path, timeout=10):
    """Waits until systemd-socket-activate says that it listens."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(log_path, "rb") as f:
            if b"Listening on" in f.read():
                return
        time.sleep(0.02)
    raise AssertionError("systemd-socket-activate did not start listening")


def prompts(caller, count):
    caller.wait(lambda: caller.data.count(PROMPT.encode()) >= count, f"question {count}")


@pytest.fixture
def activated(board, short_dir):
    """Starts systemd-socket-activate as the example units describe it; yields its port."""
    if not ACTIVATE:
        pytest.skip("systemd-socket-activate is not installed (Debian package systemd)")
    started = []

    def start(wrap=None, nodes=None):
        socket_unit, service = unit("quillscan.socket"), unit("quillscan@.service")
        assert socket_unit["Socket"]["Accept"] == "yes"
        assert service["Service"]["StandardInput"] == "socket"
        assert service["Service"]["StandardOutput"] == "socket"
        env = service["Service"]["Environment"]
        assert env == "FOSSIL_COM1=telnet:stdio"
        # quillscan-node NODES /usr/bin/qscan DIR LEVEL: a node of its own for each caller.
        args = shlex.split(service["Service"]["ExecStart"])
        assert os.path.basename(args[0]) == "quillscan-node"
        assert args[1] == socket_unit["Socket"]["MaxConnections"]
        assert args[2] == "/usr/bin/qscan" and args[3] == "/srv/bbs/tg"
        assert service["Service"]["WorkingDirectory"] == args[3]
        command = [os.path.join(EXAMPLES, "systemd", "quillscan-node"), nodes or args[1], QSCAN,
                   board.root] + args[4:]
        if wrap:
            command = wrap(command)
        port = free_port()
        log_path = os.path.join(short_dir, f"activate{len(started)}.log")
        log = open(log_path, "wb")
        # Only the variables named reach the doors: their node sockets kept apart as well.
        watch = "QSCAN_WATCH_DIR=" + os.environ["QSCAN_WATCH_DIR"]
        proc = subprocess.Popen([ACTIVATE, "-l", f"127.0.0.1:{port}", "--accept", "--inetd",
                                 "-E", env, "-E", watch] + command,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log, cwd=board.root,
                                start_new_session=True)
        started.append((proc, log))
        listening(log_path)
        return port

    yield start
    for proc, log in started:
        proc.terminate()
        proc.wait(10)
        log.close()


def call_and_leave(port):
    caller = Caller(port)
    prompts(caller, 1)
    caller.send(b"john smith\r")
    prompts(caller, 2)
    caller.send(b"\r")
    caller.wait_closed()
    return caller.data.decode("cp437")


def test_socket_activation_starts_a_door_per_connection(activated, board):
    """Each caller on a node of its own (watched apart), as many as there are nodes."""
    for node in ("1", "2"):
        board.write_dorinfo(node=node)
    port = activated(nodes="2")
    first, second = Caller(port), Caller(port)
    for caller in (first, second):
        prompts(caller, 1)

    def nodes():
        listing = subprocess.run([QSCAN, "--watch"], capture_output=True, timeout=30)
        return [line.split()[0] for line in listing.stdout.decode().splitlines()[1:]]

    deadline = time.monotonic() + 20
    while nodes() != ["1", "2"]:
        assert time.monotonic() < deadline, f"nodes listed: {nodes()}"
        time.sleep(0.05)
    third = Caller(port)  # no node left for it
    third.wait_closed()
    for caller in (first, second):
        caller.send(b"john smith\r")
        prompts(caller, 2)
        caller.send(b"\r")
        caller.wait_closed()
        assert "Operating under" not in caller.data.decode("cp437")
    # The door keeps no connection after its caller: a new one is served as well.
    assert "JOHN SMITH" in call_and_leave(port)


def test_socket_activation_with_stderr_on_the_socket_shows_the_caller_no_report(activated, board):
    board.write_dorinfo()
    port = activated(lambda command: ["/bin/sh", "-c", 'exec "$@" 2>&1', "sh"] + command)
    text = call_and_leave(port)
    assert "JOHN SMITH" in text
    for report in ("Operating under", "Reading user information", board.root):
        assert report not in text


# -- the install build and the package ---------------------------------------------------------


def manual_install_commands():
    with open(os.path.join(SRC, "docs", "manual.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Installing", 1)[1].split("\n## ", 1)[0]
    return [line.strip() for line in section.splitlines()
            if line.startswith("    cmake -S")]


@pytest.fixture(scope="module")
def package_build(tmp_path_factory):
    """The manual's build command in a copy of the sources, with GoogleTest hidden, and cpack."""
    commands = manual_install_commands()
    assert commands and "-DQSCAN_TESTS=OFF" in commands[0]
    work = tmp_path_factory.mktemp("install")
    src = work / "src"
    shutil.copytree(SRC, src, ignore=shutil.ignore_patterns("build*", ".git", "__pycache__"))
    # CMake finds GoogleTest nowhere: the build must not ask for it.
    command = commands[0].split("#")[0].strip().replace(
        "-DQSCAN_TESTS=OFF", "-DQSCAN_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", 1)
    out = subprocess.run(["bash", "-c", command], cwd=src, capture_output=True, text=True,
                         timeout=900)
    assert out.returncode == 0, out.stdout + out.stderr
    out = subprocess.run(["cpack"], cwd=src / "build", capture_output=True, text=True,
                         timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr
    return src / "build"


def test_install_build_needs_no_googletest_and_the_package_is_debian_shaped(package_build):
    debs = sorted(p.name for p in package_build.glob("*.deb"))
    assert debs == ["quillscan_1.0-1_amd64.deb"]
    deb = str(package_build / debs[0])
    fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Section", "Version"],
                            capture_output=True, text=True, check=True).stdout
    assert fields.splitlines() == ["Package: quillscan", "Section: net", "Version: 1.0-1"]
    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout
    names = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
    for path in ("/usr/bin/qscan", "/usr/share/man/man1/qscan.1.gz",
                 "/usr/share/doc/quillscan/copyright",
                 "/usr/share/doc/quillscan/changelog.Debian.gz",
                 "/usr/share/doc/quillscan/examples/systemd/quillscan.socket",
                 "/usr/share/doc/quillscan/examples/systemd/quillscan@.service",
                 "/usr/share/doc/quillscan/examples/xinetd/quillscan"):
        assert path in names, path


def test_lintian_reports_no_error(package_build):
    if not shutil.which("lintian"):
        pytest.skip("lintian is not installed (Debian package lintian)")
    deb = str(package_build / "quillscan_1.0-1_amd64.deb")
    out = subprocess.run(["lintian", "--no-tag-display-limit", deb], capture_output=True,
                         text=True, timeout=300)
    errors = [line for line in out.stdout.splitlines() if re.match(r"^E: ", line)]
    assert errors == [], out.stdout

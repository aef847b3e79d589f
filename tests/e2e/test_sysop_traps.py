"""What a new sysop runs into on the way to a working board: a start that fails where nothing
shows it, a drop file left in the board's own TempN, number fields with blanks or words in
DORINFO1.DEF, a client that ends its lines with LF alone, the deployment examples' nodes, and
the README's commands as written."""

import os
import re
import shlex
import shutil
import subprocess

import pytest

from harness import PROMPT, QSCAN, SAMPLE_BOARD as SAMPLE, SRC, make_board, strip_sgr
from test_call_log import datagrams, read_log, syslog_socket
from test_deployment import activated, free_port, listening  # noqa: F401  (a fixture)
from test_other_drop_files import status_row
from test_telnet_board import Caller, TelnetBoard
from test_watch import BOARD_UID, as_user, call, private_ns, socket_in  # noqa: F401

WRAPPER = os.path.join(SRC, "examples", "boards", "qscan-in-node-dir")
NODE_WRAPPER = os.path.join(SRC, "examples", "systemd", "quillscan-node")
# A board that runs the door on a pty of the caller's: standard error there as well.
ON_THE_PTY = ["/bin/sh", "-c", 'exec "$@" 2>&1', "sh"]


def dorinfo(board, **fields):
    """The sample call's DORINFO1.DEF in Temp1, with fields (graphics, security, minutes) as
    texts written as they stand."""
    values = dict(graphics=1, security=100, minutes=60)
    values.update(fields)
    with open(board.path("Temp1", "DORINFO1.DEF"), "wb") as f:
        f.write(make_board.dorinfo_bytes("Lanternfish Harbour", "Ada Quill", 1, 38400,
                                         "Jane Doe", "Springfield", values["graphics"],
                                         values["security"], values["minutes"]))


# -- a start that fails is logged ------------------------------------------------------------

def no_config(board):
    os.remove(board.path("Config.Tg"))
    return ["/nowhere", "1", "50"], {}


def word_in_dorinfo(board):
    dorinfo(board, minutes="sixty")
    return [".", "1", "50"], {}


def no_drop_file(board):
    os.remove(board.path("Temp1", "DORINFO1.DEF"))
    return [".", "1", "50"], {}


def unknown_charset(board):
    dorinfo(board)
    return [".", "1", "50"], {"QSCAN_CHARSET": "latin9"}


def short_config(board):
    with open(board.path("Config.Tg"), "r+b") as f:
        f.truncate(100)
    return [".", "1", "50"], {}


FAILED_STARTS = {
    "no-config": (no_config, 1, [],
                  'end reason="/nowhere\\\\Config.Tg was not found, aborting ..." exit=1'),
    "word-in-dorinfo": (word_in_dorinfo, 1,
                        ['diagnostic text=".\\\\Temp1\\\\DorInfo1.Def: line 12: \\"sixty\\" is '
                         'not a number"'],
                        'end reason="Error reading .\\\\Temp1\\\\DorInfo1.Def, aborting ..." '
                        'exit=1'),
    "no-drop-file": (no_drop_file, 1, [],
                     'end reason=".\\\\Temp1\\\\DorInfo1.Def was not found, aborting ..." '
                     'exit=1'),
    "unknown-charset": (unknown_charset, 1,
                        ['diagnostic text="QSCAN_CHARSET=latin9: unknown character set (auto, '
                         'cp437 or utf8)"'],
                        'end reason="exit code 1" exit=1'),
    "short-config": (short_config, 100, ["diagnostic text=\"{root}/Config.Tg: "],
                     'end reason="Runtime error 100 at '),
}


@pytest.mark.parametrize("case", sorted(FAILED_STARTS))
def test_a_start_that_fails_on_a_pty_board_is_logged(run, board, short_dir, case):
    """The door on the caller's pty (standard error too): the caller sees nothing of the sysop's
    text, so the call log is where the failure is said."""
    prepare, code, said, end = FAILED_STARTS[case]
    args, env = prepare(board)
    log = os.path.join(short_dir, "calls.log")
    env.update(QSCAN_LOG=log)
    door = run(args, board.root, line="pty-stdio", env=env, wrap=ON_THE_PTY)
    assert door.exit_code() == code
    assert b"qscan:" not in door.wire and b"aborting" not in door.wire
    lines = read_log(log)[1]
    assert len(lines) == len(said) + 1, lines
    for got, want in zip(lines, said):
        assert got.startswith(want.format(root=board.root)), lines
    assert lines[-1].startswith(end) and re.search(r" time=00:00:0\d$", lines[-1]), lines


def test_a_failed_start_goes_to_syslog_and_help_logs_nothing(run, board, short_dir):
    sock, path = syslog_socket(short_dir)
    env = {"QSCAN_LOG": "syslog", "QSCAN_SYSLOG_SOCKET": path}
    door = run(["/nowhere", "1", "50"], short_dir, line="pty-stdio", env=dict(env),
               wrap=ON_THE_PTY)
    assert door.exit_code() == 1
    for args in (["/?"], ["--help"], ["--version"]):
        door = run(args, short_dir, local="pipe", env=dict(env))
        door.exit_code()
    got = [d.decode() for d in datagrams(sock)]
    sock.close()
    assert len(got) == 1, got
    assert re.fullmatch(r'<14>\w{3} [ \d]\d \d\d:\d\d:\d\d qscan\[\d+\]: node 1: end '
                        r'reason="/nowhere\\\\Config\.Tg was not found, aborting \.\.\." exit=1 '
                        r'time=00:00:00', got[0]), got


# -- which drop file was read ----------------------------------------------------------------

def door32(handle):
    return ["2", str(handle), "38400", "ENiGMA 1/2 BBS", "7", "Jane Doe", "JaneD", "100", "60",
            "1", "1"]


def write_lines(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def test_a_drop_file_left_in_temp1_is_named(run, board, short_dir):
    """The sample board copied to the recipe's place: Temp1's local call wins over the
    DOOR32.SYS the board wrote in the node directory, and the door says so, twice over."""
    node_dir = os.path.join(short_dir, "drop", "node1")
    write_lines(os.path.join(node_dir, "DOOR32.SYS"), door32(-1))
    log = os.path.join(short_dir, "calls.log")
    door = run([board.root, "1", "50"], "/", line="unnamed-pty-stdio",
               wrap=[WRAPPER, "--stdio", node_dir], env={"QSCAN_LOG": log})
    door.wait_caller(PROMPT)
    door.key_caller("\r")
    assert door.exit_code() == 0
    temp1 = board.root + "\\Temp1\\"
    both = (f"qscan: {temp1}DorInfo1.Def is read, not Door32.Sys (both {temp1} and the "
            "working directory hold a drop file)")
    local = (f"qscan: FOSSIL_COM1 is set, but {temp1}DorInfo1.Def is a local call: the line "
             "is not used")
    assert door.stderr.decode("cp437").splitlines() == [both, local]
    lines = read_log(log)[1]
    assert lines[0].endswith(f' drop="{board.root}/Temp1/DORINFO1.DEF"'), lines
    assert lines[1:3] == ['diagnostic text="' + both[7:].replace("\\", "\\\\") + '"',
                          'diagnostic text="' + local[7:].replace("\\", "\\\\") + '"'], lines


@pytest.mark.parametrize("named", [False, True], ids=["line-from-drop-file", "line-set"])
def test_the_start_line_names_the_drop_file_and_where_the_line_came_from(
        run, board, short_dir, named):
    """A DOOR32.SYS that hands over the line itself, or the sysop's FOSSIL_COM1 over one that
    says local (comm type 0): the log says which."""
    os.remove(board.path("Temp1", "DORINFO1.DEF"))
    node_dir = os.path.join(short_dir, "sbbs", "node1")
    drop = os.path.join(node_dir, "DOOR32.SYS")
    log = os.path.join(short_dir, "calls.log")
    if named:
        write_lines(drop, ["0"] + door32(-1)[1:])
    door = run([board.root, "1", "50"], node_dir, line="fd" if named else "telnet-unnamed-fd",
               local="pipe", env={"QSCAN_LOG": log},
               prepare=lambda fd: write_lines(drop, door32(fd)))
    door.wait_prompt("caller")
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert door.stderr == b""
    start = read_log(log)[1][0]
    form = r"fd:\d+" if named else r"telnet:fd:\d+"
    origin = "" if named else ' line_from="drop file"'
    assert re.search(f' line="FOSSIL_COM1={form}"{origin} speed=38400 ', start), start
    assert start.endswith(f' drop="{drop}"'), start


# -- DORINFO1.DEF number fields ----------------------------------------------------------------

def test_dorinfo_numbers_with_blanks_count_and_a_word_is_named(run, board):
    """60 minutes written "60 " and security "100 ": an hour, and real names shown."""
    dorinfo(board, minutes="60 ", security="100 ", graphics=" 1")
    door = run([".", "1", "50"], board.root, line="fd")
    door.wait_prompt("caller")
    row = status_row(run, door)
    assert re.search(r"TL: +(59|60):\d\d", row), row
    door.key_caller("john smith\r")
    door.wait_caller("John Quincy Smith")
    door.wait_prompt("caller", count=2)
    door.key_caller("\r")
    assert door.exit_code() == 0
    assert "Daily time limit" not in door.caller.text()

    dorinfo(board, security="lots")
    door = run([".", "1", "50"], board.root, line="fd", local="pipe")
    assert door.exit_code() == 1
    assert "Error reading .\\Temp1\\DorInfo1.Def, aborting ..." in door.stdout.decode("cp437")
    assert door.stderr.decode() == ('qscan: .\\Temp1\\DorInfo1.Def: line 11: "lots" is not a '
                                    'number\n')
    assert door.wire == b""


# -- a client that ends its lines with LF --------------------------------------------------------

@pytest.mark.parametrize("enter", [b"\n", b"\r\n", b"\r\x00"], ids=["lf", "cr-lf", "cr-nul"])
def test_each_clients_enter_ends_an_answer_once(run, board, enter):
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd")
    door.wait_prompt("caller")
    door.key_caller(b"john smith" + enter)
    door.wait_caller("User Information for JOHN SMITH")
    door.wait_prompt("caller", count=2)
    door.key_caller(b"nobody" + enter)
    door.wait_prompt("caller", count=3)
    door.key_caller(enter)
    assert door.exit_code() == 0
    # One question for each answer: no Enter was taken twice.
    assert door.caller_raw.count(PROMPT.encode()) == 3


def test_nc_without_crlf_can_answer_and_leave(activated, board):  # noqa: F811
    """A real client that sends LF alone (nc without -C) through the systemd example."""
    if not shutil.which("nc"):
        pytest.skip("nc is not installed")
    board.write_dorinfo()
    port = activated(nodes="1")
    # Typed ahead; nc reads on after its input ends, until the door closes the connection.
    out = subprocess.run(["timeout", "20", "nc", "127.0.0.1", str(port)],
                         input=b"john smith\n\n", capture_output=True, timeout=30)
    text = strip_sgr(out.stdout).decode("cp437")
    assert "User Information for JOHN SMITH" in text, text
    assert text.count(PROMPT) == 2 and out.returncode == 0, text


# -- the deployment examples' nodes ----------------------------------------------------------------

def xinetd_fields():
    with open(os.path.join(SRC, "examples", "xinetd", "quillscan")) as f:
        return dict(line.strip().split(None, 1)[0:1] + [line.split("=", 1)[1].strip()]
                    for line in f if "=" in line and not line.lstrip().startswith("#"))


def test_xinetd_callers_get_a_node_each(run, board, short_dir):
    """Two callers at once through the xinetd example: nodes 1 and 2, each on its own socket."""
    fields = xinetd_fields()
    args = fields["server_args"].replace("/srv/bbs/tg", board.root).split()
    assert args[1] == "/usr/local/bin/quillscan-node" and args[3] == "/usr/bin/qscan", args
    assert fields["instances"] == args[2]
    name, value = fields["env"].split("=", 1)
    for node in ("1", "2"):
        board.write_dorinfo(node=node)
    log = os.path.join(short_dir, "calls.log")
    watch_dir = os.path.join(short_dir, "w")
    doors = [run(args[4:], "/", line="telnet-unnamed-stdio",
                 wrap=[fields["server"], args[0], NODE_WRAPPER, "2"],
                 env={name: value, "QSCAN_LOG": log, "QSCAN_WATCH_DIR": watch_dir})
             for _ in range(2)]
    for door in doors:
        door.wait_prompt("caller")
    doors[0].wait(lambda: len(os.listdir(watch_dir)) == 2, what="two node sockets")
    assert sorted(n.split(".")[0] for n in os.listdir(watch_dir)) == ["node1", "node2"]
    for door in doors:
        door.key_caller("\r")
        assert door.exit_code() == 0
    assert sorted(read_log(log)) == [1, 2]


def test_a_caller_with_no_node_left_is_told(activated, board):  # noqa: F811
    board.write_dorinfo()
    port = activated(nodes="1")
    first = Caller(port)
    first.wait_text(PROMPT)
    second = Caller(port)
    second.wait_closed()
    assert bytes(second.data) == b"all nodes are busy\r\n"
    first.send(b"\r")
    first.wait_closed()


# -- the README and the build as a newcomer runs them ---------------------------------------------

def readme():
    with open(os.path.join(SRC, "README.md"), encoding="utf-8") as f:
        return f.read()


def test_the_readme_one_file_command_as_written(short_dir):
    (command,) = [line.strip() for line in readme().splitlines()
                  if line.startswith("    QSCAN_BIN=")]
    # As written when this run's program is the test build; else the same form for this one.
    relative = os.path.relpath(QSCAN, SRC)
    command = command.replace("QSCAN_BIN=build-test/qscan", f"QSCAN_BIN={relative}", 1)
    # A python3 first on PATH that is not Debian's (no pyte, no pytest) changes nothing.
    fake = os.path.join(short_dir, "bin")
    os.mkdir(fake)
    with open(os.path.join(fake, "python3"), "w") as f:
        f.write("#!/bin/sh\necho not this python >&2\nexit 3\n")
    os.chmod(os.path.join(fake, "python3"), 0o755)
    env = {k: v for k, v in os.environ.items() if k not in ("QSCAN_BIN", "QSCAN_SRC")}
    env["PATH"] = fake + os.pathsep + env["PATH"]
    out = subprocess.run(["bash", "-c", command], cwd=SRC, env=env, capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stdout[-2000:] + out.stderr[-2000:]
    assert re.search(r"\d+ passed", out.stdout), out.stdout[-500:]


def listening_addresses(port):
    """The local addresses of the TCP sockets listening on port."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.read().splitlines()[1:]:
                local, state = row.split()[1], row.split()[3]
                addr, p = local.split(":")
                if state == "0A" and int(p, 16) == port:
                    found.append(addr)
    return found


def test_the_readme_try_it_listens_on_loopback_only(short_dir):
    if not shutil.which("systemd-socket-activate"):
        pytest.skip("systemd-socket-activate is not installed (Debian package systemd)")
    text = readme()
    block = text.split("    mkdir -p /tmp/qscan-node3", 1)[1].split("\n\n", 1)[0]
    block = "    mkdir -p /tmp/qscan-node3" + block
    script = "\n".join(line[4:] for line in block.splitlines())
    port = free_port()
    node_dir = os.path.join(short_dir, "node3")
    script = (script.replace("/tmp/qscan-node3", node_dir).replace(":2323", f":{port}")
              .replace('"$OLDPWD/build/qscan"', shlex.quote(QSCAN))
              .replace('"$OLDPWD/examples/board"', shlex.quote(SAMPLE)))
    assert f"-l 127.0.0.1:{port} " in script, script
    log_path = os.path.join(short_dir, "activate.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(["bash", "-c", script], stdout=log, stderr=log,
                                stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        listening(log_path)
        assert listening_addresses(port) == ["0100007F"]
        caller = Caller(port)
        caller.wait_text(PROMPT)
        caller.send(b"\r\x00")
        caller.wait_closed()
    finally:
        os.killpg(proc.pid, 15)
        proc.wait(10)


def sample_build_command():
    """The configure and build lines of tools/run_sample.sh."""
    with open(os.path.join(SRC, "tools", "run_sample.sh")) as f:
        lines = [line.strip() for line in f if line.startswith("cmake ")]
    assert len(lines) == 2, lines
    return [line.replace(">/dev/null", "").strip() for line in lines]


def test_the_package_after_the_sample_build_and_tests_off(tmp_path):
    """cpack (and cmake --install) in the build tools/run_sample.sh makes, and CMake's own
    BUILD_TESTING turning the tests off, neither asking for GoogleTest."""
    src = tmp_path / "src"
    shutil.copytree(SRC, src, ignore=shutil.ignore_patterns("build*", ".git", "__pycache__"))
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="6")
    no_gtest = " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
    out = subprocess.run(["bash", "-c", "cmake -S . -B b -DBUILD_TESTING=OFF" + no_gtest],
                         cwd=src, env=env, capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr
    assert not (src / "b" / "CTestTestfile.cmake").exists()
    for line in sample_build_command():
        out = subprocess.run(["bash", "-c", line + (no_gtest if " -S " in line else "")],
                             cwd=src, env=env, capture_output=True, text=True, timeout=900)
        assert out.returncode == 0, out.stdout + out.stderr
    for command, where in ((["cpack"], src / "build"),
                           (["cmake", "--install", "build", "--prefix", str(tmp_path / "inst")],
                            src)):
        out = subprocess.run(command, cwd=where, env=env, capture_output=True, text=True,
                             timeout=300)
        assert out.returncode == 0, out.stdout + out.stderr
    listing = subprocess.run(["dpkg-deb", "-c", str(src / "build" / "quillscan_1.0-1_amd64.deb")],
                             capture_output=True, text=True, check=True).stdout
    for path in ("/usr/share/man/man1/qscan.1.gz", "/usr/share/doc/quillscan/boards.md",
                 "/usr/share/doc/quillscan/changelog.Debian.gz"):
        assert f".{path}\n" in listing + "\n", path
    assert (tmp_path / "inst" / "share" / "man" / "man1" / "qscan.1.gz").exists()


def test_the_watch_cases_pass_from_a_clone_under_tmp(short_dir):
    """A program below /tmp (a clone there): the private /tmp of the watch tests keeps it."""
    if os.geteuid() != 0:
        pytest.skip("the watch cases need root")
    copy = os.path.join(short_dir, "clone", "build-test")
    os.makedirs(copy)
    shutil.copy2(QSCAN, copy)
    os.chmod(short_dir, 0o755)
    env = dict(os.environ, QSCAN_BIN=os.path.join(copy, "qscan"))
    out = subprocess.run(["/usr/bin/python3", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                          os.path.join(SRC, "tests", "e2e", "test_watch.py"), "-k",
                          "falls_back or symbolic"], cwd=SRC, env=env, capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stdout[-3000:]
    assert "2 passed" in out.stdout, out.stdout[-500:]


# -- smaller things ------------------------------------------------------------------------------

def test_the_telnet_boards_advice_for_code_page_437_works(board, short_dir):
    """--help names no luit encoding Debian's luit lacks; what it advises shows the accents
    of a plain call in UTF-8."""
    help_text = subprocess.run(["/usr/bin/python3", os.path.join(SRC, "tools", "telnet_board.py"),
                                "--help"], capture_output=True, text=True, timeout=30).stdout
    assert "luit" not in help_text
    assert "QSCAN_CHARSET=utf8 tools/telnet_board.py --graphics 0" in help_text
    os.environ["QSCAN_CHARSET"] = "utf8"
    try:
        tb = TelnetBoard(board, short_dir, "--graphics", 0, "--max-calls", 1)
    finally:
        del os.environ["QSCAN_CHARSET"]
    caller = Caller(tb.port)
    caller.wait_text(PROMPT)
    caller.send(b"bj\xc3\xb6rn \xc3\xa5str\xc3\xb6m\r\x00")  # typed in UTF-8 as well
    caller.wait(lambda: caller.data.count(PROMPT.encode()) == 2, "the next question")
    caller.send(b"\r\x00")
    caller.wait_closed()
    assert tb.finish()[0] == 0
    raw = bytes(caller.data)
    assert b"\x1b[" not in raw  # a plain call all the same
    text = raw.decode("utf-8")
    assert "User Information for BJÖRN ÅSTRÖM" in text and "Björn Åström" in text, text


def test_the_manual_page_names_the_other_places(short_dir):
    out = subprocess.run(["man", "--nh", "--nj", "-l", os.path.join(SRC, "docs", "qscan.1")],
                         capture_output=True, text=True, timeout=30,
                         env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING=""))
    if out.returncode != 0:
        pytest.skip("man is not installed")
    text = re.sub(r".\x08", "", out.stdout)
    files = re.sub(r"\s+", " ", text.split("\nFILES\n", 1)[1].split("\nEXIT STATUS\n", 1)[0])
    assert ("A relative data path (DATA\\) is looked for below the current directory first, "
            "then, when Users.Idx is not there, below TelegardDir") in files, files
    see_also = re.sub(r"\s+", " ", text.split("\nSEE ALSO\n", 1)[1])
    for name in ("/usr/share/doc/quillscan/boards.md", "qscan-in-node-dir"):
        assert name in see_also, see_also


def test_the_node_list_fits_80_columns(run, board, short_dir):
    """A caller's name of 35 characters and a board deep in the file system."""
    deep = os.path.join(short_dir, "a" * 30, "b" * 30)
    os.makedirs(deep)
    shutil.move(board.root, deep)
    board.root = os.path.join(deep, "board")
    board.write_dorinfo(caller="Maximilian Bartholomew Fitzwilliams")
    watch_dir = os.path.join(short_dir, "w")
    door = run([".", "1", "50"], board.root, line="fd", local="pipe",
               env={"QSCAN_WATCH_DIR": watch_dir})
    door.wait_prompt("caller")
    door.wait(lambda: os.path.isdir(watch_dir) and os.listdir(watch_dir), what="the socket")
    listing = run(["--watch"], "/", local="pipe", env={"QSCAN_WATCH_DIR": watch_dir})
    assert listing.exit_code() == 0
    lines = listing.stdout.decode().splitlines()
    assert len(lines) == 2 and all(len(line) <= 80 for line in lines), lines
    assert lines[1].split()[:4] == ["1", "Maximilian", "Bartholomew", "Fitzwilliams"], lines
    # The board's name and the end of its directory, the middle left out.
    board_text = lines[1][lines[0].index("Board"):]
    assert board_text.startswith("Lantern") and board_text.endswith("b/board)"), lines
    assert "..." in board_text
    door.key_caller("\r")
    assert door.exit_code() == 0


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for another user and a namespace")
def test_one_boards_node_served_twice_is_named_by_its_sockets(run, private_ns):  # noqa: F811
    """Node 1 of one board run twice by its user, the sockets in two of the places: not "more
    than one board", and each socket named to choose from."""
    enter, board, seen = private_ns
    xdg = f"/run/user/{BOARD_UID}"
    as_board = enter + as_user(BOARD_UID)
    first = call(run, board, env={"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": xdg}, wrap=as_board)
    here = socket_in(first, seen(f"{xdg}/quillscan"))
    second = call(run, board, env={"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": ""}, wrap=as_board)
    there = socket_in(second, seen(f"/tmp/quillscan-{BOARD_UID}"))
    w = run(["--watch", "1"], "/", local="pipe",
            env={"QSCAN_WATCH_DIR": "", "XDG_RUNTIME_DIR": xdg}, wrap=as_board)
    assert w.exit_code() == 1
    label = f"Lanternfish Harbour ({os.path.realpath(board.root)})"
    said = w.stderr.decode().splitlines()
    assert said[0] == (f"qscan: node 1 of {label} is served more than once; name one: "
                       "qscan --watch SOCKET"), said
    shown = sorted(line.split()[0] for line in said[1:])
    inside = sorted(path.split("/root", 1)[1] for path in (here, there))
    assert shown == inside, said
    for door in (first, second):
        door.key_caller("\r")
        assert door.exit_code() == 0

"""Start-up: the help text, the report, finding the board's files, and the failures before and
after the door opens."""

import fcntl
import os
import re
import shutil
import signal

import pytest

from harness import COPYRIGHT, PROMPT, RELEASE, TITLE, make_board

MARK = " \u25a0 "
BANNER = ["", "", TITLE, COPYRIGHT, RELEASE, "",
          re.compile(re.escape(MARK) + r"Using the Ironmoat Fossil/Door Driver Unit 1\.02 by .+")]
HELP = ["", MARK + "Commandline Help:", "",
        "    Usage: QSCAN {Telegard Dir} [Node Number] [Realname Sec]", "",
        "  Example: QSCAN  D:\\Telegard  1  s255  (Node 1, s255 for real names)",
        "           QSCAN  D:\\Telegard  2  s50   (Node 2, s50 for real names)", "",
        "    Linux: qscan DIR [NODE] [LEVEL]  qscan --help|-h|/?  --version  man qscan",
        "           qscan --watch [[BOARD:]N]  --watch --board DIR N  --watch SOCKET",
        "     Line: FOSSIL_COM<n>=[telnet:]stdio|fd:N|tcp:HOST:PORT|/dev/ttyS0 (port n)",
        " Settings: QSCAN_CHARSET=auto|cp437|utf8  QSCAN_LOG=FILE|syslog  DOSDRIVE_C=DIR",
        "           QSCAN_WATCH=off  QSCAN_WATCH_DIR=DIR  QSCAN_CREDITS=1  TELEGARD=DIR",
        "           QSCAN_USERS=KIND:PATH QSCAN_BOARD_NAME=NAME QSCAN_SYSLOG_SOCKET=PATH",
        "     Exit: 0 done, 1 no start, 2-161 file I/O, 203/217 failure, 255 Ctrl-Break", ""]
ENVIRONMENT = MARK + "Operating under DOS v7.10 with Share installed."


def plain_lines(data):
    text = data.decode("utf-8").replace("\r\n", "\n")
    assert text.endswith("\n"), text
    return text[:-1].split("\n")


def match_lines(lines, expected):
    assert len(lines) == len(expected), "\n".join(lines)
    for got, want in zip(lines, expected):
        if isinstance(want, str):
            assert got == want
        else:
            assert want.fullmatch(got), got


RUNTIME_ERROR = r"Runtime error {} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\."


def assert_runtime_error(stderr, code, path, reason):
    """Standard error holds the file as the system was asked for it and the reason, then the
    runtime's own report as it stands."""
    want = re.escape(f"qscan: {path}: {reason}") + r"\n" + RUNTIME_ERROR.format(code) + r"\n"
    assert re.fullmatch(want, stderr.decode()), stderr


@pytest.mark.parametrize("args", [[], ["/?"]], ids=["no-argument", "slash-question"])
def test_help_text_and_exit_1(run, tmp_path, args):
    door = run(args, tmp_path, local="pipe")
    assert door.exit_code() == 1
    match_lines(plain_lines(door.stdout), BANNER + HELP)
    assert door.stderr == b""


def test_help_on_the_sysops_terminal(run, tmp_path):
    door = run(["/?"], tmp_path)
    assert door.exit_code() == 1
    screen = [door.local.row(y).rstrip() for y in range(1, 26)]
    match_lines(screen[:len(BANNER + HELP)], BANNER + HELP)
    assert door.termios_now() == door.termios_before


def failure_cases():
    def no_config(board, cwd):
        return ["nowhere", "1"], cwd

    def no_node_dir(board, cwd):
        shutil.rmtree(board.path("Temp1"))
        return [".", "1"], board.root

    def unknown_node(board, cwd):
        return [".", "7", "50"], board.root

    return [
        ("config-not-found", no_config, MARK + "nowhere\\Config.Tg was not found, aborting ..."),
        ("dorinfo-not-found", no_node_dir,
         MARK + ".\\Temp1\\DorInfo1.Def was not found, aborting ..."),
        ("dorinfo-not-found-node-7", unknown_node,
         MARK + ".\\Temp7\\DorInfo1.Def was not found, aborting ..."),
    ]


@pytest.mark.parametrize("name,prepare,message", failure_cases(),
                         ids=[c[0] for c in failure_cases()])
def test_start_up_failure_message_and_exit_1(run, board, tmp_path, name, prepare, message):
    empty = tmp_path / "elsewhere"
    empty.mkdir()
    args, cwd = prepare(board, empty)
    door = run(args, cwd, local="pipe")
    assert door.exit_code() == 1
    match_lines(plain_lines(door.stdout), BANNER + [ENVIRONMENT, "", message])
    assert door.stderr == b""


def test_short_config_is_a_runtime_error(run, board):
    with open(board.path("Config.Tg"), "r+b") as f:
        f.truncate(3000)
    door = run([".", "1"], board.root, local="pipe")
    assert door.exit_code() == 100
    assert_runtime_error(door.stderr, 100, board.path("Config.Tg"),
                         "ends before the end of the record")


def report(door):
    """The report lines from the environment line to the line before the question."""
    door.wait_prompt()
    rows = [door.local.row(y).rstrip() for y in range(1, 26)]
    start = rows.index(ENVIRONMENT)
    end = rows.index(PROMPT)
    return rows[start:end]


def test_start_up_report_of_a_local_call(run, board):
    door = run([".", "1", "50"], board.root)
    assert report(door) == [
        ENVIRONMENT,
        MARK + "Reading user information from .\\Temp1\\DorInfo1.Def.",
        MARK + "Viewing of real names requires s50.",
        MARK + "Using  0 on port 1, connected at 0 bps.",
        "",
    ]
    door.key_local("\r")
    assert door.exit_code() == 0


def test_start_up_report_of_a_remote_call(run, board):
    board.write_dorinfo(node="2", port=1, baud=57600)
    door = run([board.root + "/", "2"], "/", line="fd", local="pipe")
    door.wait_prompt("caller")
    # The caller's prompt and the sysop's pipe are read apart: the report may come in later.
    door.wait(lambda: b"bps." in door.stdout, what="the report's last line")
    lines = plain_lines(door.stdout)
    lines = lines[lines.index(ENVIRONMENT):]
    assert lines[1] == MARK + f"Reading user information from {board.root}/\\Temp2\\DorInfo1.Def."
    assert lines[2] == MARK + "Viewing of real names requires s255."
    assert re.fullmatch(re.escape(MARK) + r"Using Quillscan line \(fd\) \d+ on port 1, "
                        r"connected at 57600 bps\.", lines[3])
    assert lines[4:] == [""]
    door.key_caller("\r")
    assert door.exit_code() == 0


@pytest.mark.parametrize("argument,level", [
    ("50", 50), ("s50", 50), ("S20", 20), ("300", 255), ("-5", 0), ("$FF", 255), ("+7", 7),
    (None, 255),
])
def test_real_name_level_in_the_report(run, board, argument, level):
    args = [".", "1"] + ([argument] if argument is not None else [])
    door = run(args, board.root)
    assert report(door)[2] == MARK + f"Viewing of real names requires s{level}."
    door.key_local("\r")
    assert door.exit_code() == 0


def lookup_works(door, key="key_local"):
    door.wait_prompt()
    getattr(door, key)("john smith\r")
    door.wait_local("User Information for JOHN SMITH ...")
    door.wait_local("Total Calls:  1287")
    door.wait_prompt()
    getattr(door, key)("\r")
    assert door.exit_code() == 0


def test_drop_file_from_the_current_directory(run, board):
    shutil.copy(board.path("Temp1", "DORINFO1.DEF"), board.path("DORINFO1.DEF"))
    door = run([".", "9", "50"], board.root)
    assert report(door)[1] == MARK + "Reading user information from DorInfo1.Def."
    lookup_works(door)


def test_config_from_the_current_directory(run, board):
    door = run(["elsewhere", "1", "50"], board.root)
    assert report(door)[1] == MARK + "Reading user information from Temp1\\DorInfo1.Def."
    lookup_works(door)


def test_config_through_TELEGARD(run, board, tmp_path):
    # The data path goes through a drive, since the door runs from another directory.
    board.set_data_path("C:\\DATA\\")
    other = tmp_path / "other"
    other.mkdir()
    door = run(["nowhere", "1", "50"], other,
               env={"TELEGARD": board.root, "DOSDRIVE_C": board.root})
    assert report(door)[1] == MARK + f"Reading user information from {board.root}\\Temp1" \
                                     "\\DorInfo1.Def."
    lookup_works(door)


def test_board_files_with_upper_case_names(run, board):
    board.upper_case_names()
    assert sorted(os.path.relpath(f, board.root) for f in board.files()) == [
        "CONFIG.TG", "DATA/USERS.DAT", "DATA/USERS.IDX", "TEMP1/DORINFO1.DEF",
        "TEMP2/DORINFO1.DEF"]
    lookup_works(run([".", "1", "50"], board.root))


def test_dos_drive_for_the_telegard_and_data_directories(run, board, short_dir):
    drive = os.path.join(short_dir, "c")
    tg = os.path.join(drive, "tg")
    shutil.copytree(board.root, tg)
    os.rename(os.path.join(tg, "DATA"), os.path.join(tg, "data"))
    os.rename(os.path.join(tg, "Temp1"), os.path.join(tg, "temp1"))
    with open(os.path.join(tg, "Config.Tg"), "wb") as f:
        f.write(make_board.config_bytes("C:\\TG\\DATA\\"))
    door = run(["C:\\TG", "1", "50"], "/", env={"DOSDRIVE_C": drive})
    assert report(door)[1] == MARK + "Reading user information from C:\\TG\\Temp1\\DorInfo1.Def."
    lookup_works(door)


def break_index(board):
    os.remove(os.path.join(board.data, "Users.Idx"))


def break_data(board):
    os.remove(os.path.join(board.data, "Users.Dat"))


def record_past_the_end(board):
    board.write_users([{"name": "JOHN SMITH"}], index=[("JOHN SMITH", 100)])


def part_entry_at_the_end(board):
    with open(os.path.join(board.data, "Users.Idx"), "ab") as f:
        f.write(b"\x05NOBODY")


NO_FILE = "No such file or directory"
SHORT = "ends before the end of the record"


@pytest.mark.parametrize("prepare,name,code,file,reason", [
    (break_index, "john smith", 2, "Users.Idx", NO_FILE),
    (break_data, "john smith", 2, "Users.Dat", NO_FILE),
    (record_past_the_end, "john smith", 100, "Users.Dat", SHORT),
    (part_entry_at_the_end, "nobody", 100, "Users.Idx", SHORT),
], ids=["no-users-idx", "no-users-dat", "record-past-the-end", "part-entry"])
def test_runtime_error_on_the_user_files(run, board, prepare, name, code, file, reason):
    prepare(board)
    board.write_dorinfo()
    door = run([".", "1", "50"], board.root, line="fd", local="pipe")
    door.wait_prompt("caller")
    door.key_caller(name + "\r")
    assert door.exit_code() == code
    assert_runtime_error(door.stderr, code, os.path.join(board.data, file), reason)
    # The caller is told nothing of it (the announcement before may or may not have gone out).
    assert b"qscan:" not in door.caller_raw and board.root.encode() not in door.caller_raw
    assert b"does no exist" not in door.caller_raw
    assert b"User Information" not in door.caller_raw
    assert door.caller_raw.count(PROMPT.encode()) == 1


def test_runtime_error_names_a_relative_data_path_as_resolved(run, board, tmp_path):
    # Config.Tg names DATA\ and the board starts the door from another directory: the data
    # is found below the Telegard directory. When it is not there either, the sysop sees each
    # place the door looked (the path below the working directory first) and why.
    board.set_data_path("DATA\\")
    board.write_dorinfo()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    door = run([board.root, "1", "50"], str(elsewhere), line="fd", local="pipe")
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    door.wait_caller("John Quincy Smith")
    door.key_caller("\r")
    assert door.exit_code() == 0

    break_index(board)
    door = run([board.root, "1", "50"], str(elsewhere), line="fd", local="pipe")
    door.wait_prompt("caller")
    door.key_caller("john smith\r")
    assert door.exit_code() == 3
    first, _, rest = door.stderr.partition(b"\n")
    assert first.decode() == f"qscan: {elsewhere}/DATA/Users.Idx: {NO_FILE}"
    assert_runtime_error(rest, 3, f"{board.data}/Users.Idx", NO_FILE)


def test_runtime_error_on_the_sysops_terminal(run, board):
    break_index(board)
    door = run([".", "1", "50"], board.root)
    door.wait_prompt()
    door.key_local("john smith\r")
    assert door.exit_code() == 2
    assert re.search(RUNTIME_ERROR.format(2), door.local.text())
    # The file and the reason on the local screen, and again once the terminal is back.
    assert f"qscan: {board.data}/Users.Idx: No such file or directory" in door.local.text()
    assert door.termios_now() == door.termios_before


def test_config_locked_by_another_process_gives_up_with_5(run, board):
    with open(board.path("Config.Tg"), "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        # libfaketime runs the retries (about ten seconds of them) twenty times faster.
        door = run([".", "1"], board.root, local="pipe", faketime=20)
        assert door.exit_code() == 5
    match_lines(plain_lines(door.stdout), BANNER + [
        ENVIRONMENT, "", MARK + ".\\Config.Tg is locked or read-only, aborting ..."])


def test_config_lock_released_during_the_retries(run, board):
    held = open(board.path("Config.Tg"), "r+b")
    try:
        fcntl.lockf(held, fcntl.LOCK_EX)
        door = run([".", "1", "50"], board.root)
        door.wait_local(ENVIRONMENT)
    finally:
        held.close()
    assert report(door)[1] == MARK + "Reading user information from .\\Temp1\\DorInfo1.Def."
    door.key_local("\r")
    assert door.exit_code() == 0


def test_drop_file_held_by_another_process_cannot_be_read(run, board):
    with open(board.path("Temp1", "DORINFO1.DEF"), "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        door = run([".", "1"], board.root, local="pipe")
        assert door.exit_code() == 1
    match_lines(plain_lines(door.stdout), BANNER + [
        ENVIRONMENT, "", MARK + "Error reading .\\Temp1\\DorInfo1.Def, aborting ..."])


@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGTERM], ids=["SIGHUP", "SIGTERM"])
def test_hang_up_before_the_door_opened_exits_1(run, board, sig):
    # The door waits for Config.Tg, which another process holds, before it opens.
    with open(board.path("Config.Tg"), "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX)
        door = run([".", "1"], board.root, local="pipe")
        door.wait(lambda: ENVIRONMENT.encode() in door.stdout, what="the environment line")
        door.proc.send_signal(sig)
        assert door.exit_code() == 1

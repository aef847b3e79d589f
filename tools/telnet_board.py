#!/usr/bin/python3
"""A loopback telnet "board" that runs Quillscan for every caller.

It listens on 127.0.0.1:PORT (default 2323). Call it with

    telnet 127.0.0.1 2323

(the telnet client is Debian's package telnet). On an ANSI or AVATAR call (--graphics 1, the
default, or 2) the door finds out at the start whether the caller's terminal is UTF-8 (it asks
for the cursor position around one character) and then sends its line drawing and accents in
UTF-8, so a UTF-8 terminal needs nothing more; QSCAN_CHARSET=cp437 or utf8 in this board's
environment decides instead. A plain call (--graphics 0) gets code page 437, which a UTF-8
terminal shows as stray bytes; to see its accents and line drawing there, start the board with
the callers' character set named (the door then sends UTF-8 on every call):

    QSCAN_CHARSET=utf8 tools/telnet_board.py --graphics 0

Backspace erases whether the terminal sends DEL or Ctrl-H (BS), and so do Left and Delete.

For each caller the board takes the lowest free node (1 to --nodes), makes a Telegard
directory of the call's own in /tmp (a copy of the board's Config.Tg, and TempN/DORINFO1.DEF
for the call: COM1, the speed, the caller, the terminal's graphics, security level and
minutes), and runs qscan on it from the board directory (so that a relative data path in
Config.Tg finds the board's user files):

    FOSSIL_COM1=telnet:fd:N qscan CALLDIR NODE REALNAME-SEC

with the accepted socket inherited as descriptor N. The door does the telnet negotiation
itself (it echoes, character at a time). The board's own files are never written.

The sysop's local screen: by default the door's standard output and error go to a log file per
call in --log-dir and its standard input is /dev/null, so there is no interactive local screen
and several callers can be on at once. With --local-screen the door draws its local screen on
this terminal and takes local keys from it; calls are then taken one at a time (a second caller
waits until the first is done).

A caller for whom no node is free is told so and disconnected. Ctrl-C stops the board: callers
still on get a hang-up (SIGTERM, which the door takes as a lost carrier).
"""

import argparse
import errno
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_board  # noqa: E402


def find_case_insensitive(directory, name):
    try:
        entries = sorted(os.listdir(directory))
    except OSError:
        return None
    for entry in entries:
        if entry == name:
            return os.path.join(directory, entry)
    for entry in entries:
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


class TelnetBoard:
    def __init__(self, args):
        self.args = args
        self.board = os.path.abspath(args.board)
        self.config = find_case_insensitive(self.board, "Config.Tg")
        if self.config is None:
            raise SystemExit(f"telnet_board: no Config.Tg in {self.board}")
        self.free_nodes = set(range(1, args.nodes + 1))
        self.lock = threading.Lock()
        self.doors = {}  # node -> Popen
        self.calls = 0
        self.stopping = False
        self.log_dir = args.log_dir or tempfile.mkdtemp(prefix="qscan-board-logs-")
        os.makedirs(self.log_dir, exist_ok=True)
        self.say_lock = threading.Lock()

    def say(self, text):
        # One whole line in one write: the threads of calls on at once never mix their lines.
        with self.say_lock:
            sys.stdout.write(f"telnet_board: {text}\n")
            sys.stdout.flush()

    def take_node(self):
        with self.lock:
            if not self.free_nodes:
                return None
            node = min(self.free_nodes)
            self.free_nodes.discard(node)
            self.calls += 1
            return node, self.calls

    def give_back(self, node):
        with self.lock:
            self.free_nodes.add(node)
            self.doors.pop(node, None)

    def make_call_dir(self, node):
        # The door holds paths of 79 characters at most (DOS's limit): the call's directory
        # goes to /tmp, whatever TMPDIR says, to keep TempN\DorInfo1.Def within it.
        call_dir = tempfile.mkdtemp(prefix=f"qscan-node{node}-",
                                    dir="/tmp" if os.access("/tmp", os.W_OK) else None)
        shutil.copyfile(self.config, os.path.join(call_dir, "Config.Tg"))
        a = self.args
        os.makedirs(os.path.join(call_dir, f"Temp{node}"))
        with open(os.path.join(call_dir, f"Temp{node}", "DORINFO1.DEF"), "wb") as f:
            f.write(make_board.dorinfo_bytes(a.board_name, a.sysop, 1, a.baud, a.caller,
                                             a.city, a.graphics, a.security, a.minutes))
        return call_dir

    def run_call(self, conn, peer, node, number):
        call_dir = None
        log = None
        try:
            call_dir = self.make_call_dir(node)
            env = dict(os.environ)
            env["FOSSIL_COM1"] = f"telnet:fd:{conn.fileno()}"
            cmd = [self.args.qscan, call_dir, str(node), str(self.args.realname_sec)]
            if self.args.local_screen:
                stdio = {}
                where = "on this terminal"
            else:
                log_name = os.path.join(self.log_dir, f"call{number}-node{node}.log")
                log = open(log_name, "wb")
                stdio = dict(stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
                where = f"log {log_name}"
            self.say(f"node {node}: call {number} from {peer[0]}:{peer[1]}, {where}")
            # Without a local screen the door is kept out of this terminal's Ctrl-C, which
            # would be a Ctrl-Break to it; the board hangs up on it instead.
            door = subprocess.Popen(cmd, cwd=self.board, env=env, pass_fds=[conn.fileno()],
                                    start_new_session=not self.args.local_screen, **stdio)
            with self.lock:
                self.doors[node] = door
                if self.stopping:
                    door.send_signal(signal.SIGTERM)
            code = door.wait()
            self.say(f"node {node}: call {number} ended, exit code {code}")
        except OSError as e:
            self.say(f"node {node}: could not run the door: {e}")
        finally:
            conn.close()
            if log is not None:
                log.close()
            if call_dir and not self.args.keep:
                shutil.rmtree(call_dir, ignore_errors=True)
            self.give_back(node)

    def serve(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind(("127.0.0.1", self.args.port))
        except OSError as e:
            listener.close()
            if e.errno == errno.EADDRINUSE:
                raise SystemExit(f"telnet_board: port {self.args.port} on 127.0.0.1 is already "
                                 "in use (another board or program listens there); pick "
                                 "another with --port")
            raise SystemExit(f"telnet_board: cannot listen on 127.0.0.1:{self.args.port}: "
                             f"{e.strerror}")
        listener.listen(8)
        port = listener.getsockname()[1]
        self.say(f"listening on 127.0.0.1:{port}; call it with: telnet 127.0.0.1 {port}")
        if not self.args.local_screen:
            self.say(f"door logs in {self.log_dir}")
        threads = []
        stopped = False
        try:
            while self.args.max_calls == 0 or self.calls < self.args.max_calls:
                conn, peer = listener.accept()
                taken = self.take_node()
                if taken is None:
                    self.say(f"caller {peer[0]}:{peer[1]} turned away: all nodes busy")
                    conn.sendall(b"\r\nAll nodes are busy, please call again later.\r\n")
                    conn.close()
                    continue
                node, number = taken
                if self.args.local_screen:
                    self.run_call(conn, peer, node, number)
                else:
                    t = threading.Thread(target=self.run_call, args=(conn, peer, node, number),
                                         daemon=True)
                    t.start()
                    threads.append(t)
        except KeyboardInterrupt:
            stopped = True
            self.say("stopping; hanging up on callers still on")
        finally:
            listener.close()
        if stopped:
            with self.lock:
                self.stopping = True
                doors = list(self.doors.values())
            for door in doors:
                if door.poll() is None:
                    door.send_signal(signal.SIGTERM)
        # After --max-calls the calls still on run to their end.
        for t in threads:
            t.join()


def main(argv=None):
    default_qscan = os.path.abspath(os.environ.get("QSCAN_BIN")
                                    or os.path.join(REPO, "build", "qscan"))
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=2323, help="TCP port on 127.0.0.1 (default "
                   "2323; 0 picks a free one, printed at start)")
    p.add_argument("--board", default=os.path.join(REPO, "examples", "board"),
                   help="the Telegard directory with Config.Tg (default: the sample board)")
    p.add_argument("--qscan", default=default_qscan,
                   help="the door to run (default: $QSCAN_BIN or build/qscan)")
    p.add_argument("--nodes", type=int, default=4, help="nodes, callers on at once (default 4)")
    p.add_argument("--realname-sec", default="50",
                   help="the door's third argument, the level to see real names (default 50)")
    p.add_argument("--board-name", default="Lanternfish Harbour", help="line 1 of the drop file")
    p.add_argument("--sysop", default="Ada Quill", help="the sysop's name in the drop file")
    p.add_argument("--caller", default="Telnet Caller", help="the caller's name in the drop file")
    p.add_argument("--city", default="Loopback", help="the caller's city in the drop file")
    p.add_argument("--baud", type=int, default=38400, help="the speed in the drop file")
    p.add_argument("--graphics", type=int, choices=(0, 1, 2), default=1,
                   help="the caller's terminal: 0 plain, 1 ANSI (default), 2 AVATAR")
    p.add_argument("--security", type=int, default=100, help="the caller's security level")
    p.add_argument("--minutes", type=int, default=60, help="the caller's minutes left")
    p.add_argument("--local-screen", action="store_true",
                   help="draw the door's local screen on this terminal (one call at a time)")
    p.add_argument("--log-dir", help="where the door logs go (default: a new temporary dir)")
    p.add_argument("--keep", action="store_true", help="keep each call's Telegard directory")
    p.add_argument("--max-calls", type=int, default=0,
                   help="stop after this many calls (default 0: run until Ctrl-C)")
    args = p.parse_args(argv)
    if args.nodes < 1:
        p.error("--nodes takes 1 or more")
    if not os.access(args.qscan, os.X_OK):
        p.error(f"{args.qscan} is not an executable; build it first (tools/run_sample.sh)")
    TelnetBoard(args).serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())

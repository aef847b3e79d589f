import atexit
import os
import shutil
import tempfile

import pytest

from harness import Board, Door

# Doors that a test starts on its own (not through harness.Door, which gives each run a
# directory of its own) publish their node's watch socket here, apart from the doors of the
# test files that run at the same time.
if not os.environ.get("QSCAN_WATCH_DIR"):
    os.environ["QSCAN_WATCH_DIR"] = tempfile.mkdtemp(prefix="qsw-", dir="/tmp")
    atexit.register(shutil.rmtree, os.environ["QSCAN_WATCH_DIR"], True)


@pytest.fixture
def short_dir():
    """A directory with a short path: the door's paths hold 79 characters, pytest's are long."""
    path = tempfile.mkdtemp(prefix="qs-", dir="/tmp")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def board(short_dir):
    return Board(short_dir)


@pytest.fixture
def run():
    """Starts qscan (arguments as for harness.Door) and ends it when the test is over."""
    doors = []

    def start(*args, **kwargs):
        door = Door(*args, **kwargs)
        doors.append(door)
        return door

    yield start
    for door in doors:
        door.close()

import shutil
import tempfile

import pytest

from harness import Board, Door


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

#!/usr/bin/env bash
# Sets up, builds and runs Quillscan on the bundled sample board (examples/board).
#
#   tools/run_sample.sh                 a local call in this terminal (node 1, real names
#                                       shown from security level 50; Enter on an empty
#                                       line ends it)
#   tools/run_sample.sh --telnet [PORT] a loopback telnet board on 127.0.0.1:PORT (default
#                                       2323) instead; call it with: telnet 127.0.0.1 PORT
#   tools/run_sample.sh --board synchronet|wwiv
#                                       the sample's users as that board keeps them (written
#                                       to build/sample-BOARD/ by tools/make_userbase.py), a
#                                       local call from the board's node directory
#
# Build dependencies missing from Debian's packages are installed with apt-get first (through
# sudo unless run as root). The build goes to build/ (Release, without the tests), the same
# build as the manual's install recipe (docs/manual.md); the test command builds in build-test/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=local
port=2323
board=telegard
case "${1:-}" in
  "") ;;
  --board)
    board=${2:-}
    if [ "$board" != synchronet ] && [ "$board" != wwiv ]; then
      echo "usage: tools/run_sample.sh --board synchronet|wwiv" >&2
      exit 2
    fi
    ;;
  --telnet)
    mode=telnet
    [ $# -ge 2 ] && port=$2
    ;;
  -h|--help)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: tools/run_sample.sh [--telnet [PORT] | --board synchronet|wwiv]" >&2
    exit 2
    ;;
esac

DEPS=(cmake ninja-build g++ pkg-config libtelnet-dev libinih-dev nlohmann-json3-dev libsqlite3-dev
      python3 python3-pyte
      python3-pytest faketime)
tools/install_deps.sh "${DEPS[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSCAN_TESTS=OFF >/dev/null
cmake --build build --target qscan

if [ "$mode" = telnet ]; then
  exec /usr/bin/python3 tools/telnet_board.py --port "$port" --qscan "$PWD/build/qscan"
fi

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "run_sample.sh: the local call needs a terminal (or use --telnet)" >&2
  exit 2
fi
if [ "$board" != telegard ]; then
  # The board's directory as the first argument, from the node directory that holds the drop
  # file the board writes (DOOR32.SYS, a local call); real names from level 50.
  sample=$PWD/build/sample-$board
  rm -rf "$sample"
  /usr/bin/python3 tools/make_userbase.py --board "$board" examples/users.txt -o "$sample"
  node=node1
  [ "$board" = wwiv ] && node=temp1
  cd "$sample/$node"
  exec ../../qscan .. 1 50
fi
# The drop file Temp1/DORINFO1.DEF names COM0 at speed 0: a local call, no line needed.
cd examples/board
exec ../../build/qscan . 1 50

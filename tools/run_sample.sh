#!/usr/bin/env bash
# Sets up, builds and runs Quillscan on the bundled sample board (examples/board).
#
#   tools/run_sample.sh                 a local call in this terminal (node 1, real names
#                                       shown from security level 50; Enter on an empty
#                                       line ends it)
#   tools/run_sample.sh --telnet [PORT] a loopback telnet board on 127.0.0.1:PORT (default
#                                       2323) instead; call it with: telnet 127.0.0.1 PORT
#   tools/run_sample.sh --board KIND    a local call on the sample's users kept as the board
#                                       KIND keeps them (enigma, mystic, synchronet, wwiv),
#                                       made in build/sample-KIND/ from examples/users.txt
#
# Build dependencies missing from Debian's packages are installed with apt-get first (through
# sudo unless run as root). The build goes to build/ (Release, without the tests), the same
# build as the manual's install recipe (docs/manual.md); the test command builds in build-test/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=local
port=2323
kind=
case "${1:-}" in
  "") ;;
  --board)
    kind=${2:-}
    case "$kind" in
      enigma|mystic|synchronet|wwiv) ;;
      *)
        echo "usage: tools/run_sample.sh --board enigma|mystic|synchronet|wwiv" >&2
        exit 2
        ;;
    esac
    ;;
  --telnet)
    mode=telnet
    [ $# -ge 2 ] && port=$2
    ;;
  -h|--help)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: tools/run_sample.sh [--telnet [PORT] | --board KIND]" >&2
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
if [ -n "$kind" ]; then
  # The board's own files, made afresh; its drop file (node 1) is a local call.
  board="$PWD/build/sample-$kind"
  rm -rf "$board"
  case "$kind" in
    enigma) tools/make_enigma.py examples/users.txt -o "$board" >/dev/null; node=drop/node1 ;;
    mystic) tools/make_mystic.py examples/users.txt -o "$board" >/dev/null; node=temp1 ;;
    synchronet) node=node1 ;;
    wwiv) node=temp1 ;;
  esac
  case "$kind" in
    synchronet|wwiv)
      tools/make_userbase.py --board "$kind" examples/users.txt -o "$board" >/dev/null ;;
  esac
  cd "$board/$node"
  exec "$OLDPWD/build/qscan" "$board" 1 50
fi

# The drop file Temp1/DORINFO1.DEF names COM0 at speed 0: a local call, no line needed.
cd examples/board
exec ../../build/qscan . 1 50

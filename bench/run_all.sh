#!/usr/bin/env bash
# Builds Quillscan and its benchmarks (Release, in build-bench), runs every benchmark and prints
# the figure table. About five minutes on an idle machine, most of it three 30-second idle
# readings and a minute of wake-up counting.
#
#   bench/run_all.sh            everything
#   bench/run_all.sh --quick    shorter idle readings and fewer runs (a smoke run, ~1 minute)
#
# Results: build-bench/bench-results/*.json, and a .log per benchmark. The boards (one of
# 1,000,000 index entries, ~60 MB) are made once in build-bench/bench-boards.
set -uo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=${QSCAN_BENCH_BUILD:-$SRC/build-bench}
export QSCAN_BENCH_BUILD=$BUILD
PY=/usr/bin/python3

idle=30 runs=20 keys=2000 reps=5 lookups=100 wake=60
case "${1:-}" in
  "") ;;
  --quick) idle=5 runs=5 keys=500 reps=2 lookups=20 wake=10 ;;
  -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: bench/run_all.sh [--quick]" >&2; exit 2 ;;
esac

# GCC 12 at -O3 reports -Wrestrict inside std::string (a false positive of that compiler),
# which -Werror turns into a failed Release build; the warning is off for this build only.
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSCAN_BENCH=ON \
  -DQSCAN_TESTS=OFF -DCMAKE_CXX_FLAGS=-Wno-restrict >/dev/null || exit 1
cmake --build "$BUILD" --target qscan lookup_bench lookup_once plain_read bare_echo echo_rtt \
  enigma_c || exit 1

RESULTS=$BUILD/bench-results
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
failed=0

# step NAME COMMAND...: runs one benchmark with its output in NAME.log.
step() {
  local name=$1
  shift
  printf '%-10s ' "$name"
  local start=$SECONDS
  if "$@" >"$RESULTS/$name.log" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
  else
    echo "FAILED ($((SECONDS - start)) s), last lines of $RESULTS/$name.log:"
    tail -n 15 "$RESULTS/$name.log" | sed 's/^/    /'
    failed=1
  fi
}

step boards "$PY" -c 'import sys; sys.path.insert(0, "bench"); import benchlib as b
b.big_board(); b.small_board()'
step lookup "$BUILD/bench/lookup_bench" --benchmark_min_time=0.5 \
  --benchmark_repetitions=$reps --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$RESULTS/lookup.json" \
  --benchmark_out_format=json "$BUILD/bench-boards/big"
step memory "$PY" bench/bench_memory.py
step startup "$PY" bench/bench_startup.py "$runs"
step output "$PY" bench/bench_output.py
step idle_echo "$PY" bench/bench_idle_echo.py "$idle" "$keys"
step nodes "$PY" bench/bench_nodes.py 100 "$idle"
step lookup_line "$PY" bench/bench_lookup_line.py "$lookups"
step userbases "$PY" bench/bench_userbases.py "$lookups"
step enigma_mystic "$PY" bench/bench_enigma_mystic.py 30
step wakeups "$PY" bench/bench_wakeups.py "$wake"
step watch "$PY" bench/bench_watch.py "$idle" "$keys"
step storm "$PY" bench/bench_storm.py

"$PY" bench/report.py "$RESULTS"
exit $failed

#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_NAME.cpp) with clang in build-fuzz/ and gives each a
# short run from a copy of its committed seeds (fuzz/corpus/NAME/), all at the same time.
# Fails when any target finds a crash, a leak, a timeout or a broken invariant. Skips, and
# succeeds, when clang cannot build a fuzzer here.
#
#   FUZZ_TIME   seconds per target (default 20)
#   FUZZ_KEEP   set to keep the work directory (grown corpora, logs, crash inputs)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_TIME=${FUZZ_TIME:-20}

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz_smoke: clang is not installed; fuzz targets skipped"
  exit 0
fi
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
  2>/dev/null; then
  echo "fuzz_smoke: clang cannot link libFuzzer (libclang-rt-14-dev missing?); skipped"
  exit 0
fi

targets=()
for src in fuzz/fuzz_*.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz_smoke: no fuzz targets"
  exit 0
fi

echo "fuzz_smoke: building ${targets[*]}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQSCAN_FUZZ=ON -DQSCAN_TESTS=OFF \
  >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/qscan-fuzz.XXXXXX")
if [ -z "${FUZZ_KEEP:-}" ]; then
  trap 'rm -rf "$probe_dir" "$work"' EXIT
else
  echo "fuzz_smoke: work directory $work is kept"
fi

pids=()
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  mkdir -p "$work/$name/corpus" "$work/$name/crashes"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/$name/corpus/"; fi
  (
    cd "$work/$name"
    "$OLDPWD/build-fuzz/fuzz/$t" -max_total_time="$FUZZ_TIME" -timeout=25 -detect_leaks=1 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name/crashes/" \
      corpus >log 2>&1
  ) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  name=${t#fuzz_}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
    cov=$(grep -Eo 'cov: [0-9]+' "$work/$name/log" | tail -1)
    echo "fuzz_smoke: $t ok (${runs:-?} runs, ${cov:-cov: ?})"
  else
    status=1
    echo "fuzz_smoke: $t FAILED; its log ends:"
    tail -n 60 "$work/$name/log"
    for f in "$work/$name/crashes/"*; do
      [ -e "$f" ] || continue
      echo "fuzz_smoke: input $(basename "$f") (base64): $(base64 -w0 "$f" | head -c 4000)"
    done
  fi
done
exit $status

#!/usr/bin/env bash
# Runs every test of Quillscan: installs the build and test dependencies from Debian when they
# are missing, gives each fuzz target a short run, builds the program and its tests twice
# (plain in build-test/, and with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-test-san/) and runs the whole CTest suite on both. build/ is left to the install recipe.
set -euo pipefail
cd "$(dirname "$0")/.."

DEPS=(cmake ninja-build g++ pkg-config libtelnet-dev libinih-dev nlohmann-json3-dev libsqlite3-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      python3 python3-pyte python3-pytest python3-flake8 faketime libfaketime strace clang clang-format
      libclang-rt-14-dev git systemd lintian dpkg-dev socat iproute2)
tools/install_deps.sh "${DEPS[@]}"

JOBS=$(nproc)
status=0

if [ -x tools/fuzz_smoke.sh ]; then
  echo "== fuzz targets (short runs)"
  tools/fuzz_smoke.sh || status=1
fi

echo "== build (plain)"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j "$JOBS"
echo "== tests (plain)"
ctest --test-dir build-test --output-on-failure -j "$JOBS" || status=1

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build-test-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQSCAN_SANITIZE=ON >/dev/null
cmake --build build-test-san -j "$JOBS"
echo "== tests (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-test-san --output-on-failure -j "$JOBS" || status=1

exit $status

#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the normal build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and every fuzz target for a bounded time.
# Installs missing Debian packages and starts the virtual X server the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}

scripts/setup.sh

# One virtual X server for the suites; tests that need a window manager or a DPI of their
# own start private servers.
workdir=$(mktemp -d)
exec 3>"$workdir/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$workdir/displayfd" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$workdir/displayfd")"
echo "== virtual X server on $DISPLAY"

echo "== build and test: default"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

echo "== build and test: AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

# --- clang with Debian's hardening flags -----------------------------------------------------
# Built as Debian builds packages (its flags only: -O2 -fstack-protector-strong
# -D_FORTIFY_SOURCE=2 ..., relro and now) with the other compiler: the tree builds without a
# warning, and the suites (objects' zero fill among them) pass on clang's code too. No
# benchmarks, to keep the stage short.
echo "== build and test: clang with Debian's hardening flags"
cmake --preset clang-hardened >/dev/null
cmake --build --preset clang-hardened -j"$jobs"
ctest --preset clang-hardened -j"$jobs"

echo "== fuzz targets, ${fuzz_seconds}s each"
cmake --preset fuzz >/dev/null
fuzz_targets=()
for source in fuzz/*.cpp; do fuzz_targets+=("fuzz_$(basename "$source" .cpp)"); done
cmake --build --preset fuzz -j"$jobs" --target "${fuzz_targets[@]}"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  echo "-- $name"
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 "$corpus" $seeds 2>&1 | tail -n 3
done
echo "== all suites passed"

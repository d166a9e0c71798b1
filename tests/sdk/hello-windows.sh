#!/usr/bin/env bash
# examples/hello for Windows, against this cross build's SDK, as a program's author builds it:
#   1. the windows build is installed into WORK/prefix (its libraries, the build machine's
#      rescomp, the tool chain file);
#   2. examples/hello is configured with <prefix>/lib/cmake/keel/toolchain-mingw64.cmake and
#      CMAKE_PREFIX_PATH=<prefix>, built with warnings as errors; hello.exe is a GUI program
#      that imports only the system's DLLs, and its form check passes under Wine;
#   3. hello.exe runs under Wine (a prefix of its own) on a private X server with a window
#      manager: the window its OnCreate handler captions appears, and the window manager's
#      close request ends it with status 0.
# Usage: hello-windows.sh SOURCE_DIR BUILD_DIR WORK_DIR OBJDUMP
# Exit 77 (skipped) without Wine.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
src=$1 build=$2 work=$3 objdump=$4

wine=""
for candidate in /usr/lib/wine/wine64 wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then wine=$(command -v "$candidate"); break; fi
done
[ -n "$wine" ] || { echo "SKIP: wine is not installed"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app"
  WINEPREFIX="$work/wineprefix" wineserver -k >/dev/null 2>&1 || true
  keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

keel_step "installing the Windows SDK into $work/prefix"
cmake -D KEEL_BUILD_DIR="$build" -D KEEL_PREFIX="$work/prefix" -D KEEL_MANIFEST_COPY="$work/prefix.manifest" \
  -P "$src/tests/install/InstallInto.cmake"
echo "installed $(wc -l <"$work/prefix.manifest") files"

# Wine's own processes are started detached in a prefix of their own, on the private X
# server, before anything runs under it (they would hold the test's output open).
keel_step "starting the virtual X server"
keel_start_xvfb "$work" -screen 0 800x600x24
keel_step "starting the window manager"
keel_start_openbox "$work"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
keel_step "starting Wine"
setsid wineserver -p </dev/null >/dev/null 2>&1
setsid "$wine" wineboot -i </dev/null >/dev/null 2>&1

keel_step "configuring examples/hello for Windows"
cmake -S "$src/examples/hello" -B "$work/hello" -G "Unix Makefiles" -D CMAKE_BUILD_TYPE=Release \
  -D CMAKE_TOOLCHAIN_FILE="$work/prefix/lib/cmake/keel/toolchain-mingw64.cmake" -D CMAKE_PREFIX_PATH="$work/prefix" \
  -D CMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic" -D CMAKE_COMPILE_WARNING_AS_ERROR=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
keel_step "building examples/hello for Windows"
cmake --build "$work/hello" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
hello=$work/hello/hello.exe
keel_step "checking hello.exe's headers"
cmake -D OBJDUMP="$objdump" -D PROGRAM="$hello" -P "$src/tests/windows/CheckExecutable.cmake"
keel_step "running examples/hello's suite under Wine"
(cd "$work/hello" && ctest --output-on-failure) >"$work/ctest.log" 2>&1 || { cat "$work/ctest.log" >&2; exit 1; }
echo "hello.exe built: a static GUI program; its form check passed under Wine"

keel_step "starting hello.exe under Wine"
"$wine" "$hello" </dev/null >"$work/hello.out" 2>"$work/hello.err" &
app=$!
keel_wait_for "the window \"Hello from keel\"" 60 --pid "$app" keel_window_id "Hello from keel" ||
  { cat "$work/hello.err" >&2; exit 1; }
id=$(keel_window_id "Hello from keel")
keel_step "closing hello.exe through the window manager"
wmctrl -i -c "$id"
keel_wait_for "hello.exe to end after the window manager's close request" 30 keel_ended "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { keel_say "hello.exe ended with $status: $(cat "$work/hello.err")"; exit 1; }
echo "Wine: the window \"Hello from keel\" appeared; hello.exe ended with 0 after the close request"

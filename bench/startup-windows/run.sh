#!/usr/bin/env bash
# Start-up figures of form1.exe under Wine against a bare Win32 floor program (Floor.cpp:
# a class, a 243x109 client window captioned Form1 in the button face, a message loop), and
# the floor that first sets an AppUserModelID (floor+id: what loading shell32 for it costs),
# side by side under a private Xvfb with openbox: exec -> window mapped, exec -> painted in
# the system's button face, close request (WM_DELETE_WINDOW) -> exit, peak resident memory,
# with ratios to the floor; then the stripped sizes of both executables.
# Usage: bench/startup-windows/run.sh [-n RUNS] [WINDOWS_BUILD_DIR]
#   (default: 10 runs, build/windows; the timing harness comes from build/default)
set -euo pipefail

runs=10
build=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${build:-$root/build/windows}"
[[ -d "$build" ]] || { echo "run.sh: $build is not a build directory" >&2; exit 1; }
build="$(cd "$build" && pwd)"  # Wine takes only an absolute WINEPREFIX
measure="$root/build/default/bench/startup-x11/startup_x11_measure"
form1="$build/src/form1.exe"
[[ -x "$measure" ]] || { echo "run.sh: $measure not built (cmake --build --preset default --target startup_x11_measure)" >&2; exit 1; }
[[ -f "$form1" ]] || { echo "run.sh: $form1 not built (cmake --build --preset windows --target form1)" >&2; exit 1; }
for tool in Xvfb openbox wineserver x86_64-w64-mingw32-strip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed" >&2; exit 1; }
done
cxx="$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++)"
wine=""
for candidate in /usr/lib/wine/wine64 wine64 wine; do
  if command -v "$candidate" >/dev/null; then wine="$(command -v "$candidate")"; break; fi
done
[[ -n "$wine" ]] || { echo "run.sh: wine is not installed" >&2; exit 1; }

tmp="$(mktemp -d)"
pids=()
# No menu entries or icons written to the desktop (winemenubuilder off).
export WINEPREFIX="$build/wineprefix-bench" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The floor, built the way form1.exe is (optimised, static, GUI subsystem).
"$cxx" -std=c++20 -O2 -municode -mwindows -static "$root/bench/startup-windows/Floor.cpp" -o "$tmp/floor.exe"
"$cxx" -std=c++20 -O2 -municode -mwindows -static -DKEEL_FLOOR_APP_USER_MODEL_ID \
  "$root/bench/startup-windows/Floor.cpp" -o "$tmp/floor-id.exe"
cp "$form1" "$tmp/form1.exe"
x86_64-w64-mingw32-strip "$tmp/floor.exe" "$tmp/floor-id.exe" "$tmp/form1.exe"

exec {fd}>"$tmp/display"
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset 2>"$tmp/xvfb.log" &
pids+=($!)
exec {fd}>&-
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.05; done
[[ -s "$tmp/display" ]] || { echo "run.sh: Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2; exit 1; }
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY
printf '<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$tmp/rc.xml"
XDG_CONFIG_HOME="$tmp" openbox --sm-disable --config-file "$tmp/rc.xml" 2>"$tmp/openbox.log" &
pids+=($!)
sleep 1  # openbox advertises itself before it manages windows

# A warm Wine: its server and desktop process stay up between launches (detached, so they
# do not hold this script's output), as they do on a desktop where Wine already runs.
mkdir -p "$WINEPREFIX"
setsid wineserver -p </dev/null >/dev/null 2>&1
setsid "$wine" wineboot -i </dev/null >/dev/null 2>&1
# The button face as this Wine has it (the colour both windows are painted in).
cat >"$tmp/face.cpp" <<'CPP'
#include <windows.h>
#include <cstdio>
int main() {
    COLORREF C = GetSysColor(COLOR_BTNFACE);
    std::printf("%02X%02X%02X\n", GetRValue(C), GetGValue(C), GetBValue(C));
}
CPP
"$cxx" -O2 -static "$tmp/face.cpp" -o "$tmp/face.exe"
KEEL_MEASURE_FACE="$(setsid "$wine" "$tmp/face.exe" </dev/null 2>/dev/null | tr -d '\r')"
export KEEL_MEASURE_FACE
echo "display $DISPLAY, openbox, Wine $("$wine" --version 2>/dev/null), button face #$KEEL_MEASURE_FACE"
"$measure" "$runs" "floor=$wine $tmp/floor.exe" "floor+id=$wine $tmp/floor-id.exe" "form1=$wine $tmp/form1.exe"
printf 'stripped size: floor.exe %d bytes, form1.exe %d bytes (x%.1f)\n' "$(stat -c %s "$tmp/floor.exe")" \
  "$(stat -c %s "$tmp/form1.exe")" "$(echo "$(stat -c %s "$tmp/form1.exe") / $(stat -c %s "$tmp/floor.exe")" | bc -l)"

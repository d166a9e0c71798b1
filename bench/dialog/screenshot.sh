#!/usr/bin/env bash
# bench/dialog/screenshot.sh [x11|wayland|windows] [BUILD_DIR]: the benchmark dialog (every
# standard control) on a private X server with a window manager, on a private headless sway,
# or as bench_dialog.exe under Wine on a private X server; saves a PNG of its window in
# BUILD_DIR (default build/default; build/windows for windows) and closes it.
# KEEL_DIALOG_PROGRAM and KEEL_DIALOG_CAPTION take another program and its window's caption
# (the Windows build has no benchmarks: examples/hello's hello.exe is a dialog too).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

system=${1:-x11}
build=${2:-}
case "$system" in
  wayland)
    build=${build:-build/default}
    scripts/run-wayland-screenshot.sh "$build/bench/dialog/bench_dialog"
    mv build/form1-wayland-screenshot.png "$build/dialog-wayland.png"
    echo "Screenshot of the dialog on Wayland: $build/dialog-wayland.png"
    exit 0 ;;
  windows)
    build=${build:-build/windows}
    wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)
    export WINEPREFIX="${WINEPREFIX:-$PWD/$build/wineprefix-run}" WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
    program=("$wine" "${KEEL_DIALOG_PROGRAM:-$build/bench/dialog/bench_dialog.exe}") ;;
  x11)
    build=${build:-build/default}
    program=("${KEEL_DIALOG_PROGRAM:-$build/bench/dialog/bench_dialog}") ;;
  *) echo "usage: $0 [x11|wayland|windows] [BUILD_DIR]" >&2; exit 2 ;;
esac

workdir=$(mktemp -d)
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app"
  [ "$system" != windows ] || wineserver -k >/dev/null 2>&1 || true
  keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  rm -rf "$workdir"
}
trap cleanup EXIT

keel_step "starting the virtual X server"
keel_start_xvfb "$workdir" -screen 0 640x400x24
keel_step "starting the window manager"
keel_start_openbox "$workdir"
if [ "$system" = windows ]; then
  keel_step "starting Wine"
  mkdir -p "$WINEPREFIX"
  setsid wineserver -p </dev/null >/dev/null 2>&1
  setsid "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi
keel_step "starting the dialog"
"${program[@]}" &
app=$!
id=$(keel_wait_for_window "${KEEL_DIALOG_CAPTION:-Form1}" "$app")
keel_step "taking the screenshot"
shot="$PWD/$build/dialog-$system.png"
import -window root -crop "$(keel_frame_geometry "$id")" +repage "$shot"
echo "Screenshot of the dialog on $system: $shot"
keel_step "closing the dialog through the window manager"
wmctrl -i -c "$id"
keel_wait_for "the dialog to end after the close request" 30 keel_ended "$app"
wait "$app" || true
app=""

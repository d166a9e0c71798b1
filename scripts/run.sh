#!/usr/bin/env bash
# Builds the program and runs it.
#   scripts/run.sh               run form1 on the current display; without one, as --screenshot
#   scripts/run.sh --screenshot  run it on a private virtual X server, save a PNG of its window,
#                                print the path, close it through the window manager's close
#                                request and end with its exit status (for machines without a screen)
#   scripts/run.sh --windows     build form1.exe (cmake --preset windows) and run it under Wine;
#                                with --screenshot as above
#   scripts/run.sh --wayland     run form1 natively on the current Wayland session; without one,
#                                or with --screenshot, on a private headless sway as above
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

screenshot=0
windows=0
wayland=0
for option in "$@"; do
  case "$option" in
    --screenshot) screenshot=1 ;;
    --windows) windows=1 ;;
    --wayland) wayland=1 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $option (try --help)" >&2; exit 2 ;;
  esac
done

keel_step "installing the Debian packages it needs (scripts/setup.sh)"
scripts/setup.sh

if [ "$wayland" -eq 1 ] && [ "$windows" -eq 1 ]; then
  echo "run.sh: --wayland and --windows do not go together" >&2
  exit 2
fi

if [ "$wayland" -eq 1 ]; then
  keel_step "configuring the build (cmake --preset default)"
  cmake --preset default >/dev/null
  keel_step "building form1"
  cmake --build --preset default -j"$(nproc)" --target form1 >/dev/null
  if [ "$screenshot" -eq 0 ] && [ -n "${WAYLAND_DISPLAY:-}${WAYLAND_SOCKET:-}" ]; then
    KEEL_BACKEND=wayland exec build/default/src/form1
  fi
  [ "$screenshot" -eq 1 ] || echo "No Wayland session here (WAYLAND_DISPLAY is unset): running form1 on a private headless sway instead, as --screenshot does."
  exec scripts/run-wayland-screenshot.sh build/default/src/form1
fi

if [ "$screenshot" -eq 0 ] && ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  if [ -n "${DISPLAY:-}" ]; then why="DISPLAY '$DISPLAY' does not answer"; else why="DISPLAY is unset"; fi
  echo "No X display here ($why): running form1 on a private virtual X server instead, as --screenshot does."
  screenshot=1
fi

if [ "$windows" -eq 1 ]; then
  keel_step "configuring the Windows build (cmake --preset windows)"
  cmake --preset windows >/dev/null
  keel_step "building form1.exe"
  cmake --build --preset windows -j"$(nproc)" --target form1 >/dev/null
  # Wine's 64-bit loader itself (Debian's wrapper warns about a missing 32-bit Wine), in a
  # prefix of this build's own (or WINEPREFIX), writing no menu entries or icons to the desktop.
  wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)
  export WINEPREFIX="${WINEPREFIX:-$PWD/build/windows/wineprefix-run}" WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
  program=("$wine" build/windows/src/form1.exe)
else
  keel_step "configuring the build (cmake --preset default)"
  cmake --preset default >/dev/null
  keel_step "building form1"
  cmake --build --preset default -j"$(nproc)" --target form1 >/dev/null
  program=(build/default/src/form1)
fi

[ "$screenshot" -eq 1 ] || exec "${program[@]}"

# A private virtual X server with a window manager. The clean-up ends the program before the
# server, so that it never reports a lost display it was not told about.
workdir=$(mktemp -d)
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app"
  # Wine's server and helper processes of this prefix, started here.
  [ "$windows" -eq 0 ] || wineserver -k >/dev/null 2>&1 || true
  keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

keel_step "starting the virtual X server"
keel_start_xvfb "$workdir" -screen 0 640x400x24
keel_step "starting the window manager"
keel_start_openbox "$workdir"

if [ "$windows" -eq 1 ]; then
  # Detached: Wine's helpers outlive the program and must not hold this script's output.
  keel_step "starting Wine (wineserver, wineboot)"
  mkdir -p "$WINEPREFIX"
  setsid wineserver -p </dev/null >/dev/null 2>&1
  setsid "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi

keel_step "starting form1"
"${program[@]}" &
app=$!
if ! id=$(keel_wait_for_window Form1 "$app"); then
  if keel_ended "$app"; then
    status=0
    wait "$app" || status=$?
    app=""
    keel_say "form1 ended with status $status before its window had painted"
    [ "$status" -eq 0 ] || exit "$status"
  else
    keel_say "failed while waiting for form1's window"
  fi
  exit 1
fi

keel_step "taking the screenshot"
shot="$PWD/build/form1-screenshot.png"
rm -f "$shot"
import -window root -crop "$(keel_frame_geometry "$id")" +repage "$shot"
echo "Screenshot of form1's window: $shot"

keel_step "closing form1 through the window manager"
wmctrl -i -c "$id"
keel_wait_for "form1 to end after the window manager's close request" 30 keel_ended "$app"
status=0
wait "$app" || status=$?
app=""
echo "form1 exited with status $status after the window manager's close request."
exit "$status"

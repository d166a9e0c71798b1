#!/usr/bin/env bash
# Builds the program and runs it.
#   scripts/run.sh               run form1 on the current display; without one, as --screenshot
#   scripts/run.sh --screenshot  run it on a private virtual X server, save a PNG of its window,
#                                print the path, close it through the window manager's close
#                                request and end with its exit status (for machines without a screen)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

screenshot=0
case "${1:-}" in
  --screenshot) screenshot=1 ;;
  "") ;;
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

keel_step "installing the Debian packages it needs (scripts/setup.sh)"
scripts/setup.sh

if [ "$screenshot" -eq 0 ] && ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  if [ -n "${DISPLAY:-}" ]; then why="DISPLAY '$DISPLAY' does not answer"; else why="DISPLAY is unset"; fi
  echo "No X display here ($why): running form1 on a private virtual X server instead, as --screenshot does."
  screenshot=1
fi

keel_step "configuring the build (cmake --preset default)"
cmake --preset default >/dev/null
keel_step "building form1"
cmake --build --preset default -j"$(nproc)" --target form1 >/dev/null
program=build/default/src/form1

[ "$screenshot" -eq 1 ] || exec "$program"

# A private virtual X server with a window manager. The clean-up ends the program before the
# server, so that it never reports a lost display it was not told about.
workdir=$(mktemp -d)
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app" "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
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

keel_step "starting form1"
"$program" &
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

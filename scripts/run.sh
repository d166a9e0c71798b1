#!/usr/bin/env bash
# Builds the program and runs it.
#   scripts/run.sh               run form1 on the current display
#   scripts/run.sh --screenshot  run it on a private virtual X server, save a screenshot of
#                                its window as PNG, print the path, and close it through the
#                                window manager's close request (for machines without a screen)
set -euo pipefail
cd "$(dirname "$0")/.."

screenshot=0
case "${1:-}" in
  --screenshot) screenshot=1 ;;
  "") ;;
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target form1 >/dev/null
program=build/default/src/form1

if [ "$screenshot" -eq 0 ]; then
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "There is no X display here (DISPLAY is '${DISPLAY:-unset}'), so the window cannot be shown."
    echo "To see the program anyway, run:  scripts/run.sh --screenshot"
    echo "It starts a private virtual X server, runs form1 there, saves a PNG of its window and closes it."
    exit 1
  fi
  exec "$program"
fi

# A private virtual X server with a window manager.
workdir=$(mktemp -d)
exec 3>"$workdir/displayfd"
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$workdir/displayfd" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$workdir/displayfd")"
cleanup() { kill "${wm:-}" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done

"$program" &
app=$!
for _ in $(seq 200); do wmctrl -l 2>/dev/null | grep -q ' Form1$' && break; sleep 0.05; done
sleep 0.3
shot="$PWD/build/form1-screenshot.png"
import -window root "$shot"
echo "Screenshot of the running program: $shot"
wmctrl -c Form1
status=0
wait "$app" || status=$?
echo "form1 exited with status $status after the window manager's close request."

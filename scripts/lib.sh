# shellcheck shell=bash
# Shared by the shell scripts (scripts/run.sh, scripts/test.sh, bench/startup/run.sh): waiting
# for a condition, a private virtual X server with a window manager, a program's window, and
# stopping what a script started. Source it after `set -euo pipefail`.
#
# Every wait waits for the condition itself, with a generous limit: a window manager may take
# most of a minute to start on a cold machine (no font caches). A wait that lasts more than a
# few seconds says once what it waits for; one that gives up says what it gave up on, and the
# script stops with a non-zero status naming the step that failed.

keel_script=${keel_script:-$(basename "$0")}
keel_step_name="starting"

keel_say() { echo "$keel_script: $*" >&2; }

# keel_step TEXT: names the step under way, for the failure message of any command in it.
keel_step() { keel_step_name=$1; }

# A command that fails outside a test (if, ||, until) ends the script (set -e); say where.
# Command substitutions inherit the trap (set -E) but leave the message to the outer shell.
keel__failed() { [ "$BASH_SUBSHELL" -ne 0 ] || keel_say "failed while $keel_step_name (status $1)"; }
set -E
trap 'keel__failed $?' ERR

# keel_wait_for WHAT SECONDS [--pid PID] COMMAND...: runs COMMAND (quietly) until it succeeds.
# Gives up after SECONDS, or at once when PID, the process that should bring the condition
# about, has ended. Returns non-zero when it gave up.
keel_wait_for() {
  local what=$1 limit=$2 pid="" start=$SECONDS said=0
  shift 2
  if [ "${1:-}" = --pid ]; then pid=$2; shift 2; fi
  until "$@" >/dev/null 2>&1; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      keel_say "gave up waiting for $what: the process that should bring it about has ended"
      return 1
    fi
    if (( SECONDS - start >= limit )); then
      keel_say "gave up waiting for $what after ${limit}s"
      return 1
    fi
    if (( !said && SECONDS - start >= 3 )); then
      keel_say "waiting for $what (up to ${limit}s) ..."
      said=1
    fi
    sleep 0.05
  done
}

# keel_stop PID...: ends each process that still runs (SIGTERM), in the order given, and waits
# for it. Give the program first, then the window manager, then the X server: a program that
# loses its display before it is told to end reports a lost connection.
keel_stop() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# keel_start_xvfb DIR [XVFB_ARGS...]: starts a private Xvfb (no TCP; the screen is 1280x1024x24
# unless XVFB_ARGS give one), waits until it takes connections and exports DISPLAY. Its pid is
# in keel_xvfb_pid, its log in DIR/xvfb.log.
keel_start_xvfb() {
  local dir=$1
  shift
  [ $# -gt 0 ] || set -- -screen 0 1280x1024x24
  # Xvfb writes the display number on the descriptor once it accepts connections.
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
  keel_xvfb_pid=$!
  if ! keel_wait_for "the virtual X server (Xvfb) to start" 60 --pid "$keel_xvfb_pid" \
      grep -q '^[0-9]' "$dir/displayfd"; then
    sed 's/^/  Xvfb: /' "$dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$dir/displayfd")"
  export DISPLAY
}

# The window manager is ready once it has announced itself and published the client list and
# work area, which openbox does after reading its configuration and theme, just before it
# manages windows.
keel__wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id # 0x' &&
    xprop -root _NET_CLIENT_LIST | grep -q '^_NET_CLIENT_LIST(WINDOW)' &&
    xprop -root _NET_WORKAREA | grep -q '^_NET_WORKAREA(CARDINAL) ='
}

# keel_start_openbox DIR [OPENBOX_ARGS...]: starts openbox on DISPLAY and waits until it manages
# windows. Its pid is in keel_wm_pid, its log in DIR/openbox.log.
keel_start_openbox() {
  local dir=$1
  shift
  openbox --sm-disable "$@" >"$dir/openbox.log" 2>&1 &
  keel_wm_pid=$!
  if ! keel_wait_for "the window manager (openbox) to start" 90 --pid "$keel_wm_pid" keel__wm_ready; then
    sed 's/^/  openbox: /' "$dir/openbox.log" >&2
    return 1
  fi
}

# keel_window_id TITLE: prints the id of the managed window with that title (none: fails).
keel_window_id() {
  wmctrl -l | awk -v title="$1" '
    { t = $4; for (i = 5; i <= NF; i++) t = t " " $i }
    t == title { print $1; found = 1; exit }
    END { exit !found }'
}

keel__viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }

# A form sends its icon once its window has painted for the first time; the server handles
# one client's requests in order, so once the icon is there, so is the paint.
keel__painted() { xprop -id "$1" -f _NET_WM_ICON 32c ' $0\n' _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) [0-9]'; }

keel__active() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$1")\$"; }

# keel_wait_for_window TITLE PID: waits until the program PID has a managed window called TITLE
# that is mapped and viewable and has painted; prints its id.
keel_wait_for_window() {
  local title=$1 pid=$2 id
  keel_wait_for "the window manager to manage the window \"$title\"" 60 --pid "$pid" keel_window_id "$title" || return 1
  id=$(keel_window_id "$title")
  keel_wait_for "the window \"$title\" to be shown" 60 --pid "$pid" keel__viewable "$id" || return 1
  keel_wait_for "the window \"$title\" to paint" 60 --pid "$pid" keel__painted "$id" || return 1
  # The window manager focuses a new window; its frame is then drawn as the active one.
  keel_wait_for "the window \"$title\" to become active" 10 --pid "$pid" keel__active "$id" || true
  echo "$id"
}

# keel_frame_geometry ID: prints WIDTHxHEIGHT+X+Y of the window with its frame on the screen
# (the window manager's _NET_FRAME_EXTENTS; none: the window alone).
keel_frame_geometry() {
  local id=$1 x y w h left=0 right=0 top=0 bottom=0 extents
  read -r x y w h < <(xwininfo -id "$id" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^  Width:/ { w = $NF } /^  Height:/ { h = $NF }
    END { print x, y, w, h }')
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS)
  if [[ $extents =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]]; then
    left=${BASH_REMATCH[1]} right=${BASH_REMATCH[2]} top=${BASH_REMATCH[3]} bottom=${BASH_REMATCH[4]}
  fi
  echo "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
}

# keel_ended PID: true once the process has ended.
keel_ended() { ! kill -0 "$1" 2>/dev/null; }

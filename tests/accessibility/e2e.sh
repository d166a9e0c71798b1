#!/usr/bin/env bash
# What a screen reader finds of the program, on X11 (the suite's Xvfb with openbox) and on
# Wayland (headless sway): a private session bus with the accessibility bus of at-spi2-core
# (at-spi-bus-launcher, which starts the registry), org.a11y.Status switched as a screen reader
# switches it, and an AT-SPI client (atspi_probe.py) that reads and acts as a screen reader does:
#   form1              nothing on the accessibility bus (and no D-Bus library loaded) while
#                      IsEnabled is false; registered with its frame "Form1" and its states once
#                      it is switched on (and its extents, on X11); gone from the registry once
#                      it is switched off
#   e2e_oncreate_fail  the report's box is an alert with its text and a focused OK push button;
#                      its "click" action dismisses the box and the program goes on to its form;
#                      the events a screen reader acts on are announced
#   a11y_rename        a caption change renames the frame (and says so); closed, the frame goes
#                      and the program leaves nothing registered
#
#   e2e.sh FORM1 ONCREATE_FAIL RENAME
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") RENAME=$(readlink -f "$3")
PROBE=$(dirname "$(readlink -f "$0")")/atspi_probe.py
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
# shellcheck source=tests/accessibility/session.sh
source "$(dirname "$0")/session.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

harness_require Xvfb openbox wmctrl xwininfo dbus-daemon dbus-send sway swaymsg jq "$LAUNCHER" /usr/bin/python3
[ "$(id -u)" -ne 0 ] || harness_require setpriv
/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null || harness_missing "python3-pyatspi or python3-dbus is not installed"

harness_work
chmod 755 "$WORK"
# Each session's processes are recorded with harness_started (ended when the session ends, and
# when the script ends however it ends); then its compositor or X server.

# --- One desktop session: RUN runs a command in it (as the user its programs run as) ----------
# RUN is a plain command (no function): started in the background with "${RUN[@]}" ... &, $! is
# the program's own pid, the one to end.

# set_enabled true|false: what a screen reader does as it starts and stops.
set_enabled() { set_status IsEnabled "$1"; }
probe() { in_session /usr/bin/python3 "$PROBE_RUN" "$@" 2>/dev/null; }
# wait_tree PID TEXT: until PID's tree holds a line TEXT (after the indentation).
tree_has() { probe tree "$1" | sed 's/^ *//' | grep -qxF "$2"; }
wait_tree() { keel_wait_for "\"$2\" in the tree of $1" 30 tree_has "$@"; }
tree_of() { probe tree "$1" | sed 's/^ *//'; }
line_of() { tree_of "$1" | grep "^$2|" | head -n1; }
first_line_of() { tree_of "$1" | head -n1; }
joined_tree_of() { tree_of "$1" | paste -sd';'; }
name_of() { line_of "$1" "$2" | cut -d'|' -f1-2; }
origin_of() { probe extents "$1" "$2" | cut -d' ' -f1-2; }
# listen NAME: records every application's events in WORK/events.NAME until stopped; waits
# until it listens.
listen() {
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" /usr/bin/python3 "$PROBE_RUN" listen 300 >"$WORK/events.$1" 2>/dev/null &
  LISTENER=$!
  harness_started "$LISTENER"
  keel_wait_for "the event listener" 30 --pid "$LISTENER" grep -qx listening "$WORK/events.$1"
}
# saw_event NAME PID EVENT: whether NAME's record has a line of PID that begins with EVENT.
saw_event() { awk -v s="$2|$3" 'index($0, s) == 1 { f = 1 } END { exit !f }' "$WORK/events.$1"; }
# expect_event NAME PID EVENT WHAT: ok once NAME's record has that event (30 s at most).
expect_event() { expect "$4 ($3)" 30 saw_event "$1" "$2" "$3"; }
# stop_listener: ends the event listener started last.
stop_listener() { kill "$LISTENER" 2>/dev/null; wait "$LISTENER" 2>/dev/null; }

# --- The checks, the same in each session -----------------------------------------------------

# SESSION is x11 or wayland; spawn NAME PROGRAM starts a program (sets PID), close_request PID
# asks its window to close as the user would, wait_window PID waits until it has one.
run_checks() {
  local session=$1 line expected
  section "$session: form1, assistive technology off, then on, then off"
  spawn form1 "$FORM1_RUN"
  wait_window "$PID" Form1
  check "$session: form1 has no accessibility bus connection while IsEnabled is false" 0 "$(probe connections "$PID")"
  check "$session: nothing registered while IsEnabled is false" none "$(probe tree "$PID")"
  check "$session: no D-Bus library loaded while IsEnabled is false" 0 "$(grep -c 'libdbus-1' "/proc/$PID/maps")"
  set_enabled true
  check_eventually "$session: a screen reader started after the program finds the application" \
    "application|form1|keel" 30 first_line_of "$PID"
  check_eventually "$session: the frame named Form1 and its states once focused" \
    "frame|Form1|active,enabled,focusable,focused,resizable,sensitive,showing,visible" 30 line_of "$PID" frame
  if [ "$session" = x11 ]; then
    # The client area on the screen, as the X server has it.
    expected=$(xwininfo -id "$(keel_window_id Form1)" | awk '/Absolute upper-left X:/ { x = $NF }
      /Absolute upper-left Y:/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
    check_eventually "$session: the frame's extents are its client area on the screen" "$expected" 30 \
      probe extents "$PID" frame
  else
    check_eventually "$session: the frame's extents are window-relative (no position on Wayland)" "0 0" 30 \
      origin_of "$PID" frame
  fi
  set_enabled false
  check_eventually "$session: a screen reader that stops leaves nothing registered" none 30 probe tree "$PID"
  check_eventually "$session: ... and no accessibility bus connection" 0 30 probe connections "$PID"
  keel_stop "$PID"

  section "$session: the error box of a program whose OnCreate fails"
  set_enabled true
  listen "$session.oncreate"
  spawn oncreate "$ONCREATE_FAIL_RUN"
  local program=$PID name
  name=$(basename "$ONCREATE_FAIL")
  expected="application|$name|keel
alert|$name|active,enabled,modal,sensitive,showing,visible
label|FormCreate failed on purpose.|enabled,sensitive,showing,visible
push button|OK|enabled,focusable,focused,is default,sensitive,showing,visible"
  check_eventually "$session: the box is an alert with its text and a focused OK button" "$expected" 30 \
    tree_of "$program"
  check "$session: OK's action" click "$(probe actions "$program")"
  check "$session: the click action is done" True "$(probe click "$program")"
  check_eventually "$session: the box is dismissed and the program goes on to its form" \
    "application|$name|keel;frame|FailForm1|active,enabled,focusable,focused,resizable,sensitive,showing,visible" 30 \
    joined_tree_of "$program"
  for line in "window:create|alert|$name" "object:state-changed:active|alert|$name|1" "window:activate|alert|$name" \
      "focus:|push button|OK" "object:state-changed:focused|push button|OK|1" "window:destroy|alert|$name" \
      "object:children-changed:remove|application|$name" "window:create|frame|FailForm1" \
      "object:children-changed:add|application|$name" "object:state-changed:showing|frame|FailForm1|1"; do
    expect_event "$session.oncreate" "$program" "$line" "$session: the event"
  done
  close_request "$program" FailForm1
  exit_of "$program" 30
  check "$session: the program ends when its form is closed" 0 "$STATUS"
  stop_listener

  section "$session: a caption change, and a window that goes"
  spawn rename "$RENAME_RUN"
  program=$PID
  wait_window "$program" Form1
  wait_tree "$program" "frame|Form1|active,enabled,focusable,focused,resizable,sensitive,showing,visible"
  listen "$session.rename"
  close_request "$program" Form1  # the first request renames the form
  check_eventually "$session: a changed caption is the frame's new name" "frame|Form1 renamed" 30 \
    name_of "$program" frame
  expect_event "$session.rename" "$program" "object:property-change:accessible-name|frame|Form1 renamed" \
    "$session: the name change is announced"
  close_request "$program" "Form1 renamed"
  exit_of "$program" 30
  check "$session: the second close request ends the program" 0 "$STATUS"
  expect_event "$session.rename" "$program" "window:destroy|frame|Form1 renamed" \
    "$session: the closed frame leaves the tree"
  check_eventually "$session: the program's exit leaves nothing registered" none 30 probe tree "$program"
  stop_listener
  set_enabled false
}

# --- X11 --------------------------------------------------------------------------------------

section "X11: Xvfb, openbox, a private session bus and accessibility bus"
keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
keel_start_openbox "$WORK" || harness_missing "openbox did not start"
# The session's programs (bus, launcher, registry, probe, the programs tested) keep their files
# in the work folder, as sway's clients do in its runtime directory: nothing in the user's home.
mkdir -p "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/home" "$WORK/runtime"
RUN=(env HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" XDG_CACHE_HOME="$WORK/home/.cache"
  XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share")
PROBE_RUN=$PROBE FORM1_RUN=$FORM1 ONCREATE_FAIL_RUN=$ONCREATE_FAIL RENAME_RUN=$RENAME
if ! start_session x11 || ! set_enabled false; then
  sed 's/^/  launcher: /' "$WORK/launcher.x11.log" >&2
  harness_missing "the session bus or the accessibility bus could not be set up"
fi
# Under AddressSanitizer, what fontconfig loses once per process is not ours (lsan.supp).
LSAN="suppressions=$(dirname "$(readlink -f "$0")")/lsan.supp:print_suppressions=0"
spawn() {
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" LSAN_OPTIONS="$LSAN" "$2" >"$WORK/$1.out" 2>"$WORK/$1.err" &
  PID=$!
  harness_started "$PID"
}
wait_window() { keel_wait_for_window "$2" "$1" >/dev/null; }
close_request() { wmctrl -c "$2"; }
run_checks x11
harness_stop_programs
stop_x11
unset DISPLAY

# --- Wayland ----------------------------------------------------------------------------------

section "Wayland: headless sway, a private session bus and accessibility bus (as sway's clients' user)"
keel_start_sway || harness_missing "sway did not start"
keel_sway_command
RUN=("${keel_sway_cmd[@]}")
PROBE_RUN=$(keel_sway_reachable "$PROBE") FORM1_RUN=$(keel_sway_reachable "$FORM1")
ONCREATE_FAIL_RUN=$(keel_sway_reachable "$ONCREATE_FAIL") RENAME_RUN=$(keel_sway_reachable "$RENAME")
if ! start_session wayland || ! set_enabled false; then
  sed 's/^/  launcher: /' "$WORK/launcher.wayland.log" >&2
  harness_missing "the session bus or the accessibility bus could not be set up under sway"
fi
cp "$(dirname "$0")/lsan.supp" "$keel_sway_dir/lsan.supp"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$keel_sway_dir/lsan.supp"
LSAN="suppressions=$keel_sway_dir/lsan.supp:print_suppressions=0"
spawn() {
  keel_sway_spawn "$WORK/$1.out" "$WORK/$1.err" DBUS_SESSION_BUS_ADDRESS="$BUS" LSAN_OPTIONS="$LSAN" "$2"
  PID=$keel_spawned_pid
  harness_started "$PID"
}
sway_has_view() { keel_sway_run swaymsg -r -t get_tree | jq -e --argjson pid "$1" '[.. | objects | select(.pid? == $pid)] | length > 0'; }
wait_window() { keel_wait_for "a window of $1" 30 --pid "$1" sway_has_view "$1"; }
close_request() { keel_sway_run swaymsg "[pid=$1] kill" >/dev/null; }
run_checks wayland

if [ "$FAILURES" -ne 0 ]; then
  echo "# the programs' standard error:"
  for f in "$WORK"/*.err; do sed "s|^|#   $(basename "$f"): |" "$f"; done
fi
harness_done

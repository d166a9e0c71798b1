#!/usr/bin/env bash
# A dialog's controls as a screen reader finds them, on X11 (Xvfb with openbox) and on Wayland
# (headless sway), each with a private session bus and accessibility bus, read and acted on by
# an AT-SPI client (atspi_probe.py):
#   - the dialog (examples/hello) shows its label, edit box, check box and two buttons with
#     their roles, names and states, the edit box named by its label (label-for/labelled-by);
#   - keys typed (X11: XTEST; Wayland: sway's virtual keyboard, wtype) reach the edit box: text-changed and caret events, its text;
#   - Tab moves the focus to the check box and the events a screen reader follows say so;
#   - the OK button's action runs its handler (the dialog's message box appears).
#
#   controls_e2e.sh HELLO XTEST_KEYS
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
HELLO=$(readlink -f "$1") XTEST_KEYS=$(readlink -f "$2")
PROBE=$(dirname "$(readlink -f "$0")")/atspi_probe.py
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
# shellcheck source=tests/accessibility/session.sh
source "$(dirname "$0")/session.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

harness_require Xvfb openbox wmctrl dbus-daemon dbus-send sway swaymsg wtype jq "$LAUNCHER" /usr/bin/python3
/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null || harness_missing "python3-pyatspi or python3-dbus is not installed"

harness_work
probe() { in_session /usr/bin/python3 "$PROBE_RUN" "$@" 2>/dev/null; }
tree_of() { probe tree "$1" | sed 's/^ *//'; }
line_of() { tree_of "$1" | grep -F "$2|" | head -n1; }
saw_event() { awk -v s="$2" 'index($0, s) == 1 { f = 1 } END { exit !f }' "$WORK/events"; }
expect_event() { expect "the event $2" 30 saw_event "$1" "$1|$2"; }

# listen: the AT-SPI event listener of the session (LISTENER), its record in WORK/events.
listen() {
  # Started as a plain command, so that $! is the listener's own pid.
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" /usr/bin/python3 "$PROBE_RUN" listen 300 >"$WORK/events" 2>/dev/null &
  LISTENER=$!
  harness_started "$LISTENER"
  keel_wait_for "the event listener" 30 --pid "$LISTENER" grep -qx listening "$WORK/events"
}
stop_listener() {
  kill "$LISTENER" 2>/dev/null
  wait "$LISTENER" 2>/dev/null
  if [ "$FAILURES" -ne 0 ]; then
    sed 's/^/#   hello: /' "$WORK/hello.err"
    sed 's/^/#   event: /' "$WORK/events" | head -n 80
  fi
}

# The checks, the same in each session: start_hello starts the dialog (sets PID) and gives it
# the focus, xkeys KEY... types keysyms as the user would.
run_checks() {
  local session=$1 expected
  listen
  start_hello
  section "$session: the dialog's controls"
  expected="application|$(basename "$HELLO_RUN")|keel
frame|Hello from keel|active,enabled,focusable,sensitive,showing,visible
entry|Your name:|editable,enabled,focusable,focused,sensitive,showing,single line,visible
label|Your name:|enabled,sensitive,showing,visible
check box|Polite|checkable,checked,enabled,focusable,sensitive,showing,visible
push button|OK|focusable,is default,showing,visible
push button|Cancel|enabled,focusable,sensitive,showing,visible"
  check_eventually "each control with its role, name and states, the edit box focused" "$expected" 30 tree_of "$PID"
  check "the label is the edit box's" "label for:entry|Your name:" "$(probe relations "$PID" label "Your name:")"
  check "the edit box is labelled by it" "labelled by:label|Your name:" "$(probe relations "$PID" entry "Your name:")"
  expect_event "$PID" "object:state-changed:focused|entry|Your name:|1"

  section "$session: typing into the edit box"
  xkeys a n n
  check_eventually "the typed text, the caret after it" "ann|3|0,0" 30 probe text "$PID" entry "Your name:"
  expect_event "$PID" "object:text-changed:insert|entry|Your name:|0|a"
  expect_event "$PID" "object:text-changed:insert|entry|Your name:|2|n"
  expect_event "$PID" "object:text-caret-moved|entry|Your name:|3"
  check_eventually "the handler enabled OK" "push button|OK|enabled,focusable,is default,sensitive,showing,visible" 30 \
      line_of "$PID" "push button|OK"
  xkeys BackSpace
  expect_event "$PID" "object:text-changed:delete|entry|Your name:|2|n"

  section "$session: Tab moves the focus"
  xkeys Tab
  expect_event "$PID" "object:state-changed:focused|entry|Your name:|0"
  expect_event "$PID" "object:state-changed:focused|check box|Polite|1"
  expect_event "$PID" "focus:|check box|Polite"
  check_eventually "the check box is focused" \
      "check box|Polite|checkable,checked,enabled,focusable,focused,sensitive,showing,visible" 30 \
      line_of "$PID" "check box|Polite"
  xkeys space
  expect_event "$PID" "object:state-changed:checked|check box|Polite|0"

  section "$session: actions"
  check "the check box's action" True "$(probe act "$PID" "check box" Polite)"
  expect_event "$PID" "object:state-changed:checked|check box|Polite|1"
  check "OK's action is done" True "$(probe act "$PID" "push button" OK)"
  check_eventually "its handler ran: the message box says hello" \
    "label|Pleased to meet you, an.|enabled,sensitive,showing,visible" 30 line_of "$PID" "label|Pleased to meet you, an."
  xkeys Return
  exit_of "$PID" 30
  check "the dialog closes after the box" 0 "$STATUS"
  stop_listener
}

# --- X11 --------------------------------------------------------------------------------------

keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
keel_start_openbox "$WORK" || harness_missing "openbox did not start"
mkdir -p "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/home" "$WORK/runtime"
RUN=(env HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" XDG_CACHE_HOME="$WORK/home/.cache"
  XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share")
if ! start_session x11 || ! set_status IsEnabled true; then
  sed 's/^/  launcher: /' "$WORK/launcher.x11.log" >&2
  harness_missing "the session bus or the accessibility bus could not be set up"
fi
LSAN="suppressions=$(dirname "$(readlink -f "$0")")/lsan.supp:print_suppressions=0"
PROBE_RUN=$PROBE HELLO_RUN=$HELLO
start_hello() {
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" LSAN_OPTIONS="$LSAN" "$HELLO_RUN" >"$WORK/hello.out" 2>"$WORK/hello.err" &
  PID=$!
  harness_started "$PID"
  keel_wait_for_window "Hello from keel" "$PID" >/dev/null || harness_bail "the dialog did not show"
}
xkeys() { "$XTEST_KEYS" "$@" 2>"$WORK/xkeys.err" || fail "xtest_keys $*: $(cat "$WORK/xkeys.err")"; }
run_checks x11
harness_stop_programs
stop_x11
unset DISPLAY

# --- Wayland ----------------------------------------------------------------------------------

keel_start_sway || harness_missing "sway did not start"
keel_sway_command
RUN=("${keel_sway_cmd[@]}")
PROBE_RUN=$(keel_sway_reachable "$PROBE") HELLO_RUN=$(keel_sway_reachable "$HELLO")
if ! start_session wayland || ! set_status IsEnabled true; then
  sed 's/^/  launcher: /' "$WORK/launcher.wayland.log" >&2
  harness_missing "the session bus or the accessibility bus could not be set up under sway"
fi
cp "$(dirname "$0")/lsan.supp" "$keel_sway_dir/lsan.supp"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$keel_sway_dir/lsan.supp"
LSAN="suppressions=$keel_sway_dir/lsan.supp:print_suppressions=0"
sway_has_view() { keel_sway_run swaymsg -r -t get_tree | jq -e --argjson pid "$1" '[.. | objects | select(.pid? == $pid)] | length > 0' >/dev/null; }
# sway focuses a new window itself.
start_hello() {
  keel_sway_spawn "$WORK/hello.out" "$WORK/hello.err" DBUS_SESSION_BUS_ADDRESS="$BUS" LSAN_OPTIONS="$LSAN" "$HELLO_RUN"
  PID=$keel_spawned_pid
  harness_started "$PID"
  keel_wait_for "the dialog's window" 30 --pid "$PID" sway_has_view "$PID" || harness_bail "the dialog did not show"
}
xkeys() {
  local args=() key
  for key in "$@"; do args+=(-k "$key"); done
  keel_sway_run wtype -s 100 "${args[@]}" >"$WORK/wtype.err" 2>&1 || fail "wtype $*: $(cat "$WORK/wtype.err")"
}
run_checks wayland
harness_done

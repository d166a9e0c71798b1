#!/usr/bin/env bash
# Keyboard focus on X11 under openbox: ime_focus_probe, run with the application's defaults (the
# application's hidden window carries the taskbar button, the form skips the taskbar) and with
# the form carrying its own button. In both, the form has the X input focus once shown and the
# keys typed through XTEST reach it; the message box takes the focus and gives it back when
# closed; and activating the application's taskbar button from another program's window brings
# the focus back to the form.
#
#   x11-focus.sh FOCUS_PROBE XTEST_INPUT
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
PROBE=$(readlink -f "$1") INPUT=$(readlink -f "$2")
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET
harness_require Xvfb openbox wmctrl xwininfo xprop xdpyinfo xev

harness_work
keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
harness_started "$keel_xvfb_pid"
keel_start_openbox "$WORK" || harness_bail "openbox did not start"
harness_started "$keel_wm_pid"
mkdir -p "$WORK/home"

# The window that has the input focus (GetInputFocus), as a number.
focused() { printf '%d\n' "$(xdpyinfo | awk '/^focus:/ { sub(",", "", $3); print $3 }')"; }
has_focus() { [ "$(focused)" = "$(printf '%d' "$1")" ]; }
# said LINE: the probe has printed LINE since the mark (the line count when `mark` ran).
mark() { MARK=$(wc -l <"$OUT"); }
said() { tail -n +$((MARK + 1)) "$OUT" | grep -qxF -- "$1"; }
# The message box: the managed dialog window (the application's leader has the same title).
box_id() {
  local id
  for id in $(wmctrl -l | awk '{ print $1 }'); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG && { echo "$id"; return 0; }
  done
  return 1
}
type_keys() { "$INPUT" "$@" 2>"$WORK/input.err" || fail "xtest_input $*: $(cat "$WORK/input.err")"; }
# expect_focus WHAT ID: the focus goes to window ID (waited for).
expect_focus() {
  if keel_wait_for "$1" 10 --pid "$PID" has_focus "$2"; then ok "$1"; else fail "$1: the focus is on $(focused), not $(printf '%d' "$2")"; fi
}
# expect_said WHAT LINE: the probe prints LINE (waited for).
expect_said() { expect "$1" 10 --pid "$PID" said "$2"; }

for mode in defaults form-button; do
  section "$mode"
  args=()
  [ "$mode" = form-button ] && args=(--main-form-on-taskbar)
  OUT=$WORK/$mode.out
  env -u LC_ALL -u LC_CTYPE LANG=C HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" \
    KEEL_BACKEND=x11 ASAN_OPTIONS=detect_leaks=0 "$PROBE" "${args[@]}" >"$OUT" 2>"$WORK/$mode.err" &
  PID=$!
  harness_started "$PID"
  MARK=0
  FORM=$(keel_wait_for_window "Focus probe" "$PID") ||
    harness_bail "$mode: the probe's window did not come up: $(tr '\n' ' ' <"$WORK/$mode.err")"
  expect_focus "$mode: the shown form has the input focus" "$FORM"
  mark
  type_keys a b
  expect_said "$mode: keys typed reach the form's edit box" "Change ab"

  mark
  type_keys Return
  expect_said "$mode: Return shows the message box" "Box shown"
  if keel_wait_for "the message box" 10 --pid "$PID" box_id; then
    BOX=$(box_id)
    expect_focus "$mode: the message box takes the focus" "$BOX"
    mark
    type_keys Return
    expect_said "$mode: Return in the box closes it" "Box closed"
  else
    fail "$mode: the message box did not come up"
  fi
  expect_focus "$mode: the closed box gives the focus back to the form" "$FORM"
  mark
  type_keys c
  expect_said "$mode: keys reach the form after the box" "Change abc"

  # Another program's window takes the focus; the application's taskbar button (what a taskbar
  # asks for when it is clicked: _NET_ACTIVE_WINDOW for that window) brings it back.
  mark
  xev >/dev/null 2>&1 &
  OTHER=$!
  harness_started "$OTHER"
  if keel_wait_for "the other program's window" 10 --pid "$OTHER" keel_window_id "Event Tester"; then
    expect_focus "$mode: another program's window takes the focus" "$(keel_window_id "Event Tester")"
    expect_said "$mode: the form is told it lost the focus" "Deactivate"
    BUTTON=$FORM
    [ "$mode" = defaults ] && BUTTON=$(xprop -id "$FORM" WM_CLIENT_LEADER | awk '{ print $NF }')
    mark
    wmctrl -i -a "$BUTTON"
    expect_focus "$mode: the application's taskbar button gives the focus to the form" "$FORM"
    expect_said "$mode: the form is told it has the focus" "Activate"
  else
    fail "$mode: the other program's window did not come up"
  fi
  kill "$OTHER" 2>/dev/null
  wait "$OTHER" 2>/dev/null

  wmctrl -c "Focus probe"
  exit_of "$PID" 20
  check "$mode: the probe ends when closed" 0 "$STATUS"
  check "$mode: nothing on standard error" "" "$(tr '\n' ' ' <"$WORK/$mode.err")"
done
harness_done

#!/usr/bin/env bash
# The standard controls end to end on Wayland under sway (headless, pixman): controls_probe, a
# dialog with an edit box, a check box and two buttons that prints what they do, is typed into
# through sway's virtual keyboard (wtype) and clicked through its virtual pointer; then closed
# with the compositor's close binding.
#
#   e2e-controls.sh CONTROLS_PROBE VIRTUAL_POINTER SCREENSHOT_DIR
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
PROBE_PROGRAM=$(readlink -f "$1") POINTER=$(readlink -f "$2") SHOTS=$3
here=$(dirname "$0")
# shellcheck source=scripts/lib.sh
source "$here/../../../scripts/lib.sh"
trap - ERR  # checks fail on purpose here: each says so itself
set +E
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET
# shellcheck source=tests/wayland/e2e-lib.sh
source "$here/../../wayland/e2e-lib.sh"
e2e_require sway swaymsg wtype jq grim convert

if ! keel_start_sway 1; then
  fail "sway starts (headless, pixman)"
  exit 1
fi
PROGRAM=$(keel_sway_reachable "$PROBE_PROGRAM")
POINTER=$(keel_sway_reachable "$POINTER")
read -r LAYOUT_W LAYOUT_H < <(keel_sway_run swaymsg -r -t get_outputs | jq -r '.[0].rect | "\(.width) \(.height)"')
OUT=$WORK/probe.out

keel_sway_spawn "$OUT" "$WORK/probe.err" ASAN_OPTIONS=detect_leaks=0 "$PROGRAM"
PID=$keel_spawned_pid
PROGRAMS+=("$PID")
has_view() { [ -n "$(sway_views "$1")" ]; }
if ! keel_wait_for "the dialog's window in sway's tree" 30 --pid "$PID" has_view "$PID"; then
  fail "the probe shows a window; it said: $(tr '\n' ' ' <"$WORK/probe.err")"
  exit 1
fi
VIEW=$(sway_views "$PID" | head -n1)
field() { jq -r "$1" <<<"$VIEW"; }
# The layout point of client point X,Y (logical pixels).
at() { echo "$(( $(field .rect.x) + $(field .window_rect.x) + $1 )),$(( $(field .rect.y) + $(field .window_rect.y) + $2 ))"; }

# step WHAT EXPECTED ACTION...: runs ACTION, waits for the last line of EXPECTED (lines joined
# by '|') from the probe, and checks that the lines it printed meanwhile are EXPECTED.
step() {
  local what=$1 expected=$2 before last seen
  shift 2
  before=$(wc -l <"$OUT")
  "$@" >"$WORK/action.err" 2>&1 || fail "$what: $* failed: $(tr '\n' ' ' <"$WORK/action.err")"
  last=${expected##*|}
  keel_wait_for "'$last' from the probe" 10 bash -c "tail -n +$((before + 1)) '$OUT' | grep -qxF -- '$last'"
  seen=$(tail -n +$((before + 1)) "$OUT" | tr '\n' '|' | sed 's/|$//')
  check "$what" "$expected" "$seen"
}
keys() { keel_sway_run wtype -s 300 "$@"; }
pointer() { keel_sway_run "$POINTER" "$LAYOUT_W" "$LAYOUT_H" "$@"; }

section "the keyboard"
keel_wait_for "the first control to have the focus" 10 grep -qxF "Focus NameEdit" "$OUT"
check "the first in tab order has the focus when the dialog shows" "Focus NameEdit" "$(head -n1 "$OUT")"
step "typed into the edit box: a change a character, in UTF-8" "Change J|Change Jü|Change Jü |Change Jü Ж" keys "Jü Ж"
step "Backspace deletes one character (two bytes)" "Change Jü " keys -k BackSpace
step "Home, then typing inserts at the start" "Change >Jü " keys -k Home ">"
step "Ctrl+A selects all, typing replaces it" "Change x" keys -M ctrl -k a -m ctrl x
step "Tab moves the focus on in tab order" "Focus PoliteBox" keys -k Tab
step "Space toggles the focused check box" "Checked no" keys -k space
step "Shift+Tab moves it back" "Focus NameEdit" keys -M shift -k Tab -m shift
step "Enter presses the default button" "Click OkButton" keys -k Return
step "Escape presses the cancel button" "Click CancelButton" keys -k Escape
step "Alt and a caption's accelerator (\"&Polite\") act on its control" "Focus PoliteBox|Checked yes" keys -M alt -k p -m alt
step "Alt+N: the label \"&Name:\" focuses its edit box" "Focus NameEdit" keys -M alt -k n -m alt

section "the pointer"
step "a click on a button focuses and presses it" "Focus CancelButton|Click CancelButton" pointer "left:$(at 270 96)"
step "a click on the check box toggles it" "Focus PoliteBox|Checked no" pointer "left:$(at 100 52)"
step "a click on the label focuses its edit box" "Focus NameEdit" pointer "left:$(at 20 22)"
sway_shot controls
check "the screenshot was taken" 0 "$?"

section "closing"
keel_sway_run swaymsg bindsym Mod4+q kill >/dev/null
keel_sway_run wtype -s 300 -M logo -k q -m logo >"$WORK/wtype.err" 2>&1 || fail "wtype: $(cat "$WORK/wtype.err")"
exit_of "$PID" 20
check "Mod4+q (bound to kill) ends the dialog" 0 "$STATUS"
check "nothing on standard error" "" "$(tr '\n' ' ' <"$WORK/probe.err")"

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed"; exit 1; }
echo "# every check passed"

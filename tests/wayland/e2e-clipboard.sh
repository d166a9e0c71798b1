#!/usr/bin/env bash
# The clipboard on Wayland end to end under sway (headless, pixman): one client copies and
# another pastes, with the keys typed through sway's virtual keyboard (wtype) into the focused
# window. clipboard_probe copies and pastes a text of its own making through the back end (a
# mebibyte beyond ASCII, written to the reader's pipe from the loop); controls_probe's edit box
# copies what was typed and pastes it in a second dialog, and what is selected in the first is
# pasted in the second with the middle button (the primary selection), clicked through the
# virtual pointer.
#
#   e2e-clipboard.sh CLIPBOARD_PROBE CONTROLS_PROBE VIRTUAL_POINTER SCREENSHOT_DIR
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
CLIPBOARD_PROBE=$(readlink -f "$1") CONTROLS_PROBE=$(readlink -f "$2") POINTER=$(readlink -f "$3") SHOTS=$4
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET

# shellcheck source=tests/wayland/e2e-lib.sh
source "$(dirname "$0")/e2e-lib.sh"
e2e_require sway swaymsg wtype jq

has_view() { [ -n "$(sway_views "$1")" ]; }
# launch NAME PROGRAM ARG...: a client in the background (WORK/NAME.out, WORK/NAME.err); sets
# PID once sway shows its window.
launch() {
  local name=$1
  shift
  keel_sway_spawn "$WORK/$name.out" "$WORK/$name.err" ASAN_OPTIONS=detect_leaks=0 "$@"
  PID=$keel_spawned_pid
  PROGRAMS+=("$PID")
  keel_wait_for "a window of $name in sway's tree" 30 --pid "$PID" has_view "$PID" ||
    fail "$name shows a window; it said: $(tr '\n' ' ' <"$WORK/$name.err")"
}
# saw NAME LINE: waits (20 s at most) until NAME printed LINE.
saw() { keel_wait_for "'$2' from $1" 20 grep -qxF -- "$2" "$WORK/$1.out"; }
keys() { keel_sway_run wtype -s 100 "$@" >"$WORK/wtype.err" 2>&1 || fail "wtype $*: $(cat "$WORK/wtype.err")"; }

if ! keel_start_sway 1; then
  fail "sway starts (headless, pixman)"
  exit 1
fi
CLIPBOARD=$(keel_sway_reachable "$CLIPBOARD_PROBE")
CONTROLS=$(keel_sway_reachable "$CONTROLS_PROBE")
POINTER=$(keel_sway_reachable "$POINTER")
read -r LAYOUT_W LAYOUT_H < <(keel_sway_run swaymsg -r -t get_outputs | jq -r '.[0].rect | "\(.width) \(.height)"')
# at X Y: the layout point of client point X,Y of process PID's window.
at() {
  local view
  view=$(sway_views "$PID" | head -n1)
  echo "$(( $(jq -r .rect.x <<<"$view") + $(jq -r .window_rect.x <<<"$view") + $1 )),$(( $(jq -r .rect.y <<<"$view") + $(jq -r .window_rect.y <<<"$view") + $2 ))"
}
pointer() { keel_sway_run "$POINTER" "$LAYOUT_W" "$LAYOUT_H" "$@" >"$WORK/pointer.err" 2>&1 ||
  fail "wayland_virtual_pointer $*: $(tr '\n' ' ' <"$WORK/pointer.err")"; }
BYTES=1048576

section "a copy before any input is not the clipboard's"
launch early "$CLIPBOARD" 100 --copy-first
saw early active
keel_wait_for "the early copy" 20 grep -q '^copied ' "$WORK/early.out"
keys -M ctrl -k v -m ctrl
saw early "pasted nothing"
check "its own paste finds no text" "pasted nothing" "$(grep '^pasted' "$WORK/early.out" | head -n1)"
keel_stop "$PID"

section "a mebibyte from one client to another"
launch copier "$CLIPBOARD" "$BYTES"
COPIER=$PID
saw copier active
keys -M ctrl -k c -m ctrl
keel_wait_for "the copy" 20 grep -q '^copied ' "$WORK/copier.out"
check "the first client copied its text" 1 "$(grep -c '^copied ' "$WORK/copier.out")"
SIZE=$(sed -n 's/^copied //p' "$WORK/copier.out")
launch paster "$CLIPBOARD" "$BYTES"
PASTER=$PID
saw paster active
keys -M ctrl -k v -m ctrl
saw paster "pasted $SIZE same"
check "the second client pasted it whole" "pasted $SIZE same" "$(grep '^pasted' "$WORK/paster.out" | head -n1)"
keys -M ctrl -k v -m ctrl
check_eventually "a second paste gets it again" 2 20 grep -c "^pasted $SIZE same" "$WORK/paster.out"
keys -M ctrl -k c -m ctrl
keys -M ctrl -k v -m ctrl
check_eventually "the program's own copy pastes at once" 3 20 grep -c "^pasted $SIZE same" "$WORK/paster.out"
echo "# paste times (ms, from the request to the text): $(sed -n 's/^took //p' "$WORK/paster.out" | tr '\n' ' ')"
keel_stop "$PASTER"
keel_stop "$COPIER"

section "the edit box, from one dialog to another: Ctrl+C and Ctrl+V, and the primary selection"
launch first "$CONTROLS"
saw first "Focus NameEdit"
keys "Grüße, Ж €"
saw first "Change Grüße, Ж €"
keys -M ctrl -k a -k c -m ctrl
# The last three characters selected with the keys: the primary selection.
keys -k End -M shift -k Left -k Left -k Left -m shift
launch second "$CONTROLS"
saw second "Focus NameEdit"
keys -M ctrl -k v -m ctrl
saw second "Change Grüße, Ж €"
check "the second dialog's edit box has the first's text" "Change Grüße, Ж €" "$(grep '^Change' "$WORK/second.out" | tail -n1)"
# A middle click at the edit box's left end pastes the selection there.
pointer "middle:$(at 91 22)"
saw second "Change Ж €Grüße, Ж €"
check "a middle click pastes the first's selection where it is clicked" "Change Ж €Grüße, Ж €" "$(grep '^Change' "$WORK/second.out" | tail -n1)"
sway_shot clipboard
check "nothing on standard error" "" "$(cat "$WORK/first.err" "$WORK/second.err" | tr '\n' ' ')"

harness_done

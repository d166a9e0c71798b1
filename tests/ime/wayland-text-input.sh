#!/usr/bin/env bash
# Input methods on Wayland: ime_probe under headless sway, which relays its text input
# (zwp_text_input_v3) to ime_input_method, a test input method (zwp_input_method_v2). The method
# reports what the edit box tells it (text around the caret, content type) and sends, one step at
# each SIGUSR1, a pre-edit (shown at the caret, underlined, not part of the text: a screenshot
# keeps it), commits and a deletion. Dead keys typed through wtype compose there too.
#
#   wayland-text-input.sh IME_PROBE INPUT_METHOD COMPOSE_FILE SCREENSHOT_PROBE SCREENSHOT_DIR
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
PROBE=$(readlink -f "$1") METHOD=$(readlink -f "$2") COMPOSE=$(readlink -f "$3") SHOT_PROBE=$(readlink -f "$4") SHOTS=$5
# shellcheck source=tests/wayland/e2e-lib.sh
source "$(dirname "$0")/../wayland/e2e-lib.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET
e2e_require sway swaymsg wtype grim jq convert

keel_start_sway 1 || harness_bail "sway did not start"
PROBE=$(keel_sway_reachable "$PROBE")
METHOD=$(keel_sway_reachable "$METHOD")
cp "$COMPOSE" "$keel_sway_dir/XCompose"
chmod 644 "$keel_sway_dir/XCompose"

IM_OUT=$WORK/method.out
keel_sway_spawn "$IM_OUT" "$WORK/method.err" "$METHOD" "preedit ñi 2" "commit ñ" "delete 2 0|commit n"
IM=$keel_spawned_pid
harness_started "$IM"
keel_wait_for "the input method to take the seat" 20 --pid "$IM" grep -qx ready "$IM_OUT" ||
  harness_bail "the input method did not start: $(tr '\n' ' ' <"$WORK/method.err")"

OUT=$WORK/probe.out
keel_sway_spawn "$OUT" "$WORK/probe.err" XCOMPOSEFILE="$keel_sway_dir/XCompose" WAYLAND_DEBUG=client \
  ASAN_OPTIONS=detect_leaks=0 "$PROBE"
PID=$keel_spawned_pid
harness_started "$PID"
has_view() { [ -n "$(sway_views "$1")" ]; }
keel_wait_for "the probe's window in sway's tree" 30 --pid "$PID" has_view "$PID" ||
  harness_bail "the probe shows no window: $(tr '\n' ' ' <"$WORK/probe.err")"
keel_wait_for "the first edit box to have the focus" 10 --pid "$PID" grep -qxF "Focus TextEdit" "$OUT" ||
  harness_bail "the edit box did not take the focus"
VIEW=$(sway_views "$PID" | head -n1)
field() { jq -r "$1" <<<"$VIEW"; }
# The text edit box's inside on the screen (it is at 12,12 in the client area, 216x21).
BOX="$(( $(field .rect.x) + $(field .window_rect.x) + 14 )) $(( $(field .rect.y) + $(field .window_rect.y) + 14 )) 212 17"
# The pre-edit (two characters, underlined) is on the screen: far more of the text's black there
# than the caret alone has (a line of 13 pixels).
preedit_on_screen() {
  sway_shot preedit >/dev/null 2>&1 || return 1
  # shellcheck disable=SC2086  # BOX is four numbers
  [ "$("$SHOT_PROBE" "$WORK/preedit.ppm" count 000000 $BOX)" -ge 20 ]
}

# The method's lines since line FROM, joined by '|'.
method_since() { tail -n +"$(($1 + 1))" "$IM_OUT" | tr '\n' '|' | sed 's/|$//'; }
# method_sees WHAT FROM LINE: waits until the method has printed LINE after line FROM.
method_sees() {
  expect "$1" 10 bash -c "tail -n +$(($2 + 1)) '$IM_OUT' | grep -qxF -- '$3'"
}
# probe_step WHAT EXPECTED ACTION...: runs ACTION and checks the probe's lines for it (joined
# by '|') once the last has come.
probe_step() {
  local what=$1 expected=$2 before last seen
  shift 2
  before=$(wc -l <"$OUT")
  "$@" >"$WORK/action.err" 2>&1 || fail "$what: $* failed: $(tr '\n' ' ' <"$WORK/action.err")"
  last=${expected##*|}
  keel_wait_for "'$last' from the probe" 10 --pid "$PID" bash -c "tail -n +$((before + 1)) '$OUT' | grep -qxF -- '$last'"
  seen=$(tail -n +$((before + 1)) "$OUT" | tr '\n' '|' | sed 's/|$//')
  check "$what" "$expected" "$seen"
}
step() { kill -USR1 "$IM"; }

section "the edit box enables text input"
method_sees "the method is activated for the focused edit box" 0 activate
method_sees "it is told the text around the caret (none yet)" 0 "surrounding |0|0"
method_sees "and a normal content type" 0 "content_type 0 0"
# The caret of the empty box, in surface coordinates (the frame is sway's): 4 px into the box at
# 12,12, one pixel wide, inside the box's 21 pixels of height.
# caret_sent first|last: the first or the latest caret rectangle the probe sent, as "X Y W H".
caret_sent() {
  grep -oE 'zwp_text_input_v3@[0-9]+\.set_cursor_rectangle\([0-9]+, [0-9]+, [0-9]+, [0-9]+\)' "$WORK/probe.err" |
    { if [ "$1" = first ]; then head -n1; else tail -n1; fi; } | sed -E 's/.*\((.*)\)/\1/' | tr -d ','
}
read -r CX CY CW CH < <(caret_sent first)
check "the caret's rectangle is the box's caret" "16 1 yes" "${CX:-none} ${CW:-none} $([ "${CY:-0}" -ge 12 ] && [ $((CY + CH)) -le 33 ] && echo yes)"

section "pre-edit and commit"
probe_step "a pre-edit is shown, not typed" "Preedit TextEdit ñi" step
expect "the pre-edit is drawn, underlined, at the caret (screenshot preedit.png)" 10 preedit_on_screen
before=$(wc -l <"$IM_OUT")
probe_step "the commit is typed, the pre-edit gone" "Change TextEdit ñ|Preedit TextEdit " step
method_sees "the method is told the new text, the caret after its two bytes" "$before" "surrounding ñ|2|2"
caret_moved() { read -r X _ < <(caret_sent last) && [ "$X" -gt 16 ]; }
expect "the caret's rectangle follows the caret past the committed character" 10 caret_moved
before=$(wc -l <"$IM_OUT")
probe_step "a deletion before the caret and a commit in one change" "Change TextEdit n" step
method_sees "the method is told the text after both" "$before" "surrounding n|1|1"

section "compose, and the password box"
probe_step "a dead key and a letter compose through the keyboard" "Change TextEdit né" \
  keel_sway_run wtype -s 300 -k dead_acute -k e
before=$(wc -l <"$IM_OUT")
probe_step "Tab moves to the password box" "Focus SecretEdit" keel_sway_run wtype -s 300 -k Tab
method_sees "the method is told it is a password (hidden, sensitive text)" "$before" "content_type 192 8"
method_sees "and given no text from it" "$before" "surrounding |0|0"

section "closing"
keel_sway_run swaymsg bindsym Mod4+q kill >/dev/null
keel_sway_run wtype -s 300 -M logo -k q -m logo >"$WORK/wtype.err" 2>&1 || fail "wtype: $(cat "$WORK/wtype.err")"
exit_of "$PID" 20
check "Mod4+q (bound to kill) ends the probe" 0 "$STATUS"
method_sees "the method is deactivated when the window goes" 0 deactivate
check "nothing on the probe's standard error but the protocol log" "" "$(grep -v '^\[' "$WORK/probe.err" | tr '\n' ' ')"
harness_done

#!/usr/bin/env bash
# Input on Wayland end to end under sway (headless, pixman): keys typed through sway's virtual
# keyboard (wtype), the pointer moved and clicked through its virtual pointer
# (wayland_virtual_pointer), into wayland_input_probe, a form that prints each OnKeyDown,
# OnKeyPress and OnMouseDown it receives; and the two ways a user closes the window: the
# compositor's close binding, and the close button of the frame the back end draws when sway
# leaves decorations to the client.
#
#   e2e-input.sh INPUT_PROBE VIRTUAL_POINTER SCREENSHOT_PROBE SCREENSHOT_DIR
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
PROBE_PROGRAM=$(readlink -f "$1") POINTER=$(readlink -f "$2") SHOTS=$4
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET

# shellcheck source=tests/wayland/e2e-lib.sh
source "$(dirname "$0")/e2e-lib.sh"
e2e_require sway swaymsg wtype jq

# launch NAME: the probe in the background (stdout WORK/NAME.out, stderr WORK/NAME.err); sets
# PID and, once sway shows its window, VIEW.
launch() {
  keel_sway_spawn "$WORK/$1.out" "$WORK/$1.err" ASAN_OPTIONS=detect_leaks=0 "${LAUNCH_ENV[@]}" "$PROGRAM"
  PID=$keel_spawned_pid
  PROGRAMS+=("$PID")
  VIEW=""
  keel_wait_for "a window of process $PID in sway's tree" 30 --pid "$PID" has_view "$PID" &&
    VIEW=$(sway_views "$PID" | head -n1)
  [ -n "$VIEW" ] || fail "$1: the probe shows a window; it said: $(tr '\n' ' ' <"$WORK/$1.err")"
  [ -n "$VIEW" ]
}
LAUNCH_ENV=()
has_view() { [ -n "$(sway_views "$1")" ]; }
field() { jq -r "$1" <<<"$VIEW"; }
# The layout point of surface point X,Y of the window in VIEW (logical pixels).
at() { echo "$(( $(field .rect.x) + $(field .window_rect.x) + $1 )),$(( $(field .rect.y) + $(field .window_rect.y) + $2 ))"; }
# pointer STEP...: wayland_virtual_pointer over sway's layout; STEP is ACTION:X,Y in layout points.
pointer() { keel_sway_run "$POINTER" "$LAYOUT_W" "$LAYOUT_H" "$@" >"$WORK/pointer.err" 2>&1 ||
  fail "wayland_virtual_pointer $*: $(tr '\n' ' ' <"$WORK/pointer.err")"; }
# saw NAME PATTERN: waits (5 s at most) until the probe's output has a line PATTERN (grep -E -x).
saw() { keel_wait_for "'$2' from the probe" 5 grep -Eqx -- "$2" "$WORK/$1.out"; }
lines_of() { grep -E "^$2 " "$WORK/$1.out" | tr '\n' '|' | sed 's/|$//'; }

if ! keel_start_sway 1; then
  fail "sway starts (headless, pixman)"
  exit 1
fi
PROGRAM=$(keel_sway_reachable "$PROBE_PROGRAM")
POINTER=$(keel_sway_reachable "$POINTER")
read -r LAYOUT_W LAYOUT_H < <(keel_sway_run swaymsg -r -t get_outputs | jq -r '.[0].rect | "\(.width) \(.height)"')
# The cursor theme "keel-test" (an arrow and the top edge's resize shape) where sway's clients
# can read it, and a search path with no theme at all.
THEMES=$keel_sway_dir/icons
mkdir -p "$THEMES/keel-test/cursors" "$keel_sway_dir/no-icons"
xcursor "$THEMES/keel-test/cursors/left_ptr" 24:8:0xFF102030
xcursor "$THEMES/keel-test/cursors/top_side" 24:6:0xFF304050
[ ${#keel__sway_user[@]} -eq 0 ] || chown -R 65534:65534 "$THEMES" "$keel_sway_dir/no-icons"

section "the keyboard (wtype) with sway's frame, and no cursor theme installed"
LAUNCH_ENV=(WAYLAND_DEBUG=1 XCURSOR_PATH="$keel_sway_dir/no-icons")
if launch keys; then
  # Each row: wtype's arguments | the OnKeyDown lines | the OnKeyPress lines, in order. wtype
  # makes a keymap of its own with one key per character typed: é, €, Ж and λ have no virtual
  # key there (no KeyDown), only their text.
  while IFS='|' read -r keys downs presses; do
    before=$(wc -l <"$WORK/keys.out")
    # wtype's keyboard is new to the seat: the client binds it first (hence -s 300).
    # shellcheck disable=SC2086  # the arguments are words
    keel_sway_run wtype -s 300 $keys >"$WORK/wtype.err" 2>&1 || fail "wtype $keys: $(cat "$WORK/wtype.err")"
    last=${presses##*;}
    [ -n "$last" ] || last=${downs##*;}
    keel_wait_for "'$last' from the probe" 5 bash -c "tail -n +$((before + 1)) '$WORK/keys.out' | grep -qxF -- '$last'"
    seen=$(tail -n +$((before + 1)) "$WORK/keys.out")
    check "wtype $keys: OnKeyDown" "$downs" "$(grep '^KeyDown ' <<<"$seen" | tr '\n' ';' | sed 's/;$//')"
    check "wtype $keys: OnKeyPress" "$presses" "$(grep '^KeyPress ' <<<"$seen" | tr '\n' ';' | sed 's/;$//')"
  done <<'ROWS'
aZ1é€ -k Return|KeyDown 65 [];KeyDown 90 [];KeyDown 49 [];KeyDown 13 []|KeyPress a;KeyPress Z;KeyPress 1;KeyPress é;KeyPress €;KeyPress \x0D
Жλ -k F5 -k Left -k Escape -k BackSpace -k Tab|KeyDown 116 [];KeyDown 37 [];KeyDown 27 [];KeyDown 8 [];KeyDown 9 []|KeyPress Ж;KeyPress λ;KeyPress \x1B;KeyPress \x08;KeyPress \x09
-M ctrl -k c -m ctrl|KeyDown 67 [ssCtrl]|KeyPress \x03
ROWS

  section "the pointer (zwlr_virtual_pointer_v1) with sway's frame"
  pointer "left:$(at 10 20)" "right:$(at 200 90)" "middle:$(at 0 0)"
  saw keys "MouseDown mbMiddle .*"
  check "clicks at client 10,20 (left), 200,90 (right), 0,0 (middle): OnMouseDown" \
    "MouseDown mbLeft 10,20|MouseDown mbRight 200,90|MouseDown mbMiddle 0,0" "$(lines_of keys MouseDown)"
  # No theme: the pointer gets the built-in arrow (12x17 pixels), not no cursor at all.
  check "without a cursor theme, the pointer on the window gets a cursor (set_cursor)" yes \
    "$(grep -qE -- '-> wl_pointer@[0-9]+\.set_cursor\([0-9]+, wl_surface@' "$WORK/keys.err" && echo yes)"
  check "... the built-in arrow's buffer" "12, 17, 48" \
    "$(grep -Eo -- '-> wl_shm_pool@[0-9]+\.create_buffer\(new id wl_buffer@[0-9]+, 0, 12, 17, 48' "$WORK/keys.err" |
       head -n1 | grep -Eo '12, 17, 48')"

  section "the compositor's close binding"
  keel_sway_run swaymsg bindsym Mod4+q kill >/dev/null
  keel_sway_run wtype -s 300 -M logo -k q -m logo >"$WORK/wtype.err" 2>&1 || fail "wtype: $(cat "$WORK/wtype.err")"
  exit_of "$PID" 20
  check "Mod4+q (bound to kill) ends the program" 0 "$STATUS"
  check "nothing on standard error (but the protocol log)" "" "$(grep -v '^\[' "$WORK/keys.err" | tr '\n' ' ')"
fi

section "the back end's own frame (sway: border csd)"
keel_sway_run swaymsg 'for_window [app_id=".*"] border csd' >/dev/null
# pointer_effects LOG: for each wl_pointer.enter or motion in a WAYLAND_DEBUG log, "X,Y:" (the
# surface point) and what the client sent in answer before the next pointer event: each
# damage_buffer of a surface and each set_cursor.
pointer_effects() {
  awk 'function flush() { if (pos != "") print pos ":" substr(sent, 2); pos = ""; sent = "" }
       /wl_pointer@[0-9]+\.(enter|motion)\(/ {
         flush(); n = split($0, a, /[(), ]+/); pos = int(a[n - 2]) "," int(a[n - 1]) }
       /wl_pointer@[0-9]+\.(leave|button)\(/ { flush() }
       /-> wl_surface@[0-9]+\.damage_buffer\(/ { sub(/.*damage_buffer/, ""); sent = sent " damage_buffer" $0 }
       /-> wl_pointer@[0-9]+\.set_cursor\(/ { sent = sent " set_cursor" }
       END { flush() }' "$1"
}
LAUNCH_ENV=(WAYLAND_DEBUG=1 XCURSOR_PATH="$THEMES" XCURSOR_THEME=keel-test)
if launch framed; then
  # The whole surface is the window: the frame (4 px border, 24 px title bar: 251x141) around the
  # 243x109 client area, the close button 36 px wide at the top right inside the border.
  framed() { [ "$(sway_views "$PID" | jq -r '"\(.window_rect.width)x\(.window_rect.height)"')" = 251x141 ]; }
  keel_wait_for "the window to take its frame" 10 --pid "$PID" framed
  VIEW=$(sway_views "$PID" | head -n1)
  check "the window with its frame (window_rect)" 251x141 "$(field '"\(.window_rect.width)x\(.window_rect.height)"')"
  # The pointer over the frame: each row is a step (move:X,Y on the surface) and what the client
  # sends when the pointer gets there (it arrives one pixel right of X, then at X): the cursor
  # once on entering, damage for just the buttons whose look changed, nothing for a move that
  # changes nothing that shows (the close button is 211..246 x 4..27, maximise 175..210).
  # The pointer starts outside the window (the last section left it where this window is now):
  # the first row is then the pointer entering.
  steps=("move:$((LAYOUT_W - 1)),$((LAYOUT_H - 1))") rows=()
  while IFS='|' read -r step expected; do
    IFS=, read -r x y <<<"${step#move:}"
    steps+=("move:$(at "$x" "$y")") rows+=("$((x + 1)),$y|$expected|$step")
  done <<'ROWS'
move:50,10|set_cursor
move:229,16|damage_buffer(211, 4, 36, 24)
move:193,16|damage_buffer(175, 4, 72, 24)
move:60,10|damage_buffer(175, 4, 36, 24)
move:60,1|set_cursor
move:60,12|set_cursor
ROWS
  pointer "${steps[@]}"
  effects=$(pointer_effects "$WORK/framed.err")
  previous=""
  for row in "${rows[@]}"; do
    IFS='|' read -r where expected step <<<"$row"
    check "the pointer from ${previous:-outside} to ${step#move:} on our frame: sent" "$expected" \
      "$(grep -m1 "^$where:" <<<"$effects" | cut -d: -f2-)"
    previous=${step#move:}
  done

  # Made smaller than our frame can be (sway's "resize set" ignores the least size asked for):
  # the window keeps its buttons and some caption, as asked with set_min_size.
  check "our frame's least size (set_min_size)" "160, 33" \
    "$(grep -Eo 'set_min_size\([0-9]+, [0-9]+' "$WORK/framed.err" | tail -n1 | cut -d'(' -f2)"
  keel_sway_run swaymsg "[pid=$PID] resize set 75 50" >/dev/null
  sized() { [ "$(sway_views "$PID" | jq -r '.window_rect.width')" = "$1" ]; }
  keel_wait_for "the window to settle at 160 wide" 10 --pid "$PID" sized 160
  VIEW=$(sway_views "$PID" | head -n1)
  check "'resize set 75 50' on our frame: the window (window_rect)" 160x50 \
    "$(field '"\(.window_rect.width)x\(.window_rect.height)"')"
  keel_sway_run swaymsg "[pid=$PID] resize set 251 141" >/dev/null
  keel_wait_for "the window to be 251 wide again" 10 --pid "$PID" sized 251
  VIEW=$(sway_views "$PID" | head -n1)

  pointer "left:$(at $((4 + 10)) $((28 + 20)))"
  saw framed "MouseDown .*"
  check "a click at client 10,20 inside our frame: OnMouseDown" "MouseDown mbLeft 10,20" "$(lines_of framed MouseDown)"
  pointer "left:$(at $((251 - 4 - 18)) 16)"
  exit_of "$PID" 20
  check "a click on the frame's close button ends the program" 0 "$STATUS"
  check "the close button's click is not the client's" "MouseDown mbLeft 10,20" "$(lines_of framed MouseDown)"
  check "no paint between the close button's release and the window's end" "" \
    "$(awk '/wl_pointer@[0-9]+\.button\(.*, 0\)/ { after = "" } /-> wl_surface@[0-9]+\.attach\(wl_buffer/ { after = $0 }
            END { print after }' "$WORK/framed.err")"
  check "nothing on standard error (but the protocol log)" "" "$(grep -v '^\[' "$WORK/framed.err" | tr '\n' ' ')"
fi

keel_stop_sway
[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed"; exit 1; }
echo "# all checks passed"

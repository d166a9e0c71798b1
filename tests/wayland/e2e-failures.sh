#!/usr/bin/env bash
# The failure paths and the message box natively on Wayland, under headless sway and weston (no
# XWayland, DISPLAY unset), with the programs the X11 suite runs (tests/x11/e2e):
#   e2e_oncreate_fail  the report's box is a second toplevel of the program, titled with its
#                      name, shown before the form; closing the box through the compositor
#                      shows the form; its close request ends the program (exit 0)
#   e2e_paint_fail     repaints while the box is up (sway resizes the form) add no box; the
#                      box is the form's child (xdg_toplevel.set_parent); a close request to
#                      the form while the box is up is kept and acted on once the box closes;
#                      after the box, repeated failures go to standard error only
#   e2e_no_form        "Resource TForm1 not found", exit 217, no window
#   the box at output scale 2 (a buffer of twice its logical size, set_buffer_scale(2), text
#   drawn at that resolution, not magnified), and under weston with the back end's own frame.
#
#   e2e-failures.sh ONCREATE_FAIL PAINT_FAIL NO_FORM SCREENSHOT_PROBE SCREENSHOT_DIR
#
# Screenshots are kept in SCREENSHOT_DIR (each check that took one prints its path). Exit 0
# when every check passes, 1 when one fails, 77 (skip) when a compositor or tool is missing;
# under CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
ONCREATE_FAIL=$(readlink -f "$1") PAINT_FAIL=$(readlink -f "$2") NO_FORM=$(readlink -f "$3")
PROBE=$(readlink -f "$4") SHOTS=$5
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET

# The box as the X11 one draws it (MessageBoxLayout.h): 14 px margins, at least 220
# wide; the OK button's face in the focus colour's frame.
BUTTON=E1E1E1 FOCUS=0078D7 BOX_MIN_WIDTH=220
WESTON_BACKGROUND=4A7FB5  # keel_start_weston's desktop

# shellcheck source=tests/wayland/e2e-lib.sh
source "$(dirname "$0")/e2e-lib.sh"
e2e_require sway swaymsg grim weston weston-screenshooter jq convert compare perl timeout

# What a program wrote on standard error, less libwayland's protocol log (WAYLAND_DEBUG=1).
reports_of() { grep -v '^\[' "$WORK/$1.err"; }
report_count() { reports_of "$1" | grep -c .; }
# The program's module name and its app_id (dev.keel. and the name with a capital).
module_of() { basename "$1"; }
app_id_of() { local name; name=$(module_of "$1"); echo "dev.keel.${name^}"; }

# --- sway ------------------------------------------------------------------------------------

# sway_launch NAME PROGRAM [NAME=VALUE...]: PROGRAM as sway's client in the background, its
# output in WORK/NAME.out and .err; sets PID.
sway_launch() {
  local name=$1 program=$2
  shift 2
  keel_sway_spawn "$WORK/$name.out" "$WORK/$name.err" ASAN_OPTIONS=detect_leaks=0 "$@" \
    "$(keel_sway_reachable "$program")"
  PID=$keel_spawned_pid
  PROGRAMS+=("$PID")
}

view_count() { sway_views "$1" | grep -c .; }
view_titled() { sway_views "$1" | jq -c --arg name "$2" 'select(.name == $name)' | head -n1; }
has_view_titled() { [ -n "$(view_titled "$1" "$2")" ]; }
no_view_titled() { [ -z "$(view_titled "$1" "$2")" ]; }
# wait_view PID TITLE: waits until PID has a window TITLE in sway's tree; sets VIEW to it.
wait_view() {
  VIEW=""
  keel_wait_for "the window \"$2\" of process $1 in sway's tree" 30 --pid "$1" has_view_titled "$1" "$2" || return 1
  VIEW=$(view_titled "$1" "$2")
}
field() { jq -r "$2" <<<"$1"; }
container_resized() { [ "$(view_titled "$1" "$2" | jq -r '"\(.window_rect.width)x\(.window_rect.height)"')" != "$3" ]; }
# sway_kill VIEW: the compositor's close request to that window.
sway_kill() { keel_sway_run swaymsg "[con_id=$(field "$1" .id)] kill" >/dev/null; }


# The box's client area in physical pixels at SCALE, from sway's tree: sets BX BY BW BH.
box_client_area() {  # box_client_area VIEW SCALE
  BX=$((($(field "$1" .rect.x) + $(field "$1" .window_rect.x)) * $2))
  BY=$((($(field "$1" .rect.y) + $(field "$1" .window_rect.y)) * $2))
  BW=$(($(field "$1" .window_rect.width) * $2)) BH=$(($(field "$1" .window_rect.height) * $2))
}
# ok_button_at NAME X Y W H SCALE: the screenshot shows the box's OK button where the box puts
# it in its client area (X Y W H): 80x26 designed pixels, centred, one margin above the bottom,
# framed by the focus colour (two edges wide: exactly that many pixels of it in the client area)
# around the button's face.
ok_button_at() {
  local s=$6 left top
  left=$(($2 + ($4 - 80 * s) / 2)) top=$(($3 + $5 - (14 + 26) * s))
  [ "$("$PROBE" "$WORK/$1.ppm" at "$left" "$top")" = "$FOCUS" ] &&
    [ "$("$PROBE" "$WORK/$1.ppm" at $((left + 2 * s)) $((top + 2 * s)))" = "$BUTTON" ] &&
    [ "$("$PROBE" "$WORK/$1.ppm" count "$FOCUS" "$2" "$3" "$4" "$5")" = $(((80 * 26 - 76 * 22) * s * s)) ]
}
# check_box_picture NAME PID TITLE SCALE: a screenshot (until the box has painted and sway has
# placed it, 10 s at most) shows a line of text at the top of the box's client area and the OK
# button below it; sets BOX to the box's view.
check_box_picture() {
  local name=$1 pid=$2 title=$3 scale=$4 start=$SECONDS text
  until BOX=$(view_titled "$pid" "$title") && [ -n "$BOX" ] && box_client_area "$BOX" "$scale" && sway_shot "$name" &&
      ok_button_at "$name" "$BX" "$BY" "$BW" "$BH" "$scale"; do
    if (( SECONDS - start >= 10 )); then
      fail "grim at scale $scale: expected the OK button (80x26 designed pixels, #$FOCUS frame around #$BUTTON)" \
        "centred $((14 * scale)) px above the bottom of the box's ${BW}x${BH} client area at $BX,$BY; its top left" \
        "is #$("$PROBE" "$WORK/$name.ppm" at $((BX + (BW - 80 * scale) / 2)) $((BY + BH - 40 * scale)))," \
        "$("$PROBE" "$WORK/$name.ppm" count "$FOCUS" "$BX" "$BY" "$BW" "$BH") pixels of #$FOCUS (${SHOT:-no screenshot})"
      return 1
    fi
    sleep 0.2
  done
  ok "grim at scale $scale: the OK button, $((80 * scale))x$((26 * scale)) at the bottom of the box's ${BW}x${BH} client area ($SHOT)"
  # The text's line: one margin in, one line (15 designed pixels) high.
  text=$("$PROBE" "$WORK/$name.ppm" text $((BX + 14 * scale)) $((BY + 14 * scale)) $((BW - 28 * scale)) $((15 * scale)))
  if (( text >= 40 * scale * scale )); then ok "grim at scale $scale: the message's text ($text pixels stand out from the face)"
  else fail "grim at scale $scale: expected the message's text at $((BX + 14 * scale)),$((BY + 14 * scale)); only $text pixels stand out ($SHOT)"; fi
  TEXT_PIXELS=$text
}

# The box's surface in the protocol log (WAYLAND_DEBUG=1) of program NAME, found by its
# toplevel's title: prints "parent TITLE" for its set_parent, "scale N" for each
# set_buffer_scale and "buffer WxH" for each buffer attached to it.
box_protocol() {  # box_protocol NAME BOX_TITLE
  perl -ne '
    BEGIN { $want = shift @ARGV }
    if (/-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\)/) { $surface_of{$1} = $2 }
    elsif (/-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)/) { $xdg_of{$2} = $1 }
    elsif (/-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)/) {
      $title{$1} = $2;
      if ($2 eq $want) { $box = $1; $box_surface = $surface_of{$xdg_of{$1}} }
    }
    elsif (/-> xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@(\d+)\)/) { $parent{$1} = $2 }
    elsif (/create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),/) { $size{$1} = "$2x$3" }
    elsif (/-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),/) { print "buffer $size{$2}\n" if $1 eq $box_surface }
    elsif (/-> wl_surface@(\d+)\.set_buffer_scale\((\d+)\)/) { print "scale $2\n" if $1 eq $box_surface }
    # set_parent comes before set_title: said at the end (the box is made once).
    END { print "parent $title{$parent{$box}}\n" if defined $box && exists $parent{$box} }
  ' "$2" "$WORK/$1.err"
}

# run_oncreate_fail NAME SCALE: e2e_oncreate_fail under the sway started last, at its scale:
# the box first, alone; closed through sway, the form; closed, exit 0.
run_oncreate_fail() {
  local name=$1 scale=$2 module app_id box form
  module=$(module_of "$ONCREATE_FAIL") app_id=$(app_id_of "$ONCREATE_FAIL")
  sway_launch "$name" "$ONCREATE_FAIL" WAYLAND_DEBUG=1
  local pid=$PID
  if ! wait_view "$pid" "$module"; then
    fail "e2e_oncreate_fail shows its report's box \"$module\"; it printed: $(reports_of "$name" | tail -n 5)"
    return
  fi
  box=$VIEW
  check "the box's title" "$module" "$(field "$box" .name)"
  check "the box's app_id (the program's)" "$app_id" "$(field "$box" .app_id)"
  check "the box is a native Wayland toplevel" xdg_shell "$(field "$box" .shell)"
  check "the box floats" floating_con "$(field "$box" .type)"
  check "the form waits for the box: windows of the process" 1 "$(view_count "$pid")"
  local w h
  w=$(field "$box" .window_rect.width) h=$(field "$box" .window_rect.height)
  if (( w >= BOX_MIN_WIDTH && h >= 26 + 3 * 14 + 12 )); then ok "the box is ${w}x${h} (logical; at least ${BOX_MIN_WIDTH} wide)"
  else fail "expected the box at least ${BOX_MIN_WIDTH} wide and tall enough for a line and the button, saw ${w}x${h}"; fi
  check_box_picture "$name-box" "$pid" "$module" "$scale"
  box=$BOX
  [ "$scale" -ne 1 ] || BOX_SIZE="$w $h"
  if [ "$scale" -gt 1 ]; then
    local protocol buffers
    protocol=$(box_protocol "$name" "$module")
    buffers=$(grep '^buffer' <<<"$protocol" | cut -d' ' -f2 | sort -u | tr '\n' ' ' | sed 's/ $//')
    check "the box's buffer at scale $scale (WAYLAND_DEBUG: its surface's attaches)" "$((w * scale))x$((h * scale))" "$buffers"
    check "the box's wl_surface.set_buffer_scale" "scale $scale" "$(grep '^scale' <<<"$protocol" | sort -u | tr '\n' ' ' | sed 's/ $//')"
    # Text drawn at the output's resolution has detail finer than a logical pixel; text
    # drawn at scale 1 and magnified is made of 2x2 blocks: sampling every other pixel and
    # doubling gives the very same picture.
    local crop="$WORK/$name-text.png" blocky differ
    box_client_area "$box" "$scale"
    convert "$SHOT" -crop "$((BW - 28 * scale))x$((15 * scale))+$((BX + 14 * scale))+$((BY + 14 * scale))" +repage "$crop"
    convert "$crop" -sample 50% -sample 200% "$WORK/$name-blocky.png"
    differ=$(compare -metric AE "$crop" "$WORK/$name-blocky.png" null: 2>&1 | cut -d' ' -f1)
    blocky=${differ%.*}
    if [[ $blocky =~ ^[0-9]+$ ]] && (( blocky * 4 >= ${TEXT_PIXELS:-0} && blocky > 0 )); then
      ok "the box's text is drawn at scale $scale, not magnified ($blocky of its pixels differ from their 2x2 block)"
    else
      fail "expected the box's text drawn at scale $scale; as 2x2 blocks it differs in '$differ' pixels only ($SHOT)"
    fi
  fi
  sway_kill "$box"
  if wait_view "$pid" FailForm1; then
    ok "closing the box through sway ([con_id=$(field "$box" .id)] kill) shows the form"
    keel_wait_for "the box to go" 10 no_view_titled "$pid" "$module" || fail "the box is still in sway's tree"
    check "windows of the process once the box is closed" 1 "$(view_count "$pid")"
    check "the form's app_id, as the box's" "$app_id" "$(field "$VIEW" .app_id)"
    sway_kill "$VIEW"
    exit_of "$pid" 20
    check "the form's close request ends e2e_oncreate_fail" 0 "$STATUS"
  else
    fail "the form after the box is closed; the process printed: $(reports_of "$name" | tail -n 5)"
  fi
  check "the report on standard error" "$module: EInvalidOperation: FormCreate failed on purpose." "$(reports_of "$name")"
}

# check_only_paint_reports NAME: nothing but the failing paint's report, at least once.
check_only_paint_reports() {
  local report other
  report="$(module_of "$PAINT_FAIL"): EInvalidOperation: FormPaint failed on purpose."
  other=$(reports_of "$1" | grep -vxF "$report")
  if [ "$(report_count "$1")" -ge 1 ] && [ -z "$other" ]; then ok "standard error: '$report', $(report_count "$1") times, nothing else"
  else fail "expected only '$report' on standard error; saw: $(reports_of "$1" | sort | uniq -c | tr '\n' ';')"; fi
}

# repaint PID FORM_VIEW WIDTH HEIGHT NAME: resizes the form through sway; true once the failing
# paint has been reported once more (the form painted at its new size).
more_reports() { [ "$(report_count "$1")" -gt "$2" ]; }
repaint() {
  local before
  before=$(report_count "$5")
  keel_sway_run swaymsg "[con_id=$(field "$2" .id)] resize set $3 $4" >/dev/null
  keel_wait_for "the form to paint at ${3}x$4" 20 --pid "$1" more_reports "$5" "$before"
}

section "sway, output scale 1"
if ! keel_start_sway 1; then
  fail "sway starts (headless, pixman)"
else
  section "e2e_oncreate_fail"
  run_oncreate_fail oncreate 1

  section "e2e_paint_fail: repaints and a close request while the box is up"
  module=$(module_of "$PAINT_FAIL")
  sway_launch paint "$PAINT_FAIL" WAYLAND_DEBUG=1
  pid=$PID
  if wait_view "$pid" PaintFailForm && form=$VIEW && wait_view "$pid" "$module"; then
    box=$VIEW
    ok "the form and its report's box \"$module\" are both in sway's tree"
    check "the box's parent (xdg_toplevel.set_parent, WAYLAND_DEBUG)" "parent PaintFailForm" \
      "$(box_protocol paint "$module" | grep '^parent' | sort -u)"
    check_box_picture paint-box "$pid" "$module" 1
    box=$BOX
    # sway's resize set ignores a toplevel's maximum size: the box answers with its own size
    # (the view's geometry, what it commits; sway centres it in the larger container).
    size="$(field "$box" .geometry.width)x$(field "$box" .geometry.height)"
    keel_sway_run swaymsg "[con_id=$(field "$box" .id)] resize set 500 400" >/dev/null
    # sway applies a resize once the client has committed after the configure (or given up).
    keel_wait_for "sway to resize the box's container" 10 container_resized "$pid" "$module" "$size"
    box=$(view_titled "$pid" "$module")
    check "the box keeps its size (sway: resize set 500 400; the view's geometry)" "$size" \
      "$(field "$box" .geometry.width)x$(field "$box" .geometry.height)"
    repaints=0
    for size in 300x200 320x220 260x150; do
      repaint "$pid" "$form" "${size%x*}" "${size#*x}" paint && repaints=$((repaints + 1))
    done
    check "the form repainted while the box is up (sway resized it three times)" 3 "$repaints"
    check "windows of the process after the repaints: the form and one box" 2 "$(view_count "$pid")"
    sway_kill "$form"
    exit_of "$pid" 1
    check "a close request to the form while the box is up: the program waits for the box" running "$STATUS"
    if has_view_titled "$pid" PaintFailForm; then ok "the form is still there"; else fail "the form went while the box is up"; fi
    sway_kill "$(view_titled "$pid" "$module")"
    exit_of "$pid" 20
    check "the kept close request is acted on once the box closes" 0 "$STATUS"
    check_only_paint_reports paint
  else
    fail "e2e_paint_fail shows its form and its report's box; it printed: $(reports_of paint | tail -n 5)"
  fi

  section "e2e_paint_fail: after the box, failing repaints go to standard error only"
  sway_launch repeat "$PAINT_FAIL"
  pid=$PID
  if wait_view "$pid" PaintFailForm && form=$VIEW && wait_view "$pid" "$module"; then
    sway_kill "$VIEW"
    keel_wait_for "the box to go" 10 no_view_titled "$pid" "$module" || fail "the box stayed after its close request"
    repaints=0 boxes=0
    for size in 300x200 320x220 260x150; do
      repaint "$pid" "$form" "${size%x*}" "${size#*x}" repeat && repaints=$((repaints + 1))
      has_view_titled "$pid" "$module" && boxes=$((boxes + 1))
    done
    check "repaints after the box (sway resized the form three times)" 3 "$repaints"
    check "boxes after those repaints" 0 "$boxes"
    sway_kill "$form"
    exit_of "$pid" 20
    check "the form's close request ends the program" 0 "$STATUS"
    check_only_paint_reports repeat
  else
    fail "e2e_paint_fail shows its form and its report's box; it printed: $(reports_of repeat | tail -n 5)"
  fi

  section "e2e_no_form"
  module=$(module_of "$NO_FORM")
  keel_sway_run ASAN_OPTIONS=detect_leaks=0 timeout 30 "$(keel_sway_reachable "$NO_FORM")" \
    >"$WORK/noform.out" 2>"$WORK/noform.err"
  check "exit status" 217 "$?"
  check "standard error" "Exception EResNotFound in module $module: Resource TForm1 not found.|Runtime error 217" \
    "$(tr '\n' '|' <"$WORK/noform.err" | sed 's/|$//')"
  check "windows of the program left in sway's tree" 0 \
    "$(keel_sway_run swaymsg -r -t get_tree | jq --arg app "$(app_id_of "$NO_FORM")" '[.. | objects | select(.app_id? == $app)] | length')"
fi
keel_stop_sway

section "sway, output scale 2: e2e_oncreate_fail"
if ! keel_start_sway 2; then
  fail "sway starts at scale 2"
else
  run_oncreate_fail scale2 2
fi
keel_stop_sway

# --- weston ----------------------------------------------------------------------------------

# weston_shot NAME: a screenshot through weston-screenshooter as SHOTS/NAME.png and
# WORK/NAME.ppm; sets SHOT.
weston_shot() {
  local dir="$WORK/screenshooter"
  rm -rf "$dir" && mkdir -p "$dir"
  SHOT="$SHOTS/$1.png"
  (cd "$dir" && keel_weston_run weston-screenshooter >/dev/null 2>&1) &&
    mv "$(find "$dir" -name '*.png' | head -n1)" "$SHOT" 2>/dev/null && convert "$SHOT" "$WORK/$1.ppm"
}
# weston_box_drawn: a screenshot shows a window of the box's client size (BOX_SIZE, as under
# sway: the same layout) with a frame around it and the OK button in it; sets the window's
# WX WY WW WH, the client area's BX BY BW BH and BORDER.
weston_box_drawn() {
  weston_shot weston-box || return 1
  read -r BW BH <<<"$BOX_SIZE"
  read -r WX WY WW WH < <("$PROBE" "$WORK/weston-box.ppm" bbox-not "$WESTON_BACKGROUND")
  [[ ${WH:-} =~ ^[0-9]+$ ]] || return 1
  BORDER=$(((WW - BW) / 2)) BX=$((WX + (WW - BW) / 2)) BY=$((WY + WH - (WW - BW) / 2 - BH))
  ok_button_at weston-box "$BX" "$BY" "$BW" "$BH" 1
}

section "weston (the back end's own frame): e2e_oncreate_fail's box"
if [ -z "${BOX_SIZE:-}" ]; then
  fail "the box's size under sway at scale 1 is known (the check under weston needs it)"
elif ! keel_start_weston 1; then
  fail "weston starts (headless, pixman)"
else
  keel_weston_spawn "$WORK/weston.out" "$WORK/weston.err" ASAN_OPTIONS=detect_leaks=0 "$ONCREATE_FAIL"
  pid=$keel_spawned_pid
  PROGRAMS+=("$pid")
  if keel_wait_for "the box on weston's screen" 30 --pid "$pid" weston_box_drawn; then
    title=$((BY - WY))
    ok "the box's ${BW}x${BH} client area with the OK button in a ${WW}x${WH} window at $WX,$WY ($SHOT)"
    if (( BORDER >= 0 && BORDER <= 16 && (WW - BW) % 2 == 0 && title >= 16 && title <= 64 )); then
      ok "our frame around it: borders ${BORDER} px, a title bar ${title} px high"
    else
      fail "expected a thin frame with a title bar around the box's client area; the window is ${WW}x${WH} for a" \
        "${BW}x${BH} client area ($SHOT)"
    fi
    text=$("$PROBE" "$WORK/weston-box.ppm" text "$BX" "$((WY + BORDER))" "$((BW / 2))" "$((title - BORDER))")
    if (( text >= 40 )); then ok "the caption in the title bar ($text pixels stand out from the bar)"
    else fail "expected the box's caption in its title bar at $BX,$WY; only $text pixels stand out ($SHOT)"; fi
    text=$("$PROBE" "$WORK/weston-box.ppm" text "$((BX + 14))" "$((BY + 14))" "$((BW - 28))" 15)
    if (( text >= 40 )); then ok "the message's text ($text pixels stand out from the face)"
    else fail "expected the message's text at $((BX + 14)),$((BY + 14)); only $text pixels stand out ($SHOT)"; fi
  else
    fail "the box on weston's screen: expected a window with a ${BOX_SIZE/ /x} client area and the OK button at its" \
      "bottom (${SHOT:-no screenshot}); it printed: $(reports_of weston)"
  fi
  # weston has no way to close a window from outside: the program ends with the compositor.
fi
keel_stop_weston

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed; screenshots in $SHOTS"; exit 1; }
echo "# all checks passed; screenshots in $SHOTS"

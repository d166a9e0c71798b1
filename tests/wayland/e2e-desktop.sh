#!/usr/bin/env bash
# The desktop interface's settings from the settings portal, natively on Wayland under headless
# sway: a private session bus (dbus-daemon) at "bus" in the compositor's runtime directory,
# where the program looks for the session bus, and the test's portal on it (fake_portal.py,
# org.gnome.desktop.interface settings given on its command line):
#   font-antialiasing "rgba", font-rgba-order "rgb": e2e_oncreate_fail's box draws its text with
#     subpixel colour fringes (read after the first frame: the box is drawn again with them)
#   font-antialiasing changed to "grayscale" while it runs (SettingChanged): the text is drawn
#     again, without fringes
#   cursor-theme "keel-test" (the test's own, two sizes) and cursor-size 48: the pointer over the
#     box gets the theme's 48 image (its buffer's size, from the protocol log); cursor-size
#     changed to 24: the 24 image
#   font-name "Sans 20", then "Sans 9": the box is laid out again in it, taller, then shorter
#   org.freedesktop.appearance color-scheme 1 (prefer dark) when form1 starts: its client area
#     is the dark button face; changed to 0 while it runs (SettingChanged): repainted in the
#     light one. sway draws the frame (server-side decorations): the form asks for that and gets
#     it, so no frame of ours is there to recolour
#
#   e2e-desktop.sh ONCREATE_FAIL SCREENSHOT_PROBE FAKE_PORTAL VIRTUAL_POINTER SCREENSHOT_DIR FORM1
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
ONCREATE_FAIL=$(readlink -f "$1") PROBE=$(readlink -f "$2") FAKE_PORTAL=$(readlink -f "$3")
POINTER=$(readlink -f "$4") SHOTS=$5 FORM1=$(readlink -f "$6")
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS

# shellcheck source=tests/wayland/e2e-lib.sh
source "$(dirname "$0")/e2e-lib.sh"
e2e_require sway swaymsg grim jq convert dbus-daemon dbus-send
/usr/bin/python3 -c 'import dbus, gi.repository.GLib' 2>/dev/null || harness_missing "python3-dbus or python3-gi is not installed"

keel_start_sway 1 || harness_bail "sway did not start"
bus="unix:path=$keel_sway_dir/bus"
# The bus and the portal run as sway's clients do (as nobody under root).
cat >"$keel_sway_dir/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
chmod 644 "$keel_sway_dir/bus.conf"
keel_sway_spawn "$WORK/bus.out" "$WORK/bus.err" dbus-daemon --nofork --config-file="$keel_sway_dir/bus.conf"
harness_started_daemon "$keel_spawned_pid"
keel_wait_for "the session bus" 10 --pid "$keel_spawned_pid" test -S "$keel_sway_dir/bus" ||
  harness_bail "dbus-daemon did not start: $(cat "$WORK/bus.err")"
keel_sway_spawn "$WORK/portal.out" "$WORK/portal.err" DBUS_SESSION_BUS_ADDRESS="$bus" \
  /usr/bin/python3 "$(keel_sway_reachable "$FAKE_PORTAL")" 0 plain font-antialiasing=rgba font-rgba-order=rgb \
  font-hinting=full cursor-theme=keel-test cursor-size=48 "font-name=Sans 20"
harness_started_daemon "$keel_spawned_pid"
keel_wait_for "the portal to own its name" 10 --pid "$keel_spawned_pid" grep -q ready "$WORK/portal.out" ||
  harness_bail "the test's portal did not start: $(cat "$WORK/portal.err")"

# The theme the portal names, where sway's clients can read it: an arrow of 8x8 pixels at
# size 24 and 16x16 at 48.
THEMES=$keel_sway_dir/icons
mkdir -p "$THEMES/keel-test/cursors"
xcursor "$THEMES/keel-test/cursors/left_ptr" 24:8:0xFF102030 48:16:0xFF203040
[ ${#keel__sway_user[@]} -eq 0 ] || chown -R 65534:65534 "$THEMES"
POINTER=$(keel_sway_reachable "$POINTER")
read -r LAYOUT_W LAYOUT_H < <(keel_sway_run swaymsg -r -t get_outputs | jq -r '.[0].rect | "\(.width) \(.height)"')

# The size of the last cursor buffer the program made (the protocol log's create_buffer of a
# buffer that small), WxH; none before any.
last_cursor() {
  grep -oE 'wl_shm_pool@[0-9]+\.create_buffer\(new id wl_buffer@[0-9]+, 0, [0-9]+, [0-9]+' "$WORK/box.err" |
    awk -F', ' '$3 + 0 <= 64 && $4 + 0 <= 64 { size = $3 "x" $4 } END { print size ? size : "none" }'
}

# The pointer to the middle of the box's message (a virtual pointer that goes when it is done).
pointer_over_box() {
  keel_sway_run "$POINTER" "$LAYOUT_W" "$LAYOUT_H" "move:$((TX + TW / 2)),$((TY + TH / 2))" >"$WORK/pointer.err" 2>&1 ||
    fail "wayland_virtual_pointer: $(tr '\n' ' ' <"$WORK/pointer.err")"
}

# The box's message: the upper half of its client area (the OK button, in the focus colour,
# is in the lower half), from sway's tree.
text_region() {
  local view=$1
  TX=$(($(jq -r .rect.x <<<"$view") + $(jq -r .window_rect.x <<<"$view")))
  TY=$(($(jq -r .rect.y <<<"$view") + $(jq -r .window_rect.y <<<"$view")))
  TW=$(jq -r .window_rect.width <<<"$view") TH=$(($(jq -r .window_rect.height <<<"$view") / 2))
}
# What a screenshot shows of the message: "fringed" (subpixel text), "grey" (text, no fringes)
# or "blank".
message_looks() {
  text_region "$(view_of)"
  sway_shot "$1" || { echo "no screenshot"; return; }
  local tinted text
  tinted=$("$PROBE" "$WORK/$1.ppm" tinted "$TX" "$TY" "$TW" "$TH")
  text=$("$PROBE" "$WORK/$1.ppm" text "$TX" "$TY" "$TW" "$TH")
  if (( text < 40 )); then echo blank
  elif (( tinted >= 20 )); then echo fringed
  else echo grey; fi
}

section "the portal's font settings"
module=$(basename "$ONCREATE_FAIL")
keel_sway_spawn "$WORK/box.out" "$WORK/box.err" ASAN_OPTIONS=detect_leaks=0 WAYLAND_DEBUG=1 XCURSOR_PATH="$THEMES" \
  "$(keel_sway_reachable "$ONCREATE_FAIL")"
pid=$keel_spawned_pid
harness_started "$pid"
view_of() { sway_views "$pid" | jq -c --arg name "$module" 'select(.name == $name)' | head -n1; }
has_view() { [ -n "$(view_of)" ]; }
if keel_wait_for "the box \"$module\" in sway's tree" 30 --pid "$pid" has_view; then
  text_region "$(view_of)"
  check_eventually "the box's text with font-antialiasing rgba (subpixel fringes)" fringed 15 message_looks rgba
  keel_sway_run env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply \
    --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.keel.test.Portal.SetInterface \
    string:font-antialiasing string:grayscale >/dev/null ||
    fail "the test's portal took the change of font-antialiasing"
  check_eventually "the box's text once font-antialiasing is grayscale (no fringes)" grey 15 message_looks grayscale

  section "the portal's cursor theme and size"
  pointer_over_box
  check_eventually "the pointer over the box: the theme's image for cursor-size 48" 16x16 15 last_cursor
  keel_sway_run env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply \
    --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.keel.test.Portal.SetInterface \
    string:cursor-size string:24 >/dev/null || fail "the test's portal took the change of cursor-size"
  # The virtual pointer leaves with its tool (the seat loses its pointer): it comes again.
  pointer_over_box
  check_eventually "once cursor-size is 24: the theme's image for it" 8x8 15 last_cursor

  section "the portal's interface font"
  # Sans 20 came after the first frame: the box was laid out again. Its height is its last
  # buffer's (sway keeps a floating window's larger size in its tree).
  box_height() {
    grep -oE 'wl_shm_pool@[0-9]+\.create_buffer\(new id wl_buffer@[0-9]+, 0, [0-9]+, [0-9]+' "$WORK/box.err" |
      awk -F', ' '$3 + 0 > 64 { height = $4 } END { print height + 0 }'
  }
  taller=$(box_height)
  keel_sway_run env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply \
    --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.keel.test.Portal.SetInterface \
    string:font-name "string:Sans 9" >/dev/null || fail "the test's portal took the change of font-name"
  shorter() { (( $(box_height) < taller )); }
  expect "the box laid out again in Sans 9 is shorter than in Sans 20 ($taller pixels)" 15 shorter
else
  fail "e2e_oncreate_fail shows its report's box; it printed: $(tail -n 5 "$WORK/box.err")"
fi

section "the portal's colour scheme"
# The box goes first: form1 takes its place in the middle of the output.
keel_sway_run swaymsg "[pid=$pid] kill" >/dev/null
exit_of "$pid" 20
portal_scheme() {
  keel_sway_run env DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply \
    --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.keel.test.Portal.Change \
    "uint32:$1" >/dev/null || fail "the test's portal took color-scheme $1"
}
portal_scheme 1
keel_sway_spawn "$WORK/form1.out" "$WORK/form1.err" ASAN_OPTIONS=detect_leaks=0 WAYLAND_DEBUG=1 \
  "$(keel_sway_reachable "$FORM1")"
form1=$keel_spawned_pid
harness_started "$form1"
form1_view() { sway_views "$form1" | head -n1; }
form1_shown() { [ -n "$(form1_view)" ]; }
# The colour of the middle of form1's client area (an empty form: all button face).
form1_face() {
  local view x y
  view=$(form1_view)
  x=$(($(jq -r .rect.x <<<"$view") + $(jq -r .window_rect.x <<<"$view") + $(jq -r .window_rect.width <<<"$view") / 2))
  y=$(($(jq -r .rect.y <<<"$view") + $(jq -r .window_rect.y <<<"$view") + $(jq -r .window_rect.height <<<"$view") / 2))
  sway_shot "$1" || { echo "no screenshot"; return; }
  "$PROBE" "$WORK/$1.ppm" at "$x" "$y"
}
if keel_wait_for "form1 in sway's tree" 30 --pid "$form1" form1_shown; then
  check_eventually "color-scheme 1 at start: the client area is the dark button face" 303030 15 form1_face dark
  portal_scheme 0
  check_eventually "color-scheme 0 while it runs: repainted in the light button face" F0F0F0 15 form1_face light
  # The decoration's mode sway configured (2: server side): no frame is drawn by the form.
  check "sway draws the frame (server-side decoration)" 2 \
    "$(grep -oE 'zxdg_toplevel_decoration_v1@[0-9]+\.configure\([0-9]+\)' "$WORK/form1.err" | tail -n1 | grep -oE '[0-9]+\)$' | tr -d ')')"
else
  fail "form1 shows a window under sway; it printed: $(tail -n 5 "$WORK/form1.err")"
fi

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed; screenshots in $SHOTS"; exit 1; }
echo "# all checks passed; screenshots in $SHOTS"

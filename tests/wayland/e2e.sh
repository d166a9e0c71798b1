#!/usr/bin/env bash
# form1 on Wayland end to end, under two real compositors with headless back ends, software
# rendering and no XWayland, checked through the compositors' own tools:
#   sway   (server-side decorations)  swaymsg -t get_tree, swaymsg '[...] kill', grim; also at
#          output scale 2, with the compositor killed mid-run, and the back-end choice without one
#   weston (no server-side decorations: the back end draws its frame)  weston-screenshooter
#
#   e2e.sh FORM1 SCREENSHOT_PROBE SCREENSHOT_DIR
#
# Screenshots are kept in SCREENSHOT_DIR (each check that took one prints its path). DISPLAY is
# never set: the program must not reach any X server. Exit 0 when every check passes, 1 when
# one fails, 77 (skip) when a compositor or tool is missing; under CI=true, where everything is
# installed, a missing tool fails instead.
set -uo pipefail
FORM1=$(readlink -f "$1") PROBE=$(readlink -f "$2") SHOTS=$3
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET

FACE=F0F0F0 WIDTH=243 HEIGHT=109 APP_ID=dev.keel.Form1
# The background of weston's desktop (keel_start_weston sets it).
WESTON_BACKGROUND=4A7FB5

# shellcheck source=tests/wayland/e2e-lib.sh
source "$(dirname "$0")/e2e-lib.sh"
e2e_require sway swaymsg grim weston weston-screenshooter jq convert timeout

# A client program in the background, its output in $WORK/NAME.out and .err; sets PID.
sway_launch() {  # sway_launch NAME [NAME=VALUE...]
  local name=$1
  shift
  keel_sway_spawn "$WORK/$name.out" "$WORK/$name.err" ASAN_OPTIONS=detect_leaks=0 "$@" "$SWAY_FORM1"
  PID=$keel_spawned_pid
  PROGRAMS+=("$PID")
}
weston_launch() {  # weston_launch NAME
  keel_weston_spawn "$WORK/$1.out" "$WORK/$1.err" ASAN_OPTIONS=detect_leaks=0 "$FORM1"
  PID=$keel_spawned_pid
  PROGRAMS+=("$PID")
}
stderr_of() { tr '\n' ' ' <"$WORK/$1.err" | sed 's/ $//'; }

# compositor_killed_under NAME PID COMPOSITOR: kills the compositor (sway or weston) under the
# program launched as NAME and checks that it ends with status 1 within 10 s, saying why.
compositor_killed_under() {
  local name=$1 pid=$2 compositor=$3 killed elapsed compositor_pid
  killed=$(date +%s%N)
  compositor_pid="keel_${compositor}_pid"
  kill -KILL "${!compositor_pid}"
  "keel_stop_$compositor"
  exit_of "$pid" 10
  elapsed=$((($(date +%s%N) - killed) / 1000000))
  echo "# form1 ended ${elapsed} ms after $compositor was killed (status $STATUS)"
  check "exit status once $compositor is gone" 1 "$STATUS"
  if grep -q "lost the connection" "$WORK/$name.err"; then ok "it says so: $(stderr_of "$name")"
  else fail "expected 'lost the connection' on standard error, saw '$(stderr_of "$name")'"; fi
}

# --- sway ------------------------------------------------------------------------------------

has_view() { [ -n "$(sway_views "$1")" ]; }
# wait_view PID: waits until PID has a window in sway's tree; sets VIEW to it.
wait_view() {
  VIEW=""
  keel_wait_for "a window of process $1 in sway's tree" 30 --pid "$1" has_view "$1" || return 1
  VIEW=$(sway_views "$1" | head -n1)
}
field() { jq -r "$1" <<<"$VIEW"; }
# undamaged_attaches LOG: the attaches of a buffer in a WAYLAND_DEBUG log with no damage_buffer
# before their commit, one a line (none: every frame says what changed).
undamaged_attaches() {
  awk '/-> wl_surface@[0-9]+\.attach\(wl_buffer/ { pending = $0 }
       /-> wl_surface@[0-9]+\.damage_buffer\(/ { pending = "" }
       /-> wl_surface@[0-9]+\.commit\(/ { if (pending != "") print pending; pending = "" }' "$1"
}
# buffers_made LOG WxH: how many wl_shm buffers of that size the log creates.
buffers_made() {
  grep -Eo 'create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, [0-9]+, [0-9]+' "$1" |
    awk -F', ' -v size="$2" '$3 "x" $4 == size' | wc -l
}

# face_exactly NAME X Y W H: the screenshot's largest rectangle of the button face is exactly there.
face_exactly() { [ "$("$PROBE" "$WORK/$1.ppm" rect "$FACE")" = "$2 $3 $4 $5" ]; }
# shot_until NAME X Y W H: screenshots until the client area shows (10 s at most; a window may
# paint after it maps); true when it did.
shot_until() {
  local start=$SECONDS
  until sway_shot "$1" && face_exactly "$@"; do
    (( SECONDS - start < 10 )) || return 1
    sleep 0.2
  done
}
# Checks the client area in the screenshot at SCALE: the face rectangle, exactly where sway put
# the window's content and WIDTH x HEIGHT logical pixels.
check_client_area() {  # check_client_area NAME SCALE
  local name=$1 scale=$2 x y w h
  x=$(( ($(field .rect.x) + $(field .window_rect.x)) * scale ))
  y=$(( ($(field .rect.y) + $(field .window_rect.y)) * scale ))
  w=$((WIDTH * scale)) h=$((HEIGHT * scale))
  if shot_until "$name" "$x" "$y" "$w" "$h"; then
    ok "grim at scale $scale: the client area is #$FACE, ${w}x${h} pixels at $x,$y ($SHOT)"
  else
    fail "grim at scale $scale: expected the button face #$FACE exactly on ${w}x${h} at $x,$y; the largest" \
      "face rectangle is '$("$PROBE" "$WORK/$name.ppm" rect "$FACE")', the pixel there is" \
      "#$("$PROBE" "$WORK/$name.ppm" at "$((x + w / 2))" "$((y + h / 2))") (screenshot: ${SHOT:-none})"
  fi
}

section "sway, output scale 1"
if ! keel_start_sway 1; then
  fail "sway starts (headless, pixman)"
else
  SWAY_FORM1=$(keel_sway_reachable "$FORM1")
  [ "$SWAY_FORM1" = "$FORM1" ] || echo "# form1 copied to $SWAY_FORM1: its build folder is closed to sway's user"

  sway_launch first
  FIRST=$PID
  if wait_view "$FIRST"; then
    check "title" Form1 "$(field .name)"
    check "app_id" "$APP_ID" "$(field .app_id)"
    check "a native Wayland window (shell)" xdg_shell "$(field .shell)"
    check "window size (window_rect)" "${WIDTH}x${HEIGHT}" "$(field '"\(.window_rect.width)x\(.window_rect.height)"')"
    check "floating" floating_con "$(field .type)"
    check_client_area sway-scale1 1
    keel_sway_run swaymsg "[app_id=\"$APP_ID\"] kill" >/dev/null
    exit_of "$FIRST" 20
    check "swaymsg '[app_id=\"$APP_ID\"] kill' ends form1" 0 "$STATUS"
    check "nothing on standard error" "" "$(stderr_of first)"
  else
    fail "form1 shows a window under sway; it printed: $(stderr_of first)"
  fi

  section "sway: two launches"
  sway_launch one
  ONE=$PID
  sway_launch two
  TWO=$PID
  if wait_view "$ONE" && wait_view "$TWO"; then
    ok "two launches show two windows"
    keel_sway_run swaymsg "[pid=$ONE] kill" >/dev/null
    exit_of "$ONE" 20
    check "the first ends on its close request" 0 "$STATUS"
    exit_of "$TWO" 1
    check "the second is still running" running "$STATUS"
    if has_view "$TWO"; then ok "the second still has its window"; else fail "the second lost its window"; fi
    keel_sway_run swaymsg "[pid=$TWO] kill" >/dev/null
    exit_of "$TWO" 20
    check "the second ends on its own close request" 0 "$STATUS"
  else
    fail "two launches show two windows: $(stderr_of one) $(stderr_of two)"
  fi

  section "sway: started through a link named foo"
  # The app_id is the application's desktop id, whatever the executable is called.
  FOO="$(dirname "$SWAY_FORM1")/foo"
  ln -sf "$(basename "$SWAY_FORM1")" "$FOO"
  keel_sway_spawn "$WORK/foo.out" "$WORK/foo.err" ASAN_OPTIONS=detect_leaks=0 "$FOO"
  PID=$keel_spawned_pid
  PROGRAMS+=("$PID")
  if wait_view "$PID"; then
    check "app_id of form1 started as foo" "$APP_ID" "$(field .app_id)"
    keel_sway_run swaymsg "[pid=$PID] kill" >/dev/null
    exit_of "$PID" 20
  else
    fail "form1 started as foo shows a window under sway; it printed: $(stderr_of foo)"
  fi
  rm -f "$FOO"

  section "the back-end choice"
  # KEEL_BACKEND=x11 wins over a compositor that answers: the X11 back end's own no-display
  # error, with no fallback to the compositor.
  sway_launch x11 KEEL_BACKEND=x11
  exit_of "$PID" 20
  check "KEEL_BACKEND=x11 under sway: the no-display exit status" 217 "$STATUS"
  check "KEEL_BACKEND=x11 under sway: the no-display error" \
    "Exception EWindowSystemError in module form1: No display: the DISPLAY environment variable is not set. Runtime error 217" \
    "$(stderr_of x11)"

  section "sway killed under form1"
  sway_launch lost
  LOST=$PID
  if wait_view "$LOST"; then
    compositor_killed_under lost "$LOST" sway
  else
    fail "form1 shows a window before sway is killed: $(stderr_of lost)"
  fi
fi
keel_stop_sway

section "sway, output scale 2"
if ! keel_start_sway 2; then
  fail "sway starts at scale 2"
else
  SWAY_FORM1=$(keel_sway_reachable "$FORM1")
  sway_launch scale2 WAYLAND_DEBUG=1
  if wait_view "$PID"; then
    check "window size at scale 2 (logical, window_rect)" "${WIDTH}x${HEIGHT}" \
      "$(field '"\(.window_rect.width)x\(.window_rect.height)"')"
    check_client_area sway-scale2 2
    # WAYLAND_DEBUG=1: libwayland logs every request on standard error.
    if grep -Eq 'wl_surface@[0-9]+\.set_buffer_scale\(2\)' "$WORK/scale2.err"; then ok "wl_surface.set_buffer_scale(2)"
    else fail "expected wl_surface.set_buffer_scale(2) in the protocol log $WORK/scale2.err"; fi
    buffers=$(grep -Eo 'create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, [0-9]+, [0-9]+' "$WORK/scale2.err" |
      awk -F', ' '{ print $3 "x" $4 }' | sort -u | tr '\n' ' ')
    if [[ " $buffers" == *" $((WIDTH * 2))x$((HEIGHT * 2)) "* ]]; then ok "a $((WIDTH * 2))x$((HEIGHT * 2)) wl_shm buffer"
    else fail "expected a $((WIDTH * 2))x$((HEIGHT * 2)) wl_shm buffer; created: ${buffers:-none}"; fi
    # sway configures twice at the same size (the second to activate): one buffer serves both.
    check "${WIDTH}x${HEIGHT} at scale 2: ${WIDTH}x${HEIGHT}x2 buffers made" 1 \
      "$(buffers_made "$WORK/scale2.err" "$((WIDTH * 2))x$((HEIGHT * 2))")"
    first=$(grep -Eo -m1 '\.attach\(wl_buffer@[0-9]+' "$WORK/scale2.err" | grep -Eo '[0-9]+$')
    check "the first buffer attached at scale 2" "$((WIDTH * 2))x$((HEIGHT * 2))" \
      "$(grep -Eo "create_buffer\(new id wl_buffer@$first, [0-9]+, [0-9]+, [0-9]+" "$WORK/scale2.err" |
         tail -n1 | awk -F', ' '{ print $3 "x" $4 }')"
    check "attaches without damage_buffer" "" "$(undamaged_attaches "$WORK/scale2.err")"
    # The buffer made before the compositor said the scale is grown, not thrown away.
    check "shared memory made once at scale 2 (wl_shm.create_pool)" 1 \
      "$(grep -Ec 'wl_shm@[0-9]+\.create_pool\(' "$WORK/scale2.err")"
    keel_sway_run swaymsg "[pid=$PID] kill" >/dev/null
    exit_of "$PID" 20
    check "at scale 2 the close request ends form1" 0 "$STATUS"
  else
    fail "form1 shows a window at scale 2: $(grep -v '^\[' "$WORK/scale2.err" | tail -n 5)"
  fi
fi
keel_stop_sway

section "sway, the window moved to an output at scale 2 and back"
# A second headless output at scale 2 right of the first; the window moves there and back. Each
# move must lay the form out at the new scale: a ${WIDTH}x${HEIGHT}x2 buffer with
# set_buffer_scale(2) there, the same logical size, and ${WIDTH}x${HEIGHT} at scale 1 again.
if ! keel_start_sway 1; then
  fail "sway starts for the scale change"
else
  SWAY_FORM1=$(keel_sway_reachable "$FORM1")
  sway_launch rescale WAYLAND_DEBUG=1
  if wait_view "$PID"; then
    # The second output comes once the window is up at scale 1 (sway names it HEADLESS-2).
    keel_sway_run swaymsg create_output >/dev/null
    keel_sway_run swaymsg output HEADLESS-2 scale 2 position 1024 0 >/dev/null
    log="$WORK/rescale.err"
    # moved WHERE SCALE: moves the window, waits until its log shows set_buffer_scale(SCALE).
    moved() {
      local before
      before=$(wc -l <"$log")
      keel_sway_run swaymsg "[pid=$PID] move to output $1" >/dev/null
      keel_wait_for "set_buffer_scale($2) after the move to $1" 10 --pid "$PID" \
        bash -c "tail -n +$((before + 1)) '$log' | grep -Eq 'set_buffer_scale\\($2\\)'"
      AFTER=$(tail -n +$((before + 1)) "$log")
      VIEW=$(sway_views "$PID" | head -n1)
    }
    moved HEADLESS-2 2
    check "on the scale-2 output: buffers made" "$((WIDTH * 2))x$((HEIGHT * 2))" \
      "$(grep -Eo 'create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, [0-9]+, [0-9]+' <<<"$AFTER" |
         awk -F', ' '{ print $3 "x" $4 }' | sort -u | tr '\n' ' ' | sed 's/ $//')"
    if grep -Eq 'set_buffer_scale\(2\)' <<<"$AFTER"; then ok "on the scale-2 output: set_buffer_scale(2)"
    else fail "on the scale-2 output: no set_buffer_scale(2) in $log"; fi
    check "on the scale-2 output: the window's logical size (window_rect)" "${WIDTH}x${HEIGHT}" \
      "$(field '"\(.window_rect.width)x\(.window_rect.height)"')"
    moved HEADLESS-1 1
    if grep -Eq 'set_buffer_scale\(1\)' <<<"$AFTER" &&
       grep -Eq "create_buffer\(new id wl_buffer@[0-9]+, 0, $WIDTH, $HEIGHT," <<<"$AFTER"; then
      ok "back on the scale-1 output: a ${WIDTH}x${HEIGHT} buffer, set_buffer_scale(1)"
    else fail "back on the scale-1 output: expected a ${WIDTH}x${HEIGHT} buffer and set_buffer_scale(1) in $log"; fi
    check "back on the scale-1 output: the window's logical size (window_rect)" "${WIDTH}x${HEIGHT}" \
      "$(field '"\(.window_rect.width)x\(.window_rect.height)"')"
    check "attaches without damage_buffer while moving" "" "$(undamaged_attaches "$log")"
    check "the title is sent once, not again at each scale" 1 "$(grep -Ec 'xdg_toplevel@[0-9]+\.set_title\(' "$log")"
    keel_sway_run swaymsg "[pid=$PID] kill" >/dev/null
    exit_of "$PID" 20
    check "after the moves the close request ends form1" 0 "$STATUS"
  else
    fail "form1 shows a window for the scale change: $(grep -v '^\[' "$WORK/rescale.err" | tail -n 5)"
  fi
fi
keel_stop_sway

section "no compositor"
# WAYLAND_DISPLAY names a socket nobody listens on, DISPLAY is unset: the no-display error.
mkdir -m 700 "$WORK/empty-runtime"
nowhere=(env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$WORK/empty-runtime" WAYLAND_DISPLAY=keel-nowhere)
for backend in "" wayland; do
  what="WAYLAND_DISPLAY to nowhere${backend:+, KEEL_BACKEND=$backend}"
  timeout 30 "${nowhere[@]}" ${backend:+KEEL_BACKEND=$backend} ASAN_OPTIONS=detect_leaks=0 "$FORM1" \
    >/dev/null 2>"$WORK/nowhere.err"
  STATUS=$?
  message=$(stderr_of nowhere)
  if [ "$STATUS" -eq 124 ]; then fail "$what: still running after 30 s"
  elif [ "$STATUS" -eq 0 ] || { [ "$STATUS" -gt 128 ] && [ "$STATUS" -le 192 ]; }; then
    fail "$what: expected an error exit, saw status $STATUS (0, or a signal): $message"
  elif [ -z "$message" ]; then fail "$what: status $STATUS but no message"
  else ok "$what: status $STATUS, \"$message\""; fi
  if [ "$backend" = wayland ] && ! grep -qi wayland <<<"$message"; then
    fail "$what: expected the message to name Wayland"
  fi
  if [ -z "$backend" ]; then
    expected='No display: the Wayland compositor "keel-nowhere" cannot be reached; the DISPLAY environment variable is not set'
    grep -qF "$expected" <<<"$message" || fail "$what: expected the message to name both: $expected"
  fi
done
# Without WAYLAND_DISPLAY the message says so for each back end.
timeout 30 env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$WORK/empty-runtime" ASAN_OPTIONS=detect_leaks=0 "$FORM1" \
  >/dev/null 2>"$WORK/nowhere.err"
message=$(stderr_of nowhere)
check "no WAYLAND_DISPLAY, no DISPLAY: the message" \
  "No display: the WAYLAND_DISPLAY environment variable is not set; the DISPLAY environment variable is not set" \
  "$(grep -o 'No display: .* is not set' <<<"$message")"

# --- weston --------------------------------------------------------------------------------------

# weston_shot NAME: a screenshot through weston-screenshooter (weston --debug) as SHOTS/NAME.png
# and WORK/NAME.ppm; sets SHOT.
weston_shot() {
  local dir="$WORK/screenshooter"
  rm -rf "$dir" && mkdir -p "$dir"
  SHOT="$SHOTS/$1.png"
  (cd "$dir" && keel_weston_run weston-screenshooter >/dev/null 2>&1) &&
    mv "$(find "$dir" -name '*.png' | head -n1)" "$SHOT" 2>/dev/null && convert "$SHOT" "$WORK/$1.ppm"
}
weston_client_area() { weston_shot "$1" && [ "$("$PROBE" "$WORK/$1.ppm" rect "$FACE" | cut -d' ' -f3-4)" = "$WIDTH $HEIGHT" ]; }
# The desktop is drawn once its background is (weston-desktop-shell paints it after start).
weston_desktop_drawn() { weston_shot desktop && [ "$("$PROBE" "$WORK/desktop.ppm" at 0 0)" = "$WESTON_BACKGROUND" ]; }

section "weston (the back end's own frame)"
if ! keel_start_weston 1; then
  fail "weston starts (headless, pixman)"
else
  keel_wait_for "weston's desktop to be drawn" 30 weston_desktop_drawn || fail "weston's desktop background (#$WESTON_BACKGROUND) is drawn ($SHOT)"
  weston_launch framed
  FRAMED=$PID
  if keel_wait_for "form1's window on weston's screen" 30 --pid "$FRAMED" weston_client_area weston; then
    read -r cx cy cw ch < <("$PROBE" "$WORK/weston.ppm" rect "$FACE")
    read -r wx wy ww wh < <("$PROBE" "$WORK/weston.ppm" bbox-not "$WESTON_BACKGROUND")
    ok "a ${cw}x${ch} client area in the button face at $cx,$cy ($SHOT)"
    title=$((cy - wy))
    if (( wx <= cx && wy < cy && wx + ww >= cx + cw && wy + wh >= cy + ch && title >= 16 && title <= 64 &&
          ww - cw <= 32 && wh - ch - title <= 16 )); then
      ok "a frame around it (${ww}x${wh} at $wx,$wy) with a title bar ${title} px high above it"
      # The caption is at the left of the bar, the buttons at the right; the bar is below the
      # top border, as thick as the side ones.
      # The frame may show before the font libraries are in: the caption follows (5 s at most).
      border=$((cx - wx))
      caption_text() { "$PROBE" "$WORK/$1.ppm" text "$cx" "$((wy + border))" "$((cw / 2))" "$((title - border))"; }
      caption_shown() { weston_shot caption && (( $(caption_text caption) >= 40 )); }
      if caption_shown || keel_wait_for "the caption on weston's screen" 5 --pid "$FRAMED" caption_shown; then
        text=$(caption_text caption)
      else
        text=$(caption_text weston)
      fi
      if (( text >= 40 )); then ok "caption text in the title bar ($text pixels stand out from the bar)"
      else fail "expected the caption's text in the title bar at $cx,$wy; only $text pixels stand out ($SHOT)"; fi
    else
      fail "expected a title bar above the client area and a thin frame around it; the window is ${ww}x${wh} at" \
        "$wx,$wy, the client area ${cw}x${ch} at $cx,$cy ($SHOT)"
    fi
    compositor_killed_under framed "$FRAMED" weston
  else
    fail "form1's window on weston's screen: expected a ${WIDTH}x${HEIGHT} client area in #$FACE; the largest is" \
      "'$("$PROBE" "$WORK/weston.ppm" rect "$FACE" 2>/dev/null)' (${SHOT:-no screenshot}); form1 said: $(stderr_of framed)"
  fi
fi

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed; screenshots in $SHOTS"; exit 1; }
echo "# all checks passed; screenshots in $SHOTS"

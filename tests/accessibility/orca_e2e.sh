#!/usr/bin/env bash
# What Orca itself says of the program, read from its debug log (lines "SPEECH OUTPUT:"), with
# speech-dispatcher behind it writing what it is given to a file (one generic module): a private
# session bus and accessibility bus as accessibility_e2e starts them, on Xvfb with openbox, then
# under headless sway. Keys are typed as from a real keyboard, so that the keycodes the program
# passes on to the registry are those Orca expects: through XTEST with the server's own mapping
# on X11 (xtest_input), through a virtual keyboard with the standard keymap under sway
# (virtual_keys). Orca gets an X display for its own start-up: the session's on X11, an Xvfb of
# its own under sway (the program stays a Wayland client there). Both sessions run the same rows:
#   form1 appears: "Form1 frame."; keys go by the registry to Orca: where am I (KP_Enter) "Form1
#   frame.", title (Orca+KP_Enter) "Form1", a key that is not Orca's is echoed; the failing
#   program's box: its alert, its text and "OK push button."; where am I and title in it leave it
#   up (Orca consumed them); flat review reads its text by line, word and character; Space,
#   Return, Escape and OK's action each dismiss it and Orca announces the next window; the keys
#   Orca heard and kept, by its log; assistive technology off: no accessibility bus connection
#   (so no call to the registry) and no D-Bus library mapped
#
#   orca_e2e.sh FORM1 ONCREATE_FAIL XTEST_INPUT VIRTUAL_KEYS
#
# ORCA_E2E_KEEP=DIR keeps the work folder (logs, Orca's debug logs orca.SESSION.debug, what was
# spoken) in DIR.
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") XTEST_INPUT=$(readlink -f "$3")
VIRTUAL_KEYS=${4:+$(readlink -f "$4")}
HERE=$(dirname "$(readlink -f "$0")")
PROBE=$HERE/atspi_probe.py
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
# shellcheck source=tests/accessibility/session.sh
source "$(dirname "$0")/session.sh"
# shellcheck source=tests/accessibility/orca_session.sh
source "$(dirname "$0")/orca_session.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

harness_require Xvfb openbox wmctrl dbus-daemon dbus-send orca speech-dispatcher sway swaymsg jq \
  "$LAUNCHER" /usr/bin/python3
[ "$(id -u)" -ne 0 ] || harness_require setpriv
/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null || harness_missing "python3-pyatspi or python3-dbus is not installed"
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  harness_missing "python3-gi or GTK 3's introspection data (gir1.2-gtk-3.0) is not installed"
[ -x "$VIRTUAL_KEYS" ] || harness_missing "virtual_keys was not built (the Wayland back end is not built)"
[ -x /usr/lib/speech-dispatcher-modules/sd_generic ] || harness_missing "speech-dispatcher's generic module is not installed"

harness_work ${ORCA_E2E_KEEP:+"$ORCA_E2E_KEEP"}
chmod 755 "$WORK"

# --- One session: a bus, the accessibility bus, speech-dispatcher and Orca -------------------
# RUN runs a command in the session (as the user its programs run as); HOME_DIR is that user's
# home for the session (Orca's settings, speech-dispatcher's configuration; orca_session.sh starts
# them and reads what was said). RUN is a plain command (no function): started in the background
# with "${RUN[@]}" ... &, $! is the program's own pid, the one to end.

probe() { in_session /usr/bin/python3 "$PROBE_RUN" "$@" 2>/dev/null; }

# spawn NAME PROGRAM [NAME=VALUE...]: starts a program in the session (sets PID). Under
# AddressSanitizer, what fontconfig loses once per process is not ours (LSAN, lsan.supp).
# With PEER_SHOW set (use_gtk3), the program shows its window once it is on the accessibility bus.
spawn() {
  [ -z "${PEER_SHOW:-}" ] || rm -f "$PEER_SHOW"
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" LSAN_OPTIONS="$LSAN" "${@:3}" "$2" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" &
  PID=$!
  harness_started "$PID"
  [ -z "${PEER_SHOW:-}" ] || ! keel_wait_for "$1 on the accessibility bus" 30 --pid "$PID" on_bus "$PID" ||
    touch "$PEER_SHOW"
}
on_bus() { [ "$(probe tree "$1" | head -n1)" != none ]; }


# --- The rows of both sessions --------------------------------------------------------------

# The programs the rows run (use_ours, use_gtk3): FORM_PROGRAM and BOX_PROGRAM, each a program
# and its settings as spawn takes them, and what Orca says where the two differ: the box's name
# (BOX_NAME: its alert and its title), the box's text as read when it appears (BOX_TEXT) and the
# key it gives for pressing OK (OK_KEY).
use_ours() {
  # form1's own objects live as long as it does (it never frees them): no leak to report.
  FORM_PROGRAM=("$FORM1_RUN" ASAN_OPTIONS=detect_leaks=0)
  BOX_PROGRAM=("$ONCREATE_FAIL_RUN")
  PEER_SHOW=""
  # The box is named by its title, the program's: the user hears which program failed.
  BOX_NAME=$(basename "$ONCREATE_FAIL")
  BOX_TEXT="FormCreate failed on purpose."
  # OK is the box's default button, which Return presses; it has no mnemonic.
  OK_KEY="return"
}
# use_gtk3 GDK_BACKEND: the GTK 3 peer (gtk3_peer.py), titled as ours, on that back end of GTK's.
# Its rows are ours, word for word, but for these: GTK 3 names a message box by its kind
# ("Error"), whatever its title; its OK button has the mnemonic "_OK" (Alt+O); and on Wayland it
# draws its own title bar, whose title is a label in the box that Orca reads with the text (the
# compositor draws ours).
use_gtk3() {
  # The peer shows its window once it is on the accessibility bus (gtk3_peer.py says why).
  PEER_SHOW=$WORK/peer.show
  FORM_PROGRAM=("$PEER_RUN" KEEL_GTK3_PEER=form KEEL_GTK3_PEER_SHOW="$PEER_SHOW" GDK_BACKEND="$1")
  BOX_PROGRAM=("$PEER_RUN" KEEL_GTK3_PEER=box KEEL_GTK3_PEER_NAME="$(basename "$ONCREATE_FAIL")"
    KEEL_GTK3_PEER_SHOW="$PEER_SHOW" GDK_BACKEND="$1")
  BOX_NAME=Error
  BOX_TEXT="FormCreate failed on purpose."
  [ "$1" = x11 ] || BOX_TEXT="$(basename "$ONCREATE_FAIL") $BOX_TEXT"
  OK_KEY=Alt+O
}

appear_rows() {
  local session=$1 at name
  at=$(mark)
  spawn form1 "${FORM_PROGRAM[@]}"
  expect_said "$at" "Form1 frame." "$session: form1's window appears, Orca says"
  FORM=$PID
}

box_rows() {
  local session=$1 at
  at=$(mark)
  spawn oncreate "${BOX_PROGRAM[@]}"
  BOX=$PID
  expect_said "$at" "alert $BOX_NAME." "$session: the error box appears, Orca says"
  expect_said "$at" "$BOX_TEXT" "$session: ... its text"
  expect_said "$at" "OK push button." "$session: ... and its button"
  echo "# $session: Orca said: $(said_since "$at")"
}

# key_rows SESSION ROW...: each ROW is "CHORD|TEXT|WHAT": CHORD typed (xkeys), then TEXT said
# since. Each waits for its utterance before the next key: Orca counts a key pressed again soon
# as a double press (another command).
key_rows() {
  local session=$1 row chord text what at
  shift
  for row in "$@"; do
    IFS='|' read -r chord text what <<<"$row"
    at=$(mark)
    xkeys "$chord"
    expect_said "$at" "$text" "$session: $what ($chord), Orca says"
  done
}

# box_up SESSION WHAT: the box's program still runs with its box shown (window_up).
box_up() {
  if kill -0 "$BOX" 2>/dev/null && window_up "$(basename "$ONCREATE_FAIL")" "$BOX"; then ok "$1: $2"
  else fail "$1: $2: the box is gone"; fi
}

# dismiss_row SESSION WHAT COMMAND...: COMMAND dismisses the box (KEY: typed), Orca announces the
# window behind it, and the program ends when that is closed.
dismiss_row() {
  local session=$1 what=$2 at
  shift 2
  at=$(mark)
  "$@"
  expect_said "$at" "FailForm1 frame." "$session: $what dismisses the box and Orca announces the next window"
  close_window FailForm1 "$BOX"
  exit_of "$BOX" 30
  check "$session: the program ends when its form is closed" 0 "$STATUS"
}

# The rows both sessions run, through the session's own helpers: xkeys CHORD... (typed as from
# a keyboard into the focused window), window_up TITLE PID, close_window TITLE PID.
session_rows() {
  local session=$1 key at
  appear_rows "$session"
  key_rows "$session" "KP_Enter|Form1 frame.|where am I on the form" "Insert+KP_Enter|Form1|title on the form"
  # A key Orca lets through is echoed (and is the last key Orca saw: after a key Orca consumed, it
  # takes the next window's activation for the effect of a key grab and says nothing of it).
  key_rows "$session" "a|a|a letter typed is echoed" "Shift_L|left shift|a key that is not Orca's command is echoed"
  close_window Form1 "$FORM"
  exit_of "$FORM" 30
  check "$session: form1 ends when its window is closed" 0 "$STATUS"

  box_rows "$session"
  # Orca's commands are consumed: none reaches the box (its OK would take KP_Enter as Return).
  # Where am I on OK says what it is, then the key that presses it.
  at=$(mark)
  xkeys KP_Enter
  expect_said "$at" "OK push button." "$session: where am I in the box (KP_Enter), Orca says"
  expect_said "$at" "$OK_KEY" "$session: ... and the key that presses OK"
  key_rows "$session" "Insert+KP_Enter|$BOX_NAME|title in the box"
  # Flat review starts at the focus (OK), then goes to the line above (the text).
  key_rows "$session" "KP_8|OK|flat review, current line" "KP_7|FormCreate failed on purpose.|flat review, previous line" \
    "KP_5|FormCreate|flat review, current word" "KP_2|F|flat review, current character"
  box_up "$session" "where am I, title and flat review leave the box up"
  dismiss_row "$session" "Space" xkeys space
  for key in Return Escape; do
    box_rows "$session"
    dismiss_row "$session" "$key" xkeys "$key"
  done
  box_rows "$session"
  click_ok() { check "$session: OK's action is done (as a press of OK)" True "$(probe click "$BOX")"; }
  dismiss_row "$session" "OK's action" click_ok
}

# off_rows SESSION: once Orca has ended, the keys it heard, then a form1 with assistive technology
# off (window_shown TITLE PID waits for its window).
off_rows() {
  local session=$1 presses
  stop_orca "$session"
  cp "$ORCA_LOG" "$WORK/orca.$session.debug"
  # Orca's log, complete now: it heard every key press from the program, by the keysym of a keypad
  # without Num Lock, and kept (consumed) those of its commands alone; the others went on (the
  # compositor or X server gives keys to the focused client only, so they came by the program).
  # GTK 3's peer, which ran the same rows after ours, passed it the same keys.
  presses="KP_Enter(kept) Insert KP_Enter(kept) a Shift_L KP_Enter(kept) Insert KP_Enter(kept) KP_Up(kept) KP_Home(kept) KP_Begin(kept) KP_Down(kept) space Return Escape"
  check "$session: the key presses Orca heard (and kept), from ours then from GTK 3" "$presses $presses" "$(orca_presses)"
  set_status ScreenReaderEnabled false
  set_status IsEnabled false
  use_ours
  spawn form1 "$FORM1_RUN"
  window_shown Form1 "$PID"
  check "$session: no accessibility bus connection (so no call to the registry)" 0 "$(probe connections "$PID")"
  check "$session: no D-Bus library mapped" 0 "$(grep -c 'libdbus-1' "/proc/$PID/maps")"
  keel_stop "$PID"
}

# --- X11 --------------------------------------------------------------------------------------

section "X11: Xvfb, openbox, a private session bus and accessibility bus, speech-dispatcher, Orca"
keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
keel_start_openbox "$WORK" || harness_missing "openbox did not start"
HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR" "$WORK/runtime"
chmod 700 "$HOME_DIR" "$WORK/runtime"
RUN=(env HOME="$HOME_DIR" XDG_RUNTIME_DIR="$WORK/runtime" XDG_CACHE_HOME="$HOME_DIR/.cache"
  XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" DISPLAY="$DISPLAY")
PROBE_RUN=$PROBE FORM1_RUN=$FORM1 ONCREATE_FAIL_RUN=$ONCREATE_FAIL RUNTIME_DIR=$WORK/runtime PEER_RUN=$HERE/gtk3_peer.py
start_session x11 || harness_missing "the session bus or the accessibility bus could not be set up"
set_status IsEnabled true
start_speech x11
start_orca x11 "$DISPLAY" || { fail "Orca did not start: $(tail -n 5 "$WORK/orca.x11.out"; grep -a "SPEECH\|ERROR" "$ORCA_LOG" | tail -n 10; cat "$HOME_DIR"/*.log)"; harness_done; }
LSAN="suppressions=$HERE/lsan.supp:print_suppressions=0"

# Typed into the X server through XTEST, with the keycodes of its keyboard mapping.
xkeys() { "$XTEST_INPUT" "$@" 2>"$WORK/xkeys.err" || fail "xtest_input $*: $(cat "$WORK/xkeys.err")"; }
window_up() { keel_window_id "$1" >/dev/null; }
window_shown() { keel_wait_for_window "$1" "$2" >/dev/null; }
close_window() { wmctrl -c "$1"; }

use_ours
session_rows x11
section "X11: the same rows with GTK 3"
use_gtk3 x11
session_rows "x11, GTK 3"
section "X11: the same session with assistive technology off"
off_rows x11
harness_stop_programs
stop_x11

# --- Wayland ----------------------------------------------------------------------------------

section "Wayland: headless sway, the session as sway's clients' user, Orca on an Xvfb of its own"
keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
ORCA_DISPLAY=$DISPLAY
unset DISPLAY
keel_start_sway || harness_missing "sway did not start"
keel_sway_command
HOME_DIR=$keel_sway_dir/home
mkdir -p "$HOME_DIR"
[ ${#keel__sway_user[@]} -eq 0 ] || chown 65534:65534 "$HOME_DIR"
RUN=("${keel_sway_cmd[@]}" HOME="$HOME_DIR" XDG_CACHE_HOME="$HOME_DIR/.cache" XDG_CONFIG_HOME="$HOME_DIR/.config"
  XDG_DATA_HOME="$HOME_DIR/.local/share")
PROBE_RUN=$(keel_sway_reachable "$PROBE") FORM1_RUN=$(keel_sway_reachable "$FORM1")
ONCREATE_FAIL_RUN=$(keel_sway_reachable "$ONCREATE_FAIL") PEER_RUN=$(keel_sway_reachable "$HERE/gtk3_peer.py")
RUNTIME_DIR=$keel_sway_dir
start_session wayland || harness_missing "the session bus or the accessibility bus could not be set up under sway"
set_status IsEnabled true
start_speech wayland
start_orca wayland "$ORCA_DISPLAY" || { fail "Orca did not start: $(tail -n 5 "$WORK/orca.wayland.out")"; harness_done; }
cp "$HERE/lsan.supp" "$keel_sway_dir/lsan.supp"
LSAN="suppressions=$keel_sway_dir/lsan.supp:print_suppressions=0"

# One virtual keyboard with the standard keymap for the whole session (virtual_keys), there
# before the programs start, so that they bind the seat's keyboard at once: it reads chords a
# line at a time from one pipe and answers each on another once sway has taken the keys.
mkfifo "$WORK/vkeys.in" "$WORK/vkeys.out"
"${keel_sway_cmd[@]}" "$(keel_sway_reachable "$VIRTUAL_KEYS")" <"$WORK/vkeys.in" >"$WORK/vkeys.out" 2>"$WORK/vkeys.err" &
VKEYS=$!
harness_started "$VKEYS"
exec {VKEYS_IN}>"$WORK/vkeys.in" {VKEYS_OUT}<"$WORK/vkeys.out"
xkeys() {
  local answer=""
  echo "$*" >&"$VKEYS_IN" && read -r -t 30 answer <&"$VKEYS_OUT"
  [ "$answer" = ok ] || fail "virtual_keys $*: ${answer:-no answer} $(cat "$WORK/vkeys.err")"
}
# sway_window PID: whether sway shows a window of process PID.
sway_window() {
  keel_sway_run swaymsg -t get_tree | jq -e --argjson pid "$1" \
    '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid == $pid)] | length > 0' >/dev/null
}
window_up() { sway_window "$2"; }
window_shown() { keel_wait_for "a window of process $2 in sway's tree" 30 --pid "$2" sway_window "$2"; }
close_window() { keel_sway_run swaymsg "[pid=$2] kill" >/dev/null; }

use_ours
session_rows wayland
section "Wayland: the same rows with GTK 3"
use_gtk3 wayland
session_rows "wayland, GTK 3"
section "Wayland: the same session with assistive technology off"
off_rows wayland
exec {VKEYS_IN}>&- {VKEYS_OUT}<&-
exit_of "$VKEYS" 30
check "wayland: the virtual keyboard ends with its input" 0 "$STATUS"

if [ "$FAILURES" -ne 0 ]; then
  echo "# the programs' standard error, and the end of Orca's:"
  for f in "$WORK"/*.err; do sed "s|^|#   $(basename "$f"): |" "$f"; done
  for f in "$WORK"/orca.*.out; do tail -n 20 "$f" | sed "s|^|#   $(basename "$f"): |"; done
fi
harness_done

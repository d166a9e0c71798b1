#!/usr/bin/env bash
# What Orca says while a user works a dialog's controls, on X11 (Xvfb with openbox, a private
# session bus and accessibility bus, speech-dispatcher writing to a file, Orca with its debug
# log), keys typed through XTEST: the focused edit box is announced with its label and role,
# typed characters are echoed, a review command reads the box's text, and Tab announces the
# check box with its state and the push button with its role.
#
#   orca_typing.sh HELLO XTEST_INPUT
#
# ORCA_TYPING_KEEP=DIR keeps the work folder (logs, Orca's debug log, what was spoken) in DIR.
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
HELLO=$(readlink -f "$1") XTEST_INPUT=$(readlink -f "$2")
HERE=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
# shellcheck source=tests/accessibility/session.sh
source "$(dirname "$0")/session.sh"
# shellcheck source=tests/accessibility/orca_session.sh
source "$(dirname "$0")/orca_session.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

harness_require Xvfb openbox wmctrl dbus-daemon dbus-send orca speech-dispatcher "$LAUNCHER" /usr/bin/python3
/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null || harness_missing "python3-pyatspi or python3-dbus is not installed"
[ -x /usr/lib/speech-dispatcher-modules/sd_generic ] || harness_missing "speech-dispatcher's generic module is not installed"

harness_work ${ORCA_TYPING_KEEP:+"$ORCA_TYPING_KEEP"}
chmod 755 "$WORK"
keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
keel_start_openbox "$WORK" || harness_missing "openbox did not start"
HOME_DIR=$WORK/home RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME_DIR" "$RUNTIME_DIR"
chmod 700 "$HOME_DIR" "$RUNTIME_DIR"
RUN=(env HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUNTIME_DIR" XDG_CACHE_HOME="$HOME_DIR/.cache"
  XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" DISPLAY="$DISPLAY")
start_session x11 || harness_missing "the session bus or the accessibility bus could not be set up"
set_status IsEnabled true
start_speech x11
start_orca x11 "$DISPLAY" || { fail "Orca did not start: $(tail -n 5 "$WORK/orca.x11.out")"; harness_done; }

xkeys() { "$XTEST_INPUT" "$@" 2>"$WORK/xkeys.err" || fail "xtest_input $*: $(cat "$WORK/xkeys.err")"; }
# row CHORD TEXT WHAT: typing CHORD, Orca says TEXT.
row() {
  local at
  at=$(mark)
  xkeys "$1"
  expect_said "$at" "$2" "$3 ($1), Orca says"
}

section "the dialog appears, its edit box focused"
LSAN="suppressions=$HERE/lsan.supp:print_suppressions=0"
at=$(mark)
"${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" LSAN_OPTIONS="$LSAN" "$HELLO" </dev/null >"$WORK/hello.out" 2>"$WORK/hello.err" &
PID=$!
harness_started "$PID"
keel_wait_for_window "Hello from keel" "$PID" >/dev/null || harness_bail "the dialog did not show"
expect_said "$at" "Hello from keel frame." "the dialog appears, Orca says"
expect_said "$at" "Your name: entry." "... and the focused edit box"

section "typing, and reading the text back"
row a "a" "a typed character is echoed"
row n "n" "the next one too"
row n "n" "and the next"
row KP_Enter "Your name: entry ann." "where am I in the edit box reads it"
# Flat review reads the line of the screen the edit box is on: its label and its text.
row KP_8 "Your name: ann" "flat review, current line"

section "Tab through the dialog"
row Tab "Polite check box checked." "Tab to the check box"
row space "not checked" "Space unchecks it"
row Tab "OK push button." "Tab to the default button"

kill "$PID" 2>/dev/null
wait "$PID" 2>/dev/null
stop_orca x11
harness_done

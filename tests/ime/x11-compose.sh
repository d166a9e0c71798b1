#!/usr/bin/env bash
# Dead keys and compose sequences on X11: ime_probe on a private Xvfb with openbox, its compose
# table the test's own (XCOMPOSEFILE, locale C: nothing installed is read), typed into through
# XTEST (xtest_input puts a dead key on a spare keycode first, as a user's layout has it).
#
#   x11-compose.sh IME_PROBE XTEST_INPUT COMPOSE_FILE
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) when a tool is missing; under
# CI=true, where everything is installed, a missing tool fails instead.
set -uo pipefail
PROBE=$(readlink -f "$1") INPUT=$(readlink -f "$2") COMPOSE=$(readlink -f "$3")
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET
harness_require Xvfb openbox wmctrl xwininfo xprop

harness_work
keel_start_xvfb "$WORK" || harness_missing "Xvfb did not start"
harness_started "$keel_xvfb_pid"
keel_start_openbox "$WORK" || harness_bail "openbox did not start"
harness_started "$keel_wm_pid"

mkdir -p "$WORK/home"
OUT=$WORK/probe.out
env -u LC_ALL -u LC_CTYPE LANG=C HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XCOMPOSEFILE="$COMPOSE" \
  KEEL_BACKEND=x11 ASAN_OPTIONS=detect_leaks=0 "$PROBE" >"$OUT" 2>"$WORK/probe.err" &
PID=$!
harness_started "$PID"
keel_wait_for_window "IME probe" "$PID" >/dev/null || harness_bail "the probe's window did not come up: $(tr '\n' ' ' <"$WORK/probe.err")"
keel_wait_for "the first edit box to have the focus" 10 --pid "$PID" grep -qxF "Focus TextEdit" "$OUT" ||
  harness_bail "the edit box did not take the focus"

# step WHAT EXPECTED KEY...: types the keys and checks the lines the probe printed for them
# (joined by '|'), once the last has come.
step() {
  local what=$1 expected=$2 before last seen
  shift 2
  before=$(wc -l <"$OUT")
  "$INPUT" "$@" 2>"$WORK/input.err" || fail "$what: xtest_input $*: $(cat "$WORK/input.err")"
  last=${expected##*|}
  keel_wait_for "'$last' from the probe" 10 --pid "$PID" bash -c "tail -n +$((before + 1)) '$OUT' | grep -qxF -- '$last'"
  seen=$(tail -n +$((before + 1)) "$OUT" | tr '\n' '|' | sed 's/|$//')
  check "$what" "$expected" "$seen"
}

section "compose"
step "dead_acute then e types é, one change" "Change TextEdit é" dead_acute e
step "Multi_key o c types ©" "Change TextEdit é©" Multi_key o c
step "a cancelled sequence drops its keys, the next key types" "Change TextEdit é©a" dead_acute q a
step "Backspace cancels a sequence and deletes nothing" "Change TextEdit é©ae" dead_acute BackSpace e
step "a key outside any sequence types itself" "Change TextEdit é©aex" x

wmctrl -c "IME probe"
exit_of "$PID" 20
check "the probe ends when closed" 0 "$STATUS"
check "nothing on standard error" "" "$(tr '\n' ' ' <"$WORK/probe.err")"
harness_done

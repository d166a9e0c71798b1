#!/bin/sh
# What Windows' own accessibility proxies say of the program's windows, under Wine on a private
# Xvfb with openbox, read by a client of oleacc (win32_accessibility_probe): the form's caption
# is its accessible name, and the error report's message box exposes its text and its OK push
# button. (Linux has a bridge of its own, platform/accessibility; Windows needs none.)
#
#   accessibility.sh FORM1_EXE ONCREATE_FAIL_EXE PROBE_EXE WINEPREFIX
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) without the tools.
set -u
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") PROBE=$(readlink -f "$3")
export WINEPREFIX="$4"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

for Tool in Xvfb openbox wmctrl wineserver; do
    command -v "$Tool" >/dev/null 2>&1 || { echo "SKIP: $Tool is not installed"; exit 77; }
done
WINE=
for Candidate in /usr/lib/wine/wine64 wine64 wine; do
    if command -v "$Candidate" >/dev/null 2>&1; then WINE=$(command -v "$Candidate"); break; fi
done
[ -n "$WINE" ] || { echo "SKIP: wine is not installed"; exit 77; }

WORK=$(mktemp -d)
XVFB= OPENBOX= PROGRAMS=
cleanup() {
    for P in $PROGRAMS; do kill "$P" 2>/dev/null; done
    wineserver -k >/dev/null 2>&1
    [ -n "$OPENBOX" ] && kill "$OPENBOX" 2>/dev/null
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

FAILURES=0
ok() { echo "ok - $1"; }
fail() { echo "not ok - $1"; FAILURES=$((FAILURES + 1)); }
check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then ok "$1: $3"; else fail "$1: expected '$2', got '$3'"; fi
}
wait_for() {  # wait_for SECONDS COMMAND: polls the shell command every 0.1 s
    Tries=$(($1 * 10))
    while [ "$Tries" -gt 0 ]; do
        eval "$2" && return 0
        sleep 0.1
        Tries=$((Tries - 1))
    done
    return 1
}
exit_of() {  # exit_of PID SECONDS: sets STATUS (or "running")
    WAIT_PID=$1
    if wait_for "$2" '! kill -0 "$WAIT_PID" 2>/dev/null'; then wait "$WAIT_PID"; STATUS=$?; else STATUS=running; fi
}
launch() {  # launch NAME EXE: sets PID
    "$WINE" "$2" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" &
    PID=$!
    PROGRAMS="$PROGRAMS $PID"
}
# probe TITLE: the probe's lines for that window and its children: class|name|role
probe() { "$WINE" "$PROBE" "$1" </dev/null 2>/dev/null | tr -d '\r'; }
window_of() { wmctrl -l | awk -v T="$1" '{ N = ""; for (I = 4; I <= NF; I++) N = N (I > 4 ? " " : "") $I; if (N == T) print $1 }'; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB=$!
wait_for 10 '[ -s "$WORK/display" ]' || { echo "Bail out! Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$WORK/display")"
openbox --sm-disable >/dev/null 2>&1 &
OPENBOX=$!
wait_for 10 'wmctrl -m >/dev/null 2>&1' || { echo "Bail out! openbox did not start"; exit 1; }
mkdir -p "$WINEPREFIX"
setsid wineserver -p </dev/null >/dev/null 2>&1
setsid "$WINE" wineboot -i </dev/null >/dev/null 2>&1

launch form1 "$FORM1"
check "the form's client object is named by its caption" "Form1|client" "$(probe Form1 | head -n1 | cut -d'|' -f2-)"
wait_for 30 '[ -n "$(window_of Form1)" ]' && wmctrl -c Form1
exit_of "$PID" 20
check "form1 ends on its close request" 0 "$STATUS"

launch oncreate "$ONCREATE_FAIL"
BOX=$(basename "$ONCREATE_FAIL" .exe)
probe "$BOX" >"$WORK/box"
sed 's/^/# /' "$WORK/box"
# Wine's proxies give every window's client object the role "client"; Windows' own give the
# text and the button theirs. Either way the text and OK are there, by class and name.
check "the error box is named by its title" "$BOX" "$(head -n1 "$WORK/box" | cut -d'|' -f2)"
if grep -qE '^Static\|FormCreate failed on purpose\.\|(client|text)$' "$WORK/box"; then ok "the error box exposes its text"
else fail "the error box exposes its text"; fi
if grep -qE '^Button\|OK\|(client|push button)$' "$WORK/box"; then ok "the error box exposes its OK button"
else fail "the error box exposes its OK button"; fi
wait_for 30 '[ -n "$(window_of "$BOX")" ]' && wmctrl -c "$BOX"
wait_for 30 '[ -n "$(window_of FailForm1)" ]' && wmctrl -c FailForm1
exit_of "$PID" 20
check "the program goes on past the box and ends on its form's close request" 0 "$STATUS"

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed"; exit 1; }

#!/bin/sh
# The Windows programs end to end under Wine, on a private Xvfb with openbox, checked through
# X11 the way a user's desktop sees them.
#
#   e2e.sh FORM1_EXE ONCREATE_FAIL_EXE NO_FORM_EXE SYSCOLOR_EXE WINEPREFIX EXIT_PROBE_EXE
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) without the tools.
# Wine's helper processes (wineserver, explorer, services) outlive the programs and would hold
# the caller's output open: they are started detached, in a prefix of their own, and ended
# with `wineserver -k` at the end. Programs are closed through WM_DELETE_WINDOW (wmctrl -c),
# as a window manager's close button does; destroying their X window leaves Wine running.
# KEEL_E2E_SCREENSHOT=FILE.png keeps a screenshot of the first window.
set -u
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") NO_FORM=$(readlink -f "$3") SYSCOLOR=$(readlink -f "$4")
export WINEPREFIX="$5"
EXIT_PROBE=$(readlink -f "$6")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

for Tool in Xvfb openbox wmctrl xwininfo xprop import wineserver script; do
    command -v "$Tool" >/dev/null 2>&1 || { echo "SKIP: $Tool is not installed"; exit 77; }
done
# The 64-bit loader itself: Debian's `wine` wrapper complains about a missing 32-bit Wine.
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
    if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# Polls COMMAND (a shell string) every 0.1 s for up to SECONDS; true once it succeeds.
wait_for() {
    Tries=$(($1 * 10))
    while [ "$Tries" -gt 0 ]; do
        eval "$2" && return 0
        sleep 0.1
        Tries=$((Tries - 1))
    done
    return 1
}

# --- The desktop -------------------------------------------------------------------------------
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
# The desktop process stays with the server: later launches do not pay for it.
setsid "$WINE" "$SYSCOLOR" </dev/null >"$WORK/syscolor" 2>/dev/null
set -- $(tr -d '\r' <"$WORK/syscolor")
FACE=$(printf '#%02X%02X%02X' "${1:-0}" "${2:-0}" "${3:-0}")
echo "# the system's button face under this Wine: $FACE"

# --- Helpers on programs and windows -------------------------------------------------------------

# launch NAME EXE: runs EXE in the background with its output in $WORK/NAME.out/.err; sets PID.
launch() {
    "$WINE" "$2" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" &
    PID=$!
    PROGRAMS="$PROGRAMS $PID"
}
# The X windows titled TITLE (managed top-level windows, as wmctrl lists them).
windows_titled() { wmctrl -l | awk -v T="$1" '{ Name = ""; for (I = 4; I <= NF; I++) Name = Name (I > 4 ? " " : "") $I; if (Name == T) print $1 }'; }
wait_window() {  # wait_window TITLE COUNT -> sets WINDOWS
    WANT_TITLE=$1 WANT_COUNT=$2
    wait_for 30 '[ "$(windows_titled "$WANT_TITLE" | wc -l)" -ge "$WANT_COUNT" ]' || { WINDOWS=; return 1; }
    WINDOWS=$(windows_titled "$WANT_TITLE")
}
geometry() { xwininfo -id "$1" | awk '/Width:/ { W = $2 } /Height:/ { H = $2 } END { print W "x" H }'; }
pixel() { import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }'; }
# exit_of PID SECONDS: sets STATUS to the exit status, or "running" when it has not ended by then.
exit_of() {
    WAIT_PID=$1
    if wait_for "$2" '! kill -0 "$WAIT_PID" 2>/dev/null'; then
        wait "$WAIT_PID"
        STATUS=$?
    else
        STATUS=running
    fi
}

# --- The program ---------------------------------------------------------------------------------------

launch form1 "$FORM1"
FIRST=$PID
if wait_window Form1 1; then
    W=$WINDOWS
    check "caption Form1" '_NET_WM_NAME(UTF8_STRING) = "Form1"' "$(xprop -id "$W" _NET_WM_NAME)"
    check "client area 243x109" 243x109 "$(geometry "$W")"
    wait_for 10 '[ "$(pixel "$W" 121 54)" = "$FACE" ]'
    check "client area in the system's button face" "$FACE" "$(pixel "$W" 121 54)"
    check "corner pixel too" "$FACE" "$(pixel "$W" 242 108)"
    [ -n "${KEEL_E2E_SCREENSHOT:-}" ] && import -window root "$KEEL_E2E_SCREENSHOT"

    launch second "$FORM1"
    SECOND=$PID
    if wait_window Form1 2; then
        wmctrl -i -c "$W"
        exit_of "$FIRST" 20
        check "close request ends the program with exit code 0" 0 "$STATUS"
        exit_of "$SECOND" 1
        check "the second launch is still running" running "$STATUS"
        wait_window Form1 1 && wmctrl -i -c "$WINDOWS"
        exit_of "$SECOND" 20
        check "the second launch ends on its own close request" 0 "$STATUS"
        check "nothing on standard error" "" "$(cat "$WORK/form1.err" "$WORK/second.err")"
    else
        fail "a second launch shows its own window"
    fi
else
    fail "form1.exe shows a window titled Form1: $(cat "$WORK/form1.err")"
fi

# --- OnCreate fails: reported, then the form is shown ----------------------------------------------

launch oncreate "$ONCREATE_FAIL"
BOXNAME=$(basename "$ONCREATE_FAIL" .exe)
if wait_window "$BOXNAME" 1; then
    ok "the report's message box is titled $BOXNAME"
    check "the form waits for the report" "" "$(windows_titled FailForm1)"
    wmctrl -i -c "$WINDOWS"
    if wait_window FailForm1 1; then
        ok "the form is shown after the report"
        wmctrl -i -c "$WINDOWS"
    else
        fail "the form is shown after the report"
    fi
    exit_of "$PID" 20
    check "OnCreate failure: exit code 0" 0 "$STATUS"
else
    fail "a message box reports the OnCreate failure"
    kill "$PID" 2>/dev/null
fi
check "OnCreate failure on standard error" "$BOXNAME: EInvalidOperation: FormCreate failed on purpose." \
    "$(tr -d '\r' <"$WORK/oncreate.err")"

# --- The form description is missing ---------------------------------------------------------------

launch noform "$NO_FORM"
exit_of "$PID" 20
check "missing TFORM1: exit code 217" 217 "$STATUS"
if grep -q "Resource TForm1 not found" "$WORK/noform.err"; then ok "missing TFORM1 is named"
else fail "missing TFORM1 is named: $(cat "$WORK/noform.err")"; fi

# --- Started minimised by its launcher -------------------------------------------------------------------

"$WINE" start /min /wait /unix "$FORM1" </dev/null >/dev/null 2>"$WORK/minimised.err" &
PID=$!
PROGRAMS="$PROGRAMS $PID"
if wait_window Form1 1; then
    W=$WINDOWS
    wait_for 5 'xprop -id "$W" WM_STATE | grep -q Iconic'
    check "started minimised, it starts minimised" "window state: Iconic" \
        "$(xprop -id "$W" WM_STATE | awk '/window state/ { print "window state: " $3 }')"
    wmctrl -i -c "$W"
    exit_of "$PID" 20
    check "closed while minimised: exit code 0" 0 "$STATUS"
else
    fail "started minimised, it still has its window"
fi

# --- 144 pixels per inch -------------------------------------------------------------------------------------

"$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f </dev/null >/dev/null 2>&1
launch dpi "$FORM1"
if wait_window Form1 1; then
    check "at 144 pixels per inch the client area is 365x164" 365x164 "$(geometry "$WINDOWS")"
    wmctrl -i -c "$WINDOWS"
    exit_of "$PID" 20
    check "at 144 pixels per inch: exit code 0" 0 "$STATUS"
else
    fail "at 144 pixels per inch it shows its window"
fi
"$WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f </dev/null >/dev/null 2>&1

# --- A report on a console ---------------------------------------------------------------------------
# Started from a terminal, the program has a console (code page 437 here): its report comes
# in the console's wide characters, so a name outside ASCII shows as it is, not as UTF-8
# bytes read in the console's code page.
ODD_NAME="fӧrm 1€"
cp "$NO_FORM" "$WORK/$ODD_NAME.exe"
LC_ALL=C.UTF-8 script -qec "'$WINE' '$WORK/$ODD_NAME.exe'" /dev/null </dev/null >"$WORK/console.raw" 2>&1
sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$WORK/console.raw" | tr -d '\r' >"$WORK/console.out"
if grep -q "module $ODD_NAME: Resource TForm1 not found" "$WORK/console.out"; then ok "a report on a console names $ODD_NAME"
else fail "a report on a console names $ODD_NAME: $(cat "$WORK/console.out")"; fi

# --- The session ends ------------------------------------------------------------------------------------
# Last: Wine's own processes go with the session. The program agrees to the end and runs its
# orderly exit (the forms freed) before Windows would end it, with exit code 0.
launch session "$EXIT_PROBE"
if wait_window Form1 1; then
    "$WINE" wineboot --end-session </dev/null >/dev/null 2>&1
    exit_of "$PID" 30
    check "the session's end ends the program with exit code 0" 0 "$STATUS"
    check "the session's end runs the orderly exit" "orderly exit, 0 form(s) left" "$(tr -d '\r' <"$WORK/session.out")"
    check "nothing on standard error at the session's end" "" "$(cat "$WORK/session.err")"
else
    fail "form1 shows its window before the session ends"
fi

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed"; exit 1; }

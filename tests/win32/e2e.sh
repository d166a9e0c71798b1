#!/usr/bin/env bash
# The Windows programs end to end under Wine, on a private Xvfb with openbox, checked through
# X11 the way a user's desktop sees them.
#
#   e2e.sh FORM1_EXE ONCREATE_FAIL_EXE NO_FORM_EXE SYSCOLOR_EXE WINEPREFIX EXIT_PROBE_EXE
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) without the tools; under CI=true,
# where everything is installed, a missing tool fails instead. Wine runs detached in a prefix of
# its own with a private HOME (tests/support/harness.sh: harness_wine_desktop). Programs are
# closed through WM_DELETE_WINDOW (wmctrl -c), as a window manager's close button does;
# destroying their X window leaves Wine running.
# KEEL_E2E_SCREENSHOT=FILE.png keeps a screenshot of the first window.
set -uo pipefail
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") NO_FORM=$(readlink -f "$3") SYSCOLOR=$(readlink -f "$4")
PREFIX=$5 EXIT_PROBE=$(readlink -f "$6")
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
harness_require import script

harness_work
harness_wine_desktop "$PREFIX"
# The desktop process stays with the server: later launches do not pay for it.
setsid "$WINE" "$SYSCOLOR" </dev/null >"$WORK/syscolor" 2>/dev/null
read -r R G B < <(tr -d '\r' <"$WORK/syscolor")
FACE=$(printf '#%02X%02X%02X' "${R:-0}" "${G:-0}" "${B:-0}")
echo "# the system's button face under this Wine: $FACE"

# --- Helpers on programs and windows -------------------------------------------------------------

launch() { wine_launch "$@"; }  # launch NAME EXE: sets PID
titled_at_least() { [ "$(windows_titled "$1" | wc -l)" -ge "$2" ]; }
wait_window() {  # wait_window TITLE COUNT -> sets WINDOWS
    keel_wait_for "$2 window(s) titled $1" 30 titled_at_least "$1" "$2" || { WINDOWS=; return 1; }
    WINDOWS=$(windows_titled "$1")
}
geometry() { xwininfo -id "$1" | awk '/Width:/ { W = $2 } /Height:/ { H = $2 } END { print W "x" H }'; }
pixel() { import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }'; }
iconic() { xprop -id "$1" WM_STATE | grep -q Iconic; }

# --- The program ---------------------------------------------------------------------------------------

launch form1 "$FORM1"
FIRST=$PID
if wait_window Form1 1; then
    W=$WINDOWS
    check_eventually "caption Form1" '_NET_WM_NAME(UTF8_STRING) = "Form1"' 30 xprop -id "$W" _NET_WM_NAME
    check_eventually "client area 243x109" 243x109 30 geometry "$W"
    check_eventually "client area in the system's button face" "$FACE" 30 pixel "$W" 121 54
    check_eventually "corner pixel too" "$FACE" 30 pixel "$W" 242 108
    [ -z "${KEEL_E2E_SCREENSHOT:-}" ] || import -window root "$KEEL_E2E_SCREENSHOT"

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

wine_launch minimised start /min /wait /unix "$FORM1"
if wait_window Form1 1; then
    W=$WINDOWS
    keel_wait_for "the window to be minimised" 30 iconic "$W"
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
    check_eventually "at 144 pixels per inch the client area is 365x164" 365x164 30 geometry "$WINDOWS"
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

harness_done

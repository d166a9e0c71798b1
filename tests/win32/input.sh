#!/usr/bin/env bash
# The standard controls under Wine driven by real input: controls_probe.exe, a dialog with an
# edit box, a check box and two buttons that prints what they do, on a private Xvfb with
# openbox, typed into and clicked through XTEST (xtest_input) as a keyboard and a mouse would,
# so that the keys go through Wine's keyboard driver, TranslateMessage and the window procedure.
#
#   input.sh CONTROLS_PROBE_EXE XTEST_INPUT WINEPREFIX
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) without the tools; under CI=true,
# where everything is installed, a missing tool fails instead.
set -uo pipefail
PROBE=$(readlink -f "$1") INPUT=$(readlink -f "$2") PREFIX=$3
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"

harness_work
harness_wine_desktop "$PREFIX"

# The characters beyond ASCII typed below are on keys of their own, as on a keyboard layout
# that has them, before Wine reads the keyboard's mapping.
"$INPUT" map:éЖ€ || harness_bail "the keys for é, Ж and € cannot be mapped"
OUT=$WORK/probe.out
wine_launch probe "$PROBE"
shown() { [ -n "$(windows_titled "Controls probe")" ]; }
keel_wait_for "the probe's window" 60 --pid "$PID" shown || harness_bail "the probe shows no window: $(cat "$WORK/probe.err")"
WINDOW=$(windows_titled "Controls probe")
focused() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$WINDOW")\$"; }
keel_wait_for "the probe's window to have the focus" 30 focused || harness_bail "the probe's window never gets the focus"

# step WHAT EXPECTED ACTION...: sends the input ACTION, waits for the last line of EXPECTED
# (lines joined by '|') from the probe, and checks that the lines it printed meanwhile are
# EXPECTED.
step() {
    local what=$1 expected=$2 before last seen
    shift 2
    before=$(tr -d '\r' <"$OUT" | wc -l)
    "$INPUT" "$@" >"$WORK/input.err" 2>&1 || fail "$what: xtest_input $* failed: $(tr '\n' ' ' <"$WORK/input.err")"
    last=${expected##*|}
    keel_wait_for "'$last' from the probe" 10 bash -c "tail -n +$((before + 1)) '$OUT' | tr -d '\r' | grep -qxF -- '$last'"
    seen=$(tail -n +$((before + 1)) "$OUT" | tr -d '\r' | tr '\n' '|' | sed 's/|$//')
    check "$what" "$expected" "$seen"
}

section "the keyboard"
keel_wait_for "the first control to have the focus" 10 grep -q "^Focus NameEdit" "$OUT"
check "the first in tab order has the focus when the dialog shows" "Focus NameEdit" "$(head -n1 "$OUT" | tr -d '\r')"
step "typed into the edit box: a change a character" "Change J|Change Jo|Change Jo " type:"Jo "
step "a character beyond ASCII, on a key of its own" "Change Jo é" type:é
step "more of them, each one character (UTF-16 and UTF-8 alike)" "Change Jo éЖ|Change Jo éЖ€" type:Ж€
step "Backspace deletes one character" "Change Jo éЖ" BackSpace
step "Home, then typing inserts at the start" "Change >Jo éЖ" Home type:">"
step "Ctrl+A selects all, typing replaces it" "Change x" Control_L+a type:x
step "Tab moves the focus on in tab order" "Focus PoliteBox" Tab
step "Space toggles the focused check box" "Checked no" space
step "Shift+Tab moves it back" "Focus NameEdit" Shift_L+Tab
step "Shift+Tab selected the text it came to: typing replaces it" "Change z" type:z
step "Enter presses the default button" "Click OkButton" Return
step "Escape presses the cancel button" "Click CancelButton" Escape
step "Alt and a caption's accelerator (\"&Polite\") act on its control" "Focus PoliteBox|Checked yes" Alt_L+p

section "the mouse"
# Each click is seen (a focus change, a click, a double-click) before the keys that follow it
# are sent. The window manager holds back a click until it has acted on it (openbox focuses
# and raises the window on a press, through a synchronous grab of the button) while the keys
# go on: the window gets keys sent right behind a click before the click.
step "a click on a button focuses and presses it" "Focus CancelButton|Click CancelButton" click:"$WINDOW",270,96
step "a click on the label focuses its edit box" "Focus NameEdit" click:"$WINDOW",20,22
step "a click on the check box toggles it" "Focus PoliteBox|Checked no" click:"$WINDOW",100,52
step "a click in the edit box, before its text, focuses it" "Focus NameEdit" click:"$WINDOW",90,22
step "typing goes where the click put the caret" "Change yz|Change y z" type:"y "
step "Shift+Home selects back to the start, typing replaces it" "Change vz" Shift_L+Home type:v
# Typed and double-clicked at once, so that the click may come before the text is painted
# again: the word is found in the text as it is, not as it was painted.
typed=" wwwwwwwwwwww end" text=vz changes=
for ((i = 0; i < ${#typed}; i++)); do
    text+=${typed:i:1}
    changes+="Change $text|"
done
step "a double-click on a word just typed selects it" "${changes}DoubleClick NameEdit" \
    End type:"$typed" click:"$WINDOW",150,22 click:"$WINDOW",150,22
# The system's edit box selects a word with the spaces after it.
step "typing replaces the word" "Change vz Wend" type:W

section "closing"
wmctrl -i -c "$WINDOW"
exit_of "$PID" 20
check "closed, it ends with exit code 0" 0 "$STATUS"
check "nothing on standard error" "" "$(tr -d '\r' <"$WORK/probe.err")"

harness_done

#!/usr/bin/env bash
# What Windows' own accessibility proxies say of the program's windows, under Wine on a private
# Xvfb with openbox, read by a client of oleacc (win32_accessibility_probe): the form's caption
# is its accessible name, and the error report's message box exposes its text and its OK push
# button; a dialog's controls, the system's own child windows, are seen by the proxies and are
# the form's own accessible objects
# (roles, names, the edit box's value, states, hit testing), the focus moving on Tab is an
# event a reader hooked out of context hears, and the OK button's default action runs its
# OnClick.
#
#   accessibility.sh FORM1_EXE ONCREATE_FAIL_EXE PROBE_EXE WINEPREFIX CONTROLS_PROBE_EXE XTEST_INPUT
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) without the tools; under CI=true,
# where everything is installed, a missing tool fails instead.
set -uo pipefail
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") PROBE=$(readlink -f "$3") PREFIX=$4
CONTROLS=$(readlink -f "$5") INPUT=$(readlink -f "$6")
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"

harness_work
harness_wine_desktop "$PREFIX"

# probe TITLE: the probe's lines for that window and its children: class|name|role
probe() { "$WINE" "$PROBE" "$1" </dev/null 2>/dev/null | tr -d '\r'; }
client_of() { probe "$1" | head -n1 | cut -d'|' -f2-; }
shown() { [ -n "$(windows_titled "$1")" ]; }
# close TITLE: once a window titled TITLE is there, asks it to close.
close() { keel_wait_for "a window titled $1" 30 shown "$1" && wmctrl -c "$1"; }

wine_launch form1 "$FORM1"
check_eventually "the form's client object is named by its caption" "Form1|client" 30 client_of Form1
close Form1
exit_of "$PID" 20
check "form1 ends on its close request" 0 "$STATUS"

wine_launch oncreate "$ONCREATE_FAIL"
BOX=$(basename "$ONCREATE_FAIL" .exe)
box_has_ok() { probe "$BOX" >"$WORK/box" && grep -qE '^Button\|OK\|' "$WORK/box"; }
keel_wait_for "the error box with its OK button" 30 box_has_ok
sed 's/^/# /' "$WORK/box"
# Wine's proxies give every window's client object the role "client"; Windows' own give the
# text and the button theirs. Either way the text and OK are there, by class and name.
check "the error box is named by its title" "$BOX" "$(head -n1 "$WORK/box" | cut -d'|' -f2)"
if grep -qE '^Static\|FormCreate failed on purpose\.\|(client|text)$' "$WORK/box"; then ok "the error box exposes its text"
else fail "the error box exposes its text"; fi
if grep -qE '^Button\|OK\|(client|push button)$' "$WORK/box"; then ok "the error box exposes its OK button"
else fail "the error box exposes its OK button"; fi
close "$BOX"
close FailForm1
exit_of "$PID" 20
check "the program goes on past the box and ends on its form's close request" 0 "$STATUS"

section "a dialog's controls"
DIALOG="Controls probe"
wine_launch controls "$CONTROLS"
keel_wait_for "the dialog" 60 --pid "$PID" shown "$DIALOG" || harness_bail "the dialog shows no window"
WINDOW=$(windows_titled "$DIALOG")
focused() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$WINDOW")\$"; }
keel_wait_for "the dialog to have the focus" 30 focused || harness_bail "the dialog never gets the focus"
keel_wait_for "the edit box to have the focus" 30 grep -q "^Focus NameEdit" "$WORK/controls.out"
tree() { "$WINE" "$PROBE" --tree "$DIALOG" </dev/null 2>/dev/null | tr -d '\r' >"$WORK/tree"; }
# The lines: role|name|value|states|the name hit testing finds at the object's centre.
has_line() { tree && grep -qxF -- "$1" "$WORK/tree"; }
expect_line() { if keel_wait_for "$1" 10 has_line "$2"; then ok "$1"; else fail "$1: $2 not in $(tr '\n' ' ' <"$WORK/tree")"; fi; }
expect_line "the dialog's client object" "client|$DIALOG||focusable|"
expect_line "the edit box, named by its label, focused" "text|Name:||focusable,focused|Name:"
expect_line "the label" "static text|Name:||readonly|Name:"
expect_line "the check box, checked" "check button|Polite||focusable,checked|Polite"
expect_line "the default button" "push button|OK||focusable,default|OK"
expect_line "the other button" "push button|Cancel||focusable|Cancel"
sed 's/^/# /' "$WORK/tree"

# The controls are the system's own, child windows that its proxies expose by class and
# caption (the edit box by the label before it). What a row is, and the class|name|role it is
# seen as: Wine's proxies say "client" where Windows' own say the control's role.
probe "$DIALOG" >"$WORK/controls"
sed 's/^/# /' "$WORK/controls"
while IFS=';' read -r what row; do
  if grep -qE "^${row}\$" "$WORK/controls"; then ok "the system exposes $what"
  else fail "the system exposes $what"; fi
done <<'ROWS'
the edit box, named by its label;Edit\|Name:\|(client|editable text|text)
the label;Static\|Name:\|(client|static text|text)
the check box;Button\|Polite\|(client|check box)
the OK button;Button\|OK\|(client|push button)
the Cancel button;Button\|Cancel\|(client|push button)
ROWS

"$INPUT" type:Jo >"$WORK/input.err" 2>&1 || fail "typing: $(cat "$WORK/input.err")"
keel_wait_for "the typed text in the dialog" 10 grep -q "^Change Jo" "$WORK/controls.out"
expect_line "the edit box's value is the typed text" "text|Name:|Jo|focusable,focused|Name:"

"$WINE" "$PROBE" --focus "$DIALOG" </dev/null >"$WORK/focus" 2>/dev/null &
harness_started "$!"
keel_wait_for "the focus hook" 30 grep -q "^hooked" "$WORK/focus"
"$INPUT" key:Tab >"$WORK/input.err" 2>&1 || fail "Tab: $(cat "$WORK/input.err")"
keel_wait_for "the dialog's focus change" 10 grep -q "^Focus PoliteBox" "$WORK/controls.out"
if keel_wait_for "the focus event" 10 grep -q "^focus|check button|Polite" "$WORK/focus"; then
    ok "Tab: the focus event names the check box"
else
    fail "Tab: the focus event names the check box: $(tr -d '\r' <"$WORK/focus" | tr '\n' ' ')"
fi
expect_line "the check box has the focus" "check button|Polite||focusable,focused,checked|Polite"

check "the OK button's default action" "pressed|Press" "$("$WINE" "$PROBE" --press "$DIALOG" OK </dev/null 2>/dev/null | tr -d '\r')"
check_eventually "it runs the button's OnClick" "Click OkButton" 10 bash -c "tr -d '\r' <'$WORK/controls.out' | grep -x 'Click OkButton'"
wmctrl -i -c "$WINDOW"
exit_of "$PID" 20
check "the dialog ends on its close request" 0 "$STATUS"

harness_done

#!/usr/bin/env bash
# What Windows' own accessibility proxies say of the program's windows, under Wine on a private
# Xvfb with openbox, read by a client of oleacc (win32_accessibility_probe): the form's caption
# is its accessible name, and the error report's message box exposes its text and its OK push
# button. (Linux has a bridge of its own, platform/accessibility; Windows needs none.)
#
#   accessibility.sh FORM1_EXE ONCREATE_FAIL_EXE PROBE_EXE WINEPREFIX CONTROLS_PROBE_EXE
#
# Exit 0 when every check passes, 1 when one fails, 77 (skip) without the tools; under CI=true,
# where everything is installed, a missing tool fails instead.
set -uo pipefail
FORM1=$(readlink -f "$1") ONCREATE_FAIL=$(readlink -f "$2") PROBE=$(readlink -f "$3") PREFIX=$4
CONTROLS=$(readlink -f "$5")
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

# The standard controls are the system's own: each a child window of its class that the
# proxies name by its caption, the edit box by the label before it.
wine_launch controls "$CONTROLS"
has_controls() { probe "Controls probe" >"$WORK/controls" && [ "$(grep -c . "$WORK/controls")" -ge 6 ]; }
keel_wait_for "the controls probe with its controls" 30 has_controls
sed 's/^/# /' "$WORK/controls"
# What a row is, and the class|name|role it is seen as: Wine's proxies say "client" where
# Windows' own say the control's role.
while IFS=';' read -r what row; do
  if grep -qE "^${row}\$" "$WORK/controls"; then ok "the dialog exposes $what"
  else fail "the dialog exposes $what"; fi
done <<'ROWS'
the edit box, named by its label;Edit\|Name:\|(client|editable text|text)
the label;Static\|Name:\|(client|static text|text)
the check box;Button\|Polite\|(client|check box)
the OK button;Button\|OK\|(client|push button)
the Cancel button;Button\|Cancel\|(client|push button)
ROWS
close "Controls probe"
exit_of "$PID" 20
check "the controls probe ends on its close request" 0 "$STATUS"

harness_done

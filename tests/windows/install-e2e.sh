#!/bin/sh
# The Windows installer end to end under Wine, in a fresh prefix on a private Xvfb with
# openbox: installed per machine with `msiexec /i ... /qn`, the installed program run (its
# window "Form1"; exit code 0 on close and at the session's end), replaced by a later
# version, uninstalled with `msiexec /x ... /qn`, and nothing of it left behind.
#
#   install-e2e.sh FORM1.MSI LATER.MSI WORKDIR
#
# LATER.MSI is the same installer with a higher version (the upgrade). Exit 0 when every
# check passes, 1 when one fails, 77 (skip) without the tools.
set -u
MSI=$(readlink -f "$1") LATER=$(readlink -f "$2")
WORK=$3
export WINEPREFIX="$WORK/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

for Tool in Xvfb openbox wmctrl wineserver; do
    command -v "$Tool" >/dev/null 2>&1 || { echo "SKIP: $Tool is not installed"; exit 77; }
done
WINE=
for Candidate in /usr/lib/wine/wine64 wine64 wine; do
    if command -v "$Candidate" >/dev/null 2>&1; then WINE=$(command -v "$Candidate"); break; fi
done
[ -n "$WINE" ] || { echo "SKIP: wine is not installed"; exit 77; }

rm -rf "$WORK"
mkdir -p "$WORK"
XVFB= OPENBOX= PROGRAMS=
cleanup() {
    for P in $PROGRAMS; do kill "$P" 2>/dev/null; done
    wineserver -k >/dev/null 2>&1
    [ -n "$OPENBOX" ] && kill "$OPENBOX" 2>/dev/null
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
}
trap cleanup EXIT INT TERM

FAILURES=0
ok() { echo "ok - $1"; }
fail() { echo "not ok - $1"; FAILURES=$((FAILURES + 1)); }
check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected '$2', got '$3'"; fi
}
wait_for() {  # wait_for SECONDS COMMAND
    Tries=$(($1 * 10))
    while [ "$Tries" -gt 0 ]; do
        eval "$2" && return 0
        sleep 0.1
        Tries=$((Tries - 1))
    done
    return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB=$!
wait_for 10 '[ -s "$WORK/display" ]' || { echo "Bail out! Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$WORK/display")"
openbox --sm-disable >/dev/null 2>&1 &
OPENBOX=$!
wait_for 10 'wmctrl -m >/dev/null 2>&1' || { echo "Bail out! openbox did not start"; exit 1; }
setsid wineserver -p </dev/null >/dev/null 2>&1
setsid "$WINE" wineboot -i </dev/null >/dev/null 2>&1

DRIVE_C="$WINEPREFIX/drive_c"
DIR="$DRIVE_C/Program Files/Form1"
UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
msiexec() { setsid "$WINE" msiexec "$@" </dev/null >>"$WORK/msiexec.out" 2>&1; }
# The Add/Remove Programs entries: "NAME|PUBLISHER|VERSION" for each.
arp_entries() {
    "$WINE" reg query "$UNINSTALL" /s </dev/null 2>/dev/null | tr -d '\r' | awk '
        /^HKEY/ { if (Name != "") print Name "|" Publisher "|" Version; Name = Publisher = Version = "" }
        $1 == "DisplayName" { $1 = $2 = ""; sub(/^ +/, ""); Name = $0 }
        $1 == "Publisher" { $1 = $2 = ""; sub(/^ +/, ""); Publisher = $0 }
        $1 == "DisplayVersion" { Version = $3 }
        END { if (Name != "") print Name "|" Publisher "|" Version }' | grep '^Form1|'
}
# The icon Add/Remove Programs shows for an installed product (ARPPRODUCTICON): the file the
# installer keeps for it, as a Unix path.
product_icon() {
    Icon=$("$WINE" reg query 'HKLM\Software\Classes\Installer\Products' /s </dev/null 2>/dev/null | tr -d '\r' |
        awk '$1 == "ProductIcon" { $1 = $2 = ""; sub(/^ +/, ""); I = $0 } $1 == "ProductName" && $3 == "Form1" { print I }')
    [ -n "$Icon" ] && winepath -u "$Icon" 2>/dev/null
}
# The Start-menu shortcut: for all users on Windows; Wine's installer puts it in the
# installing user's menu.
shortcuts() { find "$DRIVE_C" -path '*/Start Menu/Programs/Form1.lnk' 2>/dev/null; }
# The prefix's files before anything is installed, to compare with after the uninstall.
# Wine's own folders are left out, but for the installer's cache (the installed packages and
# their icons; the cache folder itself is the system's).
files() {
    (cd "$DRIVE_C" && find . -path ./windows -prune -o -path ./users -prune -o -print; find ./windows/Installer -mindepth 1 2>/dev/null) | sort
}
files >"$WORK/files.before"

# --- Install -------------------------------------------------------------------------------------
msiexec /i "$(winepath -w "$MSI")" /qn
check "msiexec /i ends with 0" 0 "$?"
check "form1.exe and list-resources.exe under Program Files\\Form1" "form1.exe list-resources.exe" \
    "$(ls "$DIR" 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')"
check "a Start-menu shortcut" 1 "$(shortcuts | wc -l | tr -d ' ')"
check "an Add/Remove Programs entry with name, publisher and version" "Form1|The Keel Project|1.0.0" "$(arp_entries)"
ICON=$(product_icon)
if [ -n "$ICON" ] && [ -s "$ICON" ] && cmp -s "$ICON" "$(dirname "$MSI")/generated-resources/mainicon.ico"; then
    ok "the entry's icon is the program's"
else
    fail "the entry's icon is the program's: '$ICON'"
fi

# --- The installed program ---------------------------------------------------------------------------
windows_titled() { wmctrl -l | awk -v T="$1" '{ Name = ""; for (I = 4; I <= NF; I++) Name = Name (I > 4 ? " " : "") $I; if (Name == T) print $1 }'; }
run_installed() {  # run_installed NAME: starts the installed form1.exe; sets PID, WINDOW
    "$WINE" "$DIR/form1.exe" </dev/null >"$WORK/$1.out" 2>"$WORK/$1.err" &
    PID=$!
    PROGRAMS="$PROGRAMS $PID"
    WINDOW=
    wait_for 30 '[ -n "$(windows_titled Form1)" ]' && WINDOW=$(windows_titled Form1)
}
exit_of() {  # exit_of PID SECONDS: sets STATUS
    WAIT_PID=$1
    if wait_for "$2" '! kill -0 "$WAIT_PID" 2>/dev/null'; then wait "$WAIT_PID"; STATUS=$?; else STATUS=running; fi
}
run_installed closed
if [ -n "$WINDOW" ]; then
    ok "the installed program shows its window Form1"
    wmctrl -i -c "$WINDOW"
    exit_of "$PID" 20
    check "closed, it ends with exit code 0" 0 "$STATUS"
else
    fail "the installed program shows its window Form1: $(cat "$WORK/closed.err")"
fi
run_installed session
if [ -n "$WINDOW" ]; then
    "$WINE" wineboot --end-session </dev/null >/dev/null 2>&1
    exit_of "$PID" 30
    check "at the session's end it ends with exit code 0" 0 "$STATUS"
else
    fail "the installed program shows its window again"
fi

# --- A later version replaces it ----------------------------------------------------------------------
msiexec /i "$(winepath -w "$LATER")" /qn
check "the later version installs" 0 "$?"
check "it replaces this one: one entry, the later version" "1" "$(arp_entries | wc -l | tr -d ' ')"
arp_entries | grep -q '|1\.0\.0\.0|' && fail "the replaced version's entry is gone" || ok "the replaced version's entry is gone"

# --- Uninstall -------------------------------------------------------------------------------------
msiexec /x "$(winepath -w "$LATER")" /qn
check "msiexec /x ends with 0" 0 "$?"
check "no Add/Remove Programs entry left" "" "$(arp_entries)"
check "no file or folder left" "" "$(files | diff "$WORK/files.before" - | sed -n 's/^> //p' | tr '\n' ' ')"
check "no shortcut left" "" "$(shortcuts)"
if "$WINE" reg query 'HKLM\Software\The Keel Project' </dev/null >/dev/null 2>&1; then
    fail "no registry key of its own left"
else
    ok "no registry key of its own left"
fi

[ "$FAILURES" -eq 0 ] || { echo "# $FAILURES check(s) failed"; exit 1; }

#!/usr/bin/env bash
# The Windows installer end to end under Wine, in a fresh prefix on a private Xvfb with
# openbox: installed per machine with `msiexec /i ... /qn`, the installed program run (its
# window "Form1"; exit code 0 on close and at the session's end), replaced by a later
# version, uninstalled with `msiexec /x ... /qn`, and nothing of it left behind.
#
#   install-e2e.sh FORM1.MSI LATER.MSI WORKDIR
#
# LATER.MSI is the same installer with a higher version (the upgrade). Exit 0 when every
# check passes, 1 when one fails, 77 (skip) without the tools; under CI=true, where everything
# is installed, a missing tool fails instead. Everything it writes is under WORKDIR (emptied
# first): the prefix, and HOME with the XDG folders, where Wine's desktop integration would go.
set -uo pipefail
MSI=$(readlink -f "$1") LATER=$(readlink -f "$2")
# shellcheck source=tests/support/harness.sh
source "$(dirname "$0")/../support/harness.sh"
harness_require winepath msiinfo

harness_work "$3"
harness_wine_desktop "$WORK/wineprefix"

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

# --- The package ---------------------------------------------------------------------------------
# The Start-menu shortcut carries the AppUserModelID form1.exe sets for itself (src/CMakeLists.txt),
# so that the taskbar groups the running program with it: "SHORTCUT|KEY|VALUE" rows.
shortcut_properties() {
    msiinfo export "$1" MsiShortcutProperty 2>/dev/null | tr -d '\r' | awk -F '\t' 'NR > 3 { print $2 "|" $3 "|" $4 }'
}
check "the shortcut's AppUserModelID in the package" "Form1Shortcut|System.AppUserModel.ID|dev.keel.Form1" \
    "$(shortcut_properties "$MSI")"
check "the later package's shortcut has it too" "Form1Shortcut|System.AppUserModel.ID|dev.keel.Form1" \
    "$(shortcut_properties "$LATER")"
check "the package's shortcut is the Start-menu shortcut" "Form1Shortcut|ProgramMenuFolder|Form1" \
    "$(msiinfo export "$MSI" Shortcut 2>/dev/null | tr -d '\r' | awk -F '\t' 'NR > 3 { print $1 "|" $2 "|" $3 }')"

# --- Install -------------------------------------------------------------------------------------
msiexec /i "$(winepath -w "$MSI")" /qn
check "msiexec /i ends with 0" 0 "$?"
check "form1.exe and list-resources.exe under Program Files\\Form1" "form1.exe list-resources.exe" \
    "$(find "$DIR" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')"
check "a Start-menu shortcut" 1 "$(shortcuts | wc -l | tr -d ' ')"
check "an Add/Remove Programs entry with name, publisher and version" "Form1|The Keel Project|1.0.0" "$(arp_entries)"
ICON=$(product_icon)
if [ -n "$ICON" ] && [ -s "$ICON" ] && cmp -s "$ICON" "$(dirname "$MSI")/generated-resources/mainicon.ico"; then
    ok "the entry's icon is the program's"
else
    fail "the entry's icon is the program's: '$ICON'"
fi

# --- The installed program ---------------------------------------------------------------------------
shown() { [ -n "$(windows_titled "$1")" ]; }
run_installed() {  # run_installed NAME: starts the installed form1.exe; sets PID, WINDOW
    wine_launch "$1" "$DIR/form1.exe"
    WINDOW=
    keel_wait_for "the installed program's window" 30 --pid "$PID" shown Form1 && WINDOW=$(windows_titled Form1)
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
if arp_entries | grep -q '|1\.0\.0\.0|'; then fail "the replaced version's entry is gone"; else ok "the replaced version's entry is gone"; fi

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

harness_done

#!/usr/bin/env bash
# Signs the Windows release with Authenticode (osslsigncode), with a certificate and key kept
# outside the tree:
#   scripts/sign-windows.sh CERT.pem KEY.pem [BUILD_DIR]
# BUILD_DIR is build/windows-release (built first: cmake --build --preset windows-release).
# form1.exe and list-resources.exe are signed in place, the zip and the installer are made
# again around the signed programs, and the installer is signed last. A key with a pass
# phrase reads it from KEEL_SIGN_PASSWORD_FILE; KEEL_SIGN_TIMESTAMP_URL, when set, names a
# time-stamping server (so that signatures outlive the certificate).
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
cert=$1 key=$2 build=${3:-build/windows-release}
cd "$(dirname "$0")/.."
options=(-certs "$cert" -key "$key" -h sha256 -n "Form1")
[ -z "${KEEL_SIGN_PASSWORD_FILE:-}" ] || options+=(-readpass "$KEEL_SIGN_PASSWORD_FILE")
[ -z "${KEEL_SIGN_TIMESTAMP_URL:-}" ] || options+=(-ts "$KEEL_SIGN_TIMESTAMP_URL")

sign() {  # sign FILE: replaces FILE by its signed copy
  osslsigncode sign "${options[@]}" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
  echo "signed $1"
}
sign "$build/src/form1.exe"
sign "$build/tools/list-resources/list-resources.exe"
# The zip and the installer are made again from the signed programs.
rm -f "$build"/form1-*-win64.zip "$build"/form1-*-win64.msi
cmake --build "$build" --target windows_release >/dev/null
for msi in "$build"/form1-*-win64.msi; do sign "$msi"; done

#!/usr/bin/env bash
# Back-to-back launches against X servers that end their session with their last client:
#   reset COUNT PROBE      one Xvfb that resets whenever its last client leaves (its default):
#                          COUNT launches, each right after the one before ended;
#   terminate COUNT PROBE  COUNT fresh `Xvfb -terminate`, one launch each (the server ends with
#                          the launch's client, so a second connection would end it early).
# Every launch must come up, paint and end by itself (x11_probe --quit-when-painted). Prints
# "N passed, M failed" and fails when any launch did. Not timed: for the benchmark's figure too.
set -euo pipefail
mode=$1 count=$2 probe=$3
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
tmp="$(mktemp -d)"
cleanup() {
  keel_stop "${keel_xvfb_pid:-}"
  rm -rf "$tmp"
}
trap cleanup EXIT

passed=0 failed=0
launch() {
  if timeout 20 "$probe" --quit-when-painted >"$tmp/out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    [ "$failed" -gt 3 ] || sed "s/^/  launch $1: /" "$tmp/out" >&2
  fi
}
case $mode in
  reset)
    keel_start_xvfb "$tmp" -screen 0 640x480x24
    for ((i = 1; i <= count; i++)); do launch "$i"; done
    ;;
  terminate)
    for ((i = 1; i <= count; i++)); do
      keel_start_xvfb "$tmp" -screen 0 640x480x24 -terminate
      launch "$i"
      # The server ends by itself with its last client.
      keel_wait_for "Xvfb -terminate to end with its last client" 20 keel_ended "$keel_xvfb_pid" ||
        { failed=$((failed + 1)); keel_stop "$keel_xvfb_pid"; }
      wait "$keel_xvfb_pid" 2>/dev/null || true
      keel_xvfb_pid=""
    done
    ;;
  *) echo "relaunch.sh: mode is reset or terminate" >&2; exit 2 ;;
esac
echo "$mode: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

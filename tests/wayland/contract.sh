#!/usr/bin/env bash
# Runs a test program under a private headless sway (scripts/lib.sh: keel_start_sway), as its
# client: the back-end contract's Wayland executable (test_wayland_contract). Exits with the
# program's status; 77 (skip) when sway, swaymsg or jq is missing, 1 instead under CI=true.
#   contract.sh PROGRAM [ARGS...]
set -euo pipefail
program=$(readlink -f "$1")
shift
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET

tools=(sway swaymsg jq)
[ "$(id -u)" -ne 0 ] || tools+=(setpriv)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ "${CI:-}" = true ]; then echo "cannot run under CI=true: $tool is not installed"; exit 1; fi
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

trap keel_stop_sway EXIT
keel_step "starting sway"
keel_start_sway
client=$(keel_sway_reachable "$program")
# The program runs as sway's user, which may not read the source tree: the leak suppressions
# (fontconfig's, as for the other Wayland suites) go beside it.
cp "$(dirname "$0")/lsan.supp" "$keel_sway_dir/lsan.supp"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$keel_sway_dir/lsan.supp"
keel_step "running $(basename "$program") under sway"
status=0
keel_sway_run CI="${CI:-}" LSAN_OPTIONS="suppressions=$keel_sway_dir/lsan.supp:print_suppressions=0" \
  "$client" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# scripts/run-wayland-screenshot.sh PROGRAM: runs PROGRAM (form1) on a private headless sway
# (no X at all), saves a PNG of its window as build/form1-wayland-screenshot.png, closes it
# through sway's close request and ends with its exit status. Used by run.sh --wayland.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

program=$1
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app"
  [ -z "${keel_sway_pid:-}" ] || keel_stop_sway
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

keel_step "starting a headless sway"
keel_start_sway 1
keel_step "starting form1"
keel_sway_spawn "$keel_sway_dir/form1.out" "$keel_sway_dir/form1.err" "$(keel_sway_reachable "$program")"
app=$keel_spawned_pid

# The window with its title bar, in output pixels, once sway shows it.
window_rect() {
  keel_sway_run swaymsg -r -t get_tree |
    jq -er --argjson pid "$app" 'first(.. | objects | select(.pid? == $pid and .visible == true))
      | "\(.rect.x),\(.rect.y - .deco_rect.height) \(.rect.width)x\(.rect.height + .deco_rect.height)"'
}
if ! keel_wait_for "form1's window in sway's tree" 60 --pid "$app" window_rect; then
  cat "$keel_sway_dir/form1.err" >&2
  exit 1
fi
geometry=$(window_rect)

keel_step "taking the screenshot"
shot="$PWD/build/form1-wayland-screenshot.png"
keel_sway_run grim -g "$geometry" "$keel_sway_dir/shot.png"
cp "$keel_sway_dir/shot.png" "$shot"
echo "Screenshot of form1's window on Wayland: $shot"

keel_step "closing form1 through sway"
keel_sway_run swaymsg "[pid=$app] kill" >/dev/null
keel_wait_for "form1 to end after sway's close request" 30 keel_ended "$app"
status=0
wait "$app" || status=$?
app=""
cat "$keel_sway_dir/form1.err" >&2
echo "form1 exited with status $status after sway's close request."
exit "$status"

# shellcheck shell=bash
# shellcheck disable=SC2034,SC2153,SC2154  # SHOTS, STATUS, keel_*: shared with the sourcing scripts and scripts/lib.sh
# What the Wayland end-to-end scripts (e2e.sh, e2e-failures.sh, e2e-input.sh) share beyond
# tests/support/harness.sh (sourced here: results, waiting, the skip policy, the clean-up of
# what a script started): sway's tree and screenshots. Sourced with SHOTS (where screenshots
# are kept) set.

# shellcheck source=tests/support/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/harness.sh"

# e2e_require TOOL...: harness_require; as root, setpriv too (sway and its clients run as nobody).
e2e_require() {
  [ "$(id -u)" -ne 0 ] || set -- "$@" setpriv
  harness_require "$@"
}

harness_work
mkdir -p "$SHOTS"
harness_at_exit keel_stop_sway
harness_at_exit keel_stop_weston

# xcursor FILE NOMINAL:SIDE:ARGB...: an Xcursor file of one SIDExSIDE image of colour ARGB per
# nominal size (hot spot 0,0): the shapes of a test's own cursor theme, whatever is installed.
xcursor() {
  local file=$1 words=() images=() image nominal side argb w bytes="" i at
  shift
  words=(0x72756358 16 0x10000 $#)
  at=$((16 + 12 * $#))
  for image in "$@"; do
    IFS=: read -r nominal side argb <<<"$image"
    words+=(0xFFFD0002 "$nominal" "$at")
    images+=(36 0xFFFD0002 "$nominal" 1 "$side" "$side" 0 0 0)
    for ((i = 0; i < side * side; i++)); do images+=("$argb"); done
    at=$((at + 36 + 4 * side * side))
  done
  for w in "${words[@]}" "${images[@]}"; do
    printf -v w '\\x%02x\\x%02x\\x%02x\\x%02x' $((w & 255)) $((w >> 8 & 255)) $((w >> 16 & 255)) $((w >> 24 & 255))
    bytes+=$w
  done
  printf '%b' "$bytes" >"$file"
}

# The views (windows) of sway's tree that belong to process PID, one JSON object a line.
sway_views() {
  keel_sway_run swaymsg -r -t get_tree |
    jq -c --argjson pid "$1" '.. | objects | select(.pid? == $pid and (.type == "con" or .type == "floating_con"))'
}

# sway_shot NAME: a grim screenshot of sway's output (physical pixels) as SHOTS/NAME.png and
# WORK/NAME.ppm for the probe; sets SHOT.
sway_shot() {
  SHOT="$SHOTS/$1.png"
  keel_sway_run grim "$keel_sway_dir/shot.png" && cp "$keel_sway_dir/shot.png" "$SHOT" &&
    convert "$SHOT" "$WORK/$1.ppm"
}

# shellcheck shell=bash
# shellcheck disable=SC2034,SC2153,SC2154  # SHOTS, STATUS, keel_*: shared with the sourcing scripts and scripts/lib.sh
# What the Wayland end-to-end scripts (e2e.sh, e2e-failures.sh) share: the skip policy for
# missing tools, a work folder and the clean-up of what a script started, the results as
# "ok -"/"not ok -" lines, and sway's tree and screenshots. Sourced after scripts/lib.sh, with
# SHOTS (where screenshots are kept) set.

# e2e_require TOOL...: exits 77 (skip) when one is missing; under CI=true, where everything is
# installed, 1 instead. As root, setpriv too (sway and its clients run as nobody).
e2e_require() {
  local tool
  [ "$(id -u)" -ne 0 ] || set -- "$@" setpriv
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      if [ "${CI:-}" = true ]; then echo "Bail out! cannot run under CI=true: $tool is not installed"; exit 1; fi
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

WORK=$(mktemp -d)
mkdir -p "$SHOTS"
PROGRAMS=()
# shellcheck disable=SC2317  # called by the trap
e2e_cleanup() {
  local pid running
  # Only programs not yet waited for: the pid of one that was may belong to another process now.
  running=" $(jobs -p | tr '\n' ' ') "
  for pid in "${PROGRAMS[@]}"; do [[ $running != *" $pid "* ]] || kill "$pid" 2>/dev/null; done
  keel_stop_sway
  keel_stop_weston
  rm -rf "$WORK"
}
trap e2e_cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

FAILURES=0
ok() { echo "ok - $*"; }
fail() { echo "not ok - $*"; FAILURES=$((FAILURES + 1)); }
check() {  # check WHAT EXPECTED SEEN
  if [ "$2" = "$3" ]; then ok "$1: $3"; else fail "$1: expected '$2', saw '$3'"; fi
}
section() { echo "# --- $*"; }

# exit_of PID SECONDS: sets STATUS to the exit status, or "running" when it has not ended by then.
exit_of() {
  local pid=$1 limit=$2 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null && (( SECONDS - start < limit )); do sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; else wait "$pid"; STATUS=$?; fi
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

#!/usr/bin/env bash
# Wayland start-up figures: under one private headless sway, launches form1 and a floor client
# written straight on libwayland-client RUNS times each, alternately, and prints medians, the
# ratios to the floor and the targets: exec -> first frame committed, close request -> exit,
# peak RSS.
# Usage: bench/startup-wayland/run.sh [-n RUNS] [BUILD_DIR]   (default: 20 runs, build/default)
# Extra programs to compare: KEEL_STARTUP_EXTRA="label=/path/prog ..."
set -euo pipefail

runs=20
build=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${build:-$root/build/default}"
measure="$build/bench/startup-wayland/startup_wayland_measure"
floor="$build/bench/startup-wayland/startup_wayland_floor"
for tool in "$measure" "$floor" "$build/src/form1"; do
  [[ -x "$tool" ]] || { echo "run.sh: $tool not built (cmake --build $build --target form1 startup_wayland_measure startup_wayland_floor)" >&2; exit 1; }
done

source "$root/scripts/lib.sh"
# shellcheck disable=SC2317  # called by the trap
cleanup() { keel_stop_sway; }
trap cleanup EXIT

keel_step "starting sway"
keel_start_sway 1
keel_step "measuring"
# Programs the compositor's user can run (copies when the build folder is closed to it).
programs=("floor=$(keel_sway_reachable "$floor")" "form1=$(keel_sway_reachable "$build/src/form1")")
for extra in ${KEEL_STARTUP_EXTRA:-}; do programs+=("${extra%%=*}=$(keel_sway_reachable "${extra#*=}")"); done
echo "sway $(sway --version | awk '{ print $3 }'), headless, pixman, output scale 1"
# XDG_CACHE_HOME, when set, is the programs' too (a warm or an unusable font cache).
keel_sway_run ${XDG_CACHE_HOME:+XDG_CACHE_HOME="$XDG_CACHE_HOME"} "$(keel_sway_reachable "$measure")" "$runs" "${programs[@]}"

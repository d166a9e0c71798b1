#!/usr/bin/env bash
# Start-up figures: launches the program and a floor window program written straight on Xlib
# RUNS times each under a private Xvfb and prints medians and ratios to the floor.
# Usage: bench/startup/run.sh [-n RUNS] [--wm] [BUILD_DIR]   (default: 20 runs, build/default)
#   --wm  run openbox too (times then include the window manager's part)
# Extra programs to compare: KEEL_STARTUP_EXTRA="label=/path/prog ..."
set -euo pipefail

runs=20
wm=0
build=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    --wm) wm=1; shift ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${build:-$root/build/default}"
measure="$build/bench/startup/startup_measure"
floor="$build/bench/startup/startup_floor"
for tool in "$measure" "$floor"; do
  [[ -x "$tool" ]] || { echo "run.sh: $tool not built (cmake --build $build --target startup_measure startup_floor)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "run.sh: Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }

programs=("floor=$floor")
if [[ -x "$build/src/form1" ]]; then programs+=("form1=$build/src/form1"); fi
if [[ -x "$build/tests/x11/x11_probe" ]]; then programs+=("x11_probe=$build/tests/x11/x11_probe"); fi
for extra in ${KEEL_STARTUP_EXTRA:-}; do programs+=("$extra"); done

source "$root/scripts/lib.sh"
tmp="$(mktemp -d)"
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  rm -rf "$tmp"
}
trap cleanup EXIT

keel_step "starting the virtual X server"
keel_start_xvfb "$tmp" -screen 0 1280x1024x24 -noreset
if [[ $wm == 1 ]]; then
  keel_step "starting the window manager"
  printf '<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$tmp/rc.xml"
  # Waits until openbox manages windows, so that its own start is not in the figures.
  XDG_CONFIG_HOME="$tmp" keel_start_openbox "$tmp" --config-file "$tmp/rc.xml"
fi
keel_step "measuring"
echo "display $DISPLAY, window manager: $([[ $wm == 1 ]] && echo openbox || echo none)"
"$measure" "$runs" "${programs[@]}"

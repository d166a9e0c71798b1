#!/usr/bin/env bash
# Start-up figures: launches the program and a floor window program written straight on Xlib
# RUNS times each under a private Xvfb and prints medians and ratios to the floor.
# Usage: bench/startup-x11/run.sh [-n RUNS] [--wm|--both] [--counts] [BUILD_DIR]   (default: 20 runs, build/default)
#   --wm      run openbox too (times then include the window manager's part)
#   --both    one interleaved run without a window manager, then one under openbox
#   --counts  instead of times, print figures that do not depend on the machine's load:
#             instructions, page faults, peak RSS, system calls, shared libraries
# Extra programs to compare: KEEL_STARTUP_EXTRA="label=/path/prog ..."
set -euo pipefail

runs=20
wm=0
counts=0
build=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    --wm) wm=1; shift ;;
    --both) wm=2; shift ;;
    --counts) counts=1; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${build:-$root/build/default}"
measure="$build/bench/startup-x11/startup_x11_measure"
floor="$build/bench/startup-x11/startup_x11_floor"
for tool in "$measure" "$floor"; do
  [[ -x "$tool" ]] || { echo "run.sh: $tool not built (cmake --build $build --target startup_x11_measure startup_x11_floor)" >&2; exit 1; }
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
if [[ $wm == 2 && $counts == 0 ]]; then
  keel_step "measuring without a window manager"
  echo "display $DISPLAY, window manager: none"
  "$measure" "$runs" "${programs[@]}"
  wm=1
fi
if [[ $wm != 0 ]]; then
  keel_step "starting the window manager"
  printf '<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$tmp/rc.xml"
  # Waits until openbox manages windows, so that its own start is not in the figures.
  XDG_CONFIG_HOME="$tmp" keel_start_openbox "$tmp" --config-file "$tmp/rc.xml"
fi
keel_step "measuring"
echo "display $DISPLAY, window manager: $([[ $wm != 0 ]] && echo openbox || echo none)"
if [[ $counts == 0 ]]; then
  "$measure" "$runs" "${programs[@]}"
  exit 0
fi

# Counts, one launch each (the median of 5 for faults and RSS), the program left running until
# start-up is over (settle seconds) and then killed:
#   Ir to map / Ir settled: instructions executed up to the first XMapWindow or xcb_map_window
#     call / in all (callgrind; "-" without valgrind);
#   faults, peak RSS: minor page faults and VmHWM once settled;
#   syscalls: system calls once settled (strace -c; "-" without strace);
#   libs: shared objects mapped.
settle=0.5
launch() {  # launch PROGRAM: starts it, prints its pid
  "$1" >/dev/null 2>&1 &
  echo $!
}
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
printf '%-12s %12s %12s %8s %14s %9s %5s\n' program "Ir to map" "Ir settled" faults "peak RSS KiB" syscalls libs
for entry in "${programs[@]}"; do
  label="${entry%%=*}" path="${entry#*=}"
  rows=()
  for _ in 1 2 3 4 5; do
    pid=$(launch "$path")
    sleep "$settle"
    faults=$(awk '{print $10}' "/proc/$pid/stat")
    rss=$(awk '/^VmHWM/{print $2}' "/proc/$pid/status")
    libs=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u | wc -l)
    stop "$pid"
    rows+=("$faults $rss $libs")
  done
  read -r faults rss libs < <(printf '%s\n' "${rows[@]}" | sort -n | sed -n 3p)
  to_map="-" settled="-" syscalls="-"
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.$label" --dump-before=XMapWindow --dump-before=xcb_map_window "$path" \
      >/dev/null 2>&1 &
    pid=$!
    sleep 4  # valgrind starts slowly
    stop "$pid"
    to_map=$(awk '/^summary/{print $2}' "$tmp/cg.$label.1" 2>/dev/null || echo "-")
    settled=$(cat "$tmp/cg.$label"* | awk '/^summary/{s += $2} END {print s}')
  fi
  if command -v strace >/dev/null; then
    strace -f -c -o "$tmp/strace.$label" "$path" >/dev/null 2>&1 &
    pid=$!
    sleep 1
    child=$(pgrep -P "$pid" || true)  # the program: strace writes its table once the program ends
    [[ -n $child ]] && kill "$child" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    syscalls=$(awk '$NF == "total" {print $4}' "$tmp/strace.$label")
  fi
  printf '%-12s %12s %12s %8s %14s %9s %5s\n' "$label" "${to_map:--}" "${settled:--}" "$faults" "$rss" "${syscalls:--}" "$libs"
done

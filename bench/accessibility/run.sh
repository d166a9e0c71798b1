#!/usr/bin/env bash
# Start-up with and without assistive technology: the X11 and Wayland start-up harnesses
# (bench/startup-x11, bench/startup-wayland) run form1 and their floor window in three desktop
# sessions, one after the other:
#   no bus   no session bus (DBUS_SESSION_BUS_ADDRESS unset): libdbus is not even loaded
#   AT off   a session bus with the accessibility bus's launcher, org.a11y.Status.IsEnabled false:
#            the program connects to the session bus once idle, asks, and waits for a change
#   AT on    the same with IsEnabled true, as a running screen reader sets it: the program
#            also connects to the accessibility bus and registers with the registry
# Usage: bench/accessibility/run.sh [-n RUNS] [--counts] [BUILD_DIR]   (default: 20 runs, build/default)
#   --counts  X11 only: the figures that do not move with the machine's load (instructions, page
#             faults, peak RSS, system calls, shared libraries; bench/startup-x11/run.sh --counts)
set -euo pipefail

runs=20
counts=0
build=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    --counts) counts=1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${build:-$root/build/default}"
x11_measure="$build/bench/startup-x11/startup_x11_measure" x11_floor="$build/bench/startup-x11/startup_x11_floor"
wl_measure="$build/bench/startup-wayland/startup_wayland_measure"
wl_floor="$build/bench/startup-wayland/startup_wayland_floor"
for tool in "$x11_measure" "$x11_floor" "$wl_measure" "$wl_floor" "$build/src/form1"; do
  [[ -x "$tool" ]] || { echo "run.sh: $tool not built (cmake --build $build --target form1 startup_x11_measure startup_x11_floor startup_wayland_measure startup_wayland_floor)" >&2; exit 1; }
done
launcher=/usr/libexec/at-spi-bus-launcher
for tool in dbus-daemon dbus-send "$launcher"; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed (Debian packages dbus, at-spi2-core)" >&2; exit 1; }
done
unset DBUS_SESSION_BUS_ADDRESS

source "$root/scripts/lib.sh"
tmp="$(mktemp -d)"
chmod 755 "$tmp"
started=()
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  keel_stop_sway
  keel_stop "${keel_xvfb_pid:-}"
  rm -rf "$tmp"
}
trap cleanup EXIT

# session RUN...: a session bus and the accessibility bus's launcher, run through RUN (the user
# the programs run as); sets bus.
session() {
  local out
  out=$("$@" dbus-daemon --session --fork --print-address=1 --print-pid=1)
  bus=$(sed -n 1p <<<"$out")
  started+=("$(sed -n 2p <<<"$out")")
  "$@" DBUS_SESSION_BUS_ADDRESS="$bus" GSETTINGS_BACKEND=memory "$launcher" >/dev/null 2>&1 &
  started+=("$!")
  keel_wait_for "the accessibility bus launcher" 30 "$@" DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session \
    --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}
enable() {  # enable RUN... true|false
  local value=${*: -1}
  "${@:1:$#-1}" DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "variant:boolean:$value" >/dev/null
}

if [[ $counts == 1 ]]; then
  keel_step "counting on X11"
  echo "-- no bus"
  "$root/bench/startup-x11/run.sh" --counts "$build"
  session env
  enable env false
  echo "-- AT off"
  DBUS_SESSION_BUS_ADDRESS="$bus" "$root/bench/startup-x11/run.sh" --counts "$build"
  enable env true
  echo "-- AT on"
  DBUS_SESSION_BUS_ADDRESS="$bus" "$root/bench/startup-x11/run.sh" --counts "$build"
  exit 0
fi

keel_step "measuring on X11"
keel_start_xvfb "$tmp" -screen 0 1280x1024x24 -noreset
echo "== X11: display $DISPLAY, no window manager"
echo "-- no bus"
"$x11_measure" "$runs" "floor=$x11_floor" "form1=$build/src/form1"
session env
enable env false
echo "-- AT off"
env DBUS_SESSION_BUS_ADDRESS="$bus" "$x11_measure" "$runs" "floor=$x11_floor" "form1=$build/src/form1"
enable env true
echo "-- AT on"
env DBUS_SESSION_BUS_ADDRESS="$bus" "$x11_measure" "$runs" "floor=$x11_floor" "form1=$build/src/form1"
for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
started=()
keel_stop "$keel_xvfb_pid"
keel_xvfb_pid=""
unset DISPLAY

keel_step "measuring on Wayland"
keel_start_sway 1
programs=("floor=$(keel_sway_reachable "$wl_floor")" "form1=$(keel_sway_reachable "$build/src/form1")")
measure=$(keel_sway_reachable "$wl_measure")
echo "== Wayland: sway $(sway --version | awk '{ print $3 }'), headless, pixman, output scale 1"
echo "-- no bus"
keel_sway_run "$measure" "$runs" "${programs[@]}"
session keel_sway_run
enable keel_sway_run false
echo "-- AT off"
keel_sway_run DBUS_SESSION_BUS_ADDRESS="$bus" "$measure" "$runs" "${programs[@]}"
enable keel_sway_run true
echo "-- AT on"
keel_sway_run DBUS_SESSION_BUS_ADDRESS="$bus" "$measure" "$runs" "${programs[@]}"

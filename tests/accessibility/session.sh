# The private desktop session both accessibility end-to-end scripts run their programs in:
# sourced after tests/support/harness.sh, once RUN (a plain command that runs its arguments in
# the session, as the user its programs run as) and WORK are set by the script.
# shellcheck shell=bash

LAUNCHER=/usr/libexec/at-spi-bus-launcher

# Ends the X server and window manager of the X11 part (again at exit, whichever way it comes).
stop_x11() { keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"; keel_wm_pid="" keel_xvfb_pid=""; }
harness_at_exit keel_stop_sway
harness_at_exit stop_x11

# start_session NAME: a session bus (its own daemon) and the accessibility bus's launcher on it.
# Sets BUS (the session bus's address).
start_session() {
  local out=$WORK/bus.$1 pid
  "${RUN[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$out" || return 1
  BUS=$(sed -n 1p "$out")
  pid=$(sed -n 2p "$out")
  [ -n "$pid" ] && harness_started_daemon "$pid"
  [ -n "$BUS" ] || return 1
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" GSETTINGS_BACKEND=memory "$LAUNCHER" >"$WORK/launcher.$1.log" 2>&1 &
  harness_started "$!"
  keel_wait_for "the accessibility bus launcher" 30 --pid "$!" in_session dbus-send --session --print-reply \
    --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}

in_session() { "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" "$@"; }
# set_status PROPERTY true|false: org.a11y.Status as a screen reader sets it as it starts and stops.
set_status() {
  in_session dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status "string:$1" "variant:boolean:$2" >/dev/null
}

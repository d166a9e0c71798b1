# shellcheck shell=bash
# Shared by the shell scripts (scripts/run.sh, scripts/test.sh, the benchmarks' run.sh, and the
# end-to-end tests through tests/support/harness.sh): waiting for a condition, a private virtual X
# server with a window manager, a program's window, Wayland compositors, Wine's environment, and
# stopping what a script started. Source it after `set -euo pipefail`.
#
# Every wait waits for the condition itself, with a generous limit: a window manager may take
# most of a minute to start on a cold machine (no font caches). A wait that lasts more than a
# few seconds says once what it waits for; one that gives up says what it gave up on, and the
# script stops with a non-zero status naming the step that failed.

keel_script=${keel_script:-$(basename "$0")}
keel_step_name="starting"

keel_say() { echo "$keel_script: $*" >&2; }

# keel_step TEXT: names the step under way, for the failure message of any command in it.
keel_step() { keel_step_name=$1; }

# A command that fails outside a test (if, ||, until) ends the script (set -e); say where.
# Command substitutions inherit the trap (set -E) but leave the message to the outer shell.
keel__failed() { [ "$BASH_SUBSHELL" -ne 0 ] || keel_say "failed while $keel_step_name (status $1)"; }
set -E
trap 'keel__failed $?' ERR

# keel_wait_for WHAT SECONDS [--pid PID] COMMAND...: runs COMMAND (quietly) until it succeeds.
# Gives up after SECONDS, or at once when PID, the process that should bring the condition
# about, has ended. Returns non-zero when it gave up.
keel_wait_for() {
  local what=$1 limit=$2 pid="" start=$SECONDS said=0
  shift 2
  if [ "${1:-}" = --pid ]; then pid=$2; shift 2; fi
  until "$@" >/dev/null 2>&1; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      keel_say "gave up waiting for $what: the process that should bring it about has ended"
      return 1
    fi
    if (( SECONDS - start >= limit )); then
      keel_say "gave up waiting for $what after ${limit}s"
      return 1
    fi
    if (( !said && SECONDS - start >= 3 )); then
      keel_say "waiting for $what (up to ${limit}s) ..."
      said=1
    fi
    sleep 0.05
  done
}

# keel_stop PID...: ends each process that still runs (SIGTERM), in the order given, and waits
# for it. Give the program first, then the window manager, then the X server: a program that
# loses its display before it is told to end reports a lost connection.
keel_stop() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# keel_start_xvfb DIR [XVFB_ARGS...]: starts a private Xvfb (no TCP; the screen is 1280x1024x24
# unless XVFB_ARGS give one), waits until it takes connections and exports DISPLAY. Its pid is
# in keel_xvfb_pid, its log in DIR/xvfb.log.
keel_start_xvfb() {
  local dir=$1
  shift
  [ $# -gt 0 ] || set -- -screen 0 1280x1024x24
  # Xvfb writes the display number on the descriptor once it accepts connections. A file left
  # by an earlier server in DIR goes first: the new one's redirection empties it only once the
  # background job runs, and the wait below must not read the old number meanwhile.
  rm -f "$dir/displayfd"
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$dir/displayfd" >"$dir/xvfb.log" 2>&1 &
  keel_xvfb_pid=$!
  if ! keel_wait_for "the virtual X server (Xvfb) to start" 60 --pid "$keel_xvfb_pid" \
      grep -q '^[0-9]' "$dir/displayfd"; then
    sed 's/^/  Xvfb: /' "$dir/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$dir/displayfd")"
  export DISPLAY
}

# The window manager is ready once it has announced itself and published the client list and
# work area, which openbox does after reading its configuration and theme, just before it
# manages windows.
keel__wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id # 0x' &&
    xprop -root _NET_CLIENT_LIST | grep -q '^_NET_CLIENT_LIST(WINDOW)' &&
    xprop -root _NET_WORKAREA | grep -q '^_NET_WORKAREA(CARDINAL) ='
}

# keel_start_openbox DIR [OPENBOX_ARGS...]: starts openbox on DISPLAY and waits until it manages
# windows. Its pid is in keel_wm_pid, its log in DIR/openbox.log (and the log it keeps itself in
# DIR/openbox/openbox.log: nothing in the user's cache).
keel_start_openbox() {
  local dir=$1
  shift
  XDG_CACHE_HOME="$dir" openbox --sm-disable "$@" >"$dir/openbox.log" 2>&1 &
  keel_wm_pid=$!
  if ! keel_wait_for "the window manager (openbox) to start" 90 --pid "$keel_wm_pid" keel__wm_ready; then
    sed 's/^/  openbox: /' "$dir/openbox.log" >&2
    return 1
  fi
}

# keel_window_id TITLE: prints the id of the managed window with that title (none: fails).
keel_window_id() {
  wmctrl -l | awk -v title="$1" '
    { t = $4; for (i = 5; i <= NF; i++) t = t " " $i }
    t == title { print $1; found = 1; exit }
    END { exit !found }'
}

keel__viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }

# A form sends its icon once its window has painted for the first time; the server handles
# one client's requests in order, so once the icon is there, so is the paint.
keel__painted() { xprop -id "$1" -f _NET_WM_ICON 32c ' $0\n' _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) [0-9]'; }

keel__active() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$1")\$"; }

# keel_wait_for_window TITLE PID: waits until the program PID has a managed window called TITLE
# that is mapped and viewable and has painted; prints its id.
keel_wait_for_window() {
  local title=$1 pid=$2 id
  keel_wait_for "the window manager to manage the window \"$title\"" 60 --pid "$pid" keel_window_id "$title" || return 1
  id=$(keel_window_id "$title")
  keel_wait_for "the window \"$title\" to be shown" 60 --pid "$pid" keel__viewable "$id" || return 1
  keel_wait_for "the window \"$title\" to paint" 60 --pid "$pid" keel__painted "$id" || return 1
  # The window manager focuses a new window; its frame is then drawn as the active one.
  keel_wait_for "the window \"$title\" to become active" 10 --pid "$pid" keel__active "$id" || true
  echo "$id"
}

# keel_frame_geometry ID: prints WIDTHxHEIGHT+X+Y of the window with its frame on the screen
# (the window manager's _NET_FRAME_EXTENTS; none: the window alone).
keel_frame_geometry() {
  local id=$1 x y w h left=0 right=0 top=0 bottom=0 extents
  read -r x y w h < <(xwininfo -id "$id" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^  Width:/ { w = $NF } /^  Height:/ { h = $NF }
    END { print x, y, w, h }')
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS)
  if [[ $extents =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]]; then
    left=${BASH_REMATCH[1]} right=${BASH_REMATCH[2]} top=${BASH_REMATCH[3]} bottom=${BASH_REMATCH[4]}
  fi
  echo "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
}

# keel_ended PID: true once the process has ended.
keel_ended() { ! kill -0 "$1" 2>/dev/null; }

# --- Wayland compositors -------------------------------------------------------------------------
# Two compositors with headless back ends and software rendering (no GPU, no input devices, no
# XWayland), each in a private runtime directory of its own: sway (keel_start_sway) and weston
# (keel_start_weston). Clients are started through keel_sway_run / keel_sway_spawn and
# keel_weston_run / keel_weston_spawn, in a clean environment (no DISPLAY, no other compositor's
# WAYLAND_DISPLAY) that reaches that compositor only. The caller stops them with
# keel_stop_sway / keel_stop_weston (they end only the process they started).

# sway refuses to run as root: as root it runs as nobody (uid 65534), and so do its clients;
# otherwise as the user running the script.
keel__sway_user=()
[ "$(id -u)" -ne 0 ] || keel__sway_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# The environment clients and compositors start from.
keel__wayland_env() {  # keel__wayland_env RUNTIME_DIR
  echo "XDG_RUNTIME_DIR=$1" "HOME=$1" "PATH=/usr/local/bin:/usr/bin:/bin" "LANG=C.UTF-8"
}

# keel_start_sway [SCALE]: starts sway on a 1024x768 headless output at SCALE (1), with a
# configuration that makes every window float (so that it keeps its own size) and has no bar,
# and waits until its IPC socket answers. Sets keel_sway_pid, keel_sway_dir (its runtime
# directory, writable by its clients: screenshots go there), keel_sway_display (the socket name
# for WAYLAND_DISPLAY) and keel_sway_ipc (for SWAYSOCK). Its log is keel_sway_dir/sway.log.
keel_start_sway() {
  local scale=${1:-1} dir
  command -v sway >/dev/null || { keel_say "sway is not installed (Debian package sway)"; return 1; }
  dir=$(mktemp -d "${TMPDIR:-/tmp}/keel-sway.XXXXXX")
  keel_sway_dir=$dir
  [ ${#keel__sway_user[@]} -eq 0 ] || chown 65534:65534 "$dir"
  chmod 700 "$dir"
  cat >"$dir/config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1024x768 position 0 0 scale $scale
for_window [app_id=".*"] floating enable
CONFIG
  # shellcheck disable=SC2046  # the environment is words
  "${keel__sway_user[@]}" env -i $(keel__wayland_env "$dir") WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 sway -c "$dir/config" >"$dir/sway.log" 2>&1 &
  keel_sway_pid=$!
  if ! keel_wait_for "sway to take connections" 60 --pid "$keel_sway_pid" keel__sway_answers; then
    sed 's/^/  sway: /' "$dir/sway.log" >&2
    return 1
  fi
}

keel__sway_answers() {
  local socket
  socket=$(find "$keel_sway_dir" -maxdepth 1 -name 'sway-ipc.*.sock' -type s | head -n1)
  [ -n "$socket" ] && keel_sway_ipc=$socket || return 1
  keel_sway_display=$(find "$keel_sway_dir" -maxdepth 1 -name 'wayland-*' -type s -printf '%f\n' | head -n1)
  [ -n "$keel_sway_display" ] && keel_sway_run swaymsg -t get_version
}

# keel_sway_run [NAME=VALUE...] COMMAND...: runs COMMAND as a client of the sway started last
# (as its user, in a clean environment with WAYLAND_DISPLAY and SWAYSOCK, plus the settings given).
keel_sway_run() {
  # shellcheck disable=SC2046
  "${keel__sway_user[@]}" env -i $(keel__wayland_env "$keel_sway_dir") WAYLAND_DISPLAY="$keel_sway_display" \
    SWAYSOCK="$keel_sway_ipc" "$@"
}

# keel_sway_command: sets keel_sway_cmd to keel_sway_run's command as words, for a program started
# in the background by the caller: with "${keel_sway_cmd[@]}" COMMAND... & (no function, no
# subshell) $! is the pid of COMMAND itself.
keel_sway_command() {
  # shellcheck disable=SC2207,SC2034  # the environment is words; for the caller
  keel_sway_cmd=("${keel__sway_user[@]}" env -i $(keel__wayland_env "$keel_sway_dir")
    WAYLAND_DISPLAY="$keel_sway_display" SWAYSOCK="$keel_sway_ipc")
}

# keel_sway_spawn OUT ERR [NAME=VALUE...] COMMAND...: keel_sway_run in the background with its
# standard output and error in the files OUT and ERR; sets keel_spawned_pid (the client's own pid).
keel_sway_spawn() {
  local out=$1 err=$2
  shift 2
  # shellcheck disable=SC2046
  "${keel__sway_user[@]}" env -i $(keel__wayland_env "$keel_sway_dir") WAYLAND_DISPLAY="$keel_sway_display" \
    SWAYSOCK="$keel_sway_ipc" "$@" </dev/null >"$out" 2>"$err" &
  keel_spawned_pid=$!
}

# keel_sway_reachable FILE: prints a path of the program FILE that sway's clients can run. Built
# under a directory nobody may enter (a clean clone in root's home, a mktemp folder), it is
# copied into the compositor's runtime directory, which belongs to that user, and the copy is
# printed; the program must then not need files next to it (form1 carries its resources).
keel_sway_reachable() {
  local file=$1 copy
  if [ ${#keel__sway_user[@]} -eq 0 ] || "${keel__sway_user[@]}" test -x "$file" -a -r "$file"; then
    echo "$file"
    return
  fi
  mkdir -p "$keel_sway_dir/bin"
  copy="$keel_sway_dir/bin/$(basename "$file")"
  cp "$file" "$copy"
  chown -R 65534:65534 "$keel_sway_dir/bin"
  echo "$copy"
}

# keel_stop_sway: ends the sway started last (and nothing else) and removes its runtime directory.
keel_stop_sway() {
  [ -n "${keel_sway_pid:-}" ] && keel_stop "$keel_sway_pid"
  [ -z "${keel_sway_dir:-}" ] || rm -rf "$keel_sway_dir"
  keel_sway_pid="" keel_sway_dir=""
}

# keel_start_weston [SCALE]: starts weston's headless back end (1024x768 at SCALE, 1 by default,
# pixman rendering, --debug for weston-screenshooter) with its desktop shell on a plain
# background (#4A7FB5, no panel, no animations, no idle blanking) and waits until its socket
# is there. Runs as the user running the script (root is fine). Sets keel_weston_pid,
# keel_weston_dir (its runtime directory) and keel_weston_display; log: keel_weston_dir/weston.log.
keel_start_weston() {
  local scale=${1:-1} dir
  command -v weston >/dev/null || { keel_say "weston is not installed (Debian package weston)"; return 1; }
  dir=$(mktemp -d "${TMPDIR:-/tmp}/keel-weston.XXXXXX")
  chmod 700 "$dir"
  keel_weston_dir=$dir
  keel_weston_display="keel-weston-$$-${RANDOM}"
  cat >"$dir/weston.ini" <<CONFIG
[core]
idle-time=0
xwayland=false
[shell]
background-color=0xff4a7fb5
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
CONFIG
  # shellcheck disable=SC2046
  env -i $(keel__wayland_env "$dir") weston --backend=headless-backend.so --socket="$keel_weston_display" \
    --width=1024 --height=768 --scale="$scale" --use-pixman --debug --idle-time=0 \
    --config="$dir/weston.ini" >"$dir/weston.log" 2>&1 &
  keel_weston_pid=$!
  if ! keel_wait_for "weston to take connections" 60 --pid "$keel_weston_pid" \
      test -S "$dir/$keel_weston_display"; then
    sed 's/^/  weston: /' "$dir/weston.log" >&2
    return 1
  fi
}

# keel_weston_run [NAME=VALUE...] COMMAND...: runs COMMAND as a client of the weston started last.
keel_weston_run() {
  # shellcheck disable=SC2046
  env -i $(keel__wayland_env "$keel_weston_dir") WAYLAND_DISPLAY="$keel_weston_display" "$@"
}

# keel_weston_spawn OUT ERR [NAME=VALUE...] COMMAND...: keel_weston_run in the background; sets
# keel_spawned_pid.
keel_weston_spawn() {
  local out=$1 err=$2
  shift 2
  # shellcheck disable=SC2046
  env -i $(keel__wayland_env "$keel_weston_dir") WAYLAND_DISPLAY="$keel_weston_display" "$@" \
    </dev/null >"$out" 2>"$err" &
  # shellcheck disable=SC2034  # for the caller
  keel_spawned_pid=$!
}

# keel_stop_weston: ends the weston started last (its shell clients end with it) and removes its
# runtime directory.
keel_stop_weston() {
  [ -n "${keel_weston_pid:-}" ] && keel_stop "$keel_weston_pid"
  [ -z "${keel_weston_dir:-}" ] || rm -rf "$keel_weston_dir"
  keel_weston_pid="" keel_weston_dir=""
}

# --- Wine ----------------------------------------------------------------------------------------

# keel_wine_env PREFIX HOME_DIR: exports the environment Wine runs in: WINE (the 64-bit loader
# itself; Debian's `wine` wrapper complains about a missing 32-bit Wine), WINEPREFIX (PREFIX,
# made and made absolute), no debug output, no prompts to install .NET or HTML support, and
# HOME, the XDG folders and TMPDIR in HOME_DIR: the menu entries, icons and file types Wine makes
# for a prefix go there, and so does its server's folder (which it leaves behind in TMPDIR), so
# that nothing lands in the user's home or /tmp. (Wine's services started with its menu builder
# disabled kept a test's output open now and then: it stays on.) Fails when Wine is not
# installed.
keel_wine_env() {
  WINE=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine) || return 1
  mkdir -p "$1"
  WINEPREFIX=$(cd "$1" && pwd)
  export WINE WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -n "${2:-}" ]; then
    mkdir -p "$2"
    HOME=$(cd "$2" && pwd)
    mkdir -p "$HOME/tmp"
    export HOME XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" \
      XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state" TMPDIR="$HOME/tmp"
    keel__wine_tmp=$TMPDIR
  fi
}

# keel_stop_wine: ends every Wine process of WINEPREFIX (its server first), waits until the
# server has gone (30 s at most) and removes the folder it leaves in keel_wine_env's TMPDIR.
keel_stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
  [ -z "${keel__wine_tmp:-}" ] || rm -rf "$keel__wine_tmp"/wine-*
}

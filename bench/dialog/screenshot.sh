#!/usr/bin/env bash
# bench/dialog/screenshot.sh [x11|wayland|windows|gtk|side-by-side] [BUILD_DIR]: the benchmark
# dialog (every standard control) on a private X server with a window manager, on a private
# headless sway, or as bench_dialog.exe under Wine on a private X server; saves a PNG of its
# window in BUILD_DIR (default build/default; build/windows for windows) and closes it.
# gtk: the same dialog made with GTK 3 (gtk_dialog.py: python3-gi and GTK 3's introspection
# data) on the same kind of X server. side-by-side: ours on X11 and GTK's, one after the other
# on one X server, and both in one PNG, ours on the left (dialog-x11-gtk.png).
# KEEL_DIALOG_PROGRAM and KEEL_DIALOG_CAPTION take another program and its window's caption
# (the Windows build has no benchmarks: examples/hello's hello.exe is a dialog too).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

system=${1:-x11}
build=${2:-}
case "$system" in
  wayland)
    build=${build:-build/default}
    scripts/run-wayland-screenshot.sh "$build/bench/dialog/bench_dialog"
    mv build/form1-wayland-screenshot.png "$build/dialog-wayland.png"
    echo "Screenshot of the dialog on Wayland: $build/dialog-wayland.png"
    exit 0 ;;
  windows)
    build=${build:-build/windows}
    wine=$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine)
    export WINEPREFIX="${WINEPREFIX:-$PWD/$build/wineprefix-run}" WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
    program=("$wine" "${KEEL_DIALOG_PROGRAM:-$build/bench/dialog/bench_dialog.exe}") ;;
  x11|gtk|side-by-side)
    build=${build:-build/default}
    program=("${KEEL_DIALOG_PROGRAM:-$build/bench/dialog/bench_dialog}") ;;
  *) echo "usage: $0 [x11|wayland|windows|gtk|side-by-side] [BUILD_DIR]" >&2; exit 2 ;;
esac
# Debian's Python, whose gi module finds Debian's GTK (not another python3 on the PATH).
gtk_program=(/usr/bin/python3 "$PWD/bench/dialog/gtk_dialog.py")
if [ "$system" = gtk ] || [ "$system" = side-by-side ]; then
  /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null || {
    echo "$0: the GTK dialog needs python3-gi and gir1.2-gtk-3.0 (scripts/setup.sh)" >&2; exit 1; }
fi

workdir=$(mktemp -d)
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app"
  [ "$system" != windows ] || wineserver -k >/dev/null 2>&1 || true
  keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  rm -rf "$workdir"
}
trap cleanup EXIT

keel_step "starting the virtual X server"
keel_start_xvfb "$workdir" -screen 0 640x400x24
keel_step "starting the window manager"
keel_start_openbox "$workdir"
if [ "$system" = windows ]; then
  keel_step "starting Wine"
  mkdir -p "$WINEPREFIX"
  setsid wineserver -p </dev/null >/dev/null 2>&1
  setsid "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi
# shoot NAME PROGRAM...: starts PROGRAM, waits for its painted window, saves the window with
# its frame as BUILD_DIR/dialog-NAME.png, and closes it through the window manager.
shoot() {
  local name=$1 id shot
  shift
  keel_step "starting the dialog ($name)"
  if [ "$name" = gtk ]; then
    # GTK's own: no accessibility bus, settings or files of the user's; it says when it has drawn.
    mkdir -p "$workdir/gtk"
    env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory XDG_CONFIG_HOME="$workdir/gtk" XDG_DATA_HOME="$workdir/gtk" \
      XDG_CACHE_HOME="$workdir/gtk" "$@" >"$workdir/gtk.out" &
    app=$!
    keel_wait_for "the GTK dialog to draw" 60 --pid "$app" grep -qx drawn "$workdir/gtk.out"
    keel_wait_for "the GTK dialog's window" 30 --pid "$app" keel_window_id "${KEEL_DIALOG_CAPTION:-Form1}"
    id=$(keel_window_id "${KEEL_DIALOG_CAPTION:-Form1}")
    keel_wait_for "the GTK dialog to become active" 10 --pid "$app" keel__active "$id" || true
  else
    "$@" &
    app=$!
    id=$(keel_wait_for_window "${KEEL_DIALOG_CAPTION:-Form1}" "$app")
  fi
  keel_step "taking the screenshot ($name)"
  shot="$PWD/$build/dialog-$name.png"
  import -window root -crop "$(keel_frame_geometry "$id")" +repage "$shot"
  echo "Screenshot of the dialog on $name: $shot"
  keel_step "closing the dialog through the window manager ($name)"
  wmctrl -i -c "$id"
  keel_wait_for "the dialog to end after the close request" 30 keel_ended "$app"
  wait "$app" || true
  app=""
}

case "$system" in
  gtk) shoot gtk "${gtk_program[@]}" ;;
  side-by-side)
    shoot x11 "${program[@]}"
    shoot gtk "${gtk_program[@]}"
    keel_step "putting the two side by side"
    pair="$PWD/$build/dialog-x11-gtk.png"
    convert "$build/dialog-x11.png" -size 16x1 xc:white "$build/dialog-gtk.png" -background white -gravity north \
      +append +repage "$pair"
    echo "Ours (left) beside GTK 3's (right): $pair" ;;
  *) shoot "$system" "${program[@]}" ;;
esac

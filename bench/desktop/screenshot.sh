#!/usr/bin/env bash
# bench/desktop/screenshot.sh [BUILD_DIR]: form1 and the text form (bench_text_form, text drawn
# on its canvas) beside GTK 3's same windows (gtk_forms.py), at a scale of 2 and under a dark
# desktop, on X11 and natively on Wayland. Each pair is one PNG, ours on the left, in
# BUILD_DIR/desktop-shots (BUILD_DIR is build/default unless given):
#   x11-scale2-{form1,text}.png  a private Xvfb with openbox; ours at Xft.dpi 192 (the root's
#                                RESOURCE_MANAGER), GTK's at GDK_SCALE=2
#   x11-dark-{form1,text}.png    the same, with an XSETTINGS manager (xsettings_owner.py) whose
#                                Net/ThemeName is Adwaita-dark (GTK 3 knows no theme of that name:
#                                its window has GTK_THEME=Adwaita:dark)
#   sway-scale2-{form1,text}.png a private headless sway with its output at scale 2; GTK's with
#                                GDK_BACKEND=wayland
#   sway-dark-{form1,text}.png   the same, with the test portal (tests/x11/e2e/fake_portal.py)
#                                saying color-scheme 1 (prefer dark) on a private session bus;
#                                GTK 3 does not read that setting: its window has GTK_THEME=Adwaita:dark
# The single shots are kept beside the pairs (NAME-ours.png, NAME-gtk.png). Every program runs
# with its home, configuration, cache and runtime folders in a temporary folder (none of the
# user's settings, nothing written to HOME) and is ended, with every server, on the way out.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

build=${1:-build/default}
form1=$PWD/$build/src/form1
text_form=$PWD/$build/bench/desktop/bench_text_form
for program in "$form1" "$text_form"; do
  [ -x "$program" ] || { echo "$0: $program is not built (cmake --build --preset default)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null || {
  echo "$0: GTK's windows need python3-gi and gir1.2-gtk-3.0 (scripts/setup.sh)" >&2; exit 1; }
/usr/bin/python3 -c 'import dbus' 2>/dev/null || { echo "$0: the portal needs python3-dbus" >&2; exit 1; }
out=$PWD/$build/desktop-shots
mkdir -p "$out"

workdir=$(mktemp -d)
app="" owner="" bus_pid="" portal_pid=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app" "$owner" "$portal_pid" "$bus_pid"
  [ -z "${keel_sway_pid:-}" ] || keel_stop_sway
  keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The environment of every program on X11: private folders, no session bus, no accessibility bus.
home=$workdir/home
mkdir -p "$home"/{config,data,cache,runtime}
chmod 700 "$home/runtime"
x11_env=(env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config"
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1
  GSETTINGS_BACKEND=memory)

# pair NAME: NAME-ours.png and NAME-gtk.png side by side as NAME.png.
pair() {
  convert "$out/$1-ours.png" -size 16x1 xc:white "$out/$1-gtk.png" -background white -gravity north \
    +append +repage "$out/$1.png"
  echo "Ours (left) beside GTK 3's (right): $out/$1.png"
}

# --- X11 ---------------------------------------------------------------------------------------

# x11_shoot FILE CAPTION gtk|ours COMMAND...: starts COMMAND, waits for its painted window,
# saves it with its frame as FILE and closes it through the window manager.
x11_shoot() {
  local file=$1 caption=$2 kind=$3 id
  shift 3
  keel_step "starting $caption ($kind)"
  if [ "$kind" = gtk ]; then
    "${x11_env[@]}" "$@" >"$workdir/gtk.out" </dev/null &
    app=$!
    keel_wait_for "GTK's $caption to draw" 60 --pid "$app" grep -qx drawn "$workdir/gtk.out"
    keel_wait_for "GTK's $caption window" 30 --pid "$app" keel_window_id "$caption"
    id=$(keel_window_id "$caption")
    keel_wait_for "GTK's $caption to become active" 10 --pid "$app" keel__active "$id" || true
  else
    "${x11_env[@]}" "$@" </dev/null &
    app=$!
    id=$(keel_wait_for_window "$caption" "$app")
  fi
  keel_step "taking the screenshot of $caption ($kind)"
  import -window root -crop "$(keel_frame_geometry "$id")" +repage "$file"
  keel_step "closing $caption ($kind)"
  wmctrl -i -c "$id"
  keel_wait_for "$caption to end after the close request" 30 keel_ended "$app"
  wait "$app" || true
  app=""
}

# x11_session NAME [XSETTING=VALUE...]: one X server at Xft.dpi 192, with an XSETTINGS manager
# when settings are given; both forms, ours and GTK's.
x11_session() {
  local name=$1
  shift
  keel_step "starting the virtual X server ($name)"
  keel_start_xvfb "$workdir" -screen 0 1024x768x24
  keel_step "starting the window manager ($name)"
  keel_start_openbox "$workdir"
  # Set while the window manager is connected: the server resets, and forgets the root's
  # properties, when its last client leaves.
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192\n')"
  if [ $# -gt 0 ]; then
    keel_step "starting the XSETTINGS manager ($name)"
    /usr/bin/python3 bench/desktop/xsettings_owner.py "$@" >"$workdir/owner.out" </dev/null &
    owner=$!
    keel_wait_for "the XSETTINGS manager" 30 --pid "$owner" grep -qx ready "$workdir/owner.out"
  fi
  # GTK's scale; its fonts at 96 pixels per inch times that scale, not at Xft.dpi times it.
  local gtk=(env GDK_BACKEND=x11 GDK_SCALE=2 GDK_DPI_SCALE=0.5 ${gtk_theme:+GTK_THEME=$gtk_theme}
    /usr/bin/python3 "$PWD/bench/desktop/gtk_forms.py")
  x11_shoot "$out/$name-form1-ours.png" Form1 ours "$form1"
  x11_shoot "$out/$name-form1-gtk.png" Form1 gtk "${gtk[@]}" form1
  x11_shoot "$out/$name-text-ours.png" Text ours "$text_form"
  x11_shoot "$out/$name-text-gtk.png" Text gtk "${gtk[@]}" text
  pair "$name-form1"
  pair "$name-text"
  keel_stop "$owner" "$keel_wm_pid" "$keel_xvfb_pid"
  owner="" keel_wm_pid="" keel_xvfb_pid=""
}

gtk_theme="" x11_session x11-scale2
# GTK 3 finds no theme called Adwaita-dark (its own dark one is a variant of Adwaita): its
# window is given that variant.
gtk_theme=Adwaita:dark x11_session x11-dark Net/ThemeName=Adwaita-dark

# --- Wayland (headless sway at scale 2) ----------------------------------------------------------

# The window with sway's title bar, in output pixels.
sway_rect() {
  keel_sway_run swaymsg -r -t get_tree |
    jq -er --argjson pid "$app" 'first(.. | objects | select(.pid? == $pid and .visible == true))
      | "\(.rect.x),\(.rect.y - .deco_rect.height) \(.rect.width)x\(.rect.height + .deco_rect.height)"'
}

# sway_shoot FILE gtk|ours [NAME=VALUE...] COMMAND...: as x11_shoot, under sway.
sway_shoot() {
  local file=$1 kind=$2
  shift 2
  keel_step "starting a program under sway ($kind: $*)"
  keel_sway_spawn "$keel_sway_dir/app.out" "$keel_sway_dir/app.err" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$@"
  app=$keel_spawned_pid
  if [ "$kind" = gtk ]; then
    keel_wait_for "GTK's window to draw" 60 --pid "$app" grep -qx drawn "$keel_sway_dir/app.out"
  fi
  keel_wait_for "the window in sway's tree" 60 --pid "$app" sway_rect || { cat "$keel_sway_dir/app.err" >&2; return 1; }
  # Ours has painted once its surface has a buffer sway shows; a frame later is on the output.
  keel_wait_for "the window to be drawn" 30 --pid "$app" sway_rect
  keel_step "taking the screenshot ($kind)"
  keel_sway_run grim -g "$(sway_rect)" "$keel_sway_dir/shot.png"
  cp "$keel_sway_dir/shot.png" "$file"
  keel_step "closing the window through sway ($kind)"
  keel_sway_run swaymsg "[pid=$app] kill" >/dev/null
  keel_wait_for "the program to end after sway's close request" 30 keel_ended "$app"
  wait "$app" || true
  app=""
}

# sway_session NAME [dark]: one sway at scale 2 (and, for dark, a session bus with the portal in
# its runtime directory, where programs look for the session bus); both forms, ours and GTK's.
sway_session() {
  local name=$1 dark=${2:-} gtk_theme=()
  keel_step "starting a headless sway ($name)"
  keel_start_sway 2
  if [ -n "$dark" ]; then
    cat >"$keel_sway_dir/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$keel_sway_dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    chmod 644 "$keel_sway_dir/bus.conf"
    keel_step "starting the session bus and the portal ($name)"
    keel_sway_spawn "$keel_sway_dir/bus.out" "$keel_sway_dir/bus.err" dbus-daemon --nofork \
      --config-file="$keel_sway_dir/bus.conf"
    bus_pid=$keel_spawned_pid
    keel_wait_for "the session bus" 10 --pid "$bus_pid" test -S "$keel_sway_dir/bus"
    keel_sway_spawn "$keel_sway_dir/portal.out" "$keel_sway_dir/portal.err" \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$keel_sway_dir/bus" \
      /usr/bin/python3 "$(keel_sway_reachable "$PWD/tests/x11/e2e/fake_portal.py")" 1 plain
    portal_pid=$keel_spawned_pid
    keel_wait_for "the portal to own its name" 10 --pid "$portal_pid" grep -q ready "$keel_sway_dir/portal.out"
    gtk_theme=(GTK_THEME=Adwaita:dark)
  fi
  local gtk_script
  gtk_script=$(keel_sway_reachable "$PWD/bench/desktop/gtk_forms.py")
  sway_shoot "$out/$name-form1-ours.png" ours "$(keel_sway_reachable "$form1")"
  sway_shoot "$out/$name-form1-gtk.png" gtk GDK_BACKEND=wayland "${gtk_theme[@]}" /usr/bin/python3 "$gtk_script" form1
  sway_shoot "$out/$name-text-ours.png" ours "$(keel_sway_reachable "$text_form")"
  sway_shoot "$out/$name-text-gtk.png" gtk GDK_BACKEND=wayland "${gtk_theme[@]}" /usr/bin/python3 "$gtk_script" text
  pair "$name-form1"
  pair "$name-text"
  keel_stop "$portal_pid" "$bus_pid"
  portal_pid="" bus_pid=""
  keel_stop_sway
}

sway_session sway-scale2
sway_session sway-dark dark

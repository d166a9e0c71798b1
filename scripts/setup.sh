#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run scripts need, when missing.
# Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  # the X11 back end's headers (libxcb is loaded when it runs); Xlib only for the tests' own
  # display helpers and the start-up benchmark's bare reference window
  libxcb1-dev libx11-dev libfontconfig-dev libpng-dev
  # libXext for the X11 tests only: its SYNC calls read a window's resize counter
  libxext-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # the virtual display and what the scripts use on it: xdpyinfo, xprop and xwininfo
  # (x11-utils), wmctrl, ImageMagick's import, convert and identify
  xvfb xauth openbox wmctrl x11-utils imagemagick fonts-dejavu-core
  icoutils desktop-file-utils appstream
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  # the Windows installer (.msi) is made with wixl and read back with msiinfo (msitools);
  # osslsigncode signs the release programs and the installer
  wixl msitools osslsigncode
  # the Wayland back end's headers and protocol generator (the keyboard layouts its keymaps
  # come from), and two compositors with headless back ends to test it under: grim takes
  # sway's screenshots, jq reads its window tree
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev libfreetype-dev xkb-data
  sway weston grim jq
  # types keys through sway's virtual keyboard for the end-to-end input tests
  wtype
  # the accessibility bridge's D-Bus headers (libdbus-1 itself is loaded when it runs), and for
  # its end-to-end test a session bus, the accessibility bus with its registry, and an AT-SPI
  # client (pyatspi, python3-dbus to look at the bus's connections)
  libdbus-1-dev dbus at-spi2-core python3-pyatspi python3-dbus
  # the screen reader itself for the Orca end-to-end test, with the speech service it talks to
  orca speech-dispatcher
  # GTK 3 from Python (Orca's own dependencies): the GTK dialog beside ours (bench/dialog), and
  # the GTK 3 window and message box the Orca end-to-end test runs the same rows on
  python3-gi gir1.2-gtk-3.0
  # the end-to-end tests' keyboard and mouse (tests/support/xtest_input.cpp) use XTEST
  libxcb-xtest0-dev
  # the Debian package (debian/, scripts/test-package.sh): its build tools and checker, and
  # the throwaway root its packages are installed and tested in
  build-essential debhelper dpkg-dev fakeroot lintian mmdebstrap
  # the SDK's API reference from the public headers (Doxyfile)
  doxygen
  # the test command itself: git lists the tree's files for the second Windows release build
  # (and dates it), openssl makes the throwaway signing certificate, shellcheck checks every
  # shell script of the tree (the suite's shellcheck test)
  git openssl shellcheck
)

installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# examples/hello as a program's author builds it, against this build's SDK:
#   1. the build is installed into WORK/prefix (cmake --install);
#   2. examples/hello is configured with find_package(keel) from that prefix, from the build
#      tree itself (keel_DIR=<build>) and with keel as a subproject (add_subdirectory before
#      it, the same CMakeLists.txt), built with warnings as errors, and its own test suite
#      (the form check) passes; as a subproject keel builds none of its tests;
#      It is also built by make alone (hello.mk), its flags and libraries from the installed
#      keel.pc;
#   3. the installed build's hello, and make's, run on a private X server with a window
#      manager: the window its OnCreate handler captions "Hello from keel" appears, and the
#      window manager's close request ends it with status 0;
#   4. the same on a private headless sway: the window is there with hello's app_id and the
#      caption, and closing it ends hello with 0.
# Usage: hello.sh SOURCE_DIR BUILD_DIR WORK_DIR CXX_COMPILER CXX_FLAGS EXE_LINKER_FLAGS
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
src=$1 build=$2 work=$3 cxx=$4 cxx_flags=$5 linker_flags=$6

rm -rf "$work"
mkdir -p "$work"
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app" "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  keel_stop_sway
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

keel_step "installing the SDK into $work/prefix"
cmake -D KEEL_BUILD_DIR="$build" -D KEEL_PREFIX="$work/prefix" -D KEEL_MANIFEST_COPY="$work/prefix.manifest" \
  -P "$src/tests/install/InstallInto.cmake"
echo "installed $(wc -l <"$work/prefix.manifest") files"

# build NAME SOURCE CMAKE_ARGS...: configures and builds SOURCE (examples/hello or a project
# around it) in WORK/NAME, runs its suite.
build() {
  local name=$1 source=$2
  shift 2
  keel_step "configuring examples/hello ($name)"
  cmake -S "$source" -B "$work/$name" -G "Unix Makefiles" -D CMAKE_BUILD_TYPE=RelWithDebInfo \
    -D CMAKE_CXX_COMPILER="$cxx" -D CMAKE_CXX_FLAGS="$cxx_flags -Wall -Wextra -Wpedantic" \
    -D CMAKE_EXE_LINKER_FLAGS="$linker_flags" -D CMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" \
    >"$work/$name.configure.log" 2>&1 || { cat "$work/$name.configure.log" >&2; return 1; }
  keel_step "building examples/hello ($name)"
  cmake --build "$work/$name" -j"${jobs:-2}" >"$work/$name.build.log" 2>&1 || { cat "$work/$name.build.log" >&2; return 1; }
  keel_step "running examples/hello's suite ($name)"
  (cd "$work/$name" && ctest --output-on-failure) >"$work/$name.ctest.log" 2>&1 ||
    { cat "$work/$name.ctest.log" >&2; return 1; }
  echo "$name: built, its form check passed"
}
build installed "$src/examples/hello" -D CMAKE_PREFIX_PATH="$work/prefix"
build build-tree "$src/examples/hello" -D keel_DIR="$build"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(around LANGUAGES CXX)
enable_testing()
add_subdirectory("$src" keel)
add_subdirectory("$src/examples/hello" hello)
PROJECT
# The whole platform is built again here: with more jobs.
jobs=4 build subproject "$work/project"
tests=$(cd "$work/subproject" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 1 ] || { keel_say "as a subproject keel brought tests of its own: $tests tests in all"; exit 1; }
grep -q "$work/prefix/include" "$work/installed/CMakeFiles/hello.dir/flags.make" ||
  { keel_say "the installed SDK's hello does not use the installed headers"; exit 1; }
hello=$work/installed/hello

keel_step "building examples/hello with make and pkg-config"
mkdir -p "$work/make"
pc=$(find "$work/prefix" -name keel.pc -path '*/pkgconfig/*')
[ -n "$pc" ] || { keel_say "keel.pc is not installed"; exit 1; }
export PKG_CONFIG_PATH=${pc%/keel.pc}
make -C "$work/make" -f "$src/tests/sdk/hello.mk" SOURCE="$src/examples/hello" CXX="$cxx" \
  CXXFLAGS="$cxx_flags -Wall -Wextra -Wpedantic -Werror" LDFLAGS="$linker_flags" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log" >&2; exit 1; }
unset PKG_CONFIG_PATH
echo "make: built on $pc"

keel_step "starting the virtual X server"
keel_start_xvfb "$work" -screen 0 800x600x24
keel_step "starting the window manager"
keel_start_openbox "$work"
for program in "$hello" "$work/make/hello"; do
  keel_step "starting $program on X11"
  # hello draws text: fontconfig's few bytes lost once per process are no leak of hello's (in a
  # sanitizer build).
  (cd / && exec env -u WAYLAND_DISPLAY LSAN_OPTIONS="suppressions=$src/tests/linux/lsan.supp:print_suppressions=0" \
    "$program") >"$work/x11.out" 2>"$work/x11.err" &
  app=$!
  id=$(keel_wait_for_window "Hello from keel" "$app") || { cat "$work/x11.err" >&2; exit 1; }
  keel_step "closing hello through the window manager"
  wmctrl -i -c "$id"
  keel_wait_for "hello to end after the window manager's close request" 30 keel_ended "$app"
  status=0
  wait "$app" || status=$?
  app=""
  [ "$status" -eq 0 ] || { keel_say "$program ended with $status on X11: $(cat "$work/x11.err")"; exit 1; }
  echo "X11: $program: the window \"Hello from keel\" appeared; it ended with 0 after the close request"
done
keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
keel_wm_pid="" keel_xvfb_pid=""

keel_step "starting sway"
if ! command -v sway >/dev/null; then
  keel_say "sway is not installed: hello not run on Wayland"
  [ "${CI:-}" != true ] || exit 1
  exit 0
fi
# sway and its clients may run as another user (scripts/lib.sh): the program is copied where
# that user can run it.
keel_start_sway 1
cp "$hello" "$keel_sway_dir/hello"
[ ${#keel__sway_user[@]} -eq 0 ] || chown 65534:65534 "$keel_sway_dir/hello"
keel_step "starting hello on Wayland"
keel_sway_spawn "$work/wayland.out" "$work/wayland.err" ASAN_OPTIONS=detect_leaks=0 "$keel_sway_dir/hello"
app=$keel_spawned_pid
on_sway() {
  keel_sway_run swaymsg -t get_tree | jq -e \
    '[.. | objects | select(.app_id? == "dev.keel.Hello" and .name? == "Hello from keel")] | length == 1'
}
keel_wait_for "sway to show hello's window" 60 --pid "$app" on_sway || { cat "$work/wayland.err" >&2; exit 1; }
keel_sway_run swaymsg '[app_id="dev.keel.Hello"] kill' >/dev/null
keel_wait_for "hello to end after sway's close request" 30 keel_ended "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { keel_say "hello ended with $status on Wayland: $(cat "$work/wayland.err")"; exit 1; }
echo "Wayland: the window \"Hello from keel\" (app_id dev.keel.Hello) appeared; hello ended with 0 when closed"

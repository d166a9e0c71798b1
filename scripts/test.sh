#!/usr/bin/env bash
# Builds everything and runs the whole test suite, in stages:
#   default  the normal build and its suite (the Wayland end-to-end suite among it, under private
#            headless sway and weston: tests/wayland/e2e.sh)
#   run      scripts/run.sh from cold caches (fresh HOME and XDG_CACHE_HOME; the first time no
#            font cache either) without a display, plain, with --screenshot and with --wayland
#            (a private headless sway): exit status 0 and a screenshot showing the window
#   asan     the same suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   clang    the suite built by clang with Debian's hardening flags (preset clang-hardened)
#   fuzz     every fuzz target for FUZZ_SECONDS (30) from its committed seeds, printing coverage
#   windows  the MinGW-w64 cross build and its suite (ctest preset windows) under Wine
#   winrel   the Windows release (preset windows-release): the programs' headers and size,
#            built again from a copy of the tree in another folder and compared byte for
#            byte, signed with a throwaway certificate, and the installer under Wine
#            (tests/windows/install-e2e.sh)
#   package  the Debian package (scripts/test-package.sh): built twice from two folders and
#            compared byte for byte, lintian, installed with apt, form1 run from the PATH,
#            purged without leftovers (needs root)
# KEEL_TEST_STAGES="default fuzz" (or "default,fuzz") runs only the stages named, in the order
# above (all by default).
# Installs missing Debian packages and starts the virtual X server the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}

all_stages=(default run asan clang fuzz windows winrel package)
stages_wanted=${KEEL_TEST_STAGES:-${all_stages[*]}}
read -r -a stages <<<"${stages_wanted//,/ }"
for s in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $s "* ]] || { echo "test.sh: unknown stage '$s' (stages: ${all_stages[*]})" >&2; exit 2; }
done
stage() { [[ " ${stages[*]} " == *" $1 "* ]]; }
# stage_begin NAME: the stage under way, timed; stage_times says how long each took.
stage_name="" stage_start=$SECONDS stage_timing=()
stage_begin() {
  [ -z "$stage_name" ] || stage_timing+=("$stage_name $((SECONDS - stage_start))s")
  stage_name=$1 stage_start=$SECONDS
}
stage_times() { stage_begin ""; echo "== time per stage: ${stage_timing[*]}"; }

keel_step "installing the Debian packages it needs (scripts/setup.sh)"
scripts/setup.sh

workdir=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  stage_times
  [ -z "${wine_session:-}" ] || scripts/wine-session.sh stop
  keel_stop "${keel_xvfb_pid:-}"
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One virtual X server for the suites; tests that need a window manager or a DPI of their
# own start private servers.
if stage default || stage asan || stage clang || stage windows; then
  keel_step "starting the virtual X server"
  keel_start_xvfb "$workdir" -screen 0 1280x1024x24
  echo "== virtual X server on $DISPLAY"
fi

# Configures, builds and tests one preset.
build_and_test() {
  keel_step "configuring the $1 build"
  cmake --preset "$1" >/dev/null
  keel_step "building the $1 preset"
  cmake --build --preset "$1" -j"$jobs"
  keel_step "running the $1 suite"
  ctest --preset "$1" -j"$jobs"
}

if stage default; then
  stage_begin default
  echo "== build and test: default"
  build_and_test default
fi

# check_screenshot PNG: the screenshot shows form1's window: the size of its 243x109 client
# area with a frame around it, button face in the middle, and at least a client area of it.
check_screenshot() {
  local png=$1 width height middle face
  [ -s "$png" ] || { echo "no screenshot at $png"; return 1; }
  read -r width height < <(identify -format '%w %h\n' "$png")
  if (( width < 243 || width > 243 + 40 || height < 109 || height > 109 + 80 )); then
    echo "the screenshot is ${width}x${height}, not form1's window with its frame"
    return 1
  fi
  middle=$(convert "$png" -format "%[hex:p{$((width / 2)),$((height / 2))}]" info:)
  [ "${middle:0:6}" = F0F0F0 ] || { echo "the middle of the screenshot is #$middle, not the button face #F0F0F0"; return 1; }
  face=$(convert "$png" -alpha off -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' \
    -format '%[fx:round(mean * w * h)]' info:)
  (( face >= 243 * 109 )) || { echo "the screenshot has $face pixels of button face, less than the client area"; return 1; }
}

if stage run; then
  stage_begin run
  echo "== scripts/run.sh from cold caches, without a display"
  for args in "" --screenshot --wayland; do
    cold=$(mktemp -d "$workdir/cold.XXXXXX")
    mkdir "$cold/home" "$cold/cache"
    cold_env=(HOME="$cold/home" XDG_CACHE_HOME="$cold/cache")
    if [ -z "$args" ]; then
      # The first run also finds no font cache at all, as on a machine where none was ever
      # built: the window manager and the program build their own, which is slow.
      printf '<fontconfig><dir>/usr/share/fonts</dir><cachedir>%s</cachedir></fontconfig>\n' \
        "$cold/cache/fontconfig" >"$cold/fonts.conf"
      cold_env+=(FONTCONFIG_FILE="$cold/fonts.conf")
    fi
    shot=build/form1-screenshot.png
    [ "$args" != --wayland ] || shot=build/form1-wayland-screenshot.png
    rm -f "$shot"
    status=0
    command="scripts/run.sh${args:+ $args}"
    env -u DISPLAY "${cold_env[@]}" scripts/run.sh ${args:+"$args"} >"$cold/out" 2>&1 || status=$?
    sed 's/^/  /' "$cold/out"
    keel_step "checking $command"
    [ "$status" -eq 0 ] || { echo "$command ended with status $status" >&2; false; }
    printed=$(sed -n 's/^Screenshot of form1.s window\( on Wayland\)\{0,1\}: //p' "$cold/out")
    [ "$printed" = "$PWD/$shot" ] || { echo "$command printed no screenshot path" >&2; false; }
    check_screenshot "$shot" >&2
  done
fi

if stage asan; then
  stage_begin asan
  echo "== build and test: AddressSanitizer + UndefinedBehaviorSanitizer"
  build_and_test asan
fi

# --- clang with Debian's hardening flags -----------------------------------------------------
# Built as Debian builds packages (its flags only: -O2 -fstack-protector-strong
# -D_FORTIFY_SOURCE=2 ..., relro and now) with the other compiler: the tree builds without a
# warning, and the suites (objects' zero fill among them) pass on clang's code too. No
# benchmarks, to keep the stage short.
if stage clang; then
  stage_begin clang
  echo "== build and test: clang with Debian's hardening flags"
  build_and_test clang-hardened
fi

if stage fuzz; then
  stage_begin fuzz
  echo "== fuzz targets, ${fuzz_seconds}s each, from fuzz/seeds/"
  keel_step "building the fuzz targets"
  cmake --preset fuzz >/dev/null
  fuzz_targets=()
  for source in fuzz/*.cpp; do fuzz_targets+=("fuzz_$(basename "$source" .cpp)"); done
  cmake --build --preset fuzz -j"$jobs" --target "${fuzz_targets[@]}"
  mkdir -p build/fuzz/artifacts
  for name in "${fuzz_targets[@]}"; do
    keel_step "fuzzing with $name"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/seeds/${name#fuzz_}"
    [ -d "$seeds" ] || { echo "$name: no seeds in $seeds, starting from nothing" >&2; seeds=""; }
    log="$workdir/$name.log"
    # New inputs go to the first folder; the seeds are only read.
    if ! "build/fuzz/fuzz/$name" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      echo "$name failed; its input is under build/fuzz/artifacts/" >&2
      false
    fi
    # libFuzzer's last status line: "#N DONE cov: 661 ft: 1234 corp: 80/12Kb ...".
    coverage=$(sed -nE 's/.*[[:space:]]cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \1 ft \2 corpus \3/p' "$log" | tail -n 1)
    coverage=${coverage:-no coverage line in the fuzzer output}
    [ -z "$seeds" ] || coverage+=", seeds: $(find "$seeds" -type f | wc -l)"
    echo "$name: $coverage"
  done
fi
# --- windows: the cross build, its suite under Wine -------------------------------------------
# Wine's server and services are started (detached, scripts/wine-session.sh) before ctest:
# started by a test, they would keep ctest's output open. Windows end-to-end tests plug in
# as tests of the windows preset.
if stage windows; then
  stage_begin windows
  echo "== build and test: windows (MinGW-w64 cross build, suite under Wine)"
  keel_step "configuring the windows build"
  cmake --preset windows >/dev/null
  keel_step "building the windows preset"
  cmake --build --preset windows -j"$jobs"
  keel_step "starting Wine for the windows suite"
  wine_session=1
  scripts/wine-session.sh start
  keel_step "running the windows suite"
  ctest --preset windows -j"$jobs" --timeout 300
  scripts/wine-session.sh stop
  wine_session=
fi

# --- winrel: the Windows release, reproducible, installed under Wine ---------------------------
# The release is built twice, here and from a copy of the tree in another folder (the same
# SOURCE_DATE_EPOCH): programs and zip must be the same bytes. They are then signed with a
# certificate made for the test and checked, and the signed installer is installed, run,
# replaced by a later version and uninstalled in a fresh Wine prefix.
if stage winrel; then
  stage_begin winrel
  echo "== the Windows release (preset windows-release): reproducible, installed under Wine"
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
  keel_step "building the windows-release preset"
  cmake --preset windows-release >/dev/null
  cmake --build --preset windows-release -j"$jobs"
  release=build/windows-release
  keel_step "checking the release programs' headers and size"
  objdump=$(command -v x86_64-w64-mingw32-objdump)
  cmake -D OBJDUMP="$objdump" -D PROGRAM="$release/src/form1.exe" -D RELEASE=ON -D MAX_SIZE=1048575 \
    -P tests/windows/CheckExecutable.cmake
  cmake -D OBJDUMP="$objdump" -D PROGRAM="$release/tools/list-resources/list-resources.exe" -D RELEASE=ON -D CONSOLE=ON \
    -P tests/windows/CheckExecutable.cmake
  stat -c '  %s  %n' "$release"/src/form1.exe "$release"/tools/list-resources/list-resources.exe \
    "$release"/form1-*-win64.zip "$release"/form1-*-win64.msi

  keel_step "building the release again from another folder"
  copy="$workdir/elsewhere/form1"
  mkdir -p "$copy"
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
  (cd "$copy" && cmake --preset windows-release >/dev/null && cmake --build --preset windows-release -j"$jobs" >/dev/null)
  for f in src/form1.exe tools/list-resources/list-resources.exe; do
    if cmp "$release/$f" "$copy/build/windows-release/$f"; then echo "  same bytes: $f"
    else echo "$f differs between two builds from two folders" >&2; false; fi
  done
  # The zip's entries: names, sizes, modes and times (the programs in it are compared above;
  # the archiver also records each file's access and change times, which no build controls).
  zip=$(basename "$release"/form1-*-win64.zip)
  if [ "$(cd "$release" && cmake -E tar tvf "$zip")" = "$(cd "$copy/build/windows-release" && cmake -E tar tvf "$zip")" ]
  then echo "  same entries: $zip"
  else echo "$zip lists other entries between two builds from two folders" >&2; false; fi

  keel_step "signing with a throwaway certificate (scripts/sign-windows.sh)"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Form1 test signing" \
    -addext extendedKeyUsage=codeSigning -keyout "$workdir/sign.key" -out "$workdir/sign.pem" 2>/dev/null
  scripts/sign-windows.sh "$workdir/sign.pem" "$workdir/sign.key" "$release"
  for f in "$release"/src/form1.exe "$release"/tools/list-resources/list-resources.exe "$release"/form1-*-win64.msi; do
    osslsigncode verify -CAfile "$workdir/sign.pem" -in "$f" >"$workdir/verify.out" 2>&1 ||
      { cat "$workdir/verify.out" >&2; echo "the signature of $f does not verify" >&2; false; }
    echo "  signature verified: $f"
  done

  keel_step "the installer under Wine"
  # The later version: the same installer description with the third number one higher.
  # (next to the first: wixl finds the files relative to the description)
  read -r major minor patch < <(sed -nE 's/.*<Product [^>]* Version="([0-9]+)\.([0-9]+)\.([0-9]+)".*/\1 \2 \3/p' \
    "$release/form1.wxs") || { echo "no three-number Product Version in $release/form1.wxs" >&2; false; }
  sed -E "s/(<Product [^>]* Version=\")$major\.$minor\.$patch\"/\1$major.$minor.$((patch + 1))\"/" \
    "$release/form1.wxs" >"$release/form1-later.wxs"
  ! cmp -s "$release/form1.wxs" "$release/form1-later.wxs" || { echo "the later installer's version is unchanged" >&2; false; }
  wixl --arch x64 --output "$workdir/later.msi" "$release/form1-later.wxs"
  # with the shortcut's AppUserModelID, as the release's own is made (cmake/WindowsRelease.cmake)
  msibuild "$workdir/later.msi" -i "$release/msi/MsiShortcutProperty.idt"
  status=0
  bash tests/windows/install-e2e.sh "$release"/form1-*-win64.msi "$workdir/later.msi" "$workdir/install" || status=$?
  if [ "$status" -eq 77 ] && [ "${CI:-}" != true ]; then echo "  (skipped: a tool is missing)"
  elif [ "$status" -ne 0 ]; then echo "the installer under Wine failed" >&2; false; fi
fi

# --- package: the Debian package -------------------------------------------------------------
# When the default stage ran the suite, the package builds skip theirs (nocheck).
if stage package; then
  stage_begin package
  echo "== the Debian package: build, lintian, install, run, purge, reproducibility"
  package_options=${DEB_BUILD_OPTIONS:-}
  ! stage default || package_options+=" nocheck"
  DEB_BUILD_OPTIONS="${package_options# }" scripts/test-package.sh
fi

echo "== all suites passed (${stages[*]})"

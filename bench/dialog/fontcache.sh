#!/usr/bin/env bash
# bench/dialog/fontcache.sh [-n RUNS] [BUILD_DIR]: the dialog's first full frame beside the
# empty form's, on X11 (no window manager) and on Wayland, with no usable font cache (every
# run asks fontconfig before its first text) and with a warm one (the first run makes it; the
# medians are of the others' figures). Prints each harness's table and, at the end, dialog/empty for each case.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=20
if [[ ${1:-} == -n ]]; then runs=$2; shift 2; fi
build=$(cd "${1:-build/default}" && pwd)
dialog=$build/bench/dialog/bench_dialog
[[ -x $dialog ]] || { echo "fontcache.sh: $dialog not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
# /proc cannot hold a folder: the cache is never read nor written there.
declare -A dirs=([cold]=/proc/self/no-cache [warm]="$tmp/warm")
mkdir -m 777 "${dirs[warm]}"  # the Wayland harness runs its clients as another user

summary=()
ratio() {  # ratio LABEL FILE COLUMN: the dialog's median over the empty form's
  local d e
  e=$(awk -v c="$3" '$1 == "empty" { print $c; exit }' "$2")
  d=$(awk -v c="$3" '$1 == "dialog" { print $c; exit }' "$2")
  summary+=("$(printf '%-22s empty %6s ms  dialog %6s ms  x %s' "$1" "$e" "$d" \
    "$(awk -v d="$d" -v e="$e" 'BEGIN { printf "%.2f", d / e }')")")
}
for cache in cold warm; do
  dir=${dirs[$cache]}
  KEEL_STARTUP_EXTRA="empty=$build/bench/dialog/bench_dialog_empty dialog@200,22,FFFFFF=$dialog" \
    XDG_CACHE_HOME=$dir bench/startup-x11/run.sh -n "$runs" "$build" | tee "$tmp/x11-$cache"
  ratio "x11, $cache cache" "$tmp/x11-$cache" 5
  KEEL_STARTUP_EXTRA="empty=$build/bench/dialog/bench_dialog_empty dialog=$dialog" \
    XDG_CACHE_HOME=$dir bench/startup-wayland/run.sh -n "$runs" "$build" | tee "$tmp/wayland-$cache"
  ratio "wayland, $cache cache" "$tmp/wayland-$cache" 2
done
echo
echo "first full frame (exec -> painted / first frame), medians of $runs runs:"
printf '%s\n' "${summary[@]}"

# shellcheck shell=bash
# What the end-to-end test scripts share (tests/wayland, tests/accessibility, tests/win32,
# tests/windows): the results as "ok -"/"not ok -" lines, checks that wait for their condition,
# the skip policy for missing tools, a work folder, and the end of everything a script started
# when it ends, passed or failed. Wine's desktop for the Windows scripts is at the end.
# Source it after `set -uo pipefail`; it sources scripts/lib.sh (waiting, Xvfb, openbox, sway,
# weston, Wine's environment).
#
# A script records each process it starts in the background with harness_started PID (or
# PROGRAMS+=(PID)), each daemon that forked away from it with harness_started_daemon PID, and
# each clean-up step with harness_at_exit COMMAND...; at its end the processes are ended (the
# last started first) and waited for, then the steps run (the last registered first), then the
# work folder goes.

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
trap - ERR  # checks fail on purpose here: each says so itself
set +E

FAILURES=0
PROGRAMS=()
harness__daemons=()
harness__at_exit=()

ok() { echo "ok - $*"; }
fail() { echo "not ok - $*"; FAILURES=$((FAILURES + 1)); }
# check WHAT EXPECTED SEEN (lines of SEEN are shown joined by ';')
check() {
  if [ "$2" = "$3" ]; then ok "$1: $(tr '\n' ';' <<<"$3" | sed 's/;$//')"; else fail "$1: expected '$2', saw '$3'"; fi
}
# check_eventually WHAT EXPECTED SECONDS COMMAND...: waits (SECONDS at most) until COMMAND prints
# EXPECTED, then checks what it prints.
check_eventually() {
  local what=$1 expected=$2 limit=$3
  shift 3
  keel_wait_for "$what" "$limit" harness__prints "$expected" "$@"
  check "$what" "$expected" "$("$@")"
}
harness__prints() { local expected=$1; shift; [ "$("$@")" = "$expected" ]; }
# expect WHAT SECONDS COMMAND...: waits (SECONDS at most) until COMMAND succeeds; ok or not ok.
expect() {
  local what=$1 limit=$2
  shift 2
  if keel_wait_for "$what" "$limit" "$@"; then ok "$what"; else fail "$what"; fi
}
section() { echo "# --- $*"; }

# exit_of PID SECONDS: sets STATUS to the exit status of the child PID, or "running" when it has
# not ended by then.
# shellcheck disable=SC2034  # STATUS is for the caller
exit_of() {
  local pid=$1 limit=$2 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null && (( SECONDS - start < limit )); do sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; else wait "$pid"; STATUS=$?; fi
}

# harness_missing TEXT: skips the script (77); under CI=true, where everything is installed,
# fails it instead.
harness_missing() {
  if [ "${CI:-}" = true ]; then echo "Bail out! cannot run under CI=true: $1"; exit 1; fi
  echo "SKIP: $1"
  exit 77
}
# harness_require TOOL...: harness_missing unless each is installed.
harness_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || harness_missing "$tool is not installed"
  done
}
# harness_bail TEXT: the script cannot go on (1).
harness_bail() { echo "Bail out! $1"; exit 1; }

# harness_done [TEXT]: the script's end: 1 with the count of failed checks (and TEXT), else 0.
harness_done() {
  if [ "$FAILURES" -ne 0 ]; then echo "# $FAILURES check(s) failed${1:+; $1}"; exit 1; fi
  echo "# all checks passed"
  exit 0
}

harness_started() { PROGRAMS+=("$@"); }
harness_started_daemon() { harness__daemons+=("$@"); }
harness_at_exit() { harness__at_exit+=("$(printf '%q ' "$@")"); }

# harness_stop_programs: ends the processes recorded so far, the last started first, and waits
# for each. A child that was waited for is not ended again: its pid may belong to another
# process by now. Daemons are ended while they run and waited for (10 s at most).
harness_stop_programs() {
  local i pid children
  children=" $(jobs -p | tr '\n' ' ') "
  for ((i = ${#PROGRAMS[@]} - 1; i >= 0; i--)); do
    pid=${PROGRAMS[i]}
    [[ $children == *" $pid "* ]] || continue
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for ((i = ${#harness__daemons[@]} - 1; i >= 0; i--)); do
    pid=${harness__daemons[i]}
    kill "$pid" 2>/dev/null || continue
    keel_wait_for "process $pid to end" 10 keel_ended "$pid" || kill -KILL "$pid" 2>/dev/null
  done
  PROGRAMS=() harness__daemons=()
}

# shellcheck disable=SC2317  # called by the trap
harness__cleanup() {
  local i
  harness_stop_programs
  for ((i = ${#harness__at_exit[@]} - 1; i >= 0; i--)); do eval "${harness__at_exit[i]}"; done
  harness__at_exit=()
  [ -z "${harness__work:-}" ] || rm -rf "$harness__work"
}
trap harness__cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# harness_work [DIR]: sets WORK, the script's folder: DIR (emptied; kept at the end), else a new
# one removed at the end.
harness_work() {
  if [ $# -gt 0 ]; then
    WORK=$1
    rm -rf "$WORK"
    mkdir -p "$WORK"
  else
    WORK=$(mktemp -d)
    harness__work=$WORK
  fi
}

# --- Wine ----------------------------------------------------------------------------------------

# harness_wine_desktop PREFIX: Wine (keel_wine_env: the prefix PREFIX, HOME and the XDG folders
# in WORK/home) on a private Xvfb with openbox, its server persistent and the prefix booted.
# Wine's server and helpers outlive the programs and would hold the caller's output open: they
# are started detached and ended with `wineserver -k` when the script ends, before the desktop.
harness_wine_desktop() {
  harness_require Xvfb openbox wmctrl xwininfo xprop wineserver setsid
  keel_wine_env "$1" "$WORK/home" || harness_missing "wine is not installed"
  keel_start_xvfb "$WORK" -screen 0 1280x1024x24 || harness_bail "Xvfb did not start"
  harness_at_exit keel_stop "$keel_xvfb_pid"
  keel_start_openbox "$WORK" || harness_bail "openbox did not start"
  harness_at_exit keel_stop "$keel_wm_pid"
  mkdir -p "$WINEPREFIX"
  harness_at_exit keel_stop_wine
  setsid wineserver -p </dev/null >/dev/null 2>&1
  setsid "$WINE" wineboot -i </dev/null >/dev/null 2>&1
}

# wine_launch NAME EXE [ARG...]: runs a Windows program in the background, its output in
# WORK/NAME.out and .err; sets PID.
wine_launch() {
  local name=$1
  shift
  "$WINE" "$@" </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err" &
  PID=$!
  harness_started "$PID"
}

# windows_titled TITLE: the managed top-level X windows titled TITLE, as wmctrl lists them.
windows_titled() {
  wmctrl -l | awk -v T="$1" '{ N = ""; for (I = 4; I <= NF; I++) N = N (I > 4 ? " " : "") $I; if (N == T) print $1 }'
}

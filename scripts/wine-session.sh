#!/usr/bin/env bash
# Starts or stops the Wine session the Windows tests run in (ctest --preset windows).
#   scripts/wine-session.sh start   create the private prefix build/windows/wineprefix if
#                                   needed, start its server and keep it and Wine's own
#                                   services running
#   scripts/wine-session.sh stop    end every Wine process of that prefix
# Why: Wine's server and services are started by the first Wine program and inherit its
# standard output and error. Started by a test, they would hold ctest's pipes open and ctest
# would wait for them. Started here, detached, they are already there when the tests run.
# Wine's HOME is build/windows/home and its TMPDIR build/windows/home/tmp (as the tests' Wine
# wrapper, build/windows/wine-test.sh, sets them, so that the tests find this server): the menu
# entries and icons Wine makes for the prefix land there, nothing in the user's home or /tmp
# (scripts/lib.sh: keel_wine_env).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

keel_wine_env build/windows/wineprefix build/windows/home
keeper_pid="$WINEPREFIX/.keeper.pid"

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # Persistent until stopped; fails harmlessly when the server is already running.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1   # creates or updates the prefix, starts the services
    # A Wine process that stays (cmd waiting for input that never comes) keeps the services
    # from shutting down between two tests.
    if ! { [ -f "$keeper_pid" ] && kill -0 "$(cat "$keeper_pid")" 2>/dev/null; }; then
      # shellcheck disable=SC2016  # expanded by that shell
      setsid bash -c 'sleep infinity | "$WINE" cmd.exe' </dev/null >/dev/null 2>&1 &
      echo $! >"$keeper_pid"
    fi
    ;;
  stop)
    keel_stop_wine
    if [ -f "$keeper_pid" ]; then
      kill -- "-$(cat "$keeper_pid")" 2>/dev/null || true
      rm -f "$keeper_pid"
    fi
    ;;
  *)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac

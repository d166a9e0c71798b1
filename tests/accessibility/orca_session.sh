# Speech-dispatcher and Orca in the private session (session.sh), for the scripts that judge what
# Orca says: sourced after session.sh, once RUN, BUS, WORK, HOME_DIR and RUNTIME_DIR are set.
# What was spoken is read from speech-dispatcher's file (said) and from Orca's debug log
# (orca_said).
# shellcheck shell=bash
# keel__sway_user (scripts/lib.sh) is the sway session's user, none outside sway.
# shellcheck disable=SC2154


# start_speech NAME: speech-dispatcher with one module, the generic one, which appends each text
# it is given to SPOKEN (WORK/spoken.NAME); Orca's client finds it in the runtime directory.
start_speech() {
  local conf=$HOME_DIR/speechd
  SPOKEN=$HOME_DIR/spoken
  mkdir -p "$conf/modules"
  cat >"$conf/speechd.conf" <<CONF
LogLevel 3
LogDir "$HOME_DIR"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
DefaultLanguage "en"
AudioOutputMethod "libao"
CONF
  # No sound device: libao's null driver takes what the module would play (it plays nothing).
  echo default_driver=null >"$HOME_DIR/.libao"
  cat >"$conf/modules/file.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >> '$SPOKEN'"
AddVoice "en" "MALE1" "file"
DefaultVoice "file"
GenericLanguage "en" "en" "utf-8"
CONF
  : >"$SPOKEN"
  [ ${#keel__sway_user[@]} -eq 0 ] || [ "$1" = x11 ] || chown -R 65534:65534 "$conf" "$SPOKEN" "$HOME_DIR/.libao"
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" speech-dispatcher -s -t 0 -C "$conf" >"$WORK/speechd.$1.log" 2>&1 &
  harness_started "$!"
  keel_wait_for "speech-dispatcher's socket" 30 --pid "$!" test -S "$RUNTIME_DIR/speech-dispatcher/speechd.sock"
}

# start_orca NAME DISPLAY: Orca with its debug log (ORCA_LOG) and settings of its own, until it
# has said that it is on. Its settings take every key press for a single one: Orca counts a key
# pressed again within half a second (by its own clock, whatever modifier is held) as a double
# press, another command (KP_Enter then Orca+KP_Enter would be where am I, then the status bar),
# and the rows type their keys one after the other as soon as the last was spoken.
# Orca refuses to start when its user runs another Orca anywhere (pgrep -u UID -x orca): a
# developer's own screen reader, another run of this test. This session's Orca is alone in
# its session, so that one question is answered "none" by a pgrep of the test's own.
start_orca() {
  ORCA_LOG=$HOME_DIR/orca.debug
  mkdir -p "$HOME_DIR/orca-prefs" "$HOME_DIR/bin"
  printf '%s\n' 'import orca.settings' 'orca.settings.doubleClickTimeout = 0' \
    >"$HOME_DIR/orca-prefs/orca-customizations.py"
  [ ${#keel__sway_user[@]} -eq 0 ] || [ "$1" = x11 ] || chown -R 65534:65534 "$HOME_DIR/orca-prefs"
  printf '%s\n' '#!/bin/sh' 'case " $* " in *" -x orca "*) exit 1 ;; esac' 'exec /usr/bin/pgrep "$@"' \
    >"$HOME_DIR/bin/pgrep"
  chmod 755 "$HOME_DIR/bin" "$HOME_DIR/bin/pgrep"
  "${RUN[@]}" DBUS_SESSION_BUS_ADDRESS="$BUS" DISPLAY="$2" GSETTINGS_BACKEND=memory \
    PATH="$HOME_DIR/bin:/usr/local/bin:/usr/bin:/bin" \
    orca --debug-file "$ORCA_LOG" -u "$HOME_DIR/orca-prefs" >"$WORK/orca.$1.out" 2>&1 &
  ORCA=$!
  harness_started "$ORCA"
  keel_wait_for "Orca to start" 60 --pid "$ORCA" saw_said 0 "Screen reader on."
}

# What was spoken, one utterance a line: what speech-dispatcher's module was given, written as it
# comes (Orca's debug log is written in blocks; it is compared with this once Orca has ended).
said() { cat "$SPOKEN"; }
# What Orca's debug log says it said (lines "SPEECH OUTPUT: 'TEXT'..."), one a line.
orca_said() {
  /usr/bin/python3 - "$ORCA_LOG" <<'PY' 2>/dev/null
import re, sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"^[0-9:.]+ - SPEECH OUTPUT: '(.*)'\s*(\{.*\}|\[\{.*\}\])?\s*$", line)
    if m:
        print(m.group(1))
PY
}
# The key presses in Orca's debug log, by keysym name, "(kept)" after each it consumed.
orca_presses() {
  /usr/bin/python3 - "$ORCA_LOG" <<'PY' 2>/dev/null
import re, sys
presses, pressed = [], False
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if line.startswith("KEYBOARD_EVENT:"):
        pressed = "ATSPI_KEY_PRESSED_EVENT" in line
    elif pressed and (m := re.match(r"^\s+keyval_name=\((.*)\)$", line)):
        presses.append(m.group(1))
    elif line.startswith("vvvvv CONSUME ATSPI_KEY_PRESSED_EVENT") and presses:
        presses[-1] += "(kept)"
print(" ".join(presses))
PY
}
mark() { said | wc -l; }
# said_since MARK: the utterances after the first MARK, joined by '|'.
said_since() { said | tail -n +$(($1 + 1)) | paste -sd'|'; }
# saw_said MARK TEXT: whether TEXT has been said since MARK (blanks at the end of an utterance
# aside: flat review's word is said with the space after it).
saw_said() { said | tail -n +$(($1 + 1)) | sed 's/[[:space:]]*$//' | grep -qxF -- "$2"; }
# expect_said MARK TEXT WHAT: ok once TEXT has been said since MARK (30 s at most).
expect_said() {
  if keel_wait_for "Orca to say \"$2\"" 30 saw_said "$1" "$2"; then ok "$3: \"$2\""
  else fail "$3: expected \"$2\", Orca said \"$(said_since "$1")\""; fi
}
# stop_orca SESSION: ends Orca and checks that its own log says what speech-dispatcher was given.
stop_orca() {
  kill "$ORCA" 2>/dev/null
  keel_wait_for "Orca to end" 10 keel_ended "$ORCA" || kill -KILL "$ORCA" 2>/dev/null
  wait "$ORCA" 2>/dev/null
  # speech-dispatcher was also given the keys Orca echoes (by name, not logged as speech).
  check "$1: Orca's debug log (SPEECH OUTPUT) says, in order, what speech-dispatcher was given" yes \
    "$(/usr/bin/python3 -c 'import sys
logged, spoken = (open(f, encoding="utf-8").read().splitlines() for f in sys.argv[1:])
it = iter(spoken)
print("yes" if logged and all(u in it for u in logged) else "no: " + "|".join(logged))' <(orca_said) "$SPOKEN")"
  echo "# $1: Orca said, by its log: $(orca_said | paste -sd'|')"
}

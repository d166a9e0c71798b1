#!/usr/bin/env bash
# Writes cmake/KeelStartupOrder.ld: the functions a program on keel runs from exec until it
# idles after its first frame, gathered at the front of the program's code so that start-up
# touches a few contiguous pages of it instead of every 64 KiB block (the kernel maps a file's
# cached pages around each fault, and a scattered start-up makes all of the code resident).
# The list comes from form1 under valgrind's callgrind: under a private headless sway, and
# under Xvfb when it is installed. Functions both start-ups run come first, then Wayland's,
# then X11's. A name the code no longer has matches nothing; a new function is left where the
# linker puts it: rerun this after large changes to start-up.
# A developer's tool: valgrind is not one of the project's dependencies, so neither the build
# nor the tests run this. The test startup_order_matches (tests/startup/order-check.sh) says
# when the list has gone stale: rerun this then, and commit the list it writes.
# Usage: bench/startup-wayland/order.sh [BUILD_DIR]   (default: build/default; needs valgrind)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/default}"
form1="$build/src/form1"
out="$root/cmake/KeelStartupOrder.ld"
[[ -x "$form1" ]] || { echo "order.sh: $form1 not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "order.sh: valgrind is not installed" >&2; exit 1; }

source "$root/scripts/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/keel-order.XXXXXX")
chmod 755 "$work"
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop_sway
  [ -z "${keel_xvfb_pid:-}" ] || keel_stop "$keel_xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# The functions of form1 whose code callgrind's profile OUT saw run (symbol names, one a
# line): each instruction's address in the profile, in form1 (or in a source file of this
# tree: a listener called through libffi is counted in libffi's object), to the function of
# form1's symbol table it is in. A complete-object constructor or destructor (C1, D1) is an
# alias of the base-object one (C2, D2), whose section the code is in: both are listed.
functions_of() {
  python3 - "$1" "$form1" "$root" <<'PY' | sort -u
import bisect, re, subprocess, sys
profile, binary, tree = sys.argv[1:4]
symbols = []
for line in subprocess.run(["nm", "-S", "--defined-only", binary], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) == 4 and f[2] in "tTwW":
        symbols.append((int(f[0], 16), int(f[1], 16), f[3]))
symbols.sort()
starts = [s[0] for s in symbols]
names, files, ob, file, at, run = {}, {}, "", "", 0, set()
position = re.compile(r"^([+-][0-9]+|\*|0x[0-9a-f]+)\s")
for line in open(profile):
    m = re.match(r"^(c?ob|fl|fi|fe|cfi|cfl)=\(([0-9]+)\)(?: (.*))?$", line.rstrip("\n"))
    if m:
        kind, id, name = m.groups()
        table = names if kind.endswith("ob") else files
        if name:
            table[id] = name
        if kind == "ob":
            ob = names.get(id, "")
        elif kind in ("fl", "fi", "fe"):
            file = files.get(id, "")
        continue
    m = position.match(line)
    if not m or line.startswith("calls="):
        continue
    p = m.group(1)
    at = int(p, 16) if p.startswith("0x") else at if p == "*" else at + int(p)
    if ob != binary and not file.startswith(tree + "/"):
        continue
    i = bisect.bisect_right(starts, at) - 1
    if i >= 0 and at < symbols[i][0] + max(symbols[i][1], 1):
        run.add(symbols[i][2])
for name in run:
    print(name)
    if re.search(r"[CD]1E", name):
        print(re.sub(r"([CD])1E", r"\g<1>2E", name, count=1))
PY
}

# Runs form1 under callgrind for SECONDS (it idles long before) and ends it with SIGINT.
profile() {  # profile OUT SECONDS RUNNER...
  local out=$1 seconds=$2
  shift 2
  "$@" timeout -s INT "$seconds" valgrind -q --tool=callgrind --demangle=no --dump-instr=yes \
    --callgrind-out-file="$out" "$prog" >/dev/null 2>&1 || true
  [ -s "$out" ] || { echo "order.sh: callgrind wrote no profile ($*)" >&2; exit 1; }
}

# Valgrind names only functions in .text: the profile is of a copy of form1 linked in the
# linker's own order (form1's link without this script).
keel_step "linking form1 without the start-up order"
link=$(sed -E 's/(^| )-Wl,-T,[^ ]*KeelStartupOrder\.ld( |$)/ /; s/ -o form1 / -o '"${work//\//\\/}"'\/form1 /' \
  "$build/src/CMakeFiles/form1.dir/link.txt")
(cd "$build/src" && eval "$link")
form1=$work/form1

keel_step "Wayland: form1 under callgrind in a private sway"
keel_start_sway 1
prog=$(keel_sway_reachable "$form1")
profile "$keel_sway_dir/wayland.out" 8 keel_sway_run
functions_of "$keel_sway_dir/wayland.out" >"$work/wayland"
keel_stop_sway
: >"$work/x11"
if command -v Xvfb >/dev/null; then
  keel_step "X11: form1 under callgrind on Xvfb"
  keel_start_xvfb "$work"
  prog=$form1
  profile "$work/x11.out" 8 env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY=":$(cat "$work/displayfd")"
  functions_of "$work/x11.out" >"$work/x11"
fi

{
  echo "/* The functions form1 runs from exec until it idles after its first frame, at the front of"
  echo "   the code: start-up then touches a few contiguous pages of it, not every block the kernel"
  echo "   maps around a fault. Made by bench/startup-wayland/order.sh (rerun it after large changes"
  echo "   to start-up); added to the default script with -T (INSERT). */"
  echo "SECTIONS"
  echo "{"
  echo "  .text.keel_startup :"
  echo "  {"
  echo "    *crt1.o(.text) *libc_nonshared.a:*(.text .text.*)"
  comm -12 "$work/wayland" "$work/x11" | sed 's/.*/    *(.text.& .text.startup.&)/'
  comm -23 "$work/wayland" "$work/x11" | sed 's/.*/    *(.text.& .text.startup.&)/'
  comm -13 "$work/wayland" "$work/x11" | sed 's/.*/    *(.text.& .text.startup.&)/'
  echo "  }"
  echo "}"
  echo "INSERT BEFORE .text;"
} >"$out"
echo "wrote $out: $(wc -l <"$work/wayland") Wayland and $(wc -l <"$work/x11") X11 start-up functions," \
  "$(comm -12 "$work/wayland" "$work/x11" | wc -l) in both"

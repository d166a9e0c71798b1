#!/usr/bin/env bash
# The Debian package as a user and a packager meet it (the package stage of scripts/test.sh):
#   1. builds it twice with dpkg-buildpackage, from copies of the tree in two folders of
#      different names and depths (the same SOURCE_DATE_EPOCH: the changelog's date);
#   2. lintian --pedantic on the first build: no error, no warning;
#   3. every library form1 loads at run time belongs to a package the .deb depends on;
#   4. installs it with apt, runs `form1` from the PATH on a private virtual X server with a
#      window manager: the window "Form1" appears, the window manager's close request ends
#      it with status 0; the tools run;
#   5. purges it: no file or folder it brought is left;
#   6. the two builds' packages are byte for byte the same.
# Needs root (apt). DEB_BUILD_OPTIONS is passed on (nocheck skips the package's own tests).
# KEEL_PACKAGE_KEEP=DIR leaves the built packages in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

[ "$(id -u)" -eq 0 ] || { keel_say "installs a package with apt: run it as root"; exit 2; }
if dpkg-query -W -f='${Status}\n' form1 2>/dev/null | grep -qv '^unknown ok not-installed$'; then
  keel_say "the package form1 is already on this machine; remove it first (apt purge form1)"
  exit 2
fi

work=$(mktemp -d)
installed=0
app=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  keel_stop "$app" "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
  [ "$installed" -eq 0 ] || apt-get purge -y -qq form1 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The source as a fresh checkout has it: no build folders, no version control.
copy_tree() {
  mkdir -p "$1"
  tar -C . --exclude=./.git --exclude=./build --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
}

# build DIR: builds the binary packages from a copy of the tree in DIR; they land next to it.
build() {
  local dir=$1 start=$SECONDS
  keel_step "building the package in $dir"
  copy_tree "$dir"
  if ! (cd "$dir" && env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
      dpkg-buildpackage -us -uc -b -J"$(nproc)") >"$dir.log" 2>&1; then
    tail -n 60 "$dir.log" >&2
    keel_say "dpkg-buildpackage failed in $dir (log above)"
    return 1
  fi
  echo "built in $dir in $((SECONDS - start))s"
}

echo "== building the package twice, in two folders"
build "$work/a/form1"
build "$work/second/folder/form1-1.0.0"
deb=$(find "$work/a" -maxdepth 1 -name 'form1_*.deb')
[ -n "$deb" ] || { keel_say "dpkg-buildpackage made no form1_*.deb"; exit 1; }
for f in "$work"/a/*.deb "$work"/a/*.ddeb; do
  [ -e "$f" ] && printf '  %-40s %8d bytes\n' "$(basename "$f")" "$(stat -c %s "$f")"
done
[ -z "${KEEL_PACKAGE_KEEP:-}" ] || { mkdir -p "$KEEL_PACKAGE_KEEP"; cp "$work"/a/*.deb "$work"/a/*.ddeb "$KEEL_PACKAGE_KEEP"/ 2>/dev/null || true; }

echo "== lintian"
keel_step "running lintian"
# The package is made outside the archive: its first version closes no bug (no ITP).
lintian --info --display-info --pedantic --fail-on error,warning \
  --suppress-tags initial-upload-closes-no-bugs "$work"/a/*.changes

echo "== the libraries form1 loads at run time are declared"
keel_step "checking the declared run-time libraries"
deps=$(dpkg-deb -f "$deb" Depends Recommends | sed 's/^[^:]*: //; s/[,|]/\n/g' | sed 's/^ *//; s/[ (:].*//' | sort -u)
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/form1 >"$work/form1.bin"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# A name may follow other printable bytes in the string table: match it anywhere.
sonames=$(strings -n 6 "$work/form1.bin" | grep -oE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' | sort -u)
[ -n "$sonames" ] || { keel_say "no library names found in form1"; exit 1; }
for soname in $sonames; do
  owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | sed -n '1s/[:,].*//p')
  [ -n "$owner" ] || { keel_say "form1 loads $soname, which no installed package has"; exit 1; }
  grep -qx "$owner" <<<"$deps" || { keel_say "form1 loads $soname ($owner), which the package does not declare"; exit 1; }
  echo "  $soname: $owner"
done

echo "== installing it with apt"
keel_step "installing the package with apt"
# Directories the package brings that were not there before must go with it.
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print substr($NF, 2) }' | sed 's|/$||' | grep . >"$work/dirs"
while read -r d; do [ -e "$d" ] || echo "$d"; done <"$work/dirs" >"$work/new-dirs"
installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; false; }
dpkg-query -L form1 >"$work/files"
program=$(command -v form1)
[ "$program" = /usr/bin/form1 ] || { keel_say "form1 on the PATH is $program, not /usr/bin/form1"; exit 1; }
for tool in describe-types list-resources; do
  keel_step "running $tool"
  "$tool" --help >/dev/null
  grep -qx "/usr/share/man/man1/$tool.1.gz" "$work/files" || { keel_say "no man page of $tool"; exit 1; }
done
list-resources "$program" | grep -q MAINICON || { keel_say "list-resources finds no MAINICON in $program"; exit 1; }

echo "== running form1 from the PATH"
keel_step "starting the virtual X server"
keel_start_xvfb "$work" -screen 0 640x400x24
keel_step "starting the window manager"
keel_start_openbox "$work"
keel_step "starting form1"
(cd / && exec form1) &
app=$!
id=$(keel_wait_for_window Form1 "$app")
keel_step "closing form1 through the window manager"
wmctrl -i -c "$id"
keel_wait_for "form1 to end after the window manager's close request" 30 keel_ended "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { keel_say "form1 ended with status $status after the close request"; exit 1; }
echo "  the window Form1 appeared; form1 ended with 0 after the close request"
keel_stop "${keel_wm_pid:-}" "${keel_xvfb_pid:-}"
keel_wm_pid="" keel_xvfb_pid=""

echo "== purging it"
keel_step "purging the package"
apt-get purge -y -qq -o DPkg::Lock::Timeout=300 form1 >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; false; }
installed=0
dpkg-query -W -f='${Status}\n' form1 2>/dev/null | grep -qv '^unknown ok not-installed$' &&
  { keel_say "dpkg still knows form1 after the purge: $(dpkg-query -W -f='${Status}' form1)"; exit 1; }
left=0
while read -r f; do
  if [ -d "$f" ] && ! [ -L "$f" ]; then
    ! grep -qxF "$f" "$work/new-dirs" || { keel_say "folder left after the purge: $f"; left=1; }
  elif [ -e "$f" ] || [ -L "$f" ]; then
    keel_say "file left after the purge: $f"
    left=1
  fi
done <"$work/files"
[ "$left" -eq 0 ]
echo "  $(grep -c . "$work/files") paths were installed; none is left"

echo "== reproducibility: the two builds give the same bytes"
keel_step "comparing the two builds"
same=1
for f in "$work"/a/*.deb "$work"/a/*.ddeb; do
  [ -e "$f" ] || continue
  other="$work/second/folder/$(basename "$f")"
  if cmp -s "$f" "$other"; then
    echo "  $(basename "$f"): identical"
    continue
  fi
  same=0
  keel_say "$(basename "$f") differs between the two builds"
  mkdir -p "$work/x1" "$work/x2"
  dpkg-deb -R "$f" "$work/x1/$(basename "$f")"
  dpkg-deb -R "$other" "$work/x2/$(basename "$f")" 2>/dev/null || { keel_say "$other is missing"; continue; }
  diff <(dpkg-deb -c "$f") <(dpkg-deb -c "$other") >&2 || true
  diff -r "$work/x1" "$work/x2" >&2 || true
done
[ "$same" -eq 1 ]
echo "== the Debian package passed"

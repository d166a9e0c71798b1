#!/usr/bin/env bash
# The Debian packages as a user and a packager meet them (the package stage of scripts/test.sh):
#   1. builds them twice with dpkg-buildpackage, from copies of the tree in two folders of
#      different names and depths (the same SOURCE_DATE_EPOCH: the changelog's date);
#   2. lintian --pedantic on the first build: no error, no warning;
#   3. every library form1 loads at run time belongs to a package the .deb depends on;
#   4. in a throwaway root made by mmdebstrap (never on this machine): installs form1 and
#      libkeel-dev with apt, runs the tools and the package's autopkgtests
#      (debian/tests/control: form1 from the PATH on a private X server, and examples/hello
#      built on the installed SDK and run), purges both: no file or folder they brought is left;
#   5. the two builds' packages are byte for byte the same.
# Needs root (dpkg-buildpackage's root, mmdebstrap) and the Debian archive (mmdebstrap
# downloads the root's packages). DEB_BUILD_OPTIONS is passed on (nocheck skips the package's
# own tests). KEEL_PACKAGE_KEEP=DIR leaves the built packages in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

[ "$(id -u)" -eq 0 ] || { keel_say "makes a root with mmdebstrap: run it as root"; exit 2; }
command -v mmdebstrap >/dev/null || { keel_say "mmdebstrap is not installed (scripts/setup.sh)"; exit 2; }

work=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() {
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
dev=$(find "$work/a" -maxdepth 1 -name 'libkeel-dev_*.deb')
[ -n "$dev" ] || { keel_say "dpkg-buildpackage made no libkeel-dev_*.deb"; exit 1; }
echo "  libkeel-dev: $(dpkg-deb -c "$dev" | grep -vc '^d') files, $(dpkg-deb -f "$dev" Installed-Size) KiB installed"
for f in "$work"/a/*.deb "$work"/a/*.ddeb; do
  [ -e "$f" ] && printf '  %-40s %8d bytes\n' "$(basename "$f")" "$(stat -c %s "$f")"
done
[ -z "${KEEL_PACKAGE_KEEP:-}" ] || { mkdir -p "$KEEL_PACKAGE_KEEP"; cp "$work"/a/*.deb "$work"/a/*.ddeb "$KEEL_PACKAGE_KEEP"/ 2>/dev/null || true; }

echo "== lintian"
keel_step "running lintian"
# The package is made outside the archive: its first version closes no bug (no ITP). Lintian
# leaves a temporary file of its own behind: in this script's folder.
TMPDIR="$work" lintian --info --display-info --pedantic --fail-on error,warning \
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

echo "== in a throwaway root: installed with apt, the autopkgtests, purged"
keel_step "making the throwaway root"
# What the root needs besides the packages: the tests' own dependencies (debian/tests/control).
test_deps=$(sed -n 's/^Depends://p' debian/tests/control | tr ',' '\n' | sed 's/^ *//; s/ *$//' |
  grep -vxE 'form1|libkeel-dev|' | sort -u | paste -sd, -)
mkdir -p "$work/packages"
cp "$work"/a/form1_*.deb "$work"/a/libkeel-dev_*.deb "$work/packages/"
copy_tree "$work/source"
# Runs inside the root (chroot, mounted by mmdebstrap for its hooks).
cat >"$work/in-root.sh" <<'IN_ROOT'
set -euo pipefail
cd /tmp/source
source scripts/lib.sh
work=$(mktemp -d)
# Folders the packages bring that were not there before must go with them.
for deb in /tmp/packages/*.deb; do
  dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print substr($NF, 2) }' | sed 's|/$||' | grep .
done | sort -u >"$work/dirs"
while read -r d; do [ -e "$d" ] || echo "$d"; done <"$work/dirs" >"$work/new-dirs"
keel_step "installing form1 and libkeel-dev with apt"
apt-get install -y -qq /tmp/packages/*.deb >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; false; }
dpkg-query -L form1 libkeel-dev | sort -u >"$work/files"
for tool in describe-types list-resources rescomp; do
  keel_step "running $tool"
  "$tool" --help >/dev/null
  grep -qx "/usr/share/man/man1/$tool.1.gz" "$work/files" || { keel_say "no man page of $tool"; exit 1; }
done
list-resources /usr/bin/form1 | grep -q MAINICON || { keel_say "list-resources finds no MAINICON in form1"; exit 1; }
# As autopkgtest runs them: from the source tree's root, each with a folder of its own.
for test in $(sed -n 's/^Tests://p' debian/tests/control); do
  keel_step "running the autopkgtest $test"
  echo "-- autopkgtest $test"
  AUTOPKGTEST_TMP=$(mktemp -d) "debian/tests/$test" 2>&1 | sed 's/^/   /'
done
keel_step "purging the packages"
apt-get purge -y -qq form1 libkeel-dev >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; false; }
for package in form1 libkeel-dev; do
  ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv '^unknown ok not-installed$' ||
    { keel_say "dpkg still knows $package after the purge"; exit 1; }
done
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
IN_ROOT
keel_step "installing and testing the packages in the throwaway root"
# The root is made in a temporary folder and thrown away (target /dev/null); a failing hook
# fails mmdebstrap. Its hooks get the root as "$1" (single-quoted here on purpose).
# shellcheck disable=SC2016
mmdebstrap --quiet --variant=apt --include="$test_deps" \
  --customize-hook='mkdir -p "$1/tmp/packages" "$1/tmp/source"' \
  --customize-hook="sync-in '$work/packages' /tmp/packages" \
  --customize-hook="sync-in '$work/source' /tmp/source" \
  --customize-hook="copy-in '$work/in-root.sh' /tmp" \
  --customize-hook='chroot "$1" bash /tmp/in-root.sh' \
  bookworm /dev/null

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

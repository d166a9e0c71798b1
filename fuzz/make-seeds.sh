#!/usr/bin/env bash
# Regenerates the fuzz seeds in fuzz/seeds/<target>/ (target = fuzz/<target>.cpp) from the
# project's own inputs and a build's tools: the form descriptions (text, and binary as the
# resource compiler makes them), the program's icon cut down to a few small images, its
# version block, a resource section image, and a small PE built by the cross toolchain
# (skipped with a note when mingw-w64 is not installed). Usage: fuzz/make-seeds.sh [BUILD_DIR]
# (default build/default; it needs rescomp, list-resources and the drawn icon, e.g.
# `cmake --build --preset default --target rescomp list-resources keel_generated_resources`).
# Needs icotool (Debian package icoutils). Each seed stays well under 64 KiB. The seeds of the
# protocol readers (xsettings) are written by hand and not touched here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
rescomp=$build/tools/rescomp/rescomp
list_resources=$build/tools/list-resources/list-resources
icon=$build/generated-resources/mainicon.ico
for need in "$rescomp" "$list_resources" "$icon"; do
  [ -e "$need" ] || { echo "make-seeds: $need is missing: build it first" >&2; exit 1; }
done
command -v icotool >/dev/null || { echo "make-seeds: icotool is missing (Debian package icoutils)" >&2; exit 1; }

seeds=fuzz/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$seeds"/{text_form,binary_form,icon,version_info,resource_section,pe_resources}
mkdir -p "$seeds"/{text_form,binary_form,icon,version_info,resource_section,pe_resources}

# A one-resource section image made by the resource compiler; prints its path.
compile() {  # TYPE SOURCE
  printf 'SEED %s %s\n' "$1" "$(realpath "$2")" > "$work/one.list"
  "$rescomp" "$work/one.list" --output "$work/one.bin" --assembly "$work/one.S"
}

for form in resources/Unit1.form $(find tests -name '*.form' | sort); do
  name=$(basename "$form" .form)
  cp "$form" "$seeds/text_form/$name.form"
  if compile FORM "$form" 2>"$work/error"; then
    "$list_resources" "$work/one.bin" --extract FORM SEED > "$seeds/binary_form/$name.bin"
  else
    echo "make-seeds: $form does not compile, no binary seed: $(cat "$work/error")" >&2
  fi
done

# The icon: its 16 and 32 px images, 8-bit paletted in one container, 32-bit (one stored
# as PNG) in another.
icotool -x -o "$work" "$icon"
icotool -c -b 8 -o "$seeds/icon/mainicon-8bit.ico" "$work"/*_16x16x8.png "$work"/*_32x32x8.png
icotool -c -b 32 -o "$seeds/icon/mainicon-32bit.ico" "$work"/*_32x32x32.png --raw="$(ls "$work"/*_16x16x32.png)"

compile VERSION resources/version.txt
"$list_resources" "$work/one.bin" --extract VERSION SEED > "$seeds/version_info/version.bin"

# A section image like the program's, with the small icon.
cat > "$work/section.list" <<LIST
TFORM1    FORM    $(realpath resources/Unit1.form)
MAINICON  ICON    $(realpath "$seeds/icon/mainicon-8bit.ico")
1         VERSION $(realpath resources/version.txt)
LIST
"$rescomp" "$work/section.list" --output "$seeds/resource_section/form1.bin" --assembly "$work/section.S"

# A PE32+ file with the program's resources as a Windows build would carry them: icon
# (GROUP_ICON and ICON), version, and named and numbered data in two languages.
if command -v x86_64-w64-mingw32-windres >/dev/null && command -v x86_64-w64-mingw32-gcc >/dev/null; then
  cp "$seeds/icon/mainicon-8bit.ico" "$work/mainicon.ico"
  cp resources/Unit1.form "$work/Unit1.form"
  cat > "$work/seed.rc" <<RC
MAINICON ICON "mainicon.ico"
1 VERSIONINFO
FILEVERSION 1,0,0,0
PRODUCTVERSION 1,0,0,0
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "FileVersion", "1.0.0.0"
      VALUE "ProductName", "Form1"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1252
  END
END
TFORM1 RCDATA "Unit1.form"
LANGUAGE 0x07, 0x01
TFORM1 RCDATA "Unit1.form"
7 FORM "Unit1.form"
RC
  echo 'int entry(void) { return 0; }' > "$work/entry.c"
  (cd "$work" && x86_64-w64-mingw32-windres seed.rc -O coff -o seed.o &&
    x86_64-w64-mingw32-gcc -nostdlib -e entry -s -Wl,--no-insert-timestamp -o seed.exe entry.c seed.o)
  cp "$work/seed.exe" "$seeds/pe_resources/form1.exe"
  chmod 644 "$seeds/pe_resources/form1.exe"
else
  echo "make-seeds: no mingw-w64 cross toolchain: fuzz/seeds/pe_resources left empty" >&2
fi

# A PE32+ file whose RCDATA 1 has 32 languages sharing one data entry and whose RCDATA 2
# points 100 bytes into the same data: shared and overlapping data for the reader to merge.
perl -e '
  my ($languages, $size) = (32, 512);
  my $second = 72 + 8 * $languages; my $first = $second + 24; my $data = $first + 32;
  my $end = $data + 100 + $size; my $raw = int(($end + 511) / 512) * 512;
  my $b = "\0" x (512 + $raw);
  my $put = sub { my ($at, $format, @values) = @_; my $v = pack($format, @values); substr($b, $at, length $v) = $v; };
  $put->(0, "a2", "MZ"); $put->(0x3C, "V", 64); $put->(64, "a4", "PE");
  $put->(68, "vv", 0x8664, 1); $put->(84, "v", 240); $put->(88, "v", 0x20B);
  $put->(196, "V", 16); $put->(216, "VV", 0x1000, $end);
  $put->(328, "a8VVVV", ".rsrc", $raw, 0x1000, $raw, 512);
  my $r = 512;
  $put->($r + 14, "vVV", 1, 10, 0x80000000 | 24);
  $put->($r + 38, "vVVVV", 2, 1, 0x80000000 | 56, 2, 0x80000000 | $second);
  $put->($r + 70, "v", $languages);
  $put->($r + 72 + 8 * $_, "VV", $_ + 1, $first) for 0 .. $languages - 1;
  $put->($r + $second + 14, "vVV", 1, 1, $first + 16);
  $put->($r + $first, "VV", 0x1000 + $data, $size); $put->($r + $first + 16, "VV", 0x1000 + $data + 100, $size);
  $put->($r + $data, "C*", map { $_ % 251 } 0 .. $size + 99);
  print $b;
' > "$seeds/pe_resources/shared-data.exe"

find "$seeds" -type f -size +64k -exec echo "make-seeds: warning: {} is over 64 KiB" \; >&2
echo "make-seeds: $(find "$seeds" -type f | wc -l) seeds in $seeds"

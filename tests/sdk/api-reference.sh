#!/usr/bin/env bash
# The API reference (Doxyfile) from the public headers: doxygen gives no warning, and every
# class and struct it lists has a description. Leaves the reference in OUT/html.
# Usage: api-reference.sh SOURCE_DIR INCLUDE_ROOT OUT VERSION
#   INCLUDE_ROOT holds keel/ as a link to platform/ (the build tree's include root).
set -euo pipefail
src=$1 include=$2 out=$3 version=$4
rm -rf "$out"
mkdir -p "$out"
cd "$src"
status=0
KEEL_DOCS_INCLUDE="$include" KEEL_DOCS_OUTPUT="$out" KEEL_VERSION="$version" doxygen Doxyfile >"$out/doxygen.log" 2>&1 ||
  status=$?
if [ -s "$out/warnings.log" ] || [ "$status" -ne 0 ]; then
  cat "$out/doxygen.log" "$out/warnings.log" >&2
  echo "doxygen ended with $status and the warnings above" >&2
  exit 1
fi
python3 - "$out/xml" <<'PY'
import glob, sys, xml.etree.ElementTree as ET
classes, missing = 0, []
for path in sorted(glob.glob(sys.argv[1] + "/class*.xml") + glob.glob(sys.argv[1] + "/struct*.xml")):
    for compound in ET.parse(path).getroot().iter("compounddef"):
        classes += 1
        text = "".join(compound.find("briefdescription").itertext()) + "".join(compound.find("detaileddescription").itertext())
        if not text.strip():
            where = compound.find("location")
            missing.append(f"{where.get('file')}:{where.get('line')}: {compound.find('compoundname').text}")
if missing:
    sys.exit("classes without a description (a comment before the class says what it is for):\n  " + "\n  ".join(missing))
print(f"{classes} classes and structs, each with a description")
PY
echo "the API reference: $out/html/index.html"

#!/usr/bin/env bash
# Every shell script of the tree (each *.sh, and .ci/run) is clean for shellcheck, with the
# tree's settings (.shellcheckrc). Exit 0 when it is, 1 with the findings, 77 (skip) when the
# tool is not installed; under CI=true, where everything is installed, 1 instead.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
# shellcheck source=tests/support/harness.sh
source tests/support/harness.sh
harness_require shellcheck
# Build trees (the presets' and a package build's) hold no scripts of the tree's own.
mapfile -d '' scripts < <(find . \( -path ./.git -o -path ./build -o -path './obj-*' -o -path ./debian/tmp \
  -o -path ./debian/form1 -o -path ./debian/.debhelper \) -prune -o -name '*.sh' -type f -print0 | sort -z)
scripts+=(.ci/run)
shellcheck -x "${scripts[@]}" || exit 1
echo "shellcheck: ${#scripts[@]} scripts, no findings"

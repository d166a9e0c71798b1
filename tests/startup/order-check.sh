#!/usr/bin/env bash
# Whether the start-up order (cmake/KeelStartupOrder.ld) still describes the program it is
# linked into: how many of the functions it lists the program has (by symbol name, from nm),
# and how many of those the link put in .text.keel_startup. A list made for other code
# matches little and gathers nothing, silently; this says so. Clones and inlining differ
# between compilers and sanitizer builds, so only a list that mostly misses fails: under half
# of its names found, or under half of the found ones in the section.
#
#   order-check.sh PROGRAM ORDER.ld NM READELF
#
# Exit 0 with the figures printed, 1 when the list is stale (remake it with
# bench/startup-wayland/order.sh, a developer's tool: it needs valgrind), 2 on bad usage.
set -euo pipefail
export LC_ALL=C  # join needs sort's order
[ $# -eq 4 ] || { echo "usage: order-check.sh PROGRAM ORDER.ld NM READELF" >&2; exit 2; }
program=$1 order=$2 nm=$3 readelf=$4
if [ ! -r "$program" ] || [ ! -r "$order" ]; then echo "order-check.sh: cannot read $program or $order" >&2; exit 2; fi

# The listed names: each line *(.text.NAME .text.startup.NAME).
listed=$(grep -oE '^[[:space:]]*\*\(\.text\.[^ )]+' "$order" | sed -E 's/^[[:space:]]*\*\(\.text\.//' | sort -u)
total=$(grep -c . <<<"$listed" || true)
[ "$total" -gt 0 ] || { echo "order-check.sh: $order lists no function" >&2; exit 1; }

# The section's bounds, and the program's functions with their addresses.
start="" size=0
read -r start size < <("$readelf" -SW "$program" |
  awk '{ for (i = 1; i < NF; i++) if ($i == ".text.keel_startup") { print $(i + 2), $(i + 4); exit } }') || true
found=0 inside=0
while read -r address _; do
  found=$((found + 1))
  if [ -n "${start:-}" ] && (( 16#$address >= 16#$start && 16#$address < 16#$start + 16#$size )); then
    inside=$((inside + 1))
  fi
done < <("$nm" --defined-only "$program" | awk '$2 ~ /^[tTwW]$/ { print $1, $3 }' | sort -u -k2,2 |
  join -1 2 -2 1 -o 1.1,1.2 - <(echo "$listed"))

echo "# $found of the order's $total functions are in $(basename "$program"), $inside of them in .text.keel_startup"
if (( 2 * found < total )); then
  echo "not ok - most of the order's functions are gone: the list is for other code; remake it with bench/startup-wayland/order.sh"
  exit 1
fi
if (( 2 * inside < found )); then
  echo "not ok - the link did not gather the order's functions in .text.keel_startup"
  exit 1
fi
echo "ok - the start-up order matches the program"

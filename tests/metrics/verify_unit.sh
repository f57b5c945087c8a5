#!/bin/sh
# Checks a systemd unit with systemd-analyze verify: it must say nothing. The program it
# starts and its documentation need not be installed for this: a copy of the unit runs
# /bin/true and names no documentation.
set -eu
unit=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed -e 's#^ExecStart=/usr/bin/vigilo-cli #ExecStart=/bin/true #' -e '/^Documentation=/d' "$unit" > "$dir/$(basename "$unit")"
out=$(systemd-analyze verify "$dir/$(basename "$unit")" 2>&1)
if [ -n "$out" ]; then
  printf '%s\n' "$out" >&2
  exit 1
fi
grep -q '^ExecStart=/bin/true ' "$dir/$(basename "$unit")"

#!/bin/sh
# Checks a systemd unit with systemd-analyze verify: it must say nothing. The program it
# starts and its documentation need not be installed for this: a copy of the unit runs
# /bin/true and names no documentation. Then its sandbox with systemd-analyze security:
# the exposure must stay at the level the unit reaches (1.1 "OK" with systemd 252), and no
# check may fail but those an exporter cannot pass: it talks to the network, to a Firebird
# server and a Prometheus that may be anywhere, and ProtectClock lets it read the clock
# device. The rating is rounded to a tenth, so a lost setting of small weight shows only in
# the list of failed checks.
set -eu
unit=$1
threshold=11   # tenths: an exposure of 1.1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
copy=$dir/$(basename "$unit")
sed -e 's#^ExecStart=/usr/bin/vigilo-cli #ExecStart=/bin/true #' -e '/^Documentation=/d' "$unit" > "$copy"
out=$(systemd-analyze verify "$copy" 2>&1)
if [ -n "$out" ]; then
  printf '%s\n' "$out" >&2
  exit 1
fi
grep -q '^ExecStart=/bin/true ' "$copy"

status=0
rating=$(systemd-analyze security --offline=yes --threshold="$threshold" "$copy" 2>&1) || status=1
printf '%s\n' "$rating" | tail -n 1
cat > "$dir/allowed" <<'END'
DeviceAllow=
IPAddressDeny=
PrivateNetwork=
RestrictAddressFamilies=~AF_(INET|INET6)
RestrictAddressFamilies=~AF_UNIX
RootDirectory=/RootImage=
END
sort -o "$dir/allowed" "$dir/allowed"
printf '%s\n' "$rating" | sed -n 's/^✗ \([^ ]*\) .*/\1/p' | sort > "$dir/exposed"
unexpected=$(comm -23 "$dir/exposed" "$dir/allowed")
if [ -n "$unexpected" ]; then
  printf 'the sandbox lacks: %s\n' $unexpected >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  printf '%s\n' "$rating" | grep -v '✓' >&2
  echo "the unit's exposure must stay at $threshold tenths or below, with no failed check but the allowed ones" >&2
fi
exit "$status"

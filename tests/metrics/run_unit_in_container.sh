#!/bin/sh
# Runs data/vigilo-exporter.service for real, under systemd and with its whole sandbox: boots
# a container (systemd-nspawn, Debian package systemd-container) made of this machine's /usr,
# starts the unit there against the Firebird server the tests use, scrapes it twice, stops it
# and checks what it gave and what it ran with (its user, no capabilities, the system call
# filter, exit status 0 on stop). For a machine where systemd is not PID 1; needs root. Not
# part of ctest, since it boots a container: run it by hand after scripts/test has built
# vigilo-cli, with a test server running (scripts/fbserver), e.g.
#
#   eval "$(scripts/fbserver env NAME)"; VIGILO_FB_PASSWORD=... \
#     tests/metrics/run_unit_in_container.sh build/src/cli/vigilo-cli localhost/$VIGILO_FB_PORT DATABASE
#
# The password comes from $VIGILO_FB_PASSWORD and goes, as the unit wants it, into a file of
# mode 0600 in a folder only root may enter, removed at the end. The container shares this
# machine's network (without CAP_NET_ADMIN), so that the exporter reaches the server on
# loopback; it listens on 127.0.0.1:39412.
set -eu
cli=$(realpath "$1")
server=$2
database=$3
here=$(cd "$(dirname "$0")" && pwd)
unit=$here/../../data/vigilo-exporter.service
: "${VIGILO_FB_PASSWORD:?the test server's SYSDBA password}"
port=39412

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/units" "$dir/result"
sed -e "s#^ExecStart=/usr/bin/vigilo-cli #ExecStart=$cli #" \
    -e "s#^EnvironmentFile=.*#EnvironmentFile=/etc/systemd/system/vigilo-exporter.default#" \
    -e "s#^LoadCredential=firebird-password:.*#LoadCredential=firebird-password:/etc/systemd/system/exporter.password#" \
    "$unit" > "$dir/units/vigilo-exporter.service"
printf 'VIGILO_SERVER=%s\nISC_USER=SYSDBA\nVIGILO_EXPORTER_OPTIONS=--listen 127.0.0.1:%s %s\n' \
  "$server" "$port" "$database" > "$dir/units/vigilo-exporter.default"
(umask 077; printf '%s\n' "$VIGILO_FB_PASSWORD" > "$dir/units/exporter.password")
cat > "$dir/units/vigilo-check.service" <<END
[Unit]
Description=Scrapes the exporter, stops it and powers the container off
After=vigilo-exporter.service
Wants=vigilo-exporter.service
[Service]
Type=oneshot
ExecStart=/bin/sh -c '\\
  for i in \$(seq 1 150); do curl -sf -o /srv/metrics1 http://127.0.0.1:$port/metrics && break; sleep 0.2; done; \\
  curl -sf -o /srv/metrics2 http://127.0.0.1:$port/metrics; \\
  pid=\$(systemctl show -p MainPID --value vigilo-exporter); \\
  ps -o user= -p \$pid > /srv/user; \\
  grep -E "^(CapEff|CapBnd|NoNewPrivs|Seccomp):" /proc/\$pid/status > /srv/status; \\
  systemctl stop vigilo-exporter; \\
  systemctl show -p Result -p ExecMainStatus vigilo-exporter > /srv/stopped; \\
  journalctl -u vigilo-exporter --no-pager > /srv/journal 2>&1; \\
  systemctl poweroff'
END
printf '[Unit]\nDescription=The exporter and its check\nWants=vigilo-exporter.service vigilo-check.service\n' \
  > "$dir/units/vigilo-test.target"
ln -s vigilo-test.target "$dir/units/default.target"

# A root of its own (tmpfs) with this machine's /usr and the few files of /etc the exporter
# and the Firebird client read.
binds=""
for f in /etc/ld.so.cache /etc/hosts /etc/nsswitch.conf /etc/passwd /etc/group /etc/firebird "$(dirname "$cli")"; do
  binds="$binds --bind-ro=$f"
done
# shellcheck disable=SC2086
timeout 120 systemd-nspawn --quiet --keep-unit --register=no --directory=/ --volatile=yes --boot \
  --console=pipe --machine=vigilo-unit-check --bind-ro="$dir/units:/etc/systemd/system" \
  --bind="$dir/result:/srv" $binds > "$dir/console" 2>&1 || true
rmdir /run/systemd/nspawn/propagate /run/systemd/nspawn 2>/dev/null || true

failed=0
check() {   # check WHAT FILE PATTERN
  if grep -Eq "$3" "$dir/result/$2" 2>/dev/null; then
    echo "ok: $1"
  else
    echo "FAILED: $1 (no /$3/ in $2)"; failed=1
  fi
}
check "the first scrape read the server" metrics1 '^firebird_up 1$'
check "and the database" metrics1 '^firebird_database_up\{.*\} 1$'
check "a second scrape too" metrics2 '^firebird_up 1$'
check "it ran as its own user" user '^vigilo-exporter$'
check "without capabilities" status '^CapEff:[[:space:]]+0+$'
check "with an empty bounding set" status '^CapBnd:[[:space:]]+0+$'
check "without new privileges" status '^NoNewPrivs:[[:space:]]+1$'
check "under a system call filter" status '^Seccomp:[[:space:]]+2$'
check "it stopped with exit status 0" stopped '^ExecMainStatus=0$'
check "as the unit's success" stopped '^Result=success$'
check "its log says where it listens" journal "listening on http://127.0.0.1:$port/metrics"
if [ "$failed" -ne 0 ]; then
  cat "$dir/console" "$dir/result/journal" 2>/dev/null >&2 || true
  exit 1
fi

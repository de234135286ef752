#!/usr/bin/env bash
# Idle resident size of smsclientd: starts the gateway simulator and smsclientd on a fresh
# SQLite store from a build's bin/ folder, waits until the station is logged on and has idled
# for a while, and prints VmRSS and Pss in kB. The goal is under 25 MB.
# Usage: bench/service/idle_rss.sh [BIN_DIR (default build/release/bin)] [IDLE_SECONDS (10)]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$(cd "${1:-build/release/bin}" && pwd)
IDLE=${2:-10}
W=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT
export SMSCLIENT_KEY_FILE=$W/secret.key
unset NOTIFY_SOCKET WATCHDOG_USEC

"$BIN/gateway-sim" --account demo:demo >"$W/sim.log" 2>&1 &
PIDS+=($!)
HOST=""
for _ in $(seq 1 100); do
  HOST=$(sed -n 's/^gateway-sim listening on \([0-9.]*:[0-9]*\).*/\1/p' "$W/sim.log" | head -n 1)
  [ -n "$HOST" ] && break
  sleep 0.1
done
[ -n "$HOST" ] || { echo "gateway-sim did not start" >&2; exit 1; }
printf 'demo\n' | "$BIN/smsclientd" --config "$W/s.ini" --set Database.DBType=Other \
  --set 'Database.ConnectString=Driver=SQLite3;Database=sms.db' --set "Gateway.Host=$HOST" \
  --set Gateway.UID=demo --set Gateway.PWD >/dev/null
"$BIN/smsclientd" --config "$W/s.ini" --create-tables >/dev/null
"$BIN/smsclientd" --config "$W/s.ini" >"$W/d.log" 2>&1 &
D=$!
PIDS+=($D)
for _ in $(seq 1 300); do
  grep -q '短信网关已登录!' "$W/d.log" && break
  sleep 0.1
done
grep -q '短信网关已登录!' "$W/d.log" || { cat "$W/d.log" >&2; exit 1; }
sleep "$IDLE"
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$D/status")
pss=$(awk '/^Pss:/ {print $2}' "/proc/$D/smaps_rollup")
echo "smsclientd idle after ${IDLE}s: VmRSS ${rss} kB, Pss ${pss} kB"

#!/usr/bin/env bash
# bench_flood.sh [WINDOWS_BUILD [BENCH_BUILD]]: the program's HTTP server in the Windows build under
# Wine while four local processes flood it with whole requests for the page's script, each as fast
# as it can, never reading an answer. Prints the time the page's /api/state takes (median and
# longest, in seconds, and how many got no 200 within 30 s) and the open descriptors of the Wine
# server that serves the prefix, which hold its handles, once at rest and once under the flood.
# Run by tools/bench once the windows preset has built win32_benches and the bench preset
# http_flood.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/windows}")
flood=$(realpath "${2:-build/bench}")/bench/http_flood
servers=$build/bench/windows/http_servers.exe
wine_run=$(realpath tools/wine-run)
FLOODERS=4
REQUESTS=50  # of the page's, one every 0.1 s

work=$(mktemp -d)
pids=() flooders=() sampler=
finish() {
  for pid in "${flooders[@]}" $sampler; do kill "$pid" 2>/dev/null || true; done
  touch "$work/stop"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

(cd "$work" && "$wine_run" "$servers" ui "Z:$work/ui.out" "Z:$work/stop" >"$work/ui.log" 2>&1) &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/ui.out" ] && break; sleep 0.1; done
if [ ! -s "$work/ui.out" ]; then
  echo "bench_flood: the server did not start" >&2
  cat "$work/ui.log" >&2
  exit 1
fi
read -r port token _ <"$work/ui.out"
cp lumivane/ui/page.js "$work/http_servers/"
curl -sf "http://127.0.0.1:$port/ui/page.js" -H "Host: 127.0.0.1:$port" -o /dev/null

server_pid=$(cat "$build/wine/wineserver.pid")
descriptors() { find "/proc/$server_pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }

# Runs the page's requests while the most descriptors seen are kept in $work/most; prints both.
measure() {
  local label=$1 count=$2 times
  descriptors >"$work/most"
  (
    while :; do
      n=$(descriptors)
      [ "$n" -gt "$(cat "$work/most")" ] && echo "$n" >"$work/most"
      sleep 0.1
    done
  ) &
  sampler=$!
  times=$("$flood" user "$port" "$token" "$count")
  kill "$sampler"
  wait "$sampler" 2>/dev/null || true
  sampler=
  read -r median longest failed <<<"$times"
  printf '%-12s %10s %10s %8s %14s\n' "$label" "$median" "$longest" "$failed" "$(cat "$work/most")"
}

printf '%-12s %10s %10s %8s %14s\n' "" "median s" "longest s" "no 200" "wineserver fds"
measure "at rest" 20
for _ in $(seq "$FLOODERS"); do
  "$flood" flood "$port" /ui/page.js &
  flooders+=($!)
done
sleep 2  # for the flood to build up
measure "flooded" "$REQUESTS"

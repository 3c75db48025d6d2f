#!/usr/bin/env bash
# bench_http.sh [BUILD_DIR]: requests per second of the program's HTTP server in the Windows build
# under Wine, as a share of a minimal Winsock server under Wine that answers a fixed 200 from
# threads started once (the floor that Wine itself sets), with Debian's nginx natively serving
# the same bytes beside them for context. ab, HTTP/1.0 without keep-alive, 1 and 16 clients; the
# medians of a few rounds in which the servers take turns, since the machine is shared. Run by
# tools/bench once the windows preset has built the target win32_benches.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/windows}")
servers=$build/bench/windows/http_servers.exe
wine_run=$(realpath tools/wine-run)
SPAN=2  # seconds of one measurement
ROUNDS=5

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers read its files as another user
pids=()
finish() {
  touch "$work/stop"
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  tools/wine-stop "$work"  # the Wine prefix made in it, which wine-run keeps serving
  rm -rf "$work"
}
trap finish EXIT

# Starts a role of http_servers under Wine; it writes a line to $work/ROLE.out once it listens.
start() {
  (cd "$work" && "$wine_run" "$servers" "$1" "Z:$work/$1.out" "Z:$work/stop" >"$work/$1.log" 2>&1) &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$work/$1.out" ] && return; sleep 0.1; done
  echo "bench_http: the $1 server did not start" >&2
  cat "$work/$1.log" >&2
  exit 1
}
start ui
start floor
read -r port token id <"$work/ui.out"
read -r floor_port <"$work/floor.out"

# nginx serves the answers' own bytes, fetched from our server.
mkdir -p "$work/www"
curl -sf -H "X-Token: $token" "http://127.0.0.1:$port/api/state" >"$work/www/state"
curl -sf "http://127.0.0.1:$port/thumb/$id.jpg?t=$token" >"$work/www/thumb.jpg"
# A port nothing answers on.
for nginx_port in $(shuf -i 20000-60000 -n 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null || break
done
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
error_log $work/nginx.log;
pid $work/nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  types { application/json state; image/jpeg jpg; }
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/state" >/dev/null && break; sleep 0.1; done

# Requests per second answered at URL to CLIENTS clients within SPAN; further arguments are ab's.
rate() {
  local url=$1 clients=$2
  shift 2
  ab -q -r -t "$SPAN" -n 10000000 -c "$clients" "$@" "$url" 2>/dev/null |
    awk '/^Requests per second/ { print $4 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-12s %7s %14s %14s %7s %16s\n' route clients "floor (Wine)" "ours (Wine)" ratio \
  "nginx (native)"
floor="http://127.0.0.1:$floor_port/api/state"
for route in /api/state thumbnail; do
  if [ "$route" = /api/state ]; then
    ours="http://127.0.0.1:$port/api/state" token_header=(-H "X-Token: $token")
    theirs="http://127.0.0.1:$nginx_port/state"
  else
    ours="http://127.0.0.1:$port/thumb/$id.jpg?t=$token" token_header=()
    theirs="http://127.0.0.1:$nginx_port/thumb.jpg"
  fi
  for clients in 1 16; do
    # Each round measures the floor and ours one right after the other; the ratio is the median
    # of the rounds' own, which the load of other programs moves least.
    f=() o=() n=() r=()
    for _ in $(seq "$ROUNDS"); do
      f+=("$(rate "$floor" "$clients")")
      o+=("$(rate "$ours" "$clients" "${token_header[@]}")")
      n+=("$(rate "$theirs" "$clients")")
      r+=("$(awk -v o="${o[-1]}" -v f="${f[-1]}" 'BEGIN { print o / f }')")
    done
    printf '%-12s %7d %14.0f %14.0f %7.2f %16.0f\n' "$route" "$clients" "$(median "${f[@]}")" \
      "$(median "${o[@]}")" "$(median "${r[@]}")" "$(median "${n[@]}")"
  done
done

#!/usr/bin/env bash
# Static serving on loopback: zebsrv against nginx (Debian nginx-light), both
# with two workers, serving the same files from the same tmpfs, measured with
# wrk -t2 -c32 -d10s. Prints requests/s and p99 latency of each and the
# ratios. Both write an access log line per request.
# Usage: bench/webserver_wrk.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
for tool in wrk nginx curl; do
  command -v $tool >/dev/null || { echo "webserver_wrk: $tool is missing" >&2; exit 1; }
done

dir=$(mktemp -d /dev/shm/zebwrk.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/web/images" "$dir/nginx" "$dir/run" "$dir/state" "$dir/config/zebsrv"
chmod 700 "$dir/run"
cp "$here/tests/webserver/data/web/index.htm" "$dir/web/index.htm"
cp "$here/tests/webserver/data/web/images/big.gif" "$dir/web/images/big.gif"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port)
cat > "$dir/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log $dir/nginx/access.log;
  sendfile on;
  client_body_temp_path $dir/nginx;
  proxy_temp_path $dir/nginx;
  fastcgi_temp_path $dir/nginx;
  uwsgi_temp_path $dir/nginx;
  scgi_temp_path $dir/nginx;
  types { text/html htm; image/gif gif; }
  server { listen 127.0.0.1:$nginx_port; root $dir/web; }
}
CONF
nginx -c "$dir/nginx/nginx.conf" &
pids+=($!)

printf '[Server]\nListen=127.0.0.1:0\nThreads=2\n' > "$dir/config/zebsrv/zebsrv.ini"
XDG_RUNTIME_DIR="$dir/run" XDG_STATE_HOME="$dir/state" XDG_CONFIG_HOME="$dir/config" \
  "$build/app/zebsrv" --web-dir "$dir/web" > "$dir/zebsrv.out" &
pids+=($!)
for _ in $(seq 50); do [[ $(wc -l < "$dir/zebsrv.out") -ge 2 ]] && break; sleep 0.1; done
base=$(sed -n 1p "$dir/zebsrv.out" | sed 's/^zebsrv listening on //; s/\/$//')
cookie=$(curl -s -D - -o /dev/null "$(sed -n 2p "$dir/zebsrv.out")" | tr -d '\r' |
         sed -n 's/^Set-Cookie: \(zeb_auth=[^;]*\).*/\1/p')
sleep 0.3

run() {  # url -> "requests/s p99(ms)"
  local out
  out=$(wrk -t2 -c32 -d10s --latency -H "Cookie: $cookie" "$1")
  local rps p99
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  # wrk prints latency with a unit: us, ms or s.
  p99=$(python3 -c "v='$p99'; print(float(v[:-2])/1000 if v.endswith('us') else float(v[:-2]) if v.endswith('ms') else float(v[:-1])*1000)")
  echo "$rps $p99"
}

printf '%-18s %14s %10s %14s %10s %8s %8s\n' file zebsrv_rps p99_ms nginx_rps p99_ms rps_x p99_x
for path in /index.htm /images/big.gif; do
  read -r z_rps z_p99 < <(run "$base$path")
  read -r n_rps n_p99 < <(run "http://127.0.0.1:$nginx_port$path")
  python3 - "$path" "$z_rps" "$z_p99" "$n_rps" "$n_p99" <<'PY'
import sys
path, zr, zp, nr, np_ = sys.argv[1], *map(float, sys.argv[2:])
print(f"{path:<18} {zr:>14.0f} {zp:>10.2f} {nr:>14.0f} {np_:>10.2f} {zr/nr:>8.2f} {zp/np_:>8.2f}")
PY
done

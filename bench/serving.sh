# Shared by the benchmark scripts (sourced, not run): orvane-testbed with a
# paired tablet, and nginx serving files, both on loopback in a temporary
# folder that goes with everything started when the script ends.
# The script sets `bench` (its name, for messages) and `build` first.

testbed="$build/orvane-testbed"
for tool in nginx curl node; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$bench: $tool is missing (make deps)" >&2; exit 1; }
done
[ -x "$testbed" ] || { echo "$bench: $testbed is missing (make build)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"  # nginx workers may run as another user
started_pids=()
cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The first of twenty ports in a row that nothing listens on.
free_ports() {
  local base p busy
  for _ in $(seq 1 50); do
    base=$((20000 + RANDOM % 40000))
    busy=0
    for p in $(seq "$base" $((base + 19))); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then busy=1; break; fi
    done
    [ "$busy" = 0 ] && { echo "$base"; return; }
  done
  echo "$bench: no free port found" >&2
  exit 1
}

wait_for() {  # url [curl options...]
  local url=$1; shift
  for _ in $(seq 1 200); do
    if curl -fs --max-time 2 -o /dev/null "$@" "$url"; then return; fi
    sleep 0.05
  done
  echo "$bench: $url does not answer" >&2
  exit 1
}

# Starts orvane-testbed (the program given, else the build's) and pairs a
# tablet whose Host is not this computer, so its key is checked on every
# request. Sets port, key, state_url and tablet (curl's header options).
start_orvane() {  # [program]
  local program=${1:-$testbed}
  mkdir -p "$work/data"
  port=$(free_ports)
  echo "{\"port\": $port}" >"$work/data/settings.json"
  ORV_DATA="$work/data" "$program" --background >/dev/null 2>&1 &
  started_pids+=($!)
  wait_for "http://127.0.0.1:$port/api/state"
  local pair_code tablet_host="bench-tablet:$port"
  pair_code=$(sed -n 's/.*"pairCode": "\([0-9a-f]*\)".*/\1/p' "$work/data/settings.json")
  key=$(curl -fs --max-time 10 -H "Host: $tablet_host" -d "{\"code\": \"$pair_code\", \"name\": \"bench\"}" \
    "http://127.0.0.1:$port/api/pair" | sed -n 's/.*"key":"\([0-9a-f]*\)".*/\1/p')
  [ -n "$key" ] || { echo "$bench: pairing failed" >&2; exit 1; }
  state_url="http://127.0.0.1:$port/api/state"
  tablet=(-H "Host: $tablet_host" -H "X-ORV-Key: $key")
}

# Starts nginx serving the folder $work/www. Sets nginx_port.
start_nginx() {
  nginx_port=$(free_ports)
  mkdir -p "$work/nginx"
  chmod -R a+rX "$work/www"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / {
      default_type application/json;
      add_header Cache-Control no-store;
    }
  }
}
CONF
  nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  started_pids+=($!)
}

# A copy of the state answer as a file nginx serves: the same size. Sets state_size.
copy_state_answer() {
  mkdir -p "$work/www"
  curl -fs --max-time 10 "${tablet[@]}" -o "$work/www/state.json" "$state_url"
  state_size=$(wc -c <"$work/www/state.json")
}

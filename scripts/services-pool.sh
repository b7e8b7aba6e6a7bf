#!/usr/bin/env bash
# Starts N parlavent-services on this machine behind HAProxy, all with one
# key, and keeps them until SIGINT or SIGTERM; then stops them all.
#
#   scripts/services-pool.sh [-n N] [--bind ADDRESS:PORT] [--state DIR]
#                            [--program PATH] [-- SERVICE OPTION...]
#
#   -n N             services to start (default 3)
#   --bind A:P       where the pool listens (default 127.0.0.1:8780); point
#                    Parlavent's three URLs (URLID, URLID2, URLID3) there
#   --state DIR      the pool's files: haproxy.cfg, each service's request
#                    log (service-K.log), haproxy.log (default: a new
#                    private folder under TMPDIR, kept after the stop)
#   --program PATH   parlavent-services to run (default: build/ of this tree
#                    when built, else the one on PATH)
#   after --          options for every service, say --decoders 1 or
#                    --recognizer whisper --whisper-model FILE
#
# The key comes from PARLAVENT_SERVICES_KEY, or a fresh random one is made
# and written to STATE/key (mode 0600). It travels through the environment
# only, never a command line. When the pool answers, one line goes to
# standard output: "parlavent pool listening on http://ADDRESS:PORT with N
# services (state in DIR)". Exit status: 0 after a stop, 1 when the pool did
# not come up (the reason on standard error), 2 for a wrong command line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=3
bind=127.0.0.1:8780
state=""
program=""
service_args=()

usage() { sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

while [ $# -gt 0 ]; do
  case $1 in
  -n) [ $# -ge 2 ] || usage; count=$2; shift 2 ;;
  --bind) [ $# -ge 2 ] || usage; bind=$2; shift 2 ;;
  --state) [ $# -ge 2 ] || usage; state=$2; shift 2 ;;
  --program) [ $# -ge 2 ] || usage; program=$2; shift 2 ;;
  --) shift; service_args=("$@"); break ;;
  -h | --help) usage ;;
  *) echo "services-pool: unknown argument: $1" >&2; usage ;;
  esac
done
case $count in '' | *[!0-9]* | 0) echo "services-pool: -n needs a number from 1" >&2; exit 2 ;; esac
case $bind in *:[0-9]*) ;; *) echo "services-pool: --bind needs ADDRESS:PORT" >&2; exit 2 ;; esac

if [ -z "$program" ]; then
  if [ -x "$root/build/parlavent-services" ]; then
    program=$root/build/parlavent-services
  else
    program=$(command -v parlavent-services || true)
  fi
fi
[ -n "$program" ] && [ -x "$program" ] || {
  echo "services-pool: parlavent-services not found; build it or give --program" >&2
  exit 1
}
command -v haproxy >/dev/null || {
  echo "services-pool: haproxy is not installed (apt-get install haproxy)" >&2
  exit 1
}

if [ -z "$state" ]; then
  state=$(mktemp -d "${TMPDIR:-/tmp}/parlavent-pool.XXXXXX")
fi
mkdir -p "$state"
chmod 700 "$state"
if [ -z "${PARLAVENT_SERVICES_KEY:-}" ]; then
  PARLAVENT_SERVICES_KEY=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
  (umask 077 && printf '%s\n' "$PARLAVENT_SERVICES_KEY" >"$state/key")
fi
export PARLAVENT_SERVICES_KEY

pids=()
stopping=0
stop_all() {
  stopping=1
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; exit 0' INT TERM
trap 'stop_all' EXIT

# Each service on a free loopback port of its own; its request log is its
# standard error.
config=$state/haproxy.cfg
cp "$root/deploy/haproxy.cfg" "$config"
for k in $(seq 1 "$count"); do
  "$program" --port 0 "${service_args[@]}" >"$state/service-$k.out" \
    2>"$state/service-$k.log" &
  pids+=($!)
  echo "$!" >"$state/service-$k.pid"
done
for k in $(seq 1 "$count"); do
  url=""
  # parlavent-services loads its engines before it listens; 2 minutes
  # covers a large whisper model on a slow disk.
  for _ in $(seq 1200); do
    url=$(grep -o -m1 'listening on http://[^ ]*' "$state/service-$k.out" |
      sed 's/^listening on http:\/\///' || true)
    [ -n "$url" ] && break
    kill -0 "${pids[$((k - 1))]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$url" ]; then
    echo "services-pool: service $k did not start:" >&2
    cat "$state/service-$k.log" >&2
    exit 1
  fi
  echo "    server service-$k $url" >>"$config"
done

PARLAVENT_POOL_BIND=$bind haproxy -db -f "$config" >"$state/haproxy.out" \
  2>"$state/haproxy.log" &
haproxy_pid=$!
pids+=("$haproxy_pid")
echo "$haproxy_pid" >"$state/haproxy.pid"

# Up when the pool's own address answers the health route.
address=${bind%:*}
[ -n "$address" ] || address=127.0.0.1
port=${bind##*:}
pool_url=http://$address:$port
for _ in $(seq 300); do
  if curl -fsS -o /dev/null --max-time 2 "$pool_url/healthz" 2>/dev/null; then
    echo "parlavent pool listening on $pool_url with $count services (state in $state)"
    # Waits for a stop; a haproxy that ends by itself ends the pool.
    while [ $stopping -eq 0 ] && kill -0 "$haproxy_pid" 2>/dev/null; do
      sleep 1 &
      wait $! || true
    done
    if [ $stopping -eq 0 ]; then
      echo "services-pool: haproxy ended:" >&2
      tail -n 20 "$state/haproxy.log" >&2
      exit 1
    fi
    exit 0
  fi
  kill -0 "$haproxy_pid" 2>/dev/null || break
  sleep 0.1
done
echo "services-pool: the pool did not answer at $pool_url/healthz:" >&2
tail -n 20 "$state/haproxy.log" >&2
exit 1

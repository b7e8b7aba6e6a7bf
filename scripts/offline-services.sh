# Sourced by scripts that run Parlavent against the offline services.

# start_offline_services BUILD SCOPE [OPTION...]
# Starts BUILD/parlavent-services on a free loopback port with a fresh random
# key, which travels through the environment only (never on a command line),
# and any further options (say --recognizer whisper --whisper-model FILE).
# Sets service_pid, service_url and service_key; returns 1 when it does not
# come up, with its error output on standard error.
start_offline_services() {
  local build=$1 scope=$2
  shift 2
  service_key=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
  service_url=""
  PARLAVENT_SERVICES_KEY=$service_key "$build/parlavent-services" --port 0 \
    "$@" >"$scope/services.out" 2>"$scope/services.log" &
  service_pid=$!
  for _ in $(seq 1200); do
    service_url=$(grep -o -m1 \
      'parlavent-services listening on http://127\.0\.0\.1:[0-9]*' \
      "$scope/services.out" | grep -o 'http://.*' || true)
    [ -n "$service_url" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "parlavent-services did not start:" >&2
  cat "$scope/services.log" >&2
  return 1
}

# stop_offline_services: SIGTERM and wait; sets service_status.
stop_offline_services() {
  service_status=0
  if [ -n "${service_pid:-}" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || service_status=$?
  fi
  service_pid=""
}

# write_offline_settings SCOPE URL KEY
# A settings scope of its own under SCOPE/config (use it as XDG_CONFIG_HOME),
# owner-only like the real one, with all three services at URL and KEY.
write_offline_settings() {
  local scope=$1 url=$2 key=$3
  (
    umask 077
    mkdir -p "$scope/config/Zentrika"
    {
      echo "[Parlavent]"
      for suffix in "" 2 3; do
        echo "SID$suffix=$key"
        echo "URLID$suffix=$url"
      done
    } >"$scope/config/Zentrika/Parlavent.conf"
  )
}

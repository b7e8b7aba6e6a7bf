#!/usr/bin/env bash
# A Slurm cluster of this one machine, private to a state folder: its own
# MUNGE key and socket, slurmctld and slurmd on loopback ports, one
# partition "convert" with this machine's cores. For trying
# convert-array.sbatch before a real cluster, and for its test; it touches
# nothing outside STATE (not /etc/slurm, not the system's munged).
#
#   bash deploy/slurm/single-node.sh start STATE [CTLD_PORT SLURMD_PORT]
#   export SLURM_CONF=STATE/slurm.conf
#   sbatch --array=0-1 deploy/slurm/convert-array.sbatch LIST SRC OUT
#   bash deploy/slurm/single-node.sh stop STATE
#
# Needs Debian's slurm-wlm (slurmctld, slurmd, the clients and munge).
# The daemons run as the user who starts them, so jobs run as that user.
set -euo pipefail

usage() {
  echo "usage: single-node.sh start STATE [CTLD_PORT SLURMD_PORT] | stop STATE" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
state=$2

# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local limit=$(($1 * 5))
  shift
  for _ in $(seq "$limit"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

pid_alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# end PIDFILE...: TERM, then KILL what is still there after a while.
end() {
  local pidfile pid
  for pidfile in "$@"; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || continue
    wait_for 10 bash -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
  done
}

stop() {
  end "$state/slurmctld.pid" "$state/slurmd.pid" "$state/munged.pid"
}

case $action in
stop)
  stop
  exit 0
  ;;
start) ;;
*) usage ;;
esac

ctld_port=${3:-6817}
slurmd_port=${4:-6818}
for tool in munged slurmctld slurmd sbatch scontrol; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || {
    echo "single-node.sh: $tool is not installed (Debian: apt install slurm-wlm)" >&2
    exit 1
  }
done
export PATH=$PATH:/usr/sbin

mkdir -p "$state"
state=$(cd "$state" && pwd)
# The key, the socket and the daemons' spool stay with their owner alone.
chmod 700 "$state"
mkdir -p -m 700 "$state/munge" "$state/ctld" "$state/spool"
if [ ! -s "$state/munge/munge.key" ]; then
  (umask 077 && head -c 128 /dev/urandom >"$state/munge/munge.key")
fi

user=$(id -un)
host=$(hostname -s)
cores=$(nproc)
memory=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
cat >"$state/slurm.conf" <<EOF
ClusterName=parlavent
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$state/munge/socket
SlurmUser=$user
SlurmdUser=$user
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
# A finished task stays visible to scontrol for ten minutes.
MinJobAge=600
NodeName=local NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cores RealMemory=$memory State=UNKNOWN
PartitionName=convert Nodes=local Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$state/slurm.conf

started_ok=0
trap '[ $started_ok -eq 1 ] || stop' EXIT
# munged refuses to run as root without --force; here that is the point.
munged --force --key-file="$state/munge/munge.key" \
  --socket="$state/munge/socket" --pid-file="$state/munged.pid" \
  --log-file="$state/munge/log" --seed-file="$state/munge/seed"
slurmctld -f "$SLURM_CONF" -i
slurmd -f "$SLURM_CONF" -N local
if ! wait_for 60 bash -c 'sinfo -h -N -o %T | grep -qx idle'; then
  echo "single-node.sh: the node did not come up; see $state/slurmctld.log and $state/slurmd.log" >&2
  tail -n 5 "$state/slurmctld.log" "$state/slurmd.log" >&2 || true
  exit 1
fi
started_ok=1
echo "export SLURM_CONF=$SLURM_CONF"

#!/usr/bin/env bash
# One Slurm job array over a list of recordings: task N converts the
# recordings on lines N*PER_TASK+1 .. (N+1)*PER_TASK of LIST (paths relative
# to SOURCE_DIR, one a line), each with scripts/convert-archive.sh --one, so
# a task keeps the tree's shape, retries only status 75 with back-off and
# skips what an earlier run completed. LIST, SOURCE_DIR, OUTPUT_DIR and this
# tree must be on a folder that every node sees at the same path; each node
# needs Parlavent and its settings (URLID, URLID2, URLID3 at the pool).
#
#   (cd SOURCE_DIR && find . -type f -iname '*.mp3' -printf '%P\n' | sort) >LIST
#   n=$(wc -l <LIST); per=10
#   sbatch --array=0-$(( (n + per - 1) / per - 1 ))%20 \
#     --export=ALL,PER_TASK=$per deploy/slurm/convert-array.sbatch \
#     LIST SOURCE_DIR OUTPUT_DIR
#
# A task that a dead node took is requeued by Slurm (--requeue); when the
# array is done, scripts/convert-archive.sh SOURCE_DIR OUTPUT_DIR converts
# whatever is still missing and writes the CSV report.
#SBATCH --job-name=parlavent
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --time=04:00:00
#SBATCH --requeue
#SBATCH --output=parlavent-%A_%a.log
set -uo pipefail

if [ $# -ne 3 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=0-K deploy/slurm/convert-array.sbatch LIST SOURCE_DIR OUTPUT_DIR" >&2
  exit 2
fi
list=$1 src=$2 out=$3
per=${PER_TASK:-1}
tree=${PARLAVENT_TREE:-${SLURM_SUBMIT_DIR:-.}}
program=${PARLAVENT_PROGRAM:-$(command -v parlavent || echo "$tree/build/Parlavent")}
first=$((SLURM_ARRAY_TASK_ID * per + 1))
last=$((first + per - 1))

status=0
while IFS= read -r rel; do
  [ -n "$rel" ] || continue
  bash "$tree/scripts/convert-archive.sh" --one "$src" "$out" \
    "${PARLAVENT_RETRIES:-4}" "${PARLAVENT_BACKOFF:-10}" "$program" "$rel" ||
    status=1
done < <(sed -n "${first},${last}p" "$list")
# A failed file is in its row and log under OUTPUT_DIR/.convert-archive;
# the task fails too, so sacct shows which tasks to look at.
exit $status

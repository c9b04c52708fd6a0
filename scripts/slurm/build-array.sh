#!/usr/bin/env bash
# Builds a potential from a list of structures on a Slurm cluster: one job array of N shards,
# each counting the pairs of its block of the list, then a job that runs once every shard has
# succeeded, adds the counts up and writes OUT/potential.pot, byte for byte the potential of one
# `pairpot build` over the whole list with the same options. Prints "array JOBID" and
# "merge JOBID".
#
#   build-array.sh --list FILE --out DIR --tasks N [options] [-- build options]
#
#   build options   as for pairpot build: --kind, --bins, --name, ... (default: a cb potential)
#   --max-running K     at most K shards at a time (sbatch --array=...%K)
#   --sbatch-arg ARG    passed to both sbatch calls; repeat for more (--sbatch-arg=--mem=2G)
#   --pairpot PATH      the pairpot executable (default: build/pairpot of this checkout)
#
# Run it again after a failure: shards whose counts are complete are not submitted again
# (pairpot writes the counts under a temporary name and renames them on success), and N and the
# build options must stay the same.
set -euo pipefail

if [[ ${1:-} == --run-shard || ${1:-} == --run-merge ]]; then
  mode=$1 dir=$2 tasks=$3 pairpot=$4 list=$5
  shift 5
  shards=$dir/shards
  if [[ $mode == --run-shard ]]; then
    i=$SLURM_ARRAY_TASK_ID
    out=$shards/counts-$i-of-$tasks.counts
    if [[ -e $out ]]; then echo "shard $i/$tasks is already complete"; exit 0; fi
    "$pairpot" build -q --shard "$i/$tasks" --counts-out "$out" "$@" "@$list"
  else
    parts=()
    for ((i = 0; i < tasks; i++)); do parts+=("$shards/counts-$i-of-$tasks.counts"); done
    "$pairpot" build -o "$dir/potential.pot" --from-counts "${parts[@]}"
  fi
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
script=build-array.sh
source "$here/array-common.sh"
# Status 0 with the text on standard output when asked for, 2 on standard error otherwise.
usage() {
  if [[ ${1:-2} == 0 ]]; then sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0; fi
  sed -n '2,17s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
while (($#)); do
  take_common_option "$@"
  if ((taken)); then shift "$taken"; continue; fi
  case $1 in
    --) shift; break ;;
    -h | --help) usage 0 ;;
    *) echo "$script: unknown argument $1" >&2; usage ;;
  esac
done
[[ -n $list && -n $dir && -n $tasks ]] || usage
require_positive --tasks "$tasks"
# Build options the shard and merge jobs set themselves are refused before anything is submitted.
for option in "$@"; do
  case $option in
    -o | --output | --output=* | -o?* | --shard | --shard=* | --counts-out | --counts-out=* | \
      --from-counts | --from-counts=* | -h | --help)
      echo "$script: build option $option: the array's jobs set it themselves" >&2
      exit 2 ;;
    - | @-)
      echo "$script: build input $option: array tasks have no standard input to read" >&2
      exit 2 ;;
  esac
done
require_readable "$list" "$pairpot"
mkdir -p "$dir/shards" "$dir/logs"
dir=$(cd "$dir" && pwd) list=$(absolute "$list") pairpot=$(absolute "$pairpot")

plan_shards counts- "-of-$tasks.counts" "$dir/potential.pot"
jobArgs=("$dir" "$tasks" "$pairpot" "$list")
submit_jobs count build "$@"

#!/usr/bin/env bash
# Scores a list of structures on a Slurm cluster: one job array of N shards, then a merge job
# that runs once every shard has succeeded and writes OUT/scores.tsv (OUT/scores.jsonl with
# --format jsonl), byte for byte the output of one `pairpot score` over the whole list. Prints
# "array JOBID" and "merge JOBID".
#
#   score-array.sh --list FILE --potential POT --out DIR --tasks N [options] [-- score options]
#
#   score options   as for pairpot score: --models, --chain, --format tsv|jsonl, --no-header, ...
#                   (refused: -o, --shard, -j, -p, --format json: the script decides those;
#                   --strict; - and @- for standard input, which tasks do not have)
#   --cpus-per-task C   cores per shard, given to pairpot score as -j (default 1)
#   --max-running K     at most K shards at a time (sbatch --array=...%K)
#   --sbatch-arg ARG    passed to both sbatch calls; repeat for more (--sbatch-arg=--mem=2G)
#   --pairpot PATH      the pairpot executable (default: build/pairpot of this checkout)
#
# Run it again after a failure: shards whose output is complete are not submitted again (each
# shard writes under a temporary name and renames on success), and N must stay the same, since
# it decides which structures each shard holds.
set -euo pipefail

if [[ ${1:-} == --run-shard || ${1:-} == --run-merge ]]; then
  mode=$1 dir=$2 tasks=$3 pairpot=$4 list=$5 potential=$6 cpus=$7 ext=$8 mergeArgs=($9)
  shift 9
  shards=$dir/shards
  if [[ $mode == --run-shard ]]; then
    i=$SLURM_ARRAY_TASK_ID
    out=$shards/score-$i-of-$tasks.$ext
    if [[ -e $out ]]; then echo "shard $i/$tasks is already complete"; exit 0; fi
    # Score's status 1 also covers a potential it cannot load; that must fail the task.
    "$pairpot" info "$potential" >/dev/null || { echo "cannot load $potential" >&2; exit 1; }
    tmp=$shards/.score-$i-of-$tasks.$ext.$SLURM_JOB_ID
    trap 'rm -f "$tmp"' EXIT
    status=0
    "$pairpot" score -q -j "$cpus" -p "$potential" --shard "$i/$tasks" "$@" "@$list" >"$tmp" ||
      status=$?
    # Status 1 with the potential loaded: some structures could not be scored and are reported
    # above; the shard is as complete as a single run would be. Anything else fails the task.
    if ((status > 1)); then
      echo "shard $i/$tasks failed (status $status)" >&2
      exit 1
    fi
    echo "$status" >"$shards/score-$i-of-$tasks.status"
    sync "$tmp"
    mv -f "$tmp" "$out"
    trap - EXIT
  else
    parts=()
    for ((i = 0; i < tasks; i++)); do parts+=("$shards/score-$i-of-$tasks.$ext"); done
    # Status 1: the merged rows include failed inputs, written all the same.
    status=0
    "$pairpot" merge "${mergeArgs[@]}" -o "$dir/scores.$ext" "${parts[@]}" || status=$?
    ((status <= 1)) || exit "$status"
    echo "wrote $dir/scores.$ext"
    if ((status == 1)) || grep -qvx 0 "$shards"/score-*-of-"$tasks".status; then
      echo "some structures could not be scored: see the shard logs in $dir/logs" >&2
      exit 1
    fi
  fi
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
script=score-array.sh
source "$here/array-common.sh"
# Status 0 with the text on standard output when asked for, 2 on standard error otherwise.
usage() {
  if [[ ${1:-2} == 0 ]]; then sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 0; fi
  sed -n '2,20s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
refuse() { echo "$script: $*" >&2; exit 2; }
potential= cpus=1
while (($#)); do
  take_common_option "$@"
  if ((taken)); then shift "$taken"; continue; fi
  case $1 in
    --potential) potential=$2; shift 2 ;;
    --cpus-per-task) cpus=$2; shift 2 ;;
    --) shift; break ;;
    -h | --help) usage 0 ;;
    *) echo "$script: unknown argument $1" >&2; usage ;;
  esac
done
[[ -n $list && -n $potential && -n $dir && -n $tasks ]] || usage
require_positive --tasks "$tasks"
require_positive --cpus-per-task "$cpus"

# Score options the merge job could not join are refused here, before any job is submitted.
format=tsv mergeArgs=
scoreArgs=("$@")
for ((k = 0; k < ${#scoreArgs[@]}; k++)); do
  case ${scoreArgs[k]} in
    -o | --output | --output=* | -o?*) refuse "score option ${scoreArgs[k]}: each shard writes its own output and the merge job writes DIR/scores.tsv" ;;
    --shard | --shard=*) refuse "score option ${scoreArgs[k]}: the script gives each task its shard" ;;
    -j | --threads | --threads=* | -j?*) refuse "score option ${scoreArgs[k]}: give --cpus-per-task instead" ;;
    -h | --help) refuse "score option ${scoreArgs[k]}: see pairpot score --help" ;;
    -p | --potential | --potential=* | -p?*) refuse "score option ${scoreArgs[k]}: give the script --potential; every task scores with it" ;;
    --strict) refuse "score option --strict: each task would stop at its own first failure, so the merge would differ from one run; check the merged status column instead" ;;
    - | @-) refuse "score input ${scoreArgs[k]}: array tasks have no standard input to read" ;;
    --files-from) [[ ${scoreArgs[k + 1]:-} != - ]] || refuse "score option --files-from -: array tasks have no standard input to read" ;;
    --files-from=-) refuse "score option --files-from=-: array tasks have no standard input to read" ;;
    --no-header) mergeArgs=--no-header ;;
    --format) format=${scoreArgs[k + 1]:-} ;;
    --format=*) format=${scoreArgs[k]#--format=} ;;
  esac
done
case $format in
  tsv) ext=tsv ;;
  jsonl) ext=jsonl ;;
  *) refuse "score option --format $format: the merge joins tsv or jsonl shards only (json is one document per shard)" ;;
esac
require_readable "$list" "$potential" "$pairpot"
"$pairpot" info "$potential" >/dev/null
mkdir -p "$dir/shards" "$dir/logs"
dir=$(cd "$dir" && pwd) list=$(absolute "$list") potential=$(absolute "$potential")
pairpot=$(absolute "$pairpot")

plan_shards score- "-of-$tasks.$ext" "$dir/scores.$ext"
jobArgs=("$dir" "$tasks" "$pairpot" "$list" "$potential" "$cpus" "$ext" "$mergeArgs")
shardSbatchArgs=(--cpus-per-task "$cpus")
submit_jobs score merge "$@"

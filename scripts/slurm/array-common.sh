# Shared by the array scripts (sourced): their common options, checks and job submission. Each
# script sets `script` to its own name for messages, and the variables below as it goes.

list= dir= tasks= maxRunning= pairpot=$here/../../build/pairpot
sbatchArgs=() shardSbatchArgs=()

# Takes one of the options every array script has off the front of the arguments; sets `taken` to
# how many arguments it used, 0 when the first is not such an option.
take_common_option() {
  taken=2
  case $1 in
    --list) list=$2 ;;
    --out) dir=$2 ;;
    --tasks) tasks=$2 ;;
    --max-running) maxRunning=$2 ;;
    --sbatch-arg) sbatchArgs+=("$2") ;;
    --sbatch-arg=*) sbatchArgs+=("${1#--sbatch-arg=}"); taken=1 ;;
    --pairpot) pairpot=$2 ;;
    *) taken=0 ;;
  esac
}

# Ends the script with status 2 unless the value of `option` is a positive whole number.
require_positive() {
  local option=$1 value=$2
  [[ $value =~ ^[1-9][0-9]*$ ]] || { echo "$script: $option $value is not a positive number" >&2; exit 2; }
}

# Ends the script with status 1 unless every file given can be read.
require_readable() {
  local f
  for f in "$@"; do
    [[ -r $f ]] || { echo "$script: cannot read $f" >&2; exit 1; }
  done
}

# Jobs start elsewhere: every path they see is absolute.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# Prints the shards 0..tasks-1 for which the file prefix<shard>suffix does not exist, as an
# sbatch --array list of ranges ("0-3,7,9-11"); prints nothing when every shard is complete.
missing_shards() {
  local prefix=$1 suffix=$2 tasks=$3 taskList= start=-1 i
  for ((i = 0; i <= tasks; i++)); do
    if ((i < tasks)) && [[ ! -e $prefix$i$suffix ]]; then
      ((start < 0)) && start=$i
    elif ((start >= 0)); then
      taskList+=${taskList:+,}$start
      ((i - 1 > start)) && taskList+=-$((i - 1))
      start=-1
    fi
  done
  echo "$taskList"
}

# Sets `taskList` to the shards still to run, the files DIR/shards/<prefix><shard><suffix> that do
# not exist yet; when none is left and `result` exists too, says so and ends the script.
plan_shards() {
  local prefix=$1 suffix=$2 result=$3
  taskList=$(missing_shards "$dir/shards/$prefix" "$suffix" "$tasks")
  if [[ -z $taskList && -e $result ]]; then
    echo "complete: $result"
    exit 0
  fi
}

# submit_jobs SHARDS MERGE [SHARD ARGUMENTS...]: submits the shards in `taskList`, if any, as one job
# array (job name pairpot-SHARDS, logs DIR/logs/SHARDS-*) running `$0 --run-shard` with the
# arguments in `jobArgs` and then the shard arguments, and a job (pairpot-MERGE) running
# `$0 --run-merge` with `jobArgs` once every shard has succeeded. Prints "array JOBID" and
# "merge JOBID". `shardSbatchArgs` go to the array's sbatch only.
submit_jobs() {
  local shardName=$1 mergeName=$2 array merge
  shift 2
  local common=(--parsable --chdir "$dir" "${sbatchArgs[@]}") dependency=()
  if [[ -n $taskList ]]; then
    array=$(sbatch "${common[@]}" --job-name "pairpot-$shardName" "${shardSbatchArgs[@]}" \
      --array "$taskList${maxRunning:+%$maxRunning}" --output "$dir/logs/$shardName-%A_%a.log" \
      "$0" --run-shard "${jobArgs[@]}" "$@")
    array=${array%%;*}
    echo "array $array"
    dependency=(--dependency "afterok:$array" --kill-on-invalid-dep=yes)
  fi
  merge=$(sbatch "${common[@]}" --job-name "pairpot-$mergeName" "${dependency[@]}" \
    --output "$dir/logs/$mergeName-%j.log" "$0" --run-merge "${jobArgs[@]}")
  echo "merge ${merge%%;*}"
}

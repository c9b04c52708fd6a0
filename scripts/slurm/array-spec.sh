# Shared by the array scripts: which shards still lack their output.

# Prints the shards 0..tasks-1 for which the file prefix<shard>suffix does not exist, as an
# sbatch --array list of ranges ("0-3,7,9-11"); prints nothing when every shard is complete.
missing_shards() {
  local prefix=$1 suffix=$2 tasks=$3 spec= start=-1 i
  for ((i = 0; i <= tasks; i++)); do
    if ((i < tasks)) && [[ ! -e $prefix$i$suffix ]]; then
      ((start < 0)) && start=$i
    elif ((start >= 0)); then
      spec+=${spec:+,}$start
      ((i - 1 > start)) && spec+=-$((i - 1))
      start=-1
    fi
  done
  echo "$spec"
}

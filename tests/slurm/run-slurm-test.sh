#!/usr/bin/env bash
# Runs the cluster scripts on a real, private, single-node Slurm: munge with a key of its own,
# slurmctld and slurmd in the foreground under this script, configuration, state, sockets and
# logs in a fresh temporary directory, ports that nothing else uses. Scores and builds a corpus
# list with 4 array tasks and checks the merged results equal single runs byte for byte, then
# removes a finished shard and checks a resubmission reruns exactly that shard. Stops every
# daemon it started, by its PID, however it ends.
#
#   run-slurm-test.sh PAIRPOT_EXECUTABLE
#
# Exit status 77 (skipped) when not root or when the Slurm or munge programs are missing.
set -euo pipefail

pairpot=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
tasks=4

if ((EUID != 0)); then echo "skipped: a private Slurm needs root" >&2; exit 77; fi
for program in munged mungekey slurmctld slurmd sbatch scontrol sinfo squeue scancel; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed" >&2; exit 77; }
done

# munged insists that every directory above its socket be searchable by all.
work=$(mktemp -d "${TMPDIR:-/tmp}/pairpot-slurm.XXXXXX")
chmod 755 "$work"
mkdir -p "$work/munge" "$work/socket" "$work/state" "$work/spool" "$work/log" "$work/out"
chmod 700 "$work/munge"
pids=()

say() { echo "slurm test: $*" >&2; }

stop() {
  local status=$? pid
  trap - EXIT INT TERM
  if ((status != 0)); then
    say "failed; logs follow"
    tail -n 30 "$work"/log/* "$work"/out/*/logs/* 2>/dev/null >&2 || true
  fi
  # Jobs first, so that no job step outlives the daemon that launched it.
  if [[ -n ${SLURM_CONF:-} && ${#pids[@]} -ge 2 ]]; then
    scancel --quiet --user "$(id -un)" 2>/dev/null || true
    for _ in $(seq 50); do
      [[ -z $(squeue -h -o %i 2>/dev/null) ]] && break
      sleep 0.2
    done
  fi
  # Daemons in reverse order of starting: slurmd, slurmctld, munged.
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do
    pid=${pids[k]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Two ports on which nothing listens (a test in another build directory may hold others).
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (: <"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
while ((slurmd_port == ctld_port)); do slurmd_port=$(free_port); done

mungekey --create --keyfile="$work/munge/munge.key"
munged --foreground --key-file="$work/munge/munge.key" --socket="$work/socket/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" \
  --seed-file="$work/munge/seed" </dev/null >"$work/log/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -S $work/socket/munge.socket ]] && break; sleep 0.1; done
[[ -S $work/socket/munge.socket ]] || { say "munged did not start"; exit 1; }

node=$(hostname -s)
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=pairpottest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/socket/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
MailProg=/bin/true
InactiveLimit=0
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=pairpot Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -f "$SLURM_CONF" </dev/null >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" </dev/null >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  [[ $(sinfo -h -o %t 2>/dev/null) == idle ]] && break
  sleep 0.2
done
[[ $(sinfo -h -o %t 2>/dev/null) == idle ]] || { say "the node did not come up"; exit 1; }
say "single-node Slurm up on ports $ctld_port and $slurmd_port"

# Small corpus structures, and the results of single runs over the same list.
list=$work/structures.list
for name in 1ubq 1d3z 2jo4 pept il2 1tii 1cs4 1a1p 3al1; do
  echo "$source_dir/data/corpus/$name.pdb.gz"
done >"$list"
potential=$source_dir/potentials/cb.pot
"$pairpot" score -q -p "$potential" "@$list" >"$work/single.tsv"
"$pairpot" build -q --kind cb-directed -o "$work/single.pot" "@$list"

job_id() { sed -n "s/^$1 //p" <<<"$2"; }

# Waits for a job to leave the queue; fails unless it completed.
wait_for() {
  local job=$1 state=
  for _ in $(seq 1500); do
    state=$(scontrol show job -o "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
    case $state in
      COMPLETED) return 0 ;;
      FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | BOOT_FAIL | DEADLINE)
        say "job $job ended $state"; return 1 ;;
    esac
    sleep 0.2
  done
  say "job $job still $state after 300 s"
  return 1
}

score=$(bash "$source_dir/scripts/slurm/score-array.sh" --list "$list" --potential "$potential" \
  --out "$work/out/score" --tasks "$tasks" --pairpot "$pairpot")
build=$(bash "$source_dir/scripts/slurm/build-array.sh" --list "$list" --out "$work/out/build" \
  --tasks "$tasks" --pairpot "$pairpot" -- --kind cb-directed)
say "score jobs: $(tr '\n' ' ' <<<"$score"); build jobs: $(tr '\n' ' ' <<<"$build")"
[[ -n $(job_id array "$score") && -n $(job_id array "$build") ]]
wait_for "$(job_id merge "$score")"
wait_for "$(job_id merge "$build")"
cmp "$work/single.tsv" "$work/out/score/scores.tsv"
cmp "$work/single.pot" "$work/out/build/potential.pot"
say "merged scores and potential equal the single runs"

# Everything complete: nothing to submit.
again=$(bash "$source_dir/scripts/slurm/score-array.sh" --list "$list" --potential "$potential" \
  --out "$work/out/score" --tasks "$tasks" --pairpot "$pairpot")
[[ $again == "complete: $work/out/score/scores.tsv" ]] || { say "resubmitted: $again"; exit 1; }

# A lost shard: only it runs again, and the merge gives the same bytes.
rm "$work/out/score/shards/score-2-of-$tasks.tsv" "$work/out/score/scores.tsv"
rerun=$(bash "$source_dir/scripts/slurm/score-array.sh" --list "$list" --potential "$potential" \
  --out "$work/out/score" --tasks "$tasks" --pairpot "$pairpot")
wait_for "$(job_id merge "$rerun")"
tasks_run=$(scontrol show job -o "$(job_id array "$rerun")" | grep -c JobId=)
((tasks_run == 1)) || { say "the rerun ran $tasks_run tasks"; exit 1; }
cmp "$work/single.tsv" "$work/out/score/scores.tsv"
say "a rerun of one shard restores the same merged scores"

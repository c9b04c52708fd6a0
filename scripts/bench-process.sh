#!/usr/bin/env bash
# Whole-process timings, each next to a floor measured in the same run, and peak memory.
#
# Usage: scripts/bench-process.sh [DECOY_DIR] [OUT_DIR]
#   DECOY_DIR  a directory of *.pdb.gz models (searched recursively). Each is listed twice, and
#              `pairpot score -j1` over the list is timed against one zcat process over the same
#              list. Without it only the rows that need no decoys are measured.
#   OUT_DIR    where the hyperfine tables go (default: build/bench-process)
# Environment: BASELINE=path/to/an/older/pairpot adds its score rows to the same run;
#   RUNS (default 5) runs per command.
# Needs a build (scripts/build.sh), hyperfine and /usr/bin/time. Run it on an idle machine, at
# normal priority: the targets are ratios, but a loaded machine still skews them.
set -euo pipefail
cd "$(dirname "$0")/.."
decoys=${1:-}
out=${2:-build/bench-process}
runs=${RUNS:-5}
baseline=${BASELINE:-}
pairpot=build/pairpot
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Mean seconds of each command in a hyperfine JSON export, and each one's ratio to the first;
# then the fastest run of each and its ratio, which other sessions' load disturbs least on a
# shared machine.
ratios() {
  /usr/bin/python3 - "$1" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["mean"]
fastest = results[0]["min"]
print(f"{'command':58} {'mean s':>8} {'user s':>8} {'ratio':>6} {'min s':>8} {'ratio':>6}")
for r in results:
    print(f"{r['command'][:58]:58} {r['mean']:8.3f} {r['user']:8.3f} {r['mean'] / floor:6.2f}"
          f" {r['min']:8.3f} {r['min'] / fastest:6.2f}")
PY
}

if [[ -n $decoys ]]; then
  find "$decoys" -name '*.pdb.gz' | LC_ALL=C sort > "$scratch/once.list"
  cat "$scratch/once.list" "$scratch/once.list" > "$scratch/batch.list"
  files=$(tr '\n' ' ' < "$scratch/batch.list")
  echo "== Batch scoring: $(wc -l < "$scratch/batch.list") files (each of $decoys twice)"
  # The default score without its contact term, to show what the term adds.
  printf 'pairpot-score 1\nterm all %s 1\nterm cb_directed %s 8\n' \
    "$PWD/potentials/all-idealgas.pot" "$PWD/potentials/cb-directed-idealgas.pot" \
    > "$scratch/no-contact.score"
  commands=(-n "zcat (one process)" "zcat $files"
            -n "score default -j1" "$pairpot score -q -j1 $files"
            -n "score default without contact -j1" "$pairpot score -q -j1 -p $scratch/no-contact.score $files"
            -n "score contact.term -j1" "$pairpot score -q -j1 -p potentials/contact.term $files"
            -n "score cb -j1" "$pairpot score -q -j1 -p potentials/cb.pot $files"
            -n "score all -j1" "$pairpot score -q -j1 -p potentials/all.pot $files"
            -n "score all-idealgas -j1" "$pairpot score -q -j1 -p potentials/all-idealgas.pot $files"
            -n "score default -j1" "$pairpot score -q -j1 $files"
            -n "score fast.score -j1" "$pairpot score -q -j1 -p potentials/fast.score $files"
            -n "score default -j2" "$pairpot score -q -j2 $files"
            -n "score cb -j2" "$pairpot score -q -j2 -p potentials/cb.pot $files"
            -n "score all -j2" "$pairpot score -q -j2 -p potentials/all.pot $files")
  if [[ -n $baseline ]]; then
    commands+=(-n "baseline score cb -j1" "$baseline score -q -j1 -p potentials/cb.pot $files"
               -n "baseline score all -j1" "$baseline score -q -j1 -p potentials/all.pot $files"
               -n "baseline score all-idealgas -j1"
               "$baseline score -q -j1 -p potentials/all-idealgas.pot $files"
               -n "baseline score default -j1" "$baseline score -q -j1 $files")
  fi
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/batch.json" \
    --export-markdown "$out/batch.md" "${commands[@]}" > /dev/null
  ratios "$out/batch.json"
  echo
  echo "== Threads: CPU time of each worker (all.pot), and how often a worker blocked"
  # On a shared machine a second thread may get no second core, so wall time says little; the
  # CPU time each worker spent, and the voluntary context switches (a worker waiting for the
  # other or for the writer), show whether the two workers hold each other up.
  for threads in 1 2; do
    /usr/bin/time -f "-j$threads: wall %e s, user %U s, sys %S s, voluntary context switches %w" \
      "$pairpot" score -q -j$threads -p potentials/all.pot $files 2>&1 >/dev/null | tail -1
  done
  if command -v perf > /dev/null &&
     perf record -q -e cpu-clock -F 1000 -o "$scratch/threads.data" \
       "$pairpot" score -q -j2 -p potentials/all.pot $files > /dev/null 2>&1; then
    perf script -i "$scratch/threads.data" -F tid 2> /dev/null | sort | uniq -c |
      awk '{ printf "-j2 worker thread %s: %d ms of CPU (1 kHz samples)\n", $2, $1 }'
  fi
  echo
  echo "== The two-argument scorer, one process per file (cb), over the first 50 files"
  head -50 "$scratch/once.list" > "$scratch/fifty.list"
  hyperfine --warmup 1 --runs 3 --export-json "$out/simple.json" \
    -n "zcat, one process per file" \
    "while read -r f; do zcat \"\$f\" > /dev/null; done < $scratch/fifty.list" \
    -n "main_simple_energy, one process per file" \
    "while read -r f; do build/main_simple_energy \"\$f\" potentials/cb.pot > /dev/null; done < $scratch/fifty.list" \
    > /dev/null
  ratios "$out/simple.json"
  echo
fi

echo "== Building from the training chains"
training=$(printf '%s ' data/training/structures/*.pdb.gz)
hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/build.json" \
  -n "zcat (one process)" "zcat $training" \
  -n "build cb" "$pairpot build -q --kind cb -o $scratch/cb.pot $training" \
  -n "build all" "$pairpot build -q --kind all -o $scratch/all.pot $training" \
  ${baseline:+-n "baseline build cb" "$baseline build -q --kind cb -o $scratch/cb0.pot $training"} \
  ${baseline:+-n "baseline build all" "$baseline build -q --kind all -o $scratch/all0.pot $training"} \
  > /dev/null
ratios "$out/build.json"
echo

echo "== One large structure (4JSV) and loading the potentials"
structure=data/corpus/4JSV.pdb.gz
hyperfine -N --warmup 3 --min-runs 10 --export-json "$out/single.json" \
  -n "zcat structure" "zcat $structure" \
  -n "sha1sum all.pot" "sha1sum potentials/all.pot" \
  -n "load all.pot (pairpot info)" "$pairpot info potentials/all.pot" \
  -n "main_simple_energy cb" "build/main_simple_energy $structure potentials/cb.pot" \
  -n "main_simple_energy all" "build/main_simple_energy $structure potentials/all.pot" \
  -n "score cb" "$pairpot score -q -j1 -p potentials/cb.pot $structure" \
  -n "score all" "$pairpot score -q -j1 -p potentials/all.pot $structure" > /dev/null
ratios "$out/single.json"
echo

echo "== Peak memory (maximum resident set size, kB)"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
small=data/corpus/1ubq.pdb.gz
awk -v f="$PWD/$small" 'BEGIN { for (i = 0; i < 20000; ++i) print f }' > "$scratch/copies.list"
echo "score all, 1 file:              $(peak "$pairpot" score -q -j1 -p potentials/all.pot "$small")"
echo "score all, 20,000 copies, -j1:  $(peak "$pairpot" score -q -j1 -p potentials/all.pot --files-from "$scratch/copies.list")"
echo "score all, 20,000 copies, -j2:  $(peak "$pairpot" score -q -j2 -p potentials/all.pot --files-from "$scratch/copies.list")"
echo "main_simple_energy all, 4JSV:   $(peak build/main_simple_energy "$structure" potentials/all.pot)"
echo "score all, 4JSV:                $(peak "$pairpot" score -q -j1 -p potentials/all.pot "$structure")"
echo "potential file: $(stat -c %s potentials/all.pot) bytes;" \
  "4JSV decompressed: $(zcat "$structure" | wc -c) bytes"

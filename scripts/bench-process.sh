#!/usr/bin/env bash
# Whole-process timings of the scorer on the largest shipped structure, side by side with two
# floors measured in the same run: decompressing the structure and hashing the potential.
# Also the peak memory of the all-atom run. Needs a build (scripts/build.sh) and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
structure=${1:-data/corpus/4JSV.pdb.gz}
out=${2:-build/bench-process.md}
scorer=build/main_simple_energy

hyperfine --warmup 3 --min-runs 20 --export-markdown "$out" \
  -n "zcat structure" "zcat $structure" \
  -n "sha1sum cb.pot" "sha1sum potentials/cb.pot" \
  -n "sha1sum all.pot" "sha1sum potentials/all.pot" \
  -n "load all.pot (pairpot info)" "build/pairpot info potentials/all.pot" \
  -n "score cb" "$scorer $structure potentials/cb.pot" \
  -n "score all" "$scorer $structure potentials/all.pot"
cat "$out"

echo
echo "Peak memory, all-atom scoring of $structure:"
/usr/bin/time -v "$scorer" "$structure" potentials/all.pot 2>&1 >/dev/null |
  grep -E "Maximum resident set size"
echo "Baseline, the scorer's usage message (no work):"
/usr/bin/time -v "$scorer" 2>&1 >/dev/null | grep -E "Maximum resident set size"
echo "Potential file: $(stat -c %s potentials/all.pot) bytes;" \
  "decompressed structure: $(zcat "$structure" | wc -c) bytes"

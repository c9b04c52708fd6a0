#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang-14, ASan+UBSan) in build-fuzz and runs each for the given
# number of seconds (default 60), one after the other, from a corpus seeded with the test fixtures
# and the shipped files. Exits non-zero on the first harness that finds a crash, leak, timeout
# (over 10 s) or excess memory; the reproducer is left in build-fuzz/findings/<harness>/.
#   scripts/fuzz.sh [seconds] [harness...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${PAIRPOT_FUZZ_BUILD:-build-fuzz}

CXX=${CXX_FUZZ:-clang++-14} cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++-14}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRPOT_FUZZ=ON -DPAIRPOT_BENCH=OFF >/dev/null
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do harnesses+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" -j2 --target "${harnesses[@]}" >/dev/null

# Seeds: the files each reader is meant for, small enough to mutate quickly.
seed() {
  local harness=$1
  case $harness in
    pdb_reader_fuzz) ls tests/data/*.pdb tests/data/*.pdb.gz data/corpus/pept.pdb.gz data/corpus/1ubq.pdb.gz ;;
    potential_loader_fuzz) ls fuzz/seeds/potential/* potentials/cb.pot potentials/ca.pot ;;
    batch_input_fuzz) ls fuzz/seeds/batch_input/* ;;
    *) [ -d "fuzz/seeds/${harness%_fuzz}" ] && ls "fuzz/seeds/${harness%_fuzz}"/* ;;
  esac
}

status=0
for harness in "${harnesses[@]}"; do
  corpus="$build/corpus/$harness"
  findings="$build/findings/$harness"
  mkdir -p "$corpus" "$findings"
  seed "$harness" | while read -r file; do cp -n "$file" "$corpus/" 2>/dev/null || true; done
  echo "== $harness for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=131072 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
        > "$build/$harness.log" 2>&1; then
    echo "$harness: finding, see $build/$harness.log and $findings/" >&2
    tail -n 40 "$build/$harness.log" >&2
    status=1
  else
    grep -E '^stat::|cov:' "$build/$harness.log" | tail -n 8
  fi
done
exit $status

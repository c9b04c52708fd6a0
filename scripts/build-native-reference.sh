#!/usr/bin/env bash
# Builds the native reference of a score: the energies of the training chains in data/training
# under that score, which `pairpot report` compares a structure's energy with (its
# native-likeness z-score). The file names the score's signature, so a report made with another
# score (or after the score's files change) says it has no reference instead of using this one.
# The same chains, score and pairpot give a byte-identical file.
#
# Usage: scripts/build-native-reference.sh [SCORE [OUTPUT [PAIRPOT]]]
#   SCORE    a .score manifest, a term file or a .pot (default: potentials/default.score)
#   OUTPUT   where the reference goes (default: SCORE with the extension .natives.tsv, where
#            `pairpot report` looks for it)
#   PAIRPOT  the pairpot executable (default: build/pairpot, built by scripts/build.sh if absent)
set -euo pipefail
cd "$(dirname "$0")/.."

score=${1:-potentials/default.score}
output=${2:-${score%.*}.natives.tsv}
pairpot=${3:-build/pairpot}
if [[ ! -x $pairpot ]]; then
  if [[ $# -ge 3 ]]; then
    echo "build-native-reference: $pairpot is not an executable" >&2
    exit 1
  fi
  bash scripts/build.sh
fi

export LC_ALL=C  # one sort order everywhere
mapfile -t structures < <(printf '%s\n' data/training/structures/*.pdb.gz | sort)
if [[ ${#structures[@]} -eq 0 ]]; then
  echo "build-native-reference: no structures in data/training/structures" >&2
  exit 1
fi

scratch=$(mktemp "$output.XXXXXX")
chmod 644 "$scratch"
trap 'rm -f "$scratch"' EXIT
{
  echo "# Native energies for the native-likeness z-score of \`pairpot report\`: the ${#structures[@]} training"
  echo "# chains of data/training under the score below. Rebuilt by scripts/build-native-reference.sh."
  "$pairpot" report --print-score -p "$score"
  printf 'name\tresidues\tenergy\n'
  # Rows come in input order; energies carry every digit needed to read back the same number.
  "$pairpot" score -p "$score" --no-header "${structures[@]}" |
    awk -F'\t' '{
      n = split($1, path, "/"); name = path[n]; sub(/\.pdb\.gz$/, "", name)
      if ($(NF - 1) != "ok") { print "build-native-reference: " $1 ": " $NF > "/dev/stderr"; exit 1 }
      printf "%s\t%s\t%s\n", name, $4, $6
    }'
} > "$scratch"
mv "$scratch" "$output"
trap - EXIT
echo "build-native-reference: $output ($(sha1sum < "$output" | cut -c1-40))"

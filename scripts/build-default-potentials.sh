#!/usr/bin/env bash
# Rebuilds the default potentials in potentials/ from the training chains in data/training/.
# The same chains and the same pairpot give byte-identical files; the SHA-1 sums printed at the
# end can be compared with `sha1sum` of the files in potentials/ from any other run.
#
# Usage: scripts/build-default-potentials.sh [PAIRPOT [DECOYS]]
#   PAIRPOT  the pairpot executable (default: build/pairpot, built by scripts/build.sh if absent)
#   DECOYS   the directory holding the decoy sets casp12-dev and bm5-unbound, which
#            default.quality is fitted on with the training chains (or PAIRPOT_DECOYS); without it
#            default.quality is skipped, since casp12-dev may not be copied into the repository
# Environment (for tests that rebuild a default and compare bytes):
#   PAIRPOT_DEFAULTS_DIR   where the files go (default: potentials)
#   PAIRPOT_DEFAULTS_ONLY  file names to build, separated by blanks (default: every file)
#   PAIRPOT_QUALITY_CACHE  where the quality fit keeps pairpot's per-model outputs
#                          (default: $TMPDIR/pairpot-quality-cache)
set -euo pipefail
cd "$(dirname "$0")/.."

pairpot=${1:-build/pairpot}
decoys=${2:-${PAIRPOT_DECOYS:-}}
if [[ ! -x $pairpot ]]; then
  if [[ $# -gt 0 ]]; then
    echo "build-default-potentials: $pairpot is not an executable" >&2
    exit 1
  fi
  bash scripts/build.sh
fi

export LC_ALL=C  # one sort order everywhere
mapfile -t structures < <(printf '%s\n' data/training/structures/*.pdb.gz | sort)
if [[ ${#structures[@]} -eq 0 ]]; then
  echo "build-default-potentials: no structures in data/training/structures" >&2
  exit 1
fi

outDir=${PAIRPOT_DEFAULTS_DIR:-potentials}
only=${PAIRPOT_DEFAULTS_ONLY:-}
built=()
build() {
  local name
  name=$(basename "$1")
  shift
  if [[ -n $only && " $only " != *" $name "* ]]; then return; fi
  # --force: potentials/ is where the shipped potentials live, and rewriting them is the point here
  "$pairpot" build "$@" --force -o "$outDir/$name" "${structures[@]}"
  built+=("$outDir/$name")
}

mkdir -p "$outDir"
separation=(--separation-min 3 --separation-max -1 --chain-dependent 0)
averaging=(--averaging sippl --sigma 0.02)

build potentials/cb.pot --kind cb "${separation[@]}" "${averaging[@]}" \
  --min-distance 0 --max-distance 15 --bins 30 --max-applicability 15 \
  --name "pairpot CB: 393 training chains, 0-15 A in 0.5 A bins, separation >= 3, sparse-data"
build potentials/cb-directed.pot --kind cb-directed "${separation[@]}" "${averaging[@]}" \
  --min-distance 0 --max-distance 15 --bins 30 --max-applicability 15 \
  --name "pairpot CB directed: 393 training chains, 0-15 A in 0.5 A bins, separation >= 3, sparse-data"
build potentials/ca.pot --kind ca "${separation[@]}" "${averaging[@]}" \
  --min-distance 0 --max-distance 15 --bins 30 --max-applicability 15 \
  --name "pairpot CA: 393 training chains, 0-15 A in 0.5 A bins, separation >= 3, sparse-data"
build potentials/all.pot --kind all "${separation[@]}" "${averaging[@]}" \
  --min-distance 0 --max-distance 10 --bins 20 --max-applicability 10 \
  --name "pairpot all-atom: 393 training chains, 0-10 A in 0.5 A bins, separation >= 3, sparse-data"

# The default score (potentials/default.score): ideal-gas reference, 0-15 A, and the terms beyond
# pairs. Weights in default.score come from scripts/fit-score-weights.py (docs/validation.md).
idealgas=(--averaging ideal-gas --pseudocount 5 --alpha 1.61)
build potentials/all-idealgas.pot --kind all "${separation[@]}" "${idealgas[@]}" --cap 0.5 \
  --min-distance 0 --max-distance 15 --bins 30 --max-applicability 15 \
  --name "pairpot all-atom: 393 training chains, 0-15 A in 0.5 A bins, separation >= 3, ideal-gas 1.61, cap 0.5"
build potentials/cb-directed-idealgas.pot --kind cb-directed "${separation[@]}" "${idealgas[@]}" \
  --min-distance 0 --max-distance 15 --bins 30 --max-applicability 15 \
  --name "pairpot CB directed: 393 training chains, 0-15 A in 0.5 A bins, separation >= 3, ideal-gas 1.61"
build potentials/torsion.term --kind torsion --term-bins 36 --reference uniform --prior 50 \
  --name "pairpot torsion: 393 training chains, 10 degree phi/psi bins, uniform reference"
# Contact areas (radical Voronoi faces within the probe's reach) per all-atom type pair.
build potentials/contact.term --kind contact --separation-min 4 --cap 0.25 --pseudocount 1 \
  --name "pairpot contact: 393 training chains, separation >= 4 or other chains, cap 0.25 kT/A^2"
# The same for contacts 5 or more residues apart: with the table above it weighs the contacts at
# separation 4 (helix turns) apart from the rest; a score measures both from one tessellation.
build potentials/contact-long.term --kind contact --separation-min 5 --cap 0.25 --pseudocount 1 \
  --name "pairpot contact: 393 training chains, separation >= 5 or other chains, cap 0.25 kT/A^2"
build potentials/burial.term --kind burial --term-bins 40 --radius 10 --reference pooled --prior 5 \
  --name "pairpot burial: 393 training chains, C-betas within 10 A, pooled reference"

# The predicted lDDT's calibration for the default score (docs/validation.md, "Local quality"):
# fitted on casp12-dev's models (the truth from `pairpot lddt`), its natives and every fourth
# training chain read as lDDT 0.9, and every other bm5-unbound pair whose complex is among the
# training chains (the unbound form as the model of the bound one); the other pairs are held out.
if [[ -z $only || " $only " == *" default.quality "* ]]; then
  if [[ -z $decoys ]]; then
    echo "build-default-potentials: no decoy directory given; skipping default.quality" >&2
  else
    nice /usr/bin/python3 scripts/fit-local-quality.py --pairpot "$pairpot" \
      --score potentials/default.score \
      --cache "${PAIRPOT_QUALITY_CACHE:-${TMPDIR:-/tmp}/pairpot-quality-cache}" \
      --fit "$decoys/casp12-dev" --natives --pairs "$decoys/bm5-unbound" \
      --training-units data/training/structures --structures data/training/structures \
      --output "$outDir/default.quality"
    built+=("$outDir/default.quality")
  fi
fi

sha1sum "${built[@]}"

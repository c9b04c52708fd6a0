#!/usr/bin/env bash
# Regenerates the mmCIF fixtures from the repository's PDB files with Debian's gemmi 0.5.7
# (`gemmi` command-line tool and `python3-gemmi`). Run from anywhere; writes beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../../.."
corpus="$root/data/corpus"
cd "$here"

# What `gemmi convert` writes: no _atom_site.group_PDB column, entities set up from the file.
gemmi convert "$corpus/1tos.pdb.gz" 1tos.cif                      # three NMR models
gemmi convert "$corpus/1a0q.pdb.gz" 1a0q.cif && gzip -9nf 1a0q.cif  # insertion codes
# Chains renamed so that a long name comes first and a one-character name is taken by another
# chain: A becomes "AAA" and B becomes "A". The file's ID code in columns 73-80 needs --old-pdb.
gemmi convert --old-pdb --rename-chain=A:AAA --rename-chain=B:A "$corpus/1hpv.pdb.gz" long_chain_names.cif
gzip -9nf long_chain_names.cif
# A long name that ends in the one-character name of another chain: "BA" then "A".
gemmi convert --old-pdb --rename-chain=A:BA --rename-chain=B:A "$corpus/1hpv.pdb.gz" chain_ba_then_a.cif
gzip -9nf chain_ba_then_a.cif

# With ATOM/HETATM in _atom_site.group_PDB, as the archive writes it.
with_groups() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, gemmi
structure = gemmi.read_structure(sys.argv[1])
structure.setup_entities()
groups = gemmi.MmcifOutputGroups(True)
groups.group_pdb = True
structure.make_mmcif_document(groups).write_file(sys.argv[2])
PY
}
with_groups "$corpus/3al1.pdb.gz" 3al1.cif && gzip -9nf 3al1.cif  # alternate locations
with_groups "$root/tests/data/mse.pdb" mse.cif                    # MSE, a ligand and a water

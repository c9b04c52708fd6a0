#!/usr/bin/python3
"""Writes the atom sets that seed the contact geometry harness (fuzz/seeds/contact_geometry/).

Each seed is a stretch of a corpus structure's heavy atoms in the harness's layout: a byte for
the separation filter, then per atom x, y, z as little-endian signed 16-bit thousandths of an
angstrom about the stretch's centre, an element byte (C, N, O, S) and a byte holding the residue
(low six bits) and chain (high two). One seed repeats a residue in a second chain on top of the
first, the arrangement whose faces once depended on the order of the chains.
    fuzz/make_contact_seeds.py data/corpus fuzz/seeds/contact_geometry
"""
import gzip
import os
import struct
import sys


def heavy_atoms(path):
    atoms = []
    with gzip.open(path, 'rt') as lines:
        for line in lines:
            if line.startswith('ENDMDL'):
                break
            if not line.startswith('ATOM'):
                continue
            element = line[76:78].strip() or line[12:16].strip()[0]
            if element == 'H' or line[16] not in ' A':
                continue
            atoms.append((float(line[30:38]), float(line[38:46]), float(line[46:54]), element,
                          int(line[22:26]), line[21]))
    return atoms


def seed(atoms, separation):
    cx = sum(a[0] for a in atoms) / len(atoms)
    cy = sum(a[1] for a in atoms) / len(atoms)
    cz = sum(a[2] for a in atoms) / len(atoms)
    chains = sorted({a[5] for a in atoms})
    out = bytes([separation])
    for x, y, z, element, residue, chain in atoms:
        out += struct.pack('<3h', *(round((v - c) * 1000) for v, c in ((x, cx), (y, cy), (z, cz))))
        out += bytes(["CNOS".find(element) % 4 if element in "CNOS" else 0,
                      (residue & 0x3f) | (chains.index(chain) & 3) << 6])
    return out


def main():
    corpus, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    ubiquitin = heavy_atoms(os.path.join(corpus, '1ubq.pdb.gz'))
    peptide = heavy_atoms(os.path.join(corpus, 'pept.pdb.gz'))
    seeds = {
        'ubiquitin_first_200.bin': seed(ubiquitin[:200], 4),
        'ubiquitin_core_300.bin': seed(ubiquitin[200:500], 0),
        'peptide.bin': seed(peptide[:300], 3),
        # Residues 1-6 as chain A, and residue 3 again on top of itself as chain B.
        'copied_residue.bin': seed([a for a in ubiquitin if a[4] <= 6] +
                                   [a[:5] + ('B',) for a in ubiquitin if a[4] == 3], 4),
    }
    for name, content in seeds.items():
        with open(os.path.join(target, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()

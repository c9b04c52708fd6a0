"""Structures from memory (a gemmi.Structure, NumPy arrays) score exactly as their files do."""
import numpy as np
import pytest

import pairpot
from conftest import CORPUS, FIXTURES, POTENTIALS

gemmi = pytest.importorskip("gemmi")

# Real structures and the reader's edge cases: insertion codes, an ensemble, hydrogens and
# unknown residues, OXT and alternate locations, MSE, incomplete residues, restarted numbering.
FILES = [CORPUS / "1ubq.pdb.gz", CORPUS / "1a0q.pdb.gz", CORPUS / "1tos.pdb.gz",
         CORPUS / "3al1.pdb.gz", FIXTURES / "hydrogens_and_unknowns.pdb",
         FIXTURES / "oxt_altloc.pdb", FIXTURES / "mse.pdb", FIXTURES / "missing_atoms.pdb",
         FIXTURES / "chain_restarts_numbering.pdb", FIXTURES / "two_models.pdb"]


def same(a, b):
    assert (a.energy, a.atoms, a.chains) == (b.energy, b.atoms, b.chains)
    fields = [f for f in a.residues.dtype.names if f != "quality"]  # NaN without a calibration
    assert a.residues[fields].tolist() == b.residues[fields].tolist()
    assert np.array_equal(a.residues["quality"], b.residues["quality"], equal_nan=True)
    assert np.array_equal(a.bin_energies, b.bin_energies)


@pytest.mark.parametrize("path", FILES, ids=lambda p: p.name)
def test_gemmi_structure_scores_as_its_file(path):
    structure = gemmi.read_structure(str(path))
    for name in ("all", "cb-directed"):
        potential = pairpot.Potential(POTENTIALS[name])
        for models in ("all", "merged"):
            from_file = potential.score(path, models=models)
            from_memory = potential.score(structure, models=models)
            for a, b in zip(from_file if models == "all" else [from_file],
                            from_memory if models == "all" else [from_memory]):
                same(a, b)


def atom_line(serial, name, altloc, residue, number, x):
    return (f"ATOM  {serial:5d}  {name:<3s}{altloc}{residue} A{number:4d}    "
            f"{x:8.3f}{x / 2:8.3f}{x / 3:8.3f}  1.00 10.00           {name[0]}\n")


def test_alternate_residue_blocks_score_as_the_file(tmp_path):
    # A residue given whole twice (altloc A, then B): the reader keeps the first and drops the
    # atoms that follow a completed residue of the same key.
    lines, serial = [], 0
    for number, residue, altlocs in ((1, "ALA", "AB"), (2, "GLY", " "), (3, "ALA", " "),
                                     (4, "SER", "AB")):
        names = {"ALA": "N CA C O CB", "GLY": "N CA C O", "SER": "N CA C O CB OG"}[residue]
        for altloc in altlocs:
            for name in names.split():
                serial += 1
                lines.append(atom_line(serial, name, altloc, residue, number,
                                       serial * 1.1 + (altloc == "B")))
    path = tmp_path / "alternates.pdb"
    path.write_text("".join(lines) + "END\n")
    potential = pairpot.Potential(POTENTIALS["all"])
    from_file = potential.score(path)
    assert from_file.residue_count == 4
    same(potential.score(gemmi.read_structure(str(path))), from_file)


def columns(path):
    """The atoms of a file as plain arrays, the way a pipeline might hold them."""
    rows = [(atom.pos.x, atom.pos.y, atom.pos.z, residue.name, atom.name, residue.seqid.num,
             chain.name) for chain in gemmi.read_structure(str(path))[0] for residue in chain
            for atom in residue]
    coordinates = np.array([row[:3] for row in rows])
    return coordinates, [r[3] for r in rows], [r[4] for r in rows], [r[5] for r in rows], \
        [r[6] for r in rows]


def test_numpy_arrays_score_as_the_file():
    potential = pairpot.Potential(POTENTIALS["all"])
    path = CORPUS / "1ubq.pdb.gz"
    coordinates, residue_names, atom_names, numbers, chains = columns(path)
    structure = pairpot.Structure(coordinates, np.array(residue_names), atom_names,
                                  residue_numbers=np.array(numbers), chain_ids=chains)
    same(potential.score(structure), potential.score(path))
    # Without numbers, residues are told apart by names; energies stay the same.
    inferred = potential.score(pairpot.Structure(coordinates, residue_names, atom_names,
                                                 chain_ids="A"))
    assert inferred.energy == potential.score(path).energy
    assert inferred.residue_count == 76
    # The arrays were copied: changing them afterwards changes nothing.
    coordinates[:] = 0.0
    assert potential.score(structure).energy == potential.score(path).energy


def test_selenium_without_elements():
    path = FIXTURES / "mse.pdb"
    coordinates, residue_names, atom_names, numbers, chains = columns(path)
    structure = pairpot.Structure(coordinates, residue_names, atom_names,
                                  residue_numbers=numbers, chain_ids=chains,
                                  hetero=[n == "MSE" for n in residue_names])
    potential = pairpot.Potential(POTENTIALS["all"])
    assert potential.score(structure).atoms == potential.score(path).atoms


def test_bad_arrays_raise():
    xyz = np.zeros((2, 3))
    cases = [
        (lambda: pairpot.Structure(np.zeros((2, 2)), ["ALA"] * 2, ["N", "CA"]), ValueError),
        (lambda: pairpot.Structure(xyz, ["ALA"], ["N", "CA"]), ValueError),
        (lambda: pairpot.Structure(xyz, ["ALA"] * 2, ["N", "CA"], chain_ids="AB"), ValueError),
        (lambda: pairpot.Structure(xyz, ["ALA"] * 2, ["N", "CAXYZ"]), ValueError),
        (lambda: pairpot.Structure(xyz, ["ALA"] * 2, ["N", "CA"], models=[1, 0]), ValueError),
        (lambda: pairpot.Structure(np.array([[0, 0, 0], [np.nan, 0, 0]]), ["ALA"] * 2,
                                   ["N", "CA"]), ValueError),
    ]
    for make, error in cases:
        with pytest.raises(error):
            make()
    empty = pairpot.Structure(xyz, ["HOH"] * 2, ["O", "O"])
    with pytest.raises(pairpot.StructureError) as raised:
        pairpot.Potential.default().score(empty)
    assert raised.value.status == "no-residues"
    long_names = gemmi.read_structure(str(CORPUS / "1ubq.pdb.gz"))
    long_names[0][0].name = "AAA"
    with pytest.raises(ValueError, match="shorten_chain_names"):
        pairpot.Potential.default().score(long_names)

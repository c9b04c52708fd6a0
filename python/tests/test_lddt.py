"""pairpot.lddt against a short NumPy computation of the same measure on ubiquitin with moved,
removed and renumbered atoms, read through gemmi rather than pairpot's reader."""
import math

import numpy
import pytest

import pairpot
from conftest import CORPUS

gemmi = pytest.importorskip("gemmi")

UBIQUITIN = CORPUS / "1ubq.pdb.gz"
THRESHOLDS = (0.5, 1.0, 2.0, 4.0)


def heavy_atoms(structure):
    """{(chain, number, insertion, atom name): position} of the first model's amino-acid heavy
    atoms, and the residue keys in file order. OXT is left out, as pairpot's atom catalogue has
    no slot for it."""
    atoms, residues = {}, []
    for chain in structure[0]:
        for residue in chain:
            if residue.het_flag == "H":
                continue
            key = (chain.name, residue.seqid.num, residue.seqid.icode.strip())
            residues.append(key)
            for atom in residue:
                if atom.element.name != "H" and atom.name != "OXT":
                    # Single precision, as pairpot keeps coordinates, so that no distance near a
                    # threshold falls on the other side of it.
                    position = numpy.array(atom.pos.tolist(), dtype=numpy.float32)
                    atoms[key + (atom.name,)] = position.astype(float)
    return atoms, residues


def numpy_lddt(model, reference, radius):
    """Per-residue lDDT in reference order and the global lDDT over all pairs, by brute force."""
    ref_atoms, residues = heavy_atoms(reference)
    model_atoms, _ = heavy_atoms(model)
    keys = list(ref_atoms)
    ref = numpy.array([ref_atoms[k] for k in keys])
    present = numpy.array([k in model_atoms for k in keys])
    mod = numpy.array([model_atoms.get(k, (numpy.nan,) * 3) for k in keys])
    owner = numpy.array([residues.index(k[:3]) for k in keys])

    d_ref = numpy.linalg.norm(ref[:, None] - ref[None], axis=-1)
    d_mod = numpy.linalg.norm(mod[:, None] - mod[None], axis=-1)
    pair = (d_ref < radius) & (owner[:, None] != owner[None]) & numpy.triu(
        numpy.ones_like(d_ref, dtype=bool), 1)
    both = present[:, None] & present[None]
    kept = sum((both & (numpy.abs(d_mod - d_ref) < t)).astype(float) for t in THRESHOLDS) / 4

    i, j = numpy.nonzero(pair)
    total = numpy.zeros(len(residues))
    count = numpy.zeros(len(residues))
    for side in (i, j):
        numpy.add.at(total, owner[side], kept[i, j])
        numpy.add.at(count, owner[side], 1)
    with numpy.errstate(invalid="ignore"):
        return total / count, kept[i, j].sum() / len(i), len(i)


def perturbed(seed=7, sigma=0.6):
    """Ubiquitin with every atom moved at random, K48's side chain and residue 60 removed."""
    structure = gemmi.read_structure(str(UBIQUITIN))
    structure.remove_ligands_and_waters()
    rng = numpy.random.default_rng(seed)
    chain = structure[0]["A"]
    for residue in chain:
        for atom in residue:
            atom.pos = gemmi.Position(*(numpy.array(atom.pos.tolist()) + rng.normal(0, sigma, 3)))
        if residue.seqid.num == 48:
            for name in ("CD", "CE", "NZ"):
                residue.remove_atom(name, "\0")
    del chain[59]
    return structure


@pytest.mark.parametrize("radius", [15.0, 6.0])
def test_matches_numpy_on_perturbed_ubiquitin(tmp_path, radius):
    reference = gemmi.read_structure(str(UBIQUITIN))
    model = perturbed()
    path = tmp_path / "model.pdb"
    model.write_pdb(str(path))

    result = pairpot.lddt(path, UBIQUITIN, radius=radius)
    # The model as written, its coordinates rounded to the file's three decimals.
    expected, expected_global, pairs = numpy_lddt(gemmi.read_structure(str(path)), reference,
                                                  radius)

    assert result.pairs == pairs
    assert result.global_lddt == pytest.approx(expected_global, abs=1e-12)
    assert 0.3 < result.global_lddt < 0.95
    numpy.testing.assert_allclose(result.lddt, expected, atol=1e-12)
    rows = result.residues
    assert list(rows["number"]) == list(range(1, 77))
    assert rows["lddt"][59] == 0 and not rows["in_model"][59]
    assert rows["name"][47] == "LYS"


def test_renumbered_model_is_matched_by_alignment():
    reference = gemmi.read_structure(str(UBIQUITIN))
    model = perturbed()
    expected = pairpot.lddt(model, reference)
    for residue in model[0]["A"]:
        residue.seqid = gemmi.SeqId(residue.seqid.num + 1, " ")
    with pytest.raises(ValueError, match="does not match reference residue"):
        pairpot.lddt(model, reference)
    aligned = pairpot.lddt(model, reference, align=True)
    assert aligned.global_lddt == expected.global_lddt
    numpy.testing.assert_array_equal(aligned.lddt, expected.lddt)
    assert aligned.residues["model_number"][0] == 2
    assert math.isclose(pairpot.lddt(reference, reference).global_lddt, 1.0)

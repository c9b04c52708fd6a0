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
                    atoms[key + (atom.name,)] = numpy.array(atom.pos.tolist())
    return atoms, residues


TWINS = {"ASP": {"OD1": "OD2"}, "GLU": {"OE1": "OE2"}, "ARG": {"NH1": "NH2"},
         "LEU": {"CD1": "CD2"}, "VAL": {"CG1": "CG2"},
         "PHE": {"CD1": "CD2", "CE1": "CE2"}, "TYR": {"CD1": "CD2", "CE1": "CE2"}}
TWINS = {residue: {**names, **{b: a for a, b in names.items()}} for residue, names in TWINS.items()}


def numpy_lddt(model, reference, radius):
    """Per-residue lDDT in reference order and the global lDDT over all pairs, by brute force.
    Each model residue with interchangeable atoms takes the naming under which their pairs with
    atoms that are not interchangeable keep more distances (summed over the thresholds)."""
    ref_atoms, residues = heavy_atoms(reference)
    model_atoms, _ = heavy_atoms(model)
    names = residue_names(reference)
    keys = list(ref_atoms)
    ref = numpy.array([ref_atoms[k] for k in keys])
    owner = numpy.array([residues.index(k[:3]) for k in keys])
    twin = [TWINS.get(names[k[:3]], {}).get(k[3]) for k in keys]
    d_ref = numpy.linalg.norm(ref[:, None] - ref[None], axis=-1)
    pair = (d_ref < radius) & (owner[:, None] != owner[None]) & numpy.triu(
        numpy.ones_like(d_ref, dtype=bool), 1)

    def positions(naming):
        return numpy.array([model_atoms.get(naming.get(k, k), (numpy.nan,) * 3) for k in keys])

    def kept_count(mod, rows):
        d_mod = numpy.linalg.norm(mod[:, None] - mod[None], axis=-1)
        fixed = numpy.array([t is None for t in twin])
        either = pair | pair.T
        dev = numpy.abs(d_mod - d_ref)
        return sum(int(((dev[rows][:, fixed] < t) & either[rows][:, fixed]).sum())
                   for t in THRESHOLDS)

    naming = {}
    for index in range(len(residues)):
        rows = [i for i in range(len(keys)) if owner[i] == index and twin[i] is not None]
        if not rows:
            continue
        swapped = dict(naming)
        for i in rows:
            swapped[keys[i]] = keys[i][:3] + (twin[i],)
        if kept_count(positions(swapped), rows) > kept_count(positions(naming), rows):
            naming = swapped
    mod = positions(naming)
    present = ~numpy.isnan(mod[:, 0])
    d_mod = numpy.linalg.norm(mod[:, None] - mod[None], axis=-1)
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


def residue_names(structure):
    return {(chain.name, residue.seqid.num, residue.seqid.icode.strip()): residue.name
            for chain in structure[0] for residue in chain}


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


def test_renumbered_or_relabelled_model_is_matched_as_the_command_matches_it():
    reference = gemmi.read_structure(str(UBIQUITIN))
    model = perturbed()
    expected = pairpot.lddt(model, reference)
    for residue in model[0]["A"]:
        residue.seqid = gemmi.SeqId(residue.seqid.num + 1, " ")
    automatic = pairpot.lddt(model, reference)
    assert "(aligned)" in automatic.chains
    aligned = pairpot.lddt(model, reference, align=True)
    for result in (automatic, aligned):
        assert result.global_lddt == expected.global_lddt
        numpy.testing.assert_array_equal(result.lddt, expected.lddt)
        assert result.residues["model_number"][0] == 2
    model[0]["A"].name = "B"
    relabelled = pairpot.lddt(model, reference)
    assert relabelled.global_lddt == expected.global_lddt
    assert "reference A = model B" in relabelled.chains
    assert pairpot.lddt(model, reference, chain_map="B:A").global_lddt == expected.global_lddt
    assert math.isclose(pairpot.lddt(reference, reference).global_lddt, 1.0)


def test_swapped_symmetric_atoms_and_a_point_mutant(tmp_path):
    reference = gemmi.read_structure(str(UBIQUITIN))
    model = perturbed()
    expected = pairpot.lddt(model, reference)
    twins = {"ASP": [("OD1", "OD2")], "GLU": [("OE1", "OE2")], "ARG": [("NH1", "NH2")],
             "PHE": [("CD1", "CD2"), ("CE1", "CE2")], "TYR": [("CD1", "CD2"), ("CE1", "CE2")],
             "LEU": [("CD1", "CD2")], "VAL": [("CG1", "CG2")]}
    for residue in model[0]["A"]:
        for a, b in twins.get(residue.name, []):
            first, second = residue[a][0], residue[b][0]
            here, there = first.pos.tolist(), second.pos.tolist()
            first.pos, second.pos = gemmi.Position(*there), gemmi.Position(*here)
    swapped = pairpot.lddt(model, reference)
    assert swapped.global_lddt == expected.global_lddt
    numpy.testing.assert_array_equal(swapped.lddt, expected.lddt)

    model[0]["A"][9].name = "ALA"  # G10A
    with pytest.warns(UserWarning, match="model A 10 ALA, reference A 10 GLY"):
        mutant = pairpot.lddt(model, reference)
    assert mutant.mismatches == ["model A 10 ALA, reference A 10 GLY"]
    assert mutant.lddt[9] == 0 and not mutant.residues["in_model"][9]


def test_refusals():
    with pytest.raises(ValueError, match="one model at a time"):
        pairpot.lddt(UBIQUITIN, UBIQUITIN, models="merged")
    for radius in (0, -3, math.inf, math.nan):
        with pytest.raises(ValueError, match="positive number"):
            pairpot.lddt(UBIQUITIN, UBIQUITIN, radius=radius)
    with pytest.raises(ValueError, match="no atom pairs"):
        pairpot.lddt(UBIQUITIN, UBIQUITIN, radius=1)
    with pytest.raises(ValueError, match="chain_map"):
        pairpot.lddt(UBIQUITIN, UBIQUITIN, chain_map="AB")

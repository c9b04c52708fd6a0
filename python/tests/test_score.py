"""Scoring files: the same numbers as the executables, per-residue shares, models and chains,
and a StructureError for whatever has nothing to score."""
import numpy as np
import pytest

import pairpot
from conftest import CORPUS, POTENTIALS

# Single-model files, one with insertion codes (1a0q) and one with a blank chain (il2).
FILES = ["1ubq.pdb.gz", "2hhb.pdb.gz", "1a0q.pdb.gz", "il2.pdb.gz"]


@pytest.fixture(scope="module", params=sorted(POTENTIALS))
def shipped(request):
    return request.param, pairpot.Potential(POTENTIALS[request.param])


def table(text):
    """Rows of a TSV with a header, as dictionaries ('#' lines, which say what made it, skipped)."""
    header, *rows = [line for line in text.splitlines() if not line.startswith("#")]
    return [dict(zip(header.split("\t"), row.split("\t"))) for row in rows]


def test_energy_equals_the_executables(shipped, main_simple_energy, cli):
    name, potential = shipped
    paths = [CORPUS / f for f in FILES]
    for path, row in zip(paths, table(cli("score", "-q", "-p", POTENTIALS[name], *paths))):
        score = potential.score(path)
        assert "%g" % score.energy == main_simple_energy(path, POTENTIALS[name]).strip()
        assert (row["file"], row["model"], row["chains"], row["residues"], row["atoms"]) == (
            str(path), str(score.model), score.chains, str(score.residue_count), str(score.atoms))
        assert float(row["energy"]) == score.energy
    # Each model of an ensemble as `score --models all` gives it; main_simple_energy scores
    # them all together.
    ensemble = CORPUS / "1tos.pdb.gz"
    rows = table(cli("score", "-q", "--models", "all", "-p", POTENTIALS[name], ensemble))
    assert [float(r["energy"]) for r in rows] == [
        m.energy for m in potential.score(ensemble, models="all")]
    merged = potential.score(ensemble, models="merged").energy
    assert "%g" % merged == main_simple_energy(ensemble, POTENTIALS[name]).strip()


def test_residues_equal_pairpot_residues(cli):
    path = CORPUS / "1a0q.pdb.gz"
    score = pairpot.Potential(POTENTIALS["cb"]).score(path)
    rows = table(cli("residues", "-q", "-p", POTENTIALS["cb"], path))
    expected = [(int(r["model"]), r["chain"], int(r["number"]), r["insertion"], r["name"],
                 float(r["energy"])) for r in rows]
    fields = [f for f in score.residues.dtype.names if f != "quality"]  # NaN: no calibration
    assert score.residues[fields].tolist() == expected
    assert any(r["insertion"] for r in score.residues)


@pytest.mark.parametrize("name", sorted(POTENTIALS))
def test_residue_shares_and_bins_add_up_to_the_total(name):
    potential = pairpot.Potential(POTENTIALS[name])
    score = potential.score(CORPUS / "1hpv.pdb.gz")
    assert score.residues.dtype.names == ("model", "chain", "number", "insertion", "name", "energy",
                                         "quality")
    assert score.residues["energy"].sum() == pytest.approx(score.energy, abs=1e-9)
    bins = score.bin_energies
    assert bins.shape == (score.residue_count, potential.bins) and not bins.flags.writeable
    # Every shipped potential sums all of its bins; an infinite entry counts 10 per pair.
    assert potential.max_applicability == potential.distance_range[1]
    counted = np.where(np.isinf(bins), 10.0, bins).sum(axis=1)
    finite = ~np.isinf(bins).any(axis=1)
    assert np.allclose(counted[finite], score.residues["energy"][finite])


def test_models_and_chains():
    potential = pairpot.Potential.default()
    ensemble = CORPUS / "1tos.pdb.gz"
    models = potential.score(ensemble, models="all")
    assert [m.model for m in models] == [1, 2, 3]
    assert models[0].energy == potential.score(ensemble).energy
    assert models[1].energy != models[0].energy
    merged = potential.score(ensemble, models="merged")
    assert merged.residue_count == sum(m.residue_count for m in models)
    # As `pairpot score` writes a merged row: no model number (empty, JSON null).
    assert merged.model is None

    whole = potential.score(CORPUS / "2hhb.pdb.gz")
    assert whole.chains == "ABCD"
    pair = potential.score(CORPUS / "2hhb.pdb.gz", chains="AC")
    assert pair.chains == "AC" and set(pair.residues["chain"]) == {"A", "C"}
    assert potential.score(CORPUS / "2hhb.pdb.gz", chains=["A", "C"]).energy == pair.energy
    with pytest.raises(ValueError, match="models"):
        potential.score(ensemble, models="last")


def test_structures_with_nothing_to_score(tmp_path):
    potential = pairpot.Potential.default()
    water = tmp_path / "water.pdb"
    water.write_text("HETATM    1  O   HOH A   1       1.000   2.000   3.000  1.00  0.00           O\n")
    text = tmp_path / "notes.txt"
    text.write_text("not a structure\n")
    corrupt = tmp_path / "cut.pdb.gz"
    corrupt.write_bytes((CORPUS / "1ubq.pdb.gz").read_bytes()[:3000])
    cases = [
        (tmp_path / "missing.pdb", "missing"),
        (tmp_path, "unreadable"),
        (water, "no-residues"),
        (text, "not-pdb"),
        (corrupt, None),  # a cut gzip stream: whichever status the reader gives, not a score
    ]
    for path, status in cases:
        with pytest.raises(pairpot.StructureError) as raised:
            potential.score(path)
        assert raised.value.path == str(path) and str(path) in str(raised.value)
        assert status is None or raised.value.status == status
    with pytest.raises(pairpot.StructureError) as raised:
        potential.score(CORPUS / "1ubq.pdb.gz", chains="Z")
    assert raised.value.status == "no-such-chain"
    with pytest.raises(TypeError):
        potential.score(42)


def test_mmcif_is_read_like_pdb():
    from conftest import FIXTURES
    potential = pairpot.Potential(POTENTIALS["all"])
    cif = potential.score(FIXTURES / "mmcif" / "1a0q.cif.gz")
    pdb = potential.score(CORPUS / "1a0q.pdb.gz")
    fields = [f for f in cif.residues.dtype.names if f != "quality"]  # NaN: no calibration
    assert (cif.energy, cif.residues[fields].tolist()) == (pdb.energy, pdb.residues[fields].tolist())

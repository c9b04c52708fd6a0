"""The predicted lDDT in Python is the one the command line prints: per residue as `pairpot
residues` writes it, per model as `pairpot score` does; absent (NaN) for a score without a
calibration, and a calibration for another score is refused."""
import json
import math
import shutil

import numpy as np
import pytest

import pairpot
from conftest import CORPUS, SOURCE

STRUCTURES = [CORPUS / "1ubq.pdb.gz", CORPUS / "1a0q.pdb.gz"]


def model_map(value):
    """The shipped calibration's model map (mean of the residues' figures to the model's)."""
    lines = (SOURCE / "potentials" / "default.quality").read_text().splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("model-map "))
    knots = [tuple(map(float, line.split())) for line in lines[at + 1: at + 1 + int(lines[at].split()[1])]]
    if not knots:
        return value
    return float(np.interp(value, [x for x, _ in knots], [y for _, y in knots]))


@pytest.mark.parametrize("structure", STRUCTURES, ids=lambda p: p.name)
def test_python_and_the_command_line_give_the_same_quality(structure, cli):
    scored = pairpot.Potential.default().score(structure)
    local = scored.residues["quality"]
    assert np.all((local >= 0) & (local <= 1))
    assert scored.quality == pytest.approx(model_map(local.mean()), abs=1e-12)

    residues = json.loads(cli("residues", "-q", "--format", "json", structure))
    assert [r["quality"] for r in residues] == pytest.approx(local.tolist(), abs=1e-12)
    row = json.loads(cli("score", "-q", "--format", "json", structure))[0]
    assert row["quality"] == pytest.approx(scored.quality, abs=1e-12)
    # Ranking stays by energy: the calibration changes no energy.
    without = json.loads(cli("score", "-q", "--no-quality", "--format", "json", structure))[0]
    assert without["energy"] == row["energy"] and without["quality"] is None


def test_no_calibration_is_nan_and_another_scores_is_refused(tmp_path):
    scored = pairpot.Potential(SOURCE / "potentials" / "cb.pot").score(CORPUS / "1ubq.pdb.gz")
    assert math.isnan(scored.quality)
    assert np.isnan(scored.residues["quality"]).all()

    shutil.copy(SOURCE / "potentials" / "cb.pot", tmp_path / "cb.pot")
    shutil.copy(SOURCE / "potentials" / "default.quality", tmp_path / "cb.quality")
    with pytest.raises(Exception, match="not for the score"):
        pairpot.Potential(tmp_path / "cb.pot")


def test_a_lone_peptide_has_no_figure_anywhere(cli):
    # 1tos: one chain of 10 residues, under the 20 a prediction needs.
    peptide = CORPUS / "1tos.pdb.gz"
    scored = pairpot.Potential.default().score(peptide)
    assert math.isnan(scored.quality) and np.isnan(scored.residues["quality"]).all()
    assert all(r["quality"] is None for r in json.loads(cli("residues", "-q", "--format", "json", peptide)))
    assert json.loads(cli("score", "-q", "--format", "json", peptide))[0]["quality"] is None

"""One score everywhere: `pairpot score`, `residues`, `profile` and the Python module give the
same totals, term energies and residue shares, for the default score and every shipped file."""
import subprocess

import pytest

import pairpot
from conftest import BUILD, CORPUS, SOURCE

SHIPPED = sorted(p for p in (SOURCE / "potentials").iterdir()
                 if p.suffix in (".pot", ".term", ".score"))
SCORES = [None] + SHIPPED  # None: no -p, the default
STRUCTURES = [CORPUS / "1ubq.pdb.gz", CORPUS / "1a0q.pdb.gz"]


def pairpot_cli(*args):
    result = subprocess.run([str(BUILD / "pairpot"), *map(str, args)], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    return result


def rows(text):
    header, *lines = [line for line in text.splitlines() if not line.startswith("#")]
    return [dict(zip(header.split("\t"), line.split("\t"))) for line in lines]


@pytest.mark.parametrize("score_file", SCORES, ids=lambda p: p.name if p else "default")
def test_every_front_end_gives_the_same_score(score_file, tmp_path):
    option = ["-p", score_file] if score_file else []
    score = pairpot.Potential(score_file) if score_file else pairpot.Potential.default()
    # A .score combination has a column per term; a single file has none.
    combination = score_file is None or score_file.suffix == ".score"
    term_columns = [t["name"] for t in score.terms] if combination else []
    batch = rows(pairpot_cli("score", "-q", *option, *STRUCTURES).stdout)
    for structure, row in zip(STRUCTURES, batch):
        scored = score.score(structure)
        assert float(row["energy"]) == scored.energy
        assert {name: float(row[name]) for name in term_columns} == scored.terms

        residues = pairpot_cli("residues", *option, structure)
        table = rows(residues.stdout)
        assert [float(r["energy"]) for r in table] == scored.residues["energy"].tolist()
        assert sum(float(r["energy"]) for r in table) == pytest.approx(scored.energy, abs=1e-6)
        assert f": total {row['energy']} over " in residues.stderr
        for name in term_columns:
            shares = [float(r[name]) for r in table]
            assert shares == scored.residues[name].tolist()
            assert sum(shares) == pytest.approx(scored.terms[name], abs=1e-6)

        picture = pairpot_cli("profile", *option, "-o", tmp_path / "p.svg", structure)
        assert "total energy %.2f " % scored.energy in (tmp_path / "p.svg").read_text(), picture

"""pairpot.build: the same file as `pairpot build`, its options, and unreadable inputs."""
import pytest

import pairpot
from conftest import SOURCE, CORPUS

TRAINING = sorted((SOURCE / "data" / "training" / "structures").glob("*.pdb.gz"))[:12]


@pytest.mark.parametrize("kind,options,flags", [
    ("cb", {}, []),
    ("cb-directed", {"bins": 12, "max_distance": 12.0, "averaging": "pseudocount",
                     "separation_min": 2}, ["--bins", "12", "--max-distance", "12",
                                            "--averaging", "pseudocount", "--separation-min", "2"]),
    # The options the shipped defaults are built with (scripts/build-default-potentials.sh).
    ("all", {"averaging": "ideal-gas", "alpha": 1.5, "cap": 0.5},
     ["--averaging", "ideal-gas", "--alpha", "1.5", "--cap", "0.5"]),
    ("torsion", {"term_bins": 36, "reference": "uniform", "prior": 50},
     ["--term-bins", "36", "--reference", "uniform", "--prior", "50"]),
    ("burial", {"term_bins": 40, "radius": 10.0, "reference": "pooled", "prior": 5},
     ["--term-bins", "40", "--radius", "10", "--reference", "pooled", "--prior", "5"]),
    ("contact", {"separation_min": 5, "cap": 0.25, "pseudocount": 1.0},
     ["--separation-min", "5", "--cap", "0.25", "--pseudocount", "1"]),
])
def test_same_file_as_the_command_line(tmp_path, cli, kind, options, flags):
    built = pairpot.build(TRAINING, kind=kind, name="test set", **options)
    signature = built.signature if kind not in ("torsion", "burial", "contact") else None
    built.save(tmp_path / "python.pot")
    cli("build", "-q", "--kind", kind, "--name", "test set", *flags,
        "-o", tmp_path / "cli.pot", *TRAINING)
    assert (tmp_path / "python.pot").read_bytes() == (tmp_path / "cli.pot").read_bytes()
    # The potential built in memory scores as the file it writes.
    loaded = pairpot.Potential(tmp_path / "python.pot")
    assert built.score(CORPUS / "1ubq.pdb.gz").energy == loaded.score(CORPUS / "1ubq.pdb.gz").energy
    assert built.terms[0]["signature"] == loaded.terms[0]["signature"]
    if signature is not None:
        # Right before the potential is saved, not only after.
        assert signature == loaded.signature != "0" * 40


def test_options_and_inputs_are_checked(tmp_path):
    cases = [
        (dict(kind="cx"), ValueError),
        (dict(bins=0), ValueError),
        (dict(colour="red"), TypeError),
        (dict(averaging="mean"), ValueError),
        (dict(kind="torsion", bins=12), TypeError),     # a pair option for a term
        (dict(kind="burial", reference="middle"), ValueError),
        (dict(kind="contact", bins=12), TypeError),     # a pair option for contacts
    ]
    for options, error in cases:
        with pytest.raises(error):
            pairpot.build(TRAINING[:1], **options)
    missing = tmp_path / "missing.pdb"
    with pytest.raises(pairpot.StructureError, match="missing.pdb") as raised:
        pairpot.build([TRAINING[0], missing])
    assert raised.value.status == "missing"
    skipped = pairpot.build([TRAINING[0], missing], skip_errors=True, name="one")
    assert skipped.signature == pairpot.build([TRAINING[0]], name="one").signature
    with pytest.raises(pairpot.StructureError, match="none of the 1"):
        pairpot.build([missing], skip_errors=True)

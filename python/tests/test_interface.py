"""Potential.interfaces: the same rows as `pairpot interface --format json`, the energy split
adding up on haemoglobin, and DockQ against the reference program's printed figures."""
import json

import pytest

import pairpot
from conftest import CORPUS, SOURCE

EXAMPLES = SOURCE / "data" / "interfaces" / "dockq-examples"
FAST = SOURCE / "potentials" / "fast.score"


def test_same_rows_as_the_command(cli):
    potential = pairpot.Potential(FAST)
    for kwargs, flags in (({}, []), ({"reference": EXAMPLES / "native.pdb.gz"},
                                     ["--reference", EXAMPLES / "native.pdb.gz"])):
        rows = potential.interfaces(EXAMPLES / "model.pdb.gz", **kwargs)
        printed = json.loads(cli("interface", "-p", FAST, "--format", "json", *flags,
                                 EXAMPLES / "model.pdb.gz"))
        assert rows == printed


def test_haemoglobin_parts_add_up():
    potential = pairpot.Potential(FAST)
    whole = potential.score(CORPUS / "2hhb.pdb.gz")
    total = 0.0
    chains = "ABCD"
    for a in range(4):
        for b in range(a + 1, 4):
            (row,) = potential.interfaces(CORPUS / "2hhb.pdb.gz", sides=f"{chains[a]}:{chains[b]}")
            total += row["energy"]
            assert sum(r["energy"] for r in row["residues"]) == pytest.approx(row["energy"], abs=1e-9)
            within = row["within_chains"]
    assert total + within == pytest.approx(whole.energy, rel=1e-12)


def test_dockq_of_the_three_chain_example():
    (ab, ac, bc) = sorted(
        pairpot.Potential(FAST).interfaces(EXAMPLES / "1A2K_r_l_b.model.pdb.gz",
                                           reference=EXAMPLES / "1A2K_r_l_b.pdb.gz"),
        key=lambda row: sorted(row["native_sides"]))
    assert ab["mapping"] == "BAC:ABC"
    assert [round(row["dockq"], 3) for row in (ab, ac, bc)] == [0.994, 0.511, 0.453]


def test_bad_inputs():
    potential = pairpot.Potential(FAST)
    (row,) = potential.interfaces(CORPUS / "1ubq.pdb.gz")
    assert row["status"] == "single-chain"
    (row,) = potential.interfaces(EXAMPLES / "model.pdb.gz", reference=CORPUS / "1ubq.pdb.gz")
    assert row["status"] == "unmapped-reference"
    with pytest.raises(ValueError):
        potential.interfaces(EXAMPLES / "model.pdb.gz", sides="AB")

"""Loading, inspecting and saving potentials; every loader fault is an exception, never an exit."""
import hashlib
import re
import struct

import numpy as np
import pytest

import pairpot
from conftest import BUILD, POTENTIALS, SOURCE, run

EXPECTED = {  # kind, directed, type count of the tables
    "ca": ("ca", False, 20),
    "cb": ("cb", False, 20),
    "all": ("all", False, 167),
    "cb-directed": ("cb", True, 60),
    "all-idealgas": ("all", False, 167),
    "cb-directed-idealgas": ("cb", True, 60),
}


@pytest.mark.parametrize("name", sorted(POTENTIALS))
def test_parameters_tables_and_signature_match_the_file(name):
    potential = pairpot.Potential(POTENTIALS[name])
    kind, directed, types = EXPECTED[name]
    assert (potential.kind, potential.directed) == (kind, directed)
    info = run(BUILD / "pairpot", "info", POTENTIALS[name])
    assert potential.info() == info
    assert f"Number of bins = {potential.bins}\n" in info
    low, high = potential.distance_range
    assert f"Minimal Distance = {low:4.1f}" in info and f"Maximal Distance = {high:4.1f}" in info
    assert potential.signature == re.search(r"signature for the \"poten\" is ([0-9a-f]+)", info)[1]

    tables = potential.tables
    assert tables.shape == (types, types, potential.bins) and tables.dtype == np.float64
    assert not tables.flags.writeable and not tables.flags.owndata
    with pytest.raises(ValueError):
        tables[0, 0, 0] = 1.0
    # The view is the potential's own memory, and it keeps the potential alive.
    assert np.shares_memory(tables, potential.tables)
    first_bin = float(tables[0, 0, 0])
    del potential
    assert tables[0, 0, 0] == first_bin or np.isnan(first_bin)


def test_default_is_the_default_score_of_the_command_line():
    default = pairpot.Potential.default()
    version = run(BUILD / "pairpot", "--version")
    assert f"default score: default {default.score_signature} " in version
    assert [t["name"] for t in default.terms] == ["all", "cb_directed", "contact", "contact_long"]
    with pytest.raises(ValueError, match="combination of terms"):
        default.tables


def test_save_writes_the_same_file(tmp_path):
    target = tmp_path / "copy.pot"
    pairpot.Potential(POTENTIALS["cb-directed"]).save(target)
    assert target.read_bytes() == POTENTIALS["cb-directed"].read_bytes()
    with pytest.raises(pairpot.PotentialError, match="no-such-dir"):
        pairpot.Potential(POTENTIALS["cb"]).save(tmp_path / "no-such-dir" / "x.pot")


def _corrupt(data, offset, value):
    data = bytearray(data)
    data[offset:offset + len(value)] = value
    return bytes(data)


CB = POTENTIALS["cb"].read_bytes()
FAULTS = [  # file content, what the message must say
    (_corrupt(CB, 198 + 800, b"\x01"), "SHA-1 signature"),          # a table byte changed
    (CB[:5000], "cut short"),                                       # cut inside the tables
    (CB[:100], "cut short"),                                        # cut inside the header
    (_corrupt(CB, 128, struct.pack("<i", 16)), "format version 16"),
    (_corrupt(CB, 136, struct.pack("<i", 9)), "atom type 9"),
    (_corrupt(CB, 176, struct.pack("<i", -3)), "negative number of bins"),
    (_corrupt(CB, len(CB) - 24, struct.pack("<i", 1000)), "signature length 1000"),
    (_corrupt(CB, len(CB) - 24, struct.pack("<i", -1)), "negative signature length"),
    (b"", "is empty"),
]


@pytest.mark.parametrize("content,message", FAULTS)
def test_unusable_potential_raises_naming_the_file(tmp_path, capfd, content, message):
    path = tmp_path / "bad.pot"
    path.write_bytes(content)
    with pytest.raises(pairpot.PotentialError, match=message) as raised:
        pairpot.Potential(path)
    assert str(path) in str(raised.value) and raised.value.path == str(path)
    assert capfd.readouterr().out == ""  # the library loader's complaints stay off stdout


def test_missing_potential_and_directory(tmp_path):
    with pytest.raises(pairpot.PotentialError, match="cannot be opened") as raised:
        pairpot.Potential(tmp_path / "missing.pot")
    assert isinstance(raised.value, pairpot.Error)
    with pytest.raises(pairpot.PotentialError, match="is a directory"):
        pairpot.Potential(tmp_path)


def test_potential_too_large_to_evaluate_fails_softly(tmp_path):
    # Kind 2 has no atom types, so a header claiming 2^31-1 bins still passes the size check,
    # and the per-residue table of an evaluation could never be allocated.
    header = bytearray(CB[:198])
    header[136:140] = struct.pack("<i", 2)
    header[176:180] = struct.pack("<i", 2**31 - 1)
    path = tmp_path / "huge.pot"
    path.write_bytes(bytes(header) + struct.pack("<ddi", 0, 0, 20) + hashlib.sha1(b"").digest())
    with pytest.raises((pairpot.PotentialError, MemoryError)):
        pairpot.Potential(path).score(SOURCE / "data" / "corpus" / "1ubq.pdb.gz")

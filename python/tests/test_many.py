"""score_many: input order, a list read only a window ahead, errors in place, threads sharing a
potential."""
import itertools
import threading

import pytest

import pairpot
from conftest import CORPUS

FILES = [CORPUS / f for f in ("1ubq.pdb.gz", "2hhb.pdb.gz", "pept.pdb.gz", "1hpv.pdb.gz",
                              "1a1p.pdb.gz", "1fx2.pdb.gz")]


@pytest.fixture(scope="module")
def potential():
    return pairpot.Potential.default()


def test_results_in_input_order(potential):
    paths = FILES * 3
    expected = [potential.score(p).energy for p in paths]
    for threads in (1, 2, 5):
        scores = list(potential.score_many(paths, threads=threads))
        assert [s.energy for s in scores] == expected
        assert [s.path for s in scores] == [str(p) for p in paths]
    assert list(potential.score_many([])) == []
    ensembles = list(potential.score_many([CORPUS / "1tos.pdb.gz"], models="all"))
    assert [m.model for m in ensembles[0]] == [1, 2, 3]


def test_streams_a_list_of_any_length(potential):
    pulled = []

    def endless():
        for i in itertools.count():
            pulled.append(i)
            yield FILES[i % len(FILES)]

    scores = potential.score_many(endless(), threads=2)
    first = [next(scores).energy for _ in range(3)]
    assert first == [potential.score(p).energy for p in FILES[:3]]
    assert len(pulled) <= 3 + 4 * 2  # taken, plus a window of four per thread
    del scores  # the workers stop with the iterator


def test_errors_raise_or_come_in_place(potential, tmp_path):
    missing = tmp_path / "missing.pdb"
    paths = [FILES[0], missing, FILES[2]]
    results = list(potential.score_many(paths, threads=2, errors="return"))
    assert isinstance(results[1], pairpot.StructureError) and results[1].status == "missing"
    assert results[2].energy == potential.score(FILES[2]).energy
    scores = potential.score_many(paths, threads=2)
    assert next(scores).path == str(FILES[0])
    with pytest.raises(pairpot.StructureError, match="missing.pdb"):
        next(scores)
    with pytest.raises(ValueError):
        potential.score_many(paths, errors="ignore")
    with pytest.raises(TypeError):
        list(potential.score_many([3.5]))


def test_threads_share_one_potential(potential):
    def residues(path):
        table = potential.score(path).residues
        return table[[f for f in table.dtype.names if f != "quality"]].tolist()  # NaN-free

    expected = {p: residues(p) for p in FILES}
    failures = []

    def score_all():
        for path in FILES * 2:
            if residues(path) != expected[path]:
                failures.append(path)

    threads = [threading.Thread(target=score_all) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []

"""Distance-dependent pair potentials for protein structures: load, inspect, score, build.

    import pairpot
    score = pairpot.Potential.default().score("model.pdb.gz")
    print(score.energy, score.terms)

pairpot.Potential is a score, as `pairpot score -p` takes it: a pair potential, a term file or
a .score combination; Potential.default() is the default score of `pairpot score` (no -p).
pairpot.Score is the result of scoring one model.
"""
import os as _os

from ._core import (Error, Lddt, Potential, PotentialError, Score, ScoreIterator, Structure,
                    StructureError, __version__, build, lddt)

__all__ = ["Error", "Lddt", "Potential", "PotentialError", "Score", "ScoreIterator", "Structure",
           "StructureError", "build", "lddt"]

_here = _os.path.dirname(_os.path.abspath(__file__))


def _default_potential():
    """The default score of `pairpot score` without -p (potentials/default.score)."""
    from ._core import default_score_path
    return Potential(default_score_path(_here))


def _structure_from_gemmi(structure, name=None):
    """A pairpot.Structure with the atoms of a gemmi.Structure, every model, in file order."""
    coordinates, residue_names, atom_names, numbers = [], [], [], []
    chain_ids, insertion_codes, models, hetero, elements, b_factors = [], [], [], [], [], []
    for index, model in enumerate(structure):
        for chain in model:
            if len(chain.name) > 1:
                raise ValueError(
                    f"chain name '{chain.name}' is longer than one character; "
                    "gemmi's Structure.shorten_chain_names() gives one-letter names")
            for residue in chain:
                seqid = residue.seqid
                insertion = seqid.icode.strip()
                het = residue.het_flag == "H"
                for atom in residue:
                    position = atom.pos
                    coordinates.append((position.x, position.y, position.z))
                    residue_names.append(residue.name)
                    atom_names.append(atom.name)
                    numbers.append(seqid.num)
                    chain_ids.append(chain.name)
                    insertion_codes.append(insertion)
                    models.append(index)
                    hetero.append(het)
                    elements.append(atom.element.name)
                    b_factors.append(atom.b_iso)
    import numpy
    return Structure(numpy.array(coordinates, dtype=float).reshape(-1, 3), residue_names,
                     atom_names, residue_numbers=numbers, chain_ids=chain_ids,
                     insertion_codes=insertion_codes, models=models, hetero=hetero,
                     elements=elements, b_factors=b_factors,
                     name=name or structure.name or "<gemmi>")


def _structure_from_object(source):
    """What Potential.score accepts besides paths and pairpot.Structure."""
    if type(source).__module__.startswith("gemmi") and hasattr(source, "setup_entities"):
        return _structure_from_gemmi(source)
    raise TypeError("expected a path, a pairpot.Structure or a gemmi.Structure, not "
                    f"{type(source).__name__}")


Potential.default = staticmethod(_default_potential)
Structure.from_gemmi = staticmethod(_structure_from_gemmi)
Structure.from_object = staticmethod(_structure_from_object)

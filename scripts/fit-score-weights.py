#!/usr/bin/python3
"""Fits the weights of a score combination on decoy sets, by grid search.

Input: the files `pairpot validate --decoys SET --score CANDIDATE.score --energies FILE` writes
(one row per structure: quality and every term's energy). The first term keeps weight 1; each
other term's weight is searched on a grid. The objective is the mean, over every target of every
set, of the Pearson r between -energy and quality (sign so that positive is good): each target
counts once, whichever set it comes from.
Prints the best weights, the objective's parts, and the figures of every grid point on request.

Usage: scripts/fit-score-weights.py [--terms a,b,c] [--grid 0,0.5,1,...] [--all] FILE...
"""
import argparse
import csv
import itertools
import math
import sys
from collections import defaultdict


def pearson(x, y):
    n = len(x)
    if n < 2:
        return float("nan")
    mx, my = sum(x) / n, sum(y) / n
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    if sxx <= 0 or syy <= 0:
        return float("nan")
    return sxy / math.sqrt(sxx * syy)


def read(paths):
    """Per set: per target: list of (quality signed higher-is-better, native?, {term: energy})."""
    sets = defaultdict(lambda: defaultdict(list))
    columns = None
    for path in paths:
        with open(path, newline="") as handle:
            rows = csv.DictReader(handle, delimiter="\t")
            terms = [c for c in rows.fieldnames[6:] if not c.endswith(".total")]
            columns = columns or terms
            for row in rows:
                quality = float(row["quality"])
                if row["higher_is_better"] == "0":
                    quality = -quality
                energies = {t: float(row[t]) for t in terms}
                sets[row["set"]][row["target"]].append(
                    (quality, row["model"] == "native.pdb.gz", energies))
    return sets, columns


def figures(sets, weights):
    """Per set: mean r over targets (models only), natives ranked best, targets."""
    result = {}
    every = []
    for name, targets in sets.items():
        rs, best = [], 0
        for rows in targets.values():
            energy = [sum(w * e[t] for t, w in weights.items()) for _, _, e in rows]
            models = [(q, s) for (q, native, _), s in zip(rows, energy) if not native]
            natives = [s for (_, native, _), s in zip(rows, energy) if native]
            if any(math.isnan(s) for _, s in models):
                models = [(q, s) for q, s in models if not math.isnan(s)]
            rs.append(-pearson([s for _, s in models], [q for q, _ in models]))
            if natives and all(natives[0] < s for _, s in models):
                best += 1
        valid = [r for r in rs if not math.isnan(r)]
        every += valid
        result[name] = (sum(valid) / len(valid), best, len(rs))
    return result, sum(every) / len(every)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--terms", help="comma-separated term columns (default: all)")
    parser.add_argument("--grid", default="0,0.25,0.5,0.75,1,1.5,2,3,4,6",
                        help="weights tried for every term but the first")
    parser.add_argument("--all", action="store_true", help="print every grid point")
    args = parser.parse_args()
    sets, columns = read(args.files)
    terms = args.terms.split(",") if args.terms else columns
    grid = [float(g) for g in args.grid.split(",")]
    best = None
    for combo in itertools.product(grid, repeat=len(terms) - 1):
        weights = dict(zip(terms, (1.0,) + combo))
        parts, objective = figures(sets, weights)
        if args.all:
            print(objective, combo, {k: round(v[0], 3) for k, v in parts.items()})
        if best is None or objective > best[0]:
            best = (objective, weights, parts)
    objective, weights, parts = best
    print("objective (mean r over all targets): %.4f" % objective)
    print("weights: " + " ".join("%s=%g" % (t, w) for t, w in weights.items()))
    for name, (r, natives, count) in sorted(parts.items()):
        print("  %s: mean r %.3f, natives best %d/%d" % (name, r, natives, count))


if __name__ == "__main__":
    sys.exit(main())

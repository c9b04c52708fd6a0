#!/usr/bin/python3
"""Fits the quality calibration of a score: the weights that turn its per-residue term energies
into a predicted lDDT (quality/local_quality.h), and judges it on data left out of the fit.

Decoy sets are directories SET/TARGET/*.pdb.gz with SET/TARGET/native.pdb.gz and SET/quality.tsv
(target, model, and gdt_ts where the set has it). For every model the script runs
`pairpot residues --burial --no-quality` (the features' inputs) and `pairpot lddt MODEL NATIVE`
(the truth), keeping both outputs in a cache directory so later runs are quick; then it fits a
logistic regression on the fractional per-residue lDDT with a fixed number of Newton steps, a
monotone piecewise-linear map from a chain's mean logistic to the chain's level (isotonic
regression on the fit's residues) with one slope for each residue's place about it, and a second
monotone map from the mean of a model's residues to its global lDDT (no randomness: the same file
for the same inputs). It writes the calibration as checksummed text.

  fit-local-quality.py --pairpot build/pairpot --score potentials/default.score \\
      --cache /tmp/quality-cache --fit SET [SET ...] [--validate SET] [--natives] \\
      [--pairs PAIRSET --training-units DIR] [--structures DIR] [--output FILE]

Groups and their weights, so that no large set dominates: the residues of the --fit and
--validate sets weigh one each (A: the mean residues per target of those sets); --natives (the
sets' natives) and a quarter of the --structures (every fourth file by name), experimental structures
whose residues are given the fixed lDDT 0.9, weigh 2 A together, each structure an equal share;
--pairs (a set of TARGET/native.pdb.gz and TARGET/unbound.pdb.gz, two experimental structures of
one protein) weighs 6 A, each model an equal share: of the cases (TARGET up to its last "_")
whose native is among --training-units (files named bm5_<TARGET>_b-matched_<chain>.pdb.gz),
every other one by name is fitted on, the unbound form as the model of the native (whose own
energies are in-sample); the cases absent from the training units are held out and judged in
both directions (and, with --judge-structures, another quarter
of the --structures). Pairs listed with unbound_all_b_zero "yes" in the set's
pairs.tsv (likely NMR models) are left out.

--validate SET: leave one target of SET out at a time (fitting on the other targets of SET and the
rest), and print the table of docs/validation.md for the held-out predictions, beside the raw
windowed energy, then the held-out pairs' and structures' figures. --check: after writing, predict
with `pairpot residues --calibration FILE` and stop with an error unless pairpot's figures are
this script's.
"""
import argparse
import concurrent.futures
import hashlib
import math
import os
import subprocess
import sys

# One thread for the linear algebra: the same sums in the same order on every machine.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np  # noqa: E402

TYPES = ["ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
         "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]
TYPE_INDEX = {name: i for i, name in enumerate(TYPES)}
TYPE_INDEX["MSE"] = TYPE_INDEX["MET"]
WINDOWS = ["0", "2", "4", "8", "chain", "near"]  # "near": the residues within BURIAL_RADIUS
BURIAL_RADIUS = 10
SHORTEST_CHAIN = 20    # shorter chains get no prediction (quality/local_quality.h)
LENGTH_CAP = 350       # chains longer than this read as this long
FIXED_LDDT = 0.9       # the lDDT given to every residue of an experimental structure
FIXED_WEIGHT = 1.5     # the experimental structures' weight, in mean targets of the decoy sets
PAIRS_WEIGHT = 4.0     # the pairs' weight, alike
MODEL_MAP_PAIRS = 2.0  # the pairs' weight again in the model map, where their global lDDT is
                       # measured and the experimental structures' is only assumed
PAIR_CASE_STRIDE = 2   # every other fit case of the pairs (by name) is fitted on
STRUCTURE_STRIDE = 4   # every fourth of the --structures (by name) is fitted on
MAP_BINS = 50          # residues are pooled into this many bins before the isotonic fit
MODEL_MAP_BINS = 25
NEWTON_STEPS = 30
RIDGE = 1e-3           # per residue, on the standardised weights (not the type offsets' mean)
DIGITS = 6             # significant digits stored: last-bit changes in energies leave the file alone
WRONG_BELOW = 0.6      # a residue "wrong" for the ROC AUC


def die(message):
    sys.exit("fit-local-quality: " + message)


def significant(value):
    return float("%.*g" % (DIGITS, value))


def text(value):
    return "%.*g" % (DIGITS, value)


# ---------------------------------------------------------------------------------------------
# Reading the sets and running pairpot

class Model:
    """One model's residues: the features' inputs and, where the native has the residue, its lDDT."""

    def __init__(self, set_name, target, name):
        self.set, self.target, self.name = set_name, target, name
        self.gdt = math.nan
        self.fixed = False     # an experimental structure given FIXED_LDDT
        self.group = "decoys"  # decoys, fixed or pairs: what its weight is a share of
        self.is_native = False


def read_quality(set_dir):
    path = os.path.join(set_dir, "quality.tsv")
    gdt = {}
    with open(path) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        for line in handle:
            fields = dict(zip(header, line.rstrip("\n").split("\t")))
            value = fields.get("gdt_ts", "")
            gdt[(fields["target"], fields["model"])] = float(value) if value else math.nan
    return gdt


def list_models(set_dir, natives):
    set_name = os.path.basename(os.path.normpath(set_dir))
    gdt = read_quality(set_dir)
    models = []
    for target in sorted(os.listdir(set_dir)):
        target_dir = os.path.join(set_dir, target)
        if not os.path.isdir(target_dir):
            continue
        if not os.path.exists(os.path.join(target_dir, "native.pdb.gz")):
            die(target_dir + ": no native.pdb.gz")
        for name in sorted(os.listdir(target_dir)):
            if name.endswith(".pdb.gz") and (natives or name != "native.pdb.gz"):
                model = Model(set_name, target, name)
                model.path = os.path.join(target_dir, name)
                model.native = os.path.join(target_dir, "native.pdb.gz")
                model.gdt = gdt.get((target, name), math.nan)
                model.is_native = name == "native.pdb.gz"
                if model.is_native:
                    model.fixed, model.group = True, "fixed"
                models.append(model)
    if not models:
        die(set_dir + ": no models")
    return models


def list_pairs(set_dir, training_units):
    """The pairs split by case: of those whose native is among the training units, every other
    case is fitted on (the unbound form as the model of the native); the others are held out, in
    both directions (the native also as the model of the unbound). Pairs whose unbound file is
    likely NMR are left out."""
    set_name = os.path.basename(os.path.normpath(set_dir))
    zero_b = set()
    with open(os.path.join(set_dir, "pairs.tsv")) as handle:
        header = handle.readline().rstrip("\n").split("\t")
        for line in handle:
            fields = dict(zip(header, line.rstrip("\n").split("\t")))
            if fields.get("unbound_all_b_zero") == "yes":
                zero_b.add(fields["target"])
    trained_cases = {u.split("_")[1] for u in training_units if u.startswith("bm5_")}
    targets = [t for t in sorted(os.listdir(set_dir)) if t not in zero_b and all(
        os.path.exists(os.path.join(set_dir, t, f)) for f in ("native.pdb.gz", "unbound.pdb.gz"))]
    cases = sorted({t.rsplit("_", 1)[0] for t in targets})
    fitted_cases = set([c for c in cases if c in trained_cases][::PAIR_CASE_STRIDE])
    fitted, held = [], []
    for target in targets:
        target_dir = os.path.join(set_dir, target)
        native = os.path.join(target_dir, "native.pdb.gz")
        unbound = os.path.join(target_dir, "unbound.pdb.gz")
        case = target.rsplit("_", 1)[0]
        for name, path, reference in (("unbound.pdb.gz", unbound, native),
                                      ("native.pdb.gz", native, unbound)):
            # A fitted case's native is a training chain: its energies are in-sample, so only
            # the unbound form is fitted on as a model.
            if case in fitted_cases and name == "native.pdb.gz":
                continue
            model = Model(set_name, target, name)
            model.path, model.native = path, reference
            model.group = "pairs"
            model.case = case
            if case in fitted_cases:
                fitted.append(model)
            elif case not in trained_cases:
                held.append(model)
    return fitted, held


def list_structures(directory, set_name):
    """Experimental structures without decoys (one per file), read as FIXED_LDDT throughout."""
    models = []
    for name in sorted(os.listdir(directory)):
        if name.endswith((".pdb.gz", ".pdb", ".cif.gz", ".cif")):
            model = Model(set_name, name.split(".")[0], name)
            model.path = os.path.join(directory, name)
            model.fixed, model.group = True, "fixed"
            models.append(model)
    return models


REFUSED = "refused"


def run(command, output, refusable=False):
    """Runs pairpot into `output`. A refusal (status 1) of a `refusable` run is kept as
    `output`.refused with pairpot's reason, and REFUSED is returned."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if refusable and result.returncode == 1:
        with open(output + ".refused", "w") as handle:
            handle.write(result.stderr)
        return REFUSED
    if result.returncode != 0:
        die(" ".join(command) + " failed:\n" + result.stderr)
    temporary = "%s.%d.tmp" % (output, os.getpid())  # two fits may fill one cache at once
    with open(temporary, "w") as handle:
        handle.write(result.stdout)
    os.replace(temporary, output)


def cached_outputs(model, args, key):
    directory = os.path.join(args.cache, key, model.set, model.target)
    os.makedirs(directory, exist_ok=True)
    stem = os.path.join(directory, model.name.split(".")[0])
    residues, lddt = stem + ".residues.tsv", stem + ".lddt.tsv"
    if not os.path.exists(residues):
        run([args.pairpot, "residues", "-q", "--burial", "--no-quality", "-p", args.score,
             model.path], residues)
    if model.fixed:
        return residues, None
    # A pair whose forms hold too few of the same residues (an unbound form far longer than the
    # bound one) has no lDDT: pairpot refuses it, and the model is left out.
    if os.path.exists(lddt + ".refused"):
        return residues, REFUSED
    if not os.path.exists(lddt):
        command = [args.pairpot, "lddt", model.path, model.native]
        if model.set in args.align_sets:
            command.insert(2, "--align")
        if run(command, lddt, refusable=True) == REFUSED:
            return residues, REFUSED
    return residues, lddt


def parse_table(path):
    comments, header, rows = [], None, []
    with open(path) as handle:
        for line in handle:
            line = line.rstrip("\n")
            if line.startswith("#"):
                comments.append(line[2:])
            elif header is None:
                header = line.split("\t")
            elif line:
                rows.append(line.split("\t"))
    return comments, header, rows


def score_identity(comments):
    for comment in comments:
        fields = comment.split("\t")
        if fields[0] == "score":
            return fields[1], fields[2]
    die("no score line in pairpot's provenance comments")


def blank_chain(name):
    """A blank chain as `residues` and `lddt` name it ("_"), or as older outputs left it (empty)."""
    return "" if name == "_" else name


def load_model(model, residues_path, lddt_path, term_names):
    comments, header, rows = parse_table(residues_path)
    column = {name: i for i, name in enumerate(header)}
    missing = [t for t in term_names if t not in column]
    if missing:
        die(residues_path + ": no column for the terms " + ", ".join(missing))
    model.model_number = np.array([int(r[column["model"]] or 0) for r in rows])
    model.chain = [blank_chain(r[column["chain"]]) for r in rows]
    model.number = np.array([int(r[column["number"]]) for r in rows])
    model.insertion = [r[column["insertion"]] for r in rows]
    model.type = np.array([TYPE_INDEX.get(r[column["name"]], -1) for r in rows])
    model.energy = np.array([float(r[column["energy"]]) for r in rows])
    model.terms = np.array([[float(r[column[t]]) for t in term_names] for r in rows]).reshape(
        len(rows), len(term_names))
    model.burial = np.array([float(r[column["burial"]]) for r in rows])
    model.xyz = np.array([[float(r[column[c]]) if r[column[c]] else math.nan
                           for c in ("burial_x", "burial_y", "burial_z")] for r in rows]
                         ).reshape(len(rows), 3)
    if lddt_path is None:
        model.lddt = np.full(len(rows), FIXED_LDDT)
        model.global_lddt = FIXED_LDDT
        return comments
    lcomments, lheader, lrows = parse_table(lddt_path)
    model.global_lddt = math.nan
    for comment in lcomments:
        fields = comment.split("\t")
        if fields[0] == "global" and len(fields) >= 5:
            model.global_lddt = float(fields[4])
            break
    lcolumn = {name: i for i, name in enumerate(lheader)}
    truth = {}
    # Keyed by the model's numbering, which differs from the native's where residues were aligned.
    for r in lrows:
        value, number = r[lcolumn["lddt"]], r[lcolumn["model_number"]]
        if value not in ("", "NA", "nan") and number:
            truth[(blank_chain(r[lcolumn["chain"]]), int(number), r[lcolumn["model_insertion"]])] = \
                float(value)
    model.lddt = np.array([truth.get((c, n, i), math.nan)
                           for c, n, i in zip(model.chain, model.number, model.insertion)])
    return comments


# ---------------------------------------------------------------------------------------------
# Features, as quality/local_quality.cpp computes them

def breaks(model):
    n = len(model.type)
    chain = np.array(model.chain, dtype=object)
    result = np.ones(n, dtype=bool)
    result[1:] = ((model.model_number[1:] != model.model_number[:-1])
                  | (chain[1:] != chain[:-1])
                  | (model.number[1:] != model.number[:-1] + 1))
    return result


def chain_starts(model):
    n = len(model.type)
    chain = np.array(model.chain, dtype=object)
    result = np.ones(n, dtype=bool)
    result[1:] = (model.model_number[1:] != model.model_number[:-1]) | (chain[1:] != chain[:-1])
    return result


def neighbour_pairs(model):
    """Residue pairs of one model whose burial atoms lie within BURIAL_RADIUS, as pairpot finds
    them (the same doubles, the same sum of squares)."""
    placed = np.flatnonzero(np.isfinite(model.xyz[:, 0]))
    firsts, seconds = [], []
    for start in range(0, len(placed), 512):
        rows = placed[start:start + 512]
        d = model.xyz[rows][:, None, :] - model.xyz[placed][None, :, :]
        d2 = (d[:, :, 0] * d[:, :, 0] + d[:, :, 1] * d[:, :, 1]) + d[:, :, 2] * d[:, :, 2]
        near = (d2 <= BURIAL_RADIUS * BURIAL_RADIUS) & (
            model.model_number[rows][:, None] == model.model_number[placed][None, :])
        i, j = np.nonzero(near)
        a, b = rows[i], placed[j]
        keep = a < b
        firsts.append(a[keep])
        seconds.append(b[keep])
    return (np.concatenate(firsts) if firsts else np.zeros(0, int),
            np.concatenate(seconds) if seconds else np.zeros(0, int))


def neighbour_means(values, pairs):
    """Mean over each residue and its neighbours within BURIAL_RADIUS."""
    a, b = pairs
    sums = values + np.bincount(a, weights=values[b], minlength=len(values)) + np.bincount(
        b, weights=values[a], minlength=len(values))
    counts = 1 + np.bincount(a, minlength=len(values)) + np.bincount(b, minlength=len(values))
    return sums / counts


def window_means(values, starts, half_width):
    """Means over +-half_width residues within each unbroken segment (sums of a running total,
    equal to pairpot's residue-by-residue sums to far below the digits stored)."""
    n = len(values)
    k = n if half_width == "chain" else int(half_width)
    index = np.arange(n)
    segment = np.cumsum(starts) - 1
    first = index[starts]
    last = np.append(first[1:], n)
    lo = np.maximum(first[segment], index - k)
    hi = np.minimum(last[segment], index + k + 1)
    running = np.concatenate([[0.0], np.cumsum(values)])
    return (running[hi] - running[lo]) / (hi - lo)


def feature_names(term_names):
    return (["term:%s:%s" % (t, w) for t in term_names for w in WINDOWS]
            + ["burial:%s" % w for w in WINDOWS])


def features(model, tables):
    # Kept per model for the tables last asked for: leave-one-target-out asks again and again.
    known = getattr(model, "features_tables", None)
    if known is None or known[0] is not tables[0] or known[1] is not tables[1]:
        model.features_tables, model.features_value = tables, compute_features(model, tables)
    return model.features_value


def compute_features(model, tables):
    mean, spread = tables
    typed = model.type >= 0
    safe_type = np.where(typed, model.type, 0)
    columns = []
    for t in range(model.terms.shape[1]):
        e = model.terms[:, t]
        x = np.where(typed & np.isfinite(e), (e - mean[t, safe_type]) / spread[t, safe_type], 0.0)
        columns += [averaged(model, x, w) for w in WINDOWS]
    columns += [averaged(model, model.burial, w) for w in WINDOWS]
    return np.column_stack(columns)


def averaged(model, values, window):
    if window == "near":
        return neighbour_means(values, model.neighbours)
    return window_means(values, model.chain_starts if window == "chain" else model.starts, window)


def chain_sizes(model):
    index = np.cumsum(model.chain_starts) - 1
    return np.bincount(index)[index]


def log_lengths(model):
    """ln(min(residues of the chain, LENGTH_CAP)) for every residue."""
    return np.log(np.minimum(chain_sizes(model), LENGTH_CAP).astype(float))


def type_tables(models, term_count):
    mean = np.zeros((term_count, 20))
    spread = np.ones((term_count, 20))
    for a in range(20):
        rows = [m.terms[m.type == a] for m in models]
        values = np.vstack(rows) if rows else np.zeros((0, term_count))
        for t in range(term_count):
            v = values[:, t]
            v = v[np.isfinite(v)]
            if len(v) >= 2:
                mean[t, a] = significant(v.mean())
                spread[t, a] = significant(max(v.std(), 1e-3))
    return mean, spread


# ---------------------------------------------------------------------------------------------
# The fit

def assign_weights(models):
    """Each residue's weight in the fit and each model's in the model map: the decoys' residues
    and models weigh one each, the other groups a fixed number of mean decoy targets."""
    decoys = [m for m in models if m.group == "decoys"]
    targets = len({(m.set, m.target) for m in decoys})
    labelled = sum(int(np.isfinite(m.lddt).sum()) for m in decoys)
    per_target = labelled / targets if targets else 1000.0
    models_per_target = len(decoys) / targets if targets else 20.0
    shares = {"fixed": FIXED_WEIGHT, "pairs": PAIRS_WEIGHT}
    counts = {g: sum(1 for m in models if m.group == g) for g in shares}
    for m in models:
        labelled_here = max(1, int(np.isfinite(m.lddt).sum()))
        if m.group == "decoys":
            m.residue_weight, m.model_weight = 1.0, 1.0
        else:
            share = shares[m.group] / counts[m.group]
            m.residue_weight = share * per_target / labelled_here
            m.model_weight = share * models_per_target


def design(models, tables):
    blocks, types, lengths, truths, weights = [], [], [], [], []
    for m in models:
        blocks.append(features(m, tables))
        types.append(m.type)
        lengths.append(log_lengths(m))
        truths.append(m.lddt)
        weights.append(np.full(len(m.type), m.residue_weight))
    return (np.vstack(blocks), np.concatenate(types), np.concatenate(lengths),
            np.concatenate(truths), np.concatenate(weights))


def isotonic_knots(x, y, w, bins):
    """A monotone piecewise-linear map: the points pooled into `bins` bins of equal weight in the
    order of x, then pooled adjacent violators (weighted), one knot per block at its mean."""
    order = np.lexsort((y, x))
    x, y, w = x[order], y[order], w[order]
    before = np.cumsum(w) - w
    index = np.minimum((before / w.sum() * bins).astype(int), bins - 1)
    blocks = []  # [weight, weighted x sum, weighted y sum]
    for b in range(bins):
        inside = index == b
        if not inside.any():
            continue
        block = [float(w[inside].sum()), float((w * x)[inside].sum()), float((w * y)[inside].sum())]
        blocks.append(block)
        while len(blocks) > 1 and blocks[-2][2] / blocks[-2][0] >= blocks[-1][2] / blocks[-1][0]:
            last = blocks.pop()
            blocks[-1] = [a + b for a, b in zip(blocks[-1], last)]
    knots = []
    for weight, sx, sy in blocks:
        kx, ky = significant(sx / weight), significant(sy / weight)
        if knots and kx <= knots[-1][0]:
            continue
        knots.append((kx, max(ky, knots[-1][1]) if knots else ky))
    return knots


def through(knots, values):
    if not knots:
        return values
    return np.interp(values, [k[0] for k in knots], [k[1] for k in knots])


def fit(models, term_names, tables=None):
    """The calibration: a dictionary of what the file holds. `tables`: the per-type means and
    spreads to normalise by (by default those of `models`).

    Two stages. The first finds the direction that ranks residues within a chain: a weighted least
    squares fit of the residues' lDDT about their chain's mean, on the features that vary along a
    chain and the residue types, over the models whose lDDT is measured (an experimental
    structure's assumed lDDT is the same for every residue and says nothing of the ranking). The
    second is a logistic of that direction, the chain means and the length, fitted on everything;
    the stored weights are the two combined, so pairpot computes one logistic as before."""
    assign_weights(models)
    if tables is None:
        tables = type_tables(models, len(term_names))
    x, types, lengths, y, weight = design(models, tables)
    chains, measured, first = [], [], 0
    for m in models:
        index = np.cumsum(m.chain_starts) - 1 + first
        chains.append(index)
        first = int(index[-1]) + 1 if len(index) else first
        measured.append(np.full(len(m.type), 0.0 if m.fixed else 1.0))
    chains, measured = np.concatenate(chains), np.concatenate(measured)
    keep = np.isfinite(y) & (types >= 0) & np.concatenate([predicted(m) for m in models])
    x, types, lengths, y, weight = x[keep], types[keep], lengths[keep], y[keep], weight[keep]
    chains, measured = chains[keep], measured[keep]
    n = len(y)
    weight = weight * (n / weight.sum())
    names = feature_names(term_names)
    along = np.array([not name.endswith(":chain") for name in names])
    onehot = (types[:, None] == np.arange(20)[None, :]).astype(float)

    # Stage 1: the ranking within a chain.
    ranking = np.column_stack([x[:, along], onehot])
    spread = ranking.std(axis=0)
    spread[spread == 0] = 1.0
    standard = ranking / spread
    w1 = weight * measured
    totals = np.bincount(chains, weights=w1)

    def about_chain_mean(values):
        means = np.bincount(chains, weights=w1 * values) / np.maximum(totals, 1e-12)
        return values - means[chains]

    centred = np.column_stack([about_chain_mean(standard[:, j]) for j in range(standard.shape[1])])
    normal = (centred * w1[:, None]).T @ centred + RIDGE * n * np.eye(standard.shape[1])
    direction = np.linalg.solve(normal, (centred * w1[:, None]).T @ about_chain_mean(y)) / spread
    ranked = ranking @ direction

    # Stage 2: the logistic.
    raw = np.column_stack([ranked, x[:, ~along], lengths])
    centre = (raw * weight[:, None]).sum(axis=0) / n
    scale = np.sqrt(((raw - centre) ** 2 * weight[:, None]).sum(axis=0) / n)
    scale[scale == 0] = 1.0
    a = np.column_stack([(raw - centre) / scale, np.ones(n)])
    p = a.shape[1]
    ridge = np.full(p, RIDGE * n)
    ridge[-1] = RIDGE * n * 0.01  # the intercept carries the bias: barely held
    w = np.zeros(p)
    mean_y = float(np.dot(weight, y) / n)
    w[-1] = math.log(max(mean_y, 1e-3) / max(1 - mean_y, 1e-3))
    for _ in range(NEWTON_STEPS):
        z = a @ w
        prob = 1.0 / (1.0 + np.exp(-z))
        gradient = a.T @ (weight * (prob - y)) + ridge * w
        hessian = (a * (weight * prob * (1 - prob))[:, None]).T @ a + np.diag(ridge)
        w = w - np.linalg.solve(hessian, gradient)
    coefficients = w[:-1] / scale
    intercept = float(w[-1]) - float(np.dot(w[:-1], centre / scale))
    stretch = coefficients[0]
    weights = np.zeros(len(names))
    weights[along] = stretch * direction[: along.sum()]
    weights[~along] = coefficients[1:1 + (~along).sum()]
    offsets = stretch * direction[along.sum():] + intercept
    bias = float(np.mean(offsets))
    calibration = {
        "mean": tables[0], "spread": tables[1],
        "bias": significant(bias),
        "length": significant(coefficients[-1]),
        "features": [(name, significant(value)) for name, value in zip(names, weights)],
        "offsets": np.array([significant(o - bias) for o in offsets]),
        "residue_map": [], "model_map": [],
    }
    # The maps, from the stored (rounded) weights: what pairpot will compute. A chain's level is
    # read from the mean of its residues' logistic, and a residue's place about that level is its
    # own difference from the mean, times one slope: a bent map of each residue's logistic would
    # reorder nothing but straightens or bends the spread within a model, which costs the ranking
    # within a model (per-model r) what it gains in calibration.
    logistic = [logistic_of(m, calibration) for m in models]
    level_x, level_y, level_w, spread_x, spread_y, spread_w = [], [], [], [], [], []
    for p, m in zip(logistic, models):
        ok = np.isfinite(m.lddt) & (m.type >= 0) & predicted(m)
        level_x.append(chain_means(m, p)[ok])
        level_y.append(m.lddt[ok])
        level_w.append(np.full(int(ok.sum()), m.residue_weight))
        if not m.fixed:
            spread_x.append((p - chain_means(m, np.where(ok, p, math.nan)))[ok])
            spread_y.append((m.lddt - chain_means(m, np.where(ok, m.lddt, math.nan)))[ok])
            spread_w.append(np.full(int(ok.sum()), m.residue_weight))
    level_x, level_y, level_w = map(np.concatenate, (level_x, level_y, level_w))
    spread_x, spread_y, spread_w = map(np.concatenate, (spread_x, spread_y, spread_w))
    calibration["residue_map"] = isotonic_knots(level_x, level_y, level_w, MAP_BINS)
    calibration["within_chain"] = significant(
        float(np.dot(spread_w * spread_x, spread_y) / np.dot(spread_w * spread_x, spread_x)))
    means = np.array([np.nanmean(predict(m, calibration)) if predicted(m).any() else math.nan
                      for m in models])
    truth = np.array([m.global_lddt for m in models])
    model_weight = np.array([m.model_weight * (MODEL_MAP_PAIRS if m.group == "pairs" else 1.0)
                             for m in models])
    ok = np.isfinite(truth) & np.isfinite(means)
    calibration["model_map"] = isotonic_knots(means[ok], truth[ok], model_weight[ok],
                                              MODEL_MAP_BINS)
    return calibration


def predicted(model):
    """Residues that get a prediction: those of chains of at least SHORTEST_CHAIN residues."""
    return chain_sizes(model) >= SHORTEST_CHAIN


def logistic_of(model, calibration):
    x = features(model, (calibration["mean"], calibration["spread"]))
    weights = np.array([w for _, w in calibration["features"]])
    offsets = np.where(model.type >= 0, calibration["offsets"][np.maximum(model.type, 0)], 0.0)
    z = calibration["bias"] + calibration["length"] * log_lengths(model) + offsets + x @ weights
    return np.where(predicted(model), 1.0 / (1.0 + np.exp(-z)), math.nan)


def chain_means(model, values):
    """Each residue's chain's mean of `values`, over the residues where it is a number."""
    index = np.cumsum(model.chain_starts) - 1
    ok = np.isfinite(values)
    sums = np.bincount(index[ok], weights=values[ok], minlength=index[-1] + 1)
    counts = np.bincount(index[ok], minlength=index[-1] + 1)
    return np.where(counts > 0, sums / np.maximum(counts, 1), math.nan)[index]


def predict(model, calibration):
    """The chain's level through the residue map, plus the residue's own difference from its
    chain's mean logistic times the within-chain slope, kept inside 0..1."""
    p = logistic_of(model, calibration)
    level = chain_means(model, p)
    return np.clip(through(calibration["residue_map"], level)
                   + calibration["within_chain"] * (p - level), 0.0, 1.0)


def predict_global(local, calibration):
    if not np.isfinite(local).any():
        return math.nan
    return float(through(calibration["model_map"], np.array([np.nanmean(local)]))[0])


def calibration_text(calibration, score_name, signature, term_names, fitted_on):
    lines = ["pairpot-quality 3", "score " + score_name, "signature " + signature,
             "terms " + " ".join(term_names), "fitted-on " + " ".join(fitted_on),
             "burial-radius " + text(BURIAL_RADIUS), "bias " + text(calibration["bias"]),
             "length " + text(calibration["length"]), "length-cap %d" % LENGTH_CAP,
             "within-chain " + text(calibration["within_chain"]),
             "features %d" % len(calibration["features"])]
    lines += ["%s %s" % (name, text(weight)) for name, weight in calibration["features"]]
    lines.append("types 20")
    for a, name in enumerate(TYPES):
        fields = [name, text(calibration["offsets"][a])]
        for t in range(len(term_names)):
            fields += [text(calibration["mean"][t, a]), text(calibration["spread"][t, a])]
        lines.append(" ".join(fields))
    for key, knots in (("residue-map", calibration["residue_map"]),
                       ("model-map", calibration["model_map"])):
        lines.append("%s %d" % (key, len(knots)))
        lines += ["%s %s" % (text(kx), text(ky)) for kx, ky in knots]
    body = "\n".join(lines) + "\n"
    return body + "sha256 " + hashlib.sha256(body.encode()).hexdigest() + "\n"


def write_atomically(path, content):
    temporary = path + ".tmp"
    with open(temporary, "w") as handle:
        handle.write(content)
        handle.flush()
        os.fsync(handle.fileno())
    os.replace(temporary, path)


# ---------------------------------------------------------------------------------------------
# Figures

def pearson(a, b):
    a, b = np.asarray(a, float), np.asarray(b, float)
    if len(a) < 3 or a.std() == 0 or b.std() == 0:
        return math.nan
    return float(np.corrcoef(a, b)[0, 1])


def roc_auc(scores, positives):
    """Probability that a positive scores above a negative; ties count half."""
    scores, positives = np.asarray(scores, float), np.asarray(positives, bool)
    order = np.argsort(scores, kind="mergesort")
    ranks = np.empty(len(scores))
    sorted_scores = scores[order]
    i = 0
    while i < len(scores):
        j = i
        while j + 1 < len(scores) and sorted_scores[j + 1] == sorted_scores[i]:
            j += 1
        ranks[order[i:j + 1]] = (i + j) / 2 + 1
        i = j + 1
    p, q = positives.sum(), (~positives).sum()
    if p == 0 or q == 0:
        return math.nan
    return float((ranks[positives].sum() - p * (p + 1) / 2) / (p * q))


def figures(models, local, model_level):
    """Per-residue and per-model figures of predictions `local` (one array per model, higher is
    better) and `model_level` (one number per model, higher is better)."""
    per_model, pooled_pred, pooled_true = [], [], []
    for m, pred in zip(models, local):
        ok = np.isfinite(m.lddt) & np.isfinite(pred)
        per_model.append(pearson(pred[ok], m.lddt[ok]))
        pooled_pred.append(pred[ok])
        pooled_true.append(m.lddt[ok])
    pred, true = np.concatenate(pooled_pred), np.concatenate(pooled_true)
    by_target, by_target_lddt = {}, {}
    for m, value in zip(models, model_level):
        by_target.setdefault(m.target, []).append((value, m.gdt))
        by_target_lddt.setdefault(m.target, []).append((value, m.global_lddt))
    rs_lddt = [pearson([v for v, _ in pairs], [g for _, g in pairs])
               for pairs in by_target_lddt.values() if len(pairs) >= 3]
    rs_lddt = [r for r in rs_lddt if math.isfinite(r)]
    rs, losses = [], []
    for pairs in by_target.values():
        pairs = [(v, g) for v, g in pairs if math.isfinite(g)]
        if len(pairs) < 3:
            continue
        rs.append(pearson([v for v, _ in pairs], [g for _, g in pairs]))
        best = max(g for _, g in pairs)
        losses.append(best - max(pairs, key=lambda p: p[0])[1])
    return {
        "per_model_r": float(np.nanmean(per_model)),
        "pooled_r": pearson(pred, true),
        "auc": roc_auc(-pred, true < WRONG_BELOW),
        "mae": float(np.mean(np.abs(pred - true))),
        "global_r": float(np.nanmean(rs)) if rs else math.nan,
        "global_r_lddt": float(np.mean(rs_lddt)) if rs_lddt else math.nan,
        "top1_loss": float(np.mean(losses)) if losses else math.nan,
    }


def print_table(rows):
    print("| leave-one-target-out, held-out targets | per-model r | pooled r | ROC AUC (lDDT < 0.6) "
          "| MAE | global r(lDDT) | global r(GDT-TS) | top-1 loss |")
    print("|---|---|---|---|---|---|---|---|")
    for label, f, with_mae in rows:
        mae = "%.3f" % f["mae"] if with_mae else "n/a"
        print("| %s | %.3f | %.3f | %.3f | %s | %.3f | %.3f | %.3f |" % (
            label, f["per_model_r"], f["pooled_r"], f["auc"], mae, f["global_r_lddt"],
            f["global_r"], f["top1_loss"]))


# ---------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairpot", required=True, help="the pairpot executable")
    parser.add_argument("--score", required=True, help="the score to calibrate (.score manifest)")
    parser.add_argument("--cache", required=True, help="directory for pairpot's per-model outputs")
    parser.add_argument("--fit", nargs="+", default=[], metavar="SET", help="decoy sets to fit on")
    parser.add_argument("--validate", metavar="SET",
                        help="a decoy set to judge by leave-one-target-out (and fit on)")
    parser.add_argument("--align", nargs="*", default=[], metavar="SET",
                        help="sets whose models are numbered unlike their natives")
    parser.add_argument("--output", help="write the calibration here")
    parser.add_argument("--check", action="store_true",
                        help="compare pairpot's predictions with the calibration just written")
    parser.add_argument("--natives", action="store_true",
                        help="fit on the sets' natives too, read as lDDT %g" % FIXED_LDDT)
    parser.add_argument("--pairs", metavar="SET",
                        help="pairs of experimental structures of one protein (TARGET/native.pdb.gz, "
                             "TARGET/unbound.pdb.gz, pairs.tsv), each the model of the other")
    parser.add_argument("--training-units", metavar="DIR",
                        help="the training chains (bm5_<TARGET>_b-matched_<chain>.pdb.gz): pairs "
                             "of cases among them are fitted on, the others held out")
    parser.add_argument("--structures", metavar="DIR",
                        help="experimental structures: every fourth file (by name) is fitted on "
                             "as lDDT %g, the rest held out" % FIXED_LDDT)
    parser.add_argument("--judge-structures", action="store_true",
                        help="judge a quarter of the --structures not fitted on")
    parser.add_argument("--experimental", nargs="*", default=[], metavar="DIR",
                        help="experimental structures only judged (their predicted global lDDT)")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="pairpot runs at once")
    args = parser.parse_args()
    sets = args.fit + ([args.validate] if args.validate else [])
    if not sets:
        die("give --fit or --validate sets")
    args.align_sets = {os.path.basename(os.path.normpath(s)) for s in args.align}

    models = [m for s in sets for m in list_models(s, args.natives)]
    held = []  # judged, never fitted on
    if args.pairs:
        if not args.training_units:
            die("--pairs needs --training-units")
        units = [n.split(".")[0] for n in os.listdir(args.training_units)]
        fitted, held_pairs = list_pairs(args.pairs, units)
        models += fitted
        held += held_pairs
    if args.structures:
        structures = list_structures(args.structures, "training-chains")
        models += structures[0::STRUCTURE_STRIDE]
        if args.judge_structures:
            for m in structures[2::STRUCTURE_STRIDE]:
                m.set = "training-chains-held-out"
            held += structures[2::STRUCTURE_STRIDE]
    for directory in args.experimental:
        held += list_structures(directory, os.path.basename(os.path.normpath(directory)))

    # The score's identity from a fresh run: cached outputs of another score are never read.
    probe = subprocess.run([args.pairpot, "residues", "-q", "--no-quality", "-p", args.score,
                            models[0].path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
    if probe.returncode != 0:
        die("pairpot residues failed:\n" + probe.stderr)
    comments = [line[2:] for line in probe.stdout.splitlines() if line.startswith("# ")]
    score_name, signature = score_identity(comments)
    header = next(line for line in probe.stdout.splitlines() if not line.startswith("#"))
    fixed = ["model", "chain", "number", "insertion", "name", "index", "energy", "window_average"]
    term_names = [c for c in header.split("\t") if c not in fixed + ["quality"]]
    if not term_names:
        die(args.score + ": a score of one potential has no per-term columns; give a .score")

    # Outputs are kept per score and per pairpot executable: a pairpot that measures contacts
    # differently gives other energies under the same score signature.
    with open(args.pairpot, "rb") as handle:
        executable = hashlib.sha256(handle.read()).hexdigest()
    key = signature[:16] + "-" + executable[:16]
    everything = models + held
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        # What the figures need most first, so that an interrupted first run leaves a useful cache.
        rank = {"decoys": 0, "pairs": 2, "fixed": 3}
        order = sorted(range(len(everything)), key=lambda i: (
            rank[everything[i].group] - (2 if i >= len(models) else 0)
            + (3 if everything[i].set == "training-chains-held-out" else 0), i))
        done = dict(zip(order, pool.map(lambda i: cached_outputs(everything[i], args, key), order)))
        outputs = [done[i] for i in range(len(everything))]
    refused = {id(m) for m, (_, lddt) in zip(everything, outputs) if lddt == REFUSED}
    for m in everything:
        if id(m) in refused:
            print("fit-local-quality: left out %s/%s: pairpot lddt refuses it" % (m.target, m.name),
                  file=sys.stderr)
    kept = [(m, o) for m, o in zip(everything, outputs) if id(m) not in refused]
    models = [m for m in models if id(m) not in refused]
    held = [m for m in held if id(m) not in refused]
    everything = [m for m, _ in kept]
    outputs = [o for _, o in kept]
    for m, (residues, lddt) in zip(everything, outputs):
        load_model(m, residues, lddt, term_names)
        m.starts = breaks(m)
        m.chain_starts = chain_starts(m)
        m.neighbours = neighbour_pairs(m)

    fitted_on = []
    for name in dict.fromkeys(m.set for m in models):
        inside = [m for m in models if m.set == name]
        fixed_count = sum(1 for m in inside if m.fixed)
        if fixed_count and fixed_count < len(inside):
            fitted_on += ["%s:%d" % (name, len(inside) - fixed_count),
                          "%s-natives:%d@%g" % (name, fixed_count, FIXED_LDDT)]
        elif fixed_count:
            fitted_on.append("%s:%d@%g" % (name, fixed_count, FIXED_LDDT))
        else:
            fitted_on.append("%s:%d" % (name, len(inside)))
    calibration = fit(models, term_names)
    content = calibration_text(calibration, score_name, signature, term_names, fitted_on)
    if args.output:
        write_atomically(args.output, content)
        print("fit-local-quality: wrote %s (%d models, %d residues with an lDDT)" % (
            args.output, len(models), sum(int(np.isfinite(m.lddt).sum()) for m in models)),
            file=sys.stderr)
    if args.check:
        if not args.output:
            die("--check needs --output")
        check(models[: min(len(models), 5)], calibration, args)

    if args.validate:
        validate(models, os.path.basename(os.path.normpath(args.validate)), term_names)
    if held:
        judge_held_out(held, calibration)


def check(models, calibration, args):
    for m in models:
        result = subprocess.run([args.pairpot, "residues", "-q", "--no-header", "-p", args.score,
                                 "--calibration", args.output, m.path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            die("pairpot residues --calibration failed:\n" + result.stderr)
        theirs = np.array([float(line.split("\t")[-1]) for line in result.stdout.splitlines()])
        ours = predict(m, calibration)
        if len(theirs) != len(ours) or np.max(np.abs(np.round(ours, 4) - theirs)) > 1.5e-4:
            die("%s: pairpot's predicted lDDT differs from this script's" % m.path)
    print("fit-local-quality: pairpot predicts what this script predicts", file=sys.stderr)


def validate(models, held_set, term_names):
    held = [m for m in models if m.set == held_set and not m.is_native]
    targets = sorted({m.target for m in held})
    local, level, raw_local, raw_level, order = [], [], [], [], []
    # The normalisation of energies by residue type uses no lDDT: one table for every fold.
    tables = type_tables(models, len(term_names))
    for target in targets:
        train = [m for m in models if not (m.set == held_set and m.target == target)]
        calibration = fit(train, term_names, tables)
        for m in held:
            if m.target != target:
                continue
            pred = predict(m, calibration)
            local.append(pred)
            level.append(predict_global(pred, calibration))
            raw_local.append(-window_means(m.energy, m.starts, "4"))
            raw_level.append(-float(m.energy.sum()))
            order.append(m)
    print_table([
        ("predicted lDDT (calibrated)", figures(order, local, level), True),
        ("raw −energy, mean over ±4 residues (global: −energy)",
         figures(order, raw_local, raw_level), False),
    ])


def judge_held_out(held, calibration):
    """Figures of what the fit never saw: pairs by their true lDDT, experimental structures by how
    high they read."""
    pairs = [m for m in held if m.group == "pairs"]
    if pairs:
        print()
        print("| held-out pairs (cases not among the training chains) | models | global MAE | "
              "global bias | per-model r | pooled r | residue MAE |")
        print("|---|---|---|---|---|---|---|")
        for label, chosen in (("unbound as the model of the bound", "unbound.pdb.gz"),
                              ("bound as the model of the unbound", "native.pdb.gz"),
                              ("both", None)):
            group = [m for m in pairs if chosen is None or m.name == chosen]
            local = [predict(m, calibration) for m in group]
            level = np.array([predict_global(p, calibration) for p in local])
            truth = np.array([m.global_lddt for m in group])
            ok = np.isfinite(truth) & np.isfinite(level)
            f = figures(group, local, level)
            print("| %s | %d | %.3f | %+.3f | %.3f | %.3f | %.3f |" % (
                label, len(group), float(np.mean(np.abs(level[ok] - truth[ok]))),
                float(np.mean(level[ok] - truth[ok])), f["per_model_r"], f["pooled_r"], f["mae"]))
    print()
    print("| experimental structures, predicted global lDDT | structures | mean | 10th percentile "
          "| lowest | below 0.7 | no prediction (chains under %d residues) |" % SHORTEST_CHAIN)
    print("|---|---|---|---|---|---|---|")
    rows = []
    seen = set()
    for m in held:
        if m.path in seen:
            continue
        seen.add(m.path)
        label = "held-out pairs' bound and unbound forms" if m.group == "pairs" else m.set
        rows.append((label, predict_global(predict(m, calibration), calibration), m))
    labels = list(dict.fromkeys(label for label, _, _ in rows))
    for label in labels + ["all of these"]:
        every = np.array([v for l, v, _ in rows if l == label or label == "all of these"])
        values = every[np.isfinite(every)]
        print("| %s | %d | %.3f | %.3f | %.3f | %d | %d |" % (
            label, len(values), values.mean(), np.percentile(values, 10), values.min(),
            int((values < 0.7).sum()), len(every) - len(values)))
    small = [(label, v, m) for label, v, m in rows if label not in
             ("held-out pairs' bound and unbound forms", "training-chains-held-out")]
    for label, value, m in small:
        print("  %s %s: %.3f" % (label, m.name, value))


if __name__ == "__main__":
    main()

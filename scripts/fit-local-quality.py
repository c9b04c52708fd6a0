#!/usr/bin/python3
"""Fits the quality calibration of a score: the weights that turn its per-residue term energies
into a predicted lDDT (quality/local_quality.h), and judges it by leave-one-target-out.

Decoy sets are directories SET/TARGET/*.pdb.gz with SET/TARGET/native.pdb.gz and SET/quality.tsv
(target, model, and gdt_ts where the set has it). For every model the script runs
`pairpot residues --burial --no-quality` (the features' inputs) and `pairpot lddt MODEL NATIVE`
(the truth), keeping both outputs in a cache directory so later runs are quick; then it fits a
logistic regression on the fractional per-residue lDDT with a fixed number of Newton steps (no
randomness, the same file for the same inputs) and writes the calibration as checksummed text.

  fit-local-quality.py --pairpot build/pairpot --score potentials/default.score \\
      --cache /tmp/quality-cache --fit SET [SET ...] [--validate SET] [--output FILE]

--validate SET: leave one target of SET out at a time (fitting on the other targets of SET and the
--fit sets), and print the table of docs/validation.md for the held-out predictions, beside the
raw windowed energy. --check: after writing, predict with `pairpot residues --calibration FILE`
and stop with an error unless pairpot's figures are this script's.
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
WINDOWS = ["0", "2", "4", "model"]
BURIAL_RADIUS = 10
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
                models.append(model)
    if not models:
        die(set_dir + ": no models")
    return models


def run(command, output):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        die(" ".join(command) + " failed:\n" + result.stderr)
    temporary = output + ".tmp"
    with open(temporary, "w") as handle:
        handle.write(result.stdout)
    os.replace(temporary, output)


def cached_outputs(model, args, key):
    directory = os.path.join(args.cache, key, model.set, model.target)
    os.makedirs(directory, exist_ok=True)
    stem = os.path.join(directory, model.name[: -len(".pdb.gz")])
    residues, lddt = stem + ".residues.tsv", stem + ".lddt.tsv"
    if not os.path.exists(residues):
        run([args.pairpot, "residues", "-q", "--burial", "--no-quality", "-p", args.score,
             model.path], residues)
    if not os.path.exists(lddt):
        command = [args.pairpot, "lddt", model.path, model.native]
        if model.set in args.align_sets:
            command.insert(2, "--align")
        run(command, lddt)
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
    _, lheader, lrows = parse_table(lddt_path)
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


def window_means(values, starts, half_width):
    """Means over +-half_width residues within each unbroken segment (sums of a running total,
    equal to pairpot's residue-by-residue sums to far below the digits stored)."""
    n = len(values)
    if half_width == "model":
        return np.full(n, values.sum() / n if n else 0.0)
    k = int(half_width)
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
    mean, spread = tables
    typed = model.type >= 0
    safe_type = np.where(typed, model.type, 0)
    columns = []
    for t in range(model.terms.shape[1]):
        e = model.terms[:, t]
        x = np.where(typed & np.isfinite(e), (e - mean[t, safe_type]) / spread[t, safe_type], 0.0)
        columns += [window_means(x, model.starts, w) for w in WINDOWS]
    columns += [window_means(model.burial, model.starts, w) for w in WINDOWS]
    return np.column_stack(columns)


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

def design(models, tables):
    blocks, types, lengths, truths = [], [], [], []
    for m in models:
        blocks.append(features(m, tables))
        types.append(m.type)
        lengths.append(np.full(len(m.type), math.log(len(m.type))))
        truths.append(m.lddt)
    return np.vstack(blocks), np.concatenate(types), np.concatenate(lengths), np.concatenate(truths)


def fit(models, term_names):
    """The calibration: a dictionary of what the file holds."""
    tables = type_tables(models, len(term_names))
    x, types, lengths, y = design(models, tables)
    keep = np.isfinite(y) & (types >= 0)
    x, types, lengths, y = x[keep], types[keep], lengths[keep], y[keep]
    raw = np.column_stack([x, lengths])
    centre, scale = raw.mean(axis=0), raw.std(axis=0)
    scale[scale == 0] = 1.0
    standard = (raw - centre) / scale
    onehot = (types[:, None] == np.arange(20)[None, :]).astype(float)
    a = np.column_stack([standard, onehot])
    n, p = a.shape
    ridge = np.full(p, RIDGE * n)
    ridge[raw.shape[1]:] = RIDGE * n * 0.01  # the type offsets carry the bias: barely held
    w = np.zeros(p)
    w[raw.shape[1]:] = math.log(max(y.mean(), 1e-3) / max(1 - y.mean(), 1e-3))
    for _ in range(NEWTON_STEPS):
        z = a @ w
        prob = 1.0 / (1.0 + np.exp(-z))
        gradient = a.T @ (prob - y) + ridge * w
        hessian = (a * (prob * (1 - prob))[:, None]).T @ a + np.diag(ridge)
        w = w - np.linalg.solve(hessian, gradient)
    weights = w[: raw.shape[1]] / scale
    intercept = -float(np.dot(w[: raw.shape[1]], centre / scale))
    offsets = w[raw.shape[1]:] + intercept
    bias = float(np.mean(offsets))
    names = feature_names(term_names)
    return {
        "mean": tables[0], "spread": tables[1],
        "bias": significant(bias),
        "length": significant(weights[-1]),
        "features": [(name, significant(value)) for name, value in zip(names, weights[:-1])],
        "offsets": np.array([significant(o - bias) for o in offsets]),
    }


def predict(model, calibration):
    x = features(model, (calibration["mean"], calibration["spread"]))
    weights = np.array([w for _, w in calibration["features"]])
    offsets = np.where(model.type >= 0, calibration["offsets"][np.maximum(model.type, 0)], 0.0)
    z = calibration["bias"] + calibration["length"] * math.log(len(model.type)) + offsets + x @ weights
    return 1.0 / (1.0 + np.exp(-z))


def calibration_text(calibration, score_name, signature, term_names, fitted_on):
    lines = ["pairpot-quality 1", "score " + score_name, "signature " + signature,
             "terms " + " ".join(term_names), "fitted-on " + " ".join(fitted_on),
             "burial-radius " + text(BURIAL_RADIUS), "bias " + text(calibration["bias"]),
             "length " + text(calibration["length"]),
             "features %d" % len(calibration["features"])]
    lines += ["%s %s" % (name, text(weight)) for name, weight in calibration["features"]]
    lines.append("types 20")
    for a, name in enumerate(TYPES):
        fields = [name, text(calibration["offsets"][a])]
        for t in range(len(term_names)):
            fields += [text(calibration["mean"][t, a]), text(calibration["spread"][t, a])]
        lines.append(" ".join(fields))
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
        ok = np.isfinite(m.lddt)
        per_model.append(pearson(pred[ok], m.lddt[ok]))
        pooled_pred.append(pred[ok])
        pooled_true.append(m.lddt[ok])
    pred, true = np.concatenate(pooled_pred), np.concatenate(pooled_true)
    by_target = {}
    for m, value in zip(models, model_level):
        by_target.setdefault(m.target, []).append((value, m.gdt))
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
        "top1_loss": float(np.mean(losses)) if losses else math.nan,
    }


def print_table(rows):
    print("| leave-one-target-out, held-out targets | per-model r | pooled r | ROC AUC (lDDT < 0.6) "
          "| MAE | global r(GDT-TS) | top-1 loss |")
    print("|---|---|---|---|---|---|---|")
    for label, f, with_mae in rows:
        mae = "%.3f" % f["mae"] if with_mae else "n/a"
        print("| %s | %.3f | %.3f | %.3f | %s | %.3f | %.3f |" % (
            label, f["per_model_r"], f["pooled_r"], f["auc"], mae, f["global_r"], f["top1_loss"]))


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
                        help="fit on the natives too (each residue's lDDT 1); never judged")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="pairpot runs at once")
    args = parser.parse_args()
    sets = args.fit + ([args.validate] if args.validate else [])
    if not sets:
        die("give --fit or --validate sets")
    args.align_sets = {os.path.basename(os.path.normpath(s)) for s in args.align}

    models = [m for s in sets for m in list_models(s, args.natives)]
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
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        outputs = list(pool.map(lambda m: cached_outputs(m, args, key), models))
    for m, (residues, lddt) in zip(models, outputs):
        load_model(m, residues, lddt, term_names)
        m.starts = breaks(m)

    set_names = [os.path.basename(os.path.normpath(s)) for s in sets]
    fitted_on = ["%s:%d" % (name, sum(1 for m in models if m.set == name)) for name in set_names]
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
    for target in targets:
        train = [m for m in models if not (m.set == held_set and m.target == target)]
        calibration = fit(train, term_names)
        for m in held:
            if m.target != target:
                continue
            pred = predict(m, calibration)
            local.append(pred)
            level.append(float(pred.mean()))
            raw_local.append(-window_means(m.energy, m.starts, "4"))
            raw_level.append(-float(m.energy.sum()))
            order.append(m)
    print_table([
        ("predicted lDDT (calibrated)", figures(order, local, level), True),
        ("raw −energy, mean over ±4 residues (global: −energy)",
         figures(order, raw_local, raw_level), False),
    ])


if __name__ == "__main__":
    main()

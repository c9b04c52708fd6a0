#!/usr/bin/python3
"""Docking decoys made from bound complexes, ranked by pairpot's interface energy and by simpler
or peer measures; writes the table of docs/validation.md (Interfaces).

Recipe (fixed seed): cases of the bm5-unbound set whose partners are not among the training
chains are drawn with the seed; each case's two bound partners form the native complex (receptor
A, ligand B). Each decoy moves the ligand as a rigid body: a random rotation about its centre and
a shift, from near the native pose (rotations up to 10-60 degrees and shifts up to 2-10 A, graded
over the first half) to poses on other parts of the receptor's surface (the second half: a random
orientation placed along a random direction); every pose is then slid along the line between the
partners' centres until their closest heavy atoms are 3.0-4.0 A apart, as docking output touches.
Every decoy is labelled by `pairpot interface --reference` (DockQ). The five real HADDOCK models
of 1AK4 (data/interfaces/haddock-1ak4) are ranked as one more case.

    scripts/interface-benchmark.py --bm5 BM5_UNBOUND_DIR --training TRAINING_DIR \
        --haddock data/interfaces/haddock-1ak4 --pairpot build/pairpot --out OUT_DIR

VoroMQA's inter-chain energy (`voronota-voromqa --score-inter-chain`) is the peer; it is run on
the residues within 12 A of the partner only, which keeps its interface faces and saves time.
"""
import argparse
import csv
import gzip
import json
import math
import os
import random
import subprocess
import sys

import numpy


def read_atoms(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as handle:
        return [line.rstrip("\n") for line in handle if line.startswith("ATOM")]


def coordinates(lines):
    return numpy.array([[float(l[30:38]), float(l[38:46]), float(l[46:54])] for l in lines])


def heavy(lines):
    return numpy.array([not l[76:78].strip().startswith("H") and l[12:16].strip()[:1] != "H"
                        for l in lines])


def with_coordinates(lines, xyz, chain):
    return [l[:21] + chain + l[22:30] + "%8.3f%8.3f%8.3f" % tuple(p) + l[54:]
            for l, p in zip(lines, xyz)]


def random_rotation(rng, max_degrees=None):
    """A uniform random rotation, or one of a uniform random axis and an angle up to max."""
    if max_degrees is None:
        q = rng.normal(size=4)
        q /= numpy.linalg.norm(q)
    else:
        axis = rng.normal(size=3)
        axis /= numpy.linalg.norm(axis)
        angle = math.radians(rng.uniform(0, max_degrees))
        q = numpy.concatenate([[math.cos(angle / 2)], math.sin(angle / 2) * axis])
    w, x, y, z = q
    return numpy.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def closest(a, b):
    """Smallest distance between two atom sets (blocks, to bound memory)."""
    best = math.inf
    for start in range(0, len(a), 512):
        block = a[start:start + 512]
        d = ((block[:, None, :] - b[None, :, :]) ** 2).sum(-1)
        best = min(best, float(d.min()))
    return math.sqrt(best)


def slide_to_contact(receptor, ligand, direction):
    """The ligand moved along `direction` until its closest atom is 3.0-4.0 A from the receptor."""
    direction = direction / numpy.linalg.norm(direction)
    for _ in range(400):
        d = closest(receptor, ligand)
        if 3.0 <= d <= 4.0:
            return ligand
        step = max(0.25, (d - 3.5) * 0.8) if d > 4.0 else -0.5
        ligand = ligand - step * direction
    return ligand


def make_decoys(receptor_lines, ligand_lines, count, rng):
    receptor = coordinates(receptor_lines)
    ligand = coordinates(ligand_lines)
    r_heavy, l_heavy = receptor[heavy(receptor_lines)], heavy(ligand_lines)
    r_centre, l_centre = receptor.mean(0), ligand.mean(0)
    near = count // 2
    decoys = []
    for k in range(count):
        if k < near:
            scale = (k + 1) / near
            rotation = random_rotation(rng, 10 + 50 * scale)
            shift = rng.normal(size=3)
            shift *= rng.uniform(0, 2 + 8 * scale) / numpy.linalg.norm(shift)
            moved = (ligand - l_centre) @ rotation.T + l_centre + shift
        else:
            rotation = random_rotation(rng)
            direction = rng.normal(size=3)
            direction /= numpy.linalg.norm(direction)
            reach = numpy.linalg.norm(receptor - r_centre, axis=1).max() + \
                numpy.linalg.norm(ligand - l_centre, axis=1).max() + 5
            moved = (ligand - l_centre) @ rotation.T + r_centre + reach * direction
        toward = moved.mean(0) - r_centre
        moved_heavy = slide_to_contact(r_heavy, moved[l_heavy], toward)
        moved = moved + (moved_heavy.mean(0) - moved[l_heavy].mean(0))
        decoys.append(moved)
    return decoys


def write_complex(path, receptor_lines, ligand_lines, ligand_xyz=None):
    ligand = ligand_lines if ligand_xyz is None else with_coordinates(ligand_lines, ligand_xyz, "B")
    receptor = [l[:21] + "A" + l[22:] for l in receptor_lines]
    ligand = [l[:21] + "B" + l[22:] for l in ligand]
    with open(path, "w") as out:
        out.write("\n".join(receptor) + "\nTER\n" + "\n".join(ligand) + "\nTER\nEND\n")


def interface_trimmed(path, out_path, cutoff=12.0):
    """The residues with an atom within `cutoff` of the other chain, for VoroMQA."""
    lines = [l for l in open(path) if l.startswith("ATOM")]
    xyz = coordinates(lines)
    chains = numpy.array([l[21] for l in lines])
    keys = [(l[21], l[22:27]) for l in lines]
    keep = set()
    a, b = xyz[chains == "A"], xyz[chains == "B"]
    for chain, own, other in (("A", a, b), ("B", b, a)):
        idx = numpy.where(chains == chain)[0]
        for start in range(0, len(own), 512):
            block = own[start:start + 512]
            d = ((block[:, None, :] - other[None, :, :]) ** 2).sum(-1).min(1)
            for i in numpy.where(d < cutoff * cutoff)[0]:
                keep.add(keys[idx[start + i]])
    with open(out_path, "w") as out:
        out.writelines(l for l, k in zip(lines, keys) if k in keep)
        out.write("END\n")


def voromqa_inter_chain(path, scratch):
    trimmed = os.path.join(scratch, "trimmed.pdb")
    interface_trimmed(path, trimmed)
    text = subprocess.run(["voronota-voromqa", "--input", trimmed, "--score-inter-chain"],
                          capture_output=True, text=True, check=True).stdout.split("\n")
    header, values = text[0].split(), text[1].split()
    return float(dict(zip(header, values))["sel_voromqa_v1_energy"])


def pairpot_rows(pairpot, native, models, sides="A:B"):
    out = subprocess.run([pairpot, "interface", "--format", "jsonl", "--reference", native,
                          "--sides", sides, *models], capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line]


def spearman(x, y):
    def ranks(v):
        order = sorted(range(len(v)), key=lambda i: v[i])
        r = [0.0] * len(v)
        i = 0
        while i < len(v):
            j = i
            while j + 1 < len(v) and v[order[j + 1]] == v[order[i]]:
                j += 1
            for k in range(i, j + 1):
                r[order[k]] = (i + j) / 2
            i = j + 1
        return r
    rx, ry = ranks(x), ranks(y)
    mx, my = sum(rx) / len(rx), sum(ry) / len(ry)
    sxy = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sx = math.sqrt(sum((a - mx) ** 2 for a in rx))
    sy = math.sqrt(sum((b - my) ** 2 for b in ry))
    return sxy / (sx * sy) if sx and sy else float("nan")


# Each ranking as "higher is better": energies are negated.
MEASURES = [("pairpot interface energy", lambda r: -r["energy"]),
            ("VoroMQA inter-chain energy", lambda r: -r["voromqa"]),
            ("contact area alone", lambda r: r["contact_area"]),
            ("contact count alone", lambda r: r["contacts"])]


def summarise(cases, title):
    lines = ["| %s | cases | top 1 acceptable | top 5 acceptable | mean Spearman vs DockQ |" % title,
             "|---|---|---|---|---|"]
    for name, key in MEASURES:
        top1 = top5 = 0
        rhos = []
        usable = 0
        for rows in cases.values():
            if not any(r["dockq"] >= 0.23 for r in rows):
                continue
            usable += 1
            ranked = sorted(rows, key=lambda r: (-key(r), r["file"]))
            top1 += ranked[0]["dockq"] >= 0.23
            top5 += any(r["dockq"] >= 0.23 for r in ranked[:5])
            rhos.append(spearman([key(r) for r in rows], [r["dockq"] for r in rows]))
        finite = [r for r in rhos if not math.isnan(r)]
        lines.append("| %s | %d | %d | %d | %.2f |" % (name, usable, top1, top5,
                                                     sum(finite) / len(finite) if finite else math.nan))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bm5", required=True)
    parser.add_argument("--training", required=True)
    parser.add_argument("--haddock", required=True)
    parser.add_argument("--pairpot", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cases", type=int, default=12)
    parser.add_argument("--decoys", type=int, default=12)
    parser.add_argument("--seed", type=int, default=38)
    parser.add_argument("--max-residues", type=int, default=450,
                        help="leave out cases whose complex is larger (time)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    trained = set()
    with open(os.path.join(args.training, "chains.tsv")) as handle:
        for row in csv.DictReader(handle, delimiter="\t"):
            if row["unit"].startswith("bm5_"):
                trained.add(row["unit"].split("_")[1])
    folders = set(os.listdir(args.bm5))
    cases = sorted(c[:-2] for c in folders if c.endswith("_r") and c[:-2] + "_l" in folders
                   and c[:-2] not in trained)
    rng = random.Random(args.seed)
    rng.shuffle(cases)
    numpy_rng = numpy.random.default_rng(args.seed)

    results = {}
    for case in cases:
        if len(results) >= args.cases:
            break
        receptor = read_atoms(os.path.join(args.bm5, case + "_r", "native.pdb.gz"))
        ligand = read_atoms(os.path.join(args.bm5, case + "_l", "native.pdb.gz"))
        residues = len({l[21:27] for l in receptor}) + len({l[21:27] for l in ligand})
        if residues > args.max_residues:
            continue
        folder = os.path.join(args.out, case)
        os.makedirs(folder, exist_ok=True)
        native = os.path.join(folder, "native.pdb")
        write_complex(native, receptor, ligand)
        models = []
        for k, xyz in enumerate(make_decoys(receptor, ligand, args.decoys, numpy_rng)):
            path = os.path.join(folder, "decoy%02d.pdb" % k)
            write_complex(path, receptor, ligand, xyz)
            models.append(path)
        rows = pairpot_rows(args.pairpot, native, models)
        for row in rows:
            row["voromqa"] = voromqa_inter_chain(row["file"], folder)
        results[case] = rows
        print(case, residues, "residues;", sum(r["dockq"] >= 0.23 for r in rows), "acceptable",
              file=sys.stderr, flush=True)

    haddock_models = sorted(os.path.join(args.haddock, "decoys", f)
                            for f in os.listdir(os.path.join(args.haddock, "decoys")))
    scratch = os.path.join(args.out, "1AK4")
    os.makedirs(scratch, exist_ok=True)
    plain = []
    for path in haddock_models:
        target = os.path.join(scratch, os.path.basename(path).replace(".gz", ""))
        with gzip.open(path, "rt") as src, open(target, "w") as dst:
            dst.write(src.read())
        plain.append(target)
    native = os.path.join(args.haddock, "native", "1AK4.pdb.gz")
    haddock_rows = pairpot_rows(args.pairpot, native, plain, "C:D")
    for row, path in zip(haddock_rows, plain):
        trimmed_input = path.replace(".pdb", ".ab.pdb")
        with open(path) as src, open(trimmed_input, "w") as dst:
            for line in src:
                if line.startswith("ATOM") and line[21] in "CD":
                    dst.write(line[:21] + ("A" if line[21] == "C" else "B") + line[22:])
        row["voromqa"] = voromqa_inter_chain(trimmed_input, scratch)

    with open(os.path.join(args.out, "rows.tsv"), "w") as out:
        out.write("case\tfile\tdockq\tcapri\tenergy\tvoromqa\tcontact_area\tcontacts\n")
        for case, rows in list(results.items()) + [("1AK4-haddock", haddock_rows)]:
            for r in rows:
                out.write("%s\t%s\t%.3f\t%s\t%.3f\t%.3f\t%.1f\t%d\n" % (
                    case, os.path.basename(r["file"]), r["dockq"], r["capri"], r["energy"],
                    r["voromqa"], r["contact_area"], r["contacts"]))
    print(summarise(results, "made decoys (%d cases x %d)" % (len(results), args.decoys)))
    print()
    print(summarise({"1AK4": haddock_rows}, "HADDOCK 1AK4 (5 models)"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How much a rigid motion changes a structure's score once coordinates are rounded again.

Each structure is moved by a random rotation and translation (as superposing it on another
does), written with the PDB format's three decimals, and scored beside the original. The
energies differ only because pairs whose distances sit near a bin edge move across it.

  scripts/superposition-effect.py [--pairpot build/pairpot] [--copies 5] [-p POT ...] FILE...

Prints one line per potential: the mean and largest absolute change of the energy, and of the
energy per residue, over every file and copy.
"""
import argparse
import gzip
import math
import os
import random
import subprocess
import sys
import tempfile


def read_text(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as handle:
        return handle.read()


def random_rotation(rng):
    # A uniformly random unit quaternion.
    u1, u2, u3 = rng.random(), rng.random(), rng.random()
    a, b = math.sqrt(1 - u1), math.sqrt(u1)
    q = (a * math.sin(2 * math.pi * u2), a * math.cos(2 * math.pi * u2),
         b * math.sin(2 * math.pi * u3), b * math.cos(2 * math.pi * u3))
    x, y, z, w = q
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def moved(text, rotation, shift):
    lines = []
    for line in text.splitlines(keepends=True):
        if line.startswith(("ATOM  ", "HETATM")) and len(line) >= 54:
            try:
                p = [float(line[30:38]), float(line[38:46]), float(line[46:54])]
            except ValueError:
                lines.append(line)
                continue
            q = [sum(rotation[i][k] * p[k] for k in range(3)) + shift[i] for i in range(3)]
            line = line[:30] + "%8.3f%8.3f%8.3f" % tuple(q) + line[54:]
        lines.append(line)
    return "".join(lines)


def scores(pairpot, potential, paths):
    args = [pairpot, "score", "-q", "--no-header"] + (["-p", potential] if potential else [])
    run = subprocess.run(args + paths, capture_output=True, text=True)
    rows = {}
    for line in run.stdout.splitlines():
        fields = line.split("\t")
        if "ok" in fields:
            rows[fields[0]] = (float(fields[5]), float(fields[6]))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairpot", default="build/pairpot")
    parser.add_argument("--copies", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("-p", "--potential", action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    potentials = args.potential or [""]
    with tempfile.TemporaryDirectory() as work:
        pairs = []
        for path in args.files:
            text = read_text(path)
            for copy in range(args.copies):
                shift = [rng.uniform(-50, 50) for _ in range(3)]
                target = os.path.join(work, "%s.%d.pdb" % (os.path.basename(path), copy))
                with open(target, "w") as out:
                    out.write(moved(text, random_rotation(rng), shift))
                pairs.append((path, target))
        for potential in potentials:
            original = scores(args.pairpot, potential, args.files)
            copies = scores(args.pairpot, potential, [t for _, t in pairs])
            total, per, relative = [], [], []
            for path, target in pairs:
                if path in original and target in copies:
                    total.append(abs(copies[target][0] - original[path][0]))
                    per.append(abs(copies[target][1] - original[path][1]))
                    relative.append(100 * total[-1] / max(abs(original[path][0]), 1e-9))
            name = os.path.basename(potential) if potential else "default score"
            print("%s: %d copies; |change| mean %.3f, largest %.3f; per residue mean %.5f, "
                  "largest %.5f; of the energy mean %.2f%%, largest %.2f%%"
                  % (name, len(total), sum(total) / len(total), max(total), sum(per) / len(per),
                     max(per), sum(relative) / len(relative), max(relative)))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Does scoring from Python run on several cores? Times the same work done serially and on two
threads (Potential.score from two Python threads; score_many with threads=2), best of a few
repeats, and prints a Markdown table.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_gil.py [--repeats 5] [--potential PATH]
"""
import argparse
import os
import pathlib
import threading
import time

import pairpot

ROOT = pathlib.Path(__file__).resolve().parents[1]
FILES = [ROOT / "data" / "corpus" / name for name in
         ("4at1.pdb.gz", "1cs4.pdb.gz", "1tii.pdb.gz", "2hhb.pdb.gz")]


def best(run, repeats):
    """(wall seconds, CPU seconds of the process) of the fastest of `repeats` runs."""
    return min(run() for _ in range(repeats))


def timed(work):
    # CPU time above wall time means several threads were computing at once: with the
    # interpreter lock held throughout, the ratio could not exceed 1 however busy the machine.
    wall, cpu = time.perf_counter(), time.process_time()
    work()
    return time.perf_counter() - wall, time.process_time() - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--potential", default=ROOT / "potentials" / "all.pot")
    parser.add_argument("--rounds", type=int, default=4, help="passes over the files per run")
    args = parser.parse_args()

    potential = pairpot.Potential(args.potential)
    paths = FILES * args.rounds
    half = len(paths) // 2
    load = os.getloadavg()
    potential.score(paths[0])  # warm the file cache and the spare potentials

    def serial():
        for path in paths:
            potential.score(path)

    def two_threads():
        def part(chunk):
            for path in chunk:
                potential.score(path)
        workers = [threading.Thread(target=part, args=(chunk,))
                   for chunk in (paths[:half], paths[half:])]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()

    rows = [
        ("`score` in a loop, one thread", best(lambda: timed(serial), args.repeats)),
        ("`score` from two Python threads", best(lambda: timed(two_threads), args.repeats)),
        ("`score_many(threads=1)`",
         best(lambda: timed(lambda: list(potential.score_many(paths, threads=1))), args.repeats)),
        ("`score_many(threads=2)`",
         best(lambda: timed(lambda: list(potential.score_many(paths, threads=2))), args.repeats)),
    ]
    print(f"{len(paths)} structures ({', '.join(f.name for f in FILES)} x {args.rounds}) under "
          f"{pathlib.Path(args.potential).name}, best of {args.repeats}, "
          f"{os.cpu_count()} cores\n")
    print("| how | wall s | speed-up | CPU s / wall s |")
    print("|---|---:|---:|---:|")
    for (name, (wall, cpu)), (base, _) in zip(rows, (rows[0][1], rows[0][1], rows[2][1],
                                                     rows[2][1])):
        print(f"| {name} | {wall:.3f} | {base / wall:.2f}x | {cpu / wall:.2f} |")
    print(f"\nload average before the run: {load[0]:.2f}")

    # A second Python thread counting while the first scores: with the interpreter lock held
    # through each score it could only count between calls, however many cores are free.
    def counting_while(work):
        count, stop = [0], threading.Event()

        def counter():
            while not stop.is_set():
                count[0] += 1
        thread = threading.Thread(target=counter)
        thread.start()
        start = time.perf_counter()
        work()
        wall = time.perf_counter() - start
        stop.set()
        thread.join()
        return count[0] / wall

    alone = counting_while(lambda: time.sleep(2.0))
    while_scoring = counting_while(serial)
    # Control: a call that keeps the lock (the text report of every table).
    while_holding = counting_while(lambda: [potential.info(tables=True) for _ in range(3)])
    print("\nA second Python thread, counting in a loop, kept this share of the pace it has "
          f"beside an idle thread ({alone:,.0f} per second):\n")
    print("| while the first thread runs | share |")
    print("|---|---:|")
    print(f"| `score` (lock released) | {while_scoring / alone:.0%} |")
    print(f"| `info(tables=True)` (lock held) | {while_holding / alone:.0%} |")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the small potential files that seed the loader harness (fuzz/seeds/potential/).

Each is a complete, verifying file of the trailing-signature layout; the harness also reads
every input in the leading layout, so both are covered from the same seeds.
"""
import hashlib
import math
import os
import struct
import sys


def potential(name, kind, n_bins, min_d=0.0, max_d=15.0, max_app=15.0, sep_min=1, sep_max=-1,
              chain_dep=0, value=lambda i, j, b: (i - j) * 0.01 + b * 0.001):
    types = {0: 20, 1: 167, 2: 0, 3: 0, 4: 20}[abs(kind)] * (3 if kind < 0 else 1)
    header = struct.pack('<128s6i3d2id i2B', name.encode(), 17, 3, kind, sep_min, sep_max,
                         chain_dep, min_d, 0.0, max_d, n_bins, 1, max_app, 0, 0, 0)
    assert len(header) == 198
    tables = b''.join(struct.pack('<d', value(i, j, b))
                      for i in range(types) for j in range(types) for b in range(n_bins))
    digest = hashlib.sha1(tables).digest()
    return header + tables + struct.pack('<2di', 100.0, 1000.0, 20) + digest


seeds = {
    'kind2_empty.pot': potential('unused kind', 2, 5),
    # No table bytes, but results of 2^31-1 bins per residue: the loader must refuse it.
    'kind2_bins_max.pot': potential('unused kind', 2, 2**31 - 1),
    'kind3_directed_empty.pot': potential('unused directed', -3, 0),
    'ca_one_bin.pot': potential('ca one bin', 0, 1, max_d=8.0, max_app=8.0),
    'cb_two_bins_infinity.pot': potential('cb with +inf', 4, 2,
                                          value=lambda i, j, b: math.inf if b == 0 else 0.5),
    'cb_directed_one_bin.pot': potential('cb directed', -4, 1, sep_min=0, chain_dep=1),
    'cb_negative_min.pot': potential('cb negative min', 4, 3, min_d=-3.0, max_d=12.0,
                                     max_app=-1.0, chain_dep=3),
    'ca_reversed_range.pot': potential('ca reversed', 0, 2, min_d=10.0, max_d=0.0, max_app=5.0),
}
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'seeds', 'potential')
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

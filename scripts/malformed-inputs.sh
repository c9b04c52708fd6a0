#!/usr/bin/env bash
# Runs the executables on malformed inputs and prints a Markdown table: what each run printed
# first, its status, peak memory (GNU time), wall time, and whether an existing output survived.
# The full-disk rows for regular files need a small tmpfs, so they run only as root.
#   scripts/malformed-inputs.sh [BUILD_DIR]   (default: build)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scorer=$build/main_simple_energy
pairpot=$build/pairpot
work=$(mktemp -d)
full=$work/full
cleanup() {
  mountpoint -q "$full" 2>/dev/null && umount "$full"
  rm -rf "$work"
}
trap cleanup EXIT

ubq=data/corpus/1ubq.pdb.gz
cb=potentials/cb.pot

# ---- structures
zcat $ubq > "$work/1ubq.pdb"
head -c $(( $(stat -c %s $ubq) / 2 )) $ubq > "$work/cut.pdb.gz"
python3 - "$work" <<'EOF'
import gzip, struct, sys, math, hashlib
w = sys.argv[1]
raw = open('data/corpus/1ubq.pdb.gz', 'rb').read()
bad = bytearray(raw); bad[len(bad) // 2:len(bad) // 2 + 64] = b'\xff' * 64
open(f'{w}/corrupt.pdb.gz', 'wb').write(bad)
text = open(f'{w}/1ubq.pdb').read()
open(f'{w}/longline.pdb', 'w').write('REMARK ' + 'A' * 100000 + '\n' + text)
open(f'{w}/nul.pdb', 'wb').write(text.encode().replace(b'ATOM', b'AT\0M', 50).replace(b'\n', b'\0\n', 30))
lines = text.splitlines(True)
atoms = [i for i, l in enumerate(lines) if l.startswith('ATOM')]
def edit(field):
    out = list(lines)
    for i in atoms[:40]:
        out[i] = out[i][:30] + field.rjust(8) + out[i][38:]
    return ''.join(out)
open(f'{w}/stars.pdb', 'w').write(edit('********'))
open(f'{w}/nan.pdb', 'w').write(edit('nan'))
open(f'{w}/inf.pdb', 'w').write(edit('inf'))
# 200,000 glycines on a helix-like walk, 9,999 per chain identifier.
with open(f'{w}/big.pdb', 'w') as f:
    ids = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'
    serial = 0
    for r in range(200000):
        c = ids[r // 9999 % len(ids)]; n = r % 9999 + 1
        x, y, z = 2.3 * math.cos(r * 1.7) + (r % 50) * 1.5, 2.3 * math.sin(r * 1.7) + (r // 50 % 50) * 1.5, (r // 2500) * 10.0
        for name, dx, dy, dz in (('N', 0, 0, 0), ('CA', 1.2, 0.6, 0.3), ('C', 2.0, -0.5, 0.4), ('O', 2.9, -0.4, 1.1)):
            serial += 1
            f.write('ATOM  %5d  %-3s GLY %c%4d    %8.3f%8.3f%8.3f  1.00 20.00\n' % (serial % 100000, name, c, n, x + dx, y + dy, z + dz))
# ---- potentials
good = open('potentials/cb.pot', 'rb').read()
def put(b, off, fmt, v):
    b = bytearray(b); b[off:off + struct.calcsize(fmt)] = struct.pack(fmt, v); return bytes(b)
empty = bytearray(good[:198]); empty[136:140] = struct.pack('<i', 2)
empty = bytes(empty) + struct.pack('<2di', 0, 0, 20) + hashlib.sha1(b'').digest()
open(f'{w}/bins-huge.pot', 'wb').write(put(empty, 176, '<i', 2**31 - 1))
open(f'{w}/bins-1e7.pot', 'wb').write(put(put(empty, 136, '<i', 3), 176, '<i', 10**7))
open(f'{w}/bins-negative.pot', 'wb').write(put(good, 176, '<i', -5))
open(f'{w}/kind-99.pot', 'wb').write(put(good, 136, '<i', 99))
open(f'{w}/min-nan.pot', 'wb').write(put(good, 152, '<d', float('nan')))
open(f'{w}/max-inf.pot', 'wb').write(put(good, 168, '<d', float('inf')))
open(f'{w}/sepmax-huge.pot', 'wb').write(put(good, 144, '<i', 2**31 - 1))
open(f'{w}/cut-table.pot', 'wb').write(good[:50000])
open(f'{w}/trailing.pot', 'wb').write(good + b'\x5a' * 100000)
open(f'{w}/empty.pot', 'wb').write(b'')
open(f'{w}/empty.pdb', 'wb').write(b'')
EOF
ln -s loop "$work/loop"
mkdir "$work/dir"

# One row: label, then the command. Input files may be FIFOs, so each run builds its own.
row() {
  local label=$1
  shift
  local times=$work/time.txt out=$work/out.txt
  /usr/bin/time -f '%M %e' -o "$times" "$@" > "$out" 2> "$work/err.txt"
  local status=$?
  [[ -s $out ]] || cp "$work/err.txt" "$out"
  local first
  first=$(tr -d '\a' < "$out" | grep -v '^\s*$' | head -n 1 | cut -c1-110 | sed 's/|/\\|/g')
  [[ -z $first ]] && first=$(head -n 1 "$work/err.txt" | cut -c1-110 | sed 's/|/\\|/g')
  read -r kb seconds < <(tail -n 1 "$times")
  printf '| %s | %s | %s | %s MB | %s s | |\n' "$label" "${first//$work/TMP}" "$status" \
    "$((kb / 1024))" "$seconds"
}

echo '| input | first line printed | status | peak memory | time | existing output kept |'
echo '|---|---|---:|---:|---:|---|'
for f in cut.pdb.gz corrupt.pdb.gz empty.pdb longline.pdb nul.pdb stars.pdb nan.pdb inf.pdb big.pdb; do
  row "structure $f" $scorer "$work/$f" $cb
done
row "structure: a directory" $scorer "$work/dir" $cb
row "structure: /dev/null" $scorer /dev/null $cb
row "structure: a symlink loop" $scorer "$work/loop" $cb
mkfifo "$work/fifo.pdb"; (cat "$work/1ubq.pdb" > "$work/fifo.pdb" &)
row "structure: a FIFO" $scorer "$work/fifo.pdb" $cb
for f in bins-huge.pot bins-1e7.pot bins-negative.pot kind-99.pot min-nan.pot max-inf.pot \
         sepmax-huge.pot cut-table.pot trailing.pot empty.pot; do
  row "potential $f" $scorer $ubq "$work/$f"
done
row "potential: a directory" $scorer $ubq "$work/dir"
row "potential: /dev/null" $scorer $ubq /dev/null
row "potential: a symlink loop" $scorer $ubq "$work/loop"
mkfifo "$work/fifo.pot"; (cat $cb > "$work/fifo.pot" &)
row "potential: a FIFO" $scorer $ubq "$work/fifo.pot"
row "pairpot build --kind all --bins 100000" $pairpot build --kind all --bins 100000 -o "$work/x.pot" "$work/1ubq.pdb"
row "pairpot build --bins 2147483648" $pairpot build --bins 2147483648 -o "$work/x.pot" "$work/1ubq.pdb"
row "pairpot build --max-distance nan" $pairpot build --max-distance nan -o "$work/x.pot" "$work/1ubq.pdb"
row "pairpot validate --folds 0" $pairpot validate --folds 0

# ---- full disk: standard output on /dev/full, and regular files on a full tmpfs
if [[ -c /dev/full ]]; then
  stdout_full=(bash -c 'exec "$0" "$@" > /dev/full')
  row "stdout /dev/full: main_simple_energy" "${stdout_full[@]}" $scorer $ubq $cb
  row "stdout /dev/full: pairpot info" "${stdout_full[@]}" $pairpot info $cb
  row "stdout /dev/full: pairpot score" "${stdout_full[@]}" $pairpot score -q -p $cb $ubq
  row "stdout /dev/full: pairpot residues" "${stdout_full[@]}" $pairpot residues -q -p $cb $ubq
  row "stdout /dev/full: pairpot validate" "${stdout_full[@]}" $pairpot validate --part corpus --kinds cb --shuffles 2 --noise-copies 1 -q
  row "pairpot build -o /dev/full" $pairpot build -q -o /dev/full "$work/1ubq.pdb"
fi
mkdir -p "$full"
if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  echo "previous" > "$full/old.pot"
  echo "previous" > "$full/details.tsv"
  cat /dev/zero > "$full/filler" 2>/dev/null  # every block taken
  check() {
    [[ $(cat "$full/$1") == previous && $(ls -A "$full" | wc -l) -eq 3 ]] &&
      echo "yes: $1 unchanged, no file left behind" || echo "NO"
  }
  row "full tmpfs: pairpot build -o old.pot" $pairpot build -q -o "$full/old.pot" "$work/1ubq.pdb"
  printf '| | (after the run above) | | | | %s |\n' "$(check old.pot)"
  row "full tmpfs: pairpot validate --details" $pairpot validate --part corpus --kinds all --shuffles 2 --noise-copies 1 -q --details "$full/details.tsv"
  printf '| | (after the run above) | | | | %s |\n' "$(check details.tsv)"
  row "full tmpfs: pairpot score -o" $pairpot score -q -p $cb -o "$full/details.tsv" "$work/big.pdb"
  printf '| | (after the run above) | | | | %s |\n' "$(check details.tsv)"
else
  echo '| full tmpfs rows | skipped: need root to mount a small tmpfs | | | | |'
fi

// The bulk steps of the pair walk: which candidates of a cell's neighbourhood are kept, and their
// list in the order they are visited.
#pragma once

namespace pairpot {

// A cell's neighbourhood gathered into columns: the cell's own atoms first (columns 0 to
// rows - 1, which are also the rows), then the atoms of its neighbour cells.
struct CandidateColumns {
  const double* x;
  const double* y;
  const double* z;
  const int* residue;
  int length;
  int rows;
};

// keep[r * length + j] = 1 when column j lies within squared distance end2 of row r (strictly
// below), at least `apart` residues away along the chain, and after the row (j > r), else 0;
// squared[r * length + j] is that squared distance, formed as dx * dx + dy * dy + dz * dz with
// dx = row - column, each step rounded. The walk bins a kept pair by it rather than forming it
// again.
void FlagCandidates(const CandidateColumns& columns, int apart, double end2, unsigned char* keep,
                    double* squared);

// Lists the kept candidates (flags as FlagCandidates writes them) in visiting order: segment by
// segment (segmentStart[s] to segmentStart[s + 1], columns), within one row by row, within a row
// by column. Each is listed as (row << 16) | column; returns how many. `kept` must have room for
// every candidate plus keptSlack entries, which may be overwritten; `keep` is read up to
// keptSlack bytes past its last row.
int ListKeptCandidates(const unsigned char* keep, int length, int rows, const int* segmentStart,
                       int segments, int* kept);
constexpr int keptSlack = 8;

// FlagCandidates and ListKeptCandidates over the whole neighbourhood (one segment) in one pass,
// for processors with 512-bit vectors: the kept candidates' tags in the same order, each with its
// squared distance (keptSquared[i] for kept[i], the same bits), and nothing written for the
// others. Returns how many; -1 (nothing written) where the processor or the build lacks those
// vectors. `kept` and `keptSquared` need room for every candidate plus keptSlack entries.
int ListCandidatesWide(const CandidateColumns& columns, int apart, double end2, int* kept,
                       double* keptSquared);

}  // namespace pairpot

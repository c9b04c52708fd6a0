// Scores many sequences threaded onto one backbone: the covered pairs are enumerated once, and
// each sequence costs one table lookup per pair.
#pragma once

#include <cstdint>
#include <vector>

class Energy;
class Residue;

namespace pairpot {

class ThreadingScorer {
 public:
  // `residues` come from a backbone chain (BackboneChain), whose taking-part atoms are the same
  // for every sequence: C-betas all placed from the backbone (the engine places them here for
  // the CB kind), and only N, CA, C and O for the all-atom kind; a taking-part atom beyond the
  // backbone is refused with std::invalid_argument. `potential` is borrowed and must outlive
  // the scorer; its tables are read, never changed.
  ThreadingScorer(const Energy& potential, Residue** residues, int residueCount);

  // The total Energy::Execute gives the same backbone carrying residue types `types` (one per
  // residue, 0..19), to the last bit: pairs are added per residue and bin in the engine's order
  // and the bins summed in Execute's order.
  double Score(const std::vector<int>& types);

  int ResidueCount() const { return residueCount; }
  int64_t PairCount() const { return static_cast<int64_t>(pairs.size()); }

 private:
  struct Pair {
    int residue;
    int partner;
    int cell;    // residue * countedBins + bin - firstBin
    int offset;  // table offset of the pair's slots, orientation block and bin
  };
  const double* values;  // borrowed: the potential's contiguous table block
  int residueCount;
  int countedBins = 0;
  int64_t rowStride = 0;   // table values per row of poten
  int64_t cellStride = 0;  // table values per cell (NBins)
  int typeBase[20];        // row of residue type r's first atom of the kind, within a block
  std::vector<Pair> pairs;
  std::vector<double> cellEnergy;        // scratch: per residue, per counted bin
  std::vector<int64_t> rowOf, columnOf;  // scratch: table offsets of each residue's type
};

}  // namespace pairpot

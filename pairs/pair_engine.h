// The pair enumeration shared by scoring and potential building: which atom pairs a potential
// covers (taking-part atoms, separation window, chain rule, orientation class, distance bin).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pairs/candidate_flags.h"
#include "pairs/distance_bins.h"
#include "pairs/separation_scope.h"
#include "structure/chain.h"

class Energy;
class Residue;

namespace pairpot {

enum class PotentialKind { CA = 0, AllAtoms = 1, Unused2 = 2, Unused3 = 3, CB = 4 };

// "ca", "all", "cb", with "-directed" for a directed potential; "unused" for kinds 2 and 3.
const char* KindName(int atomType, bool directed);

// Atom types per kind: the block size of a directed table.
constexpr int kindTypeCounts[5] = {20, 167, 0, 0, 20};

// The parameters of a potential that decide which pairs it covers and how they are binned.
struct PairRules {
  PotentialKind kind = PotentialKind::CB;
  bool directed = false;
  int chainSeparationMin = 1;
  int chainSeparationMax = -1;
  int chainDependent = 0;
  double minDistance = 0.0;
  int nBins = 30;
  double binWidth = 0.5;
  SeparationScope separationScope = SeparationScope::ResidueArray;

  static PairRules Of(const Energy& energy);
  int BlockSize() const { return kindTypeCounts[static_cast<int>(kind)]; }
};

// One credited pair: `residue` is credited, `partner` is the other residue; `row` and `column`
// index poten directly (already moved into the orientation block of `orientation`).
struct CreditedPair {
  int residue;
  int partner;
  int slot;         // atom slot in `residue` (4 for a glycine's virtual C-beta)
  int partnerSlot;  // atom slot in `partner`
  int row;
  int column;
  int orientation;
  int bin;
};

// One covered atom pair, met once: its atoms (engine indices), their residues and type indices in
// a block, its bin, and which credits the rules allow: `forward` credits `residue` (with row
// `type`, column `partnerType`), `backward` credits `partner` (the transposed entry).
struct AtomPair {
  int atom;
  int partnerAtom;
  int residue;
  int partner;
  int type;
  int partnerType;
  int bin;
  bool forward;
  bool backward;
};

// How the walk tests a run of candidates: all distances of the run at once (the compiler
// vectorises that loop), or one candidate at a time. Both give the same pairs in the same order.
enum class PairKernel { Vectorised, Scalar };

// Gathers the taking-part atoms of a residue array once and then enumerates the covered pairs
// through a cell list whose reach is the potential's distance range, so the cost follows the
// pairs within reach rather than every pair inside the separation window.
// For the CB kind the constructor first gives every residue its C-beta (MakeVirtualCb(1.0)),
// exactly as scoring requires.
class PairEngine {
 public:
  PairEngine(const PairRules& rules, Residue** residues, int residueCount);
  // The same taking-part atoms, in the same order, as the constructor above gives for the
  // residues of chain.MkRes(), read straight from the chain's per-atom arrays: batch scoring
  // needs no residue objects. C-betas are placed here with the residues' own arithmetic; the
  // chain is left as it is.
  PairEngine(const PairRules& rules, const Chain& chain)
      : PairEngine(rules, chain, chain.residueCount) {}
  // The first residueCount rows of the chain only (at most chain.residueCount).
  PairEngine(const PairRules& rules, const Chain& chain, int residueCount);

  // Calls visit(const CreditedPair&) once per credited pair. Pairs are visited in no particular
  // order; a pair of residues i != k is met from each side the rules allow.
  template <class Visit>
  void ForEachPair(Visit&& visit) const;
  // Calls visit(const AtomPair&) once per atom pair that at least one credit covers, in the order
  // ForEachPair credits them (forward before backward). Directions do not carry an orientation
  // class: callers of a directed potential ask OrientationClass for each credited direction.
  template <PairKernel kernel = PairKernel::Vectorised, class Visit>
  void ForEachAtomPair(Visit&& visit) const;

  int TakingPartAtomCount() const { return static_cast<int>(atomResidue.size()); }
  int ResidueCount() const { return residueCount; }

 private:
  PairRules rules;
  int residueCount;
  // The farthest separation within the window (64-bit: it comes from the potential file), and
  // whether each residue pair counts once, from its earlier residue. Rules that count from both
  // sides are symmetric, so one check serves both directions.
  long long maxSeparation;
  bool countOnce;
  double binCount;  // rules.nBins, converted once rather than per pair
  // Residue pairs closer along the chain than this never pair, whichever way (the walk drops
  // them along with the distances out of range). 0 when the window counts within chains and the
  // structure has several: residues of different chains may be neighbours in the array and
  // still pair, so the rules decide each pair.
  int separationFloor;
  // Whether residues of different chains are outside every window (SeparationScope::Chain)
  // and the structure has more than one chain.
  bool chainsApart = false;
  // True when the candidates the walk keeps (apart by at least separationFloor) pair both ways
  // with no further rule: no chain rule, and a window reaching every separation. The shipped
  // potentials are all like that, and it spares the rule checks per pair.
  bool floorDecidesPairs;
  // Taking-part atoms, contiguous: coordinates, owning residue position, type index in a block.
  std::vector<double> atomX, atomY, atomZ;
  std::vector<int> atomResidue, atomTypeIndex, atomSlot;
  std::vector<char> residueChain;
  // Directed potentials: per residue CA position and unit CA->CB direction; hasCb false when the
  // residue has no atom in slot 4 (its pairs then use block 0).
  std::vector<double> caX, caY, caZ, dirX, dirY, dirZ;
  std::vector<char> hasCb;

  // Cell list over the taking-part atoms: atoms sorted by cell (coordinates copied in that
  // order), and the occupied cells sorted by key. Cells are found by key, so an atom far from the
  // rest costs one cell, not a grid spanning the gap.
  bool useCells = false;
  double cutoff = 0.0;
  std::vector<int> cellOrder;
  std::vector<double> sortedX, sortedY, sortedZ;
  std::vector<int> sortedResidue, sortedType;
  // The bins of squared distances within the cell reach; null when the potential's bins are out
  // of their reach, and the walk then bins each distance itself.
  std::shared_ptr<const SquaredDistanceBins> squaredBins;
  struct Cell {
    uint64_t key;
    int ix, iy, iz;
    int begin, end;
    // The box its atoms span, tighter than the cell: two cells whose boxes lie beyond the
    // reach have no pair to visit.
    double lowX, lowY, lowZ, highX, highY, highZ;
  };
  struct NeighbourOffset {
    int dx, dy, dz;
  };
  std::vector<Cell> cells;
  std::vector<NeighbourOffset> halfShell;
  // When the bounding box holds few enough cells, a dense table finds a neighbour in one step
  // (index of its entry in `cells`, or -1); otherwise cells are found by binary search.
  std::vector<int> denseCellIndex;
  int gridX = 0, gridY = 0, gridZ = 0;

  void GatherAtoms(Residue** residues);
  void GatherAtoms(const Chain& chain);
  void AddAtom(double x, double y, double z, int residue, int typeIndex, int slot);
  // Once the residues' chains are known: whether chainsApart holds, and what it leaves of the
  // separation floor.
  void ScopeSeparations();
  void BuildCells();
  const Cell* FindNeighbour(const Cell& cell, const NeighbourOffset& offset) const;
  const Cell* FindNeighbourByKey(long long ix, long long iy, long long iz) const;
  static bool BoxesMeet(const Cell& a, const Cell& b, double reach2);
  static constexpr long long cellIndexLimit = 1LL << 21;  // cells per axis the key can hold

  // One candidate atom pair (a != b, engine indices) at squared distance d2, binned through the
  // distance.
  template <class Visit>
  void VisitCandidate(int a, int b, double d2, Visit& visit) const;
  // Candidates p (cell order) against the run [begin, end) of cell-ordered atoms, binned by the
  // thresholds.
  template <PairKernel kernel, class Visit>
  void VisitRun(int p, int begin, int end, const SquaredDistanceBins& bins, Visit& visit) const;
  // The candidates of a whole cell gathered into one run (for a long vectorised loop per atom);
  // false when the cell is too crowded for it, and nothing was visited.
  struct NeighbourhoodScratch {
    static constexpr int maxRows = 64;
    static constexpr int columnBits = 16;  // a kept candidate is listed as row and column
    static constexpr int maxColumns = 1 << columnBits;
    std::vector<double> x, y, z;
    std::vector<int> residue, type, atom, kept;
    // Per segment (the cell itself, then each neighbour cell): its first atom in cell order and
    // where it starts among the gathered columns (one entry more: the end of the last).
    std::vector<int> segmentFirst, segmentStart;
    std::vector<unsigned char> keep;
    std::vector<double> squared;  // each candidate's squared distance, beside its flag
    std::vector<double> keptSquared;  // each kept candidate's, beside its place in `kept`
    // Grows the buffers to hold `length` columns for `rows` rows; their contents are left as
    // they are (every entry read is written first).
    void Resize(int length, int rows) {
      const size_t cells = static_cast<size_t>(length) * rows;
      if (x.size() < static_cast<size_t>(length)) {
        x.resize(length), y.resize(length), z.resize(length);
        residue.resize(length), type.resize(length), atom.resize(length);
      }
      if (keep.size() < cells + keptSlack)
        keep.resize(cells + keptSlack), kept.resize(cells + keptSlack), squared.resize(cells),
            keptSquared.resize(cells + keptSlack);
    }
  };
  // The calling thread's scratch, kept from one structure to the next so that its buffers are
  // not allocated, faulted in and freed again for every structure; null while a walk of this
  // thread already holds it (a visitor that walks another engine), which then uses its own.
  static NeighbourhoodScratch* BorrowThreadScratch();
  static void ReturnThreadScratch();
  template <class Visit>
  bool VisitNeighbourhood(const Cell& cell, const SquaredDistanceBins& bins,
                          NeighbourhoodScratch& scratch, Visit& visit) const;
  // A candidate in range and apart along the chain: the rules decide its credits.
  template <class Visit>
  void VisitInRange(int p, int q, double d2, const SquaredDistanceBins& bins, Visit& visit) const;
  // Credits the residue of atom a for its pair with atom b.
  template <class Visit>
  void Credit(int a, int b, int bin, Visit& visit) const;

 public:
  // The rule checks, exposed for tests and for callers that enumerate candidates themselves.
  bool ResiduesPair(int i, int k) const;
  int OrientationClass(int i, int k) const;
  // Bin of a distance, or -1 when the pair is ignored (beyond the range, or not a number).
  int BinOf(double distance) const;
  // False when no finite distance can fall in a bin (a range that is not a number).
  bool AnyDistanceBinned() const;
  // How ForEachPair finds its candidates: none at all (no distance can be binned), through the
  // cell list, or over every atom pair (a range the cells cannot bound, such as a reversed one).
  enum class Walk { None, Cells, EveryPair };
  Walk WalkOf() const {
    if (rules.nBins <= 0 || !AnyDistanceBinned()) return Walk::None;
    return useCells ? Walk::Cells : Walk::EveryPair;
  }
};

}  // namespace pairpot

#include "pairs/pair_engine_impl.h"

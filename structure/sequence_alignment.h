// The global alignment of two residue-type sequences that pairs residues wherever numbering does
// not: lDDT's chain matching and the interface measures both align with it.
#pragma once

#include <vector>

namespace pairpot {

// Global alignment of two residue-type sequences: match +1, mismatch -1, gap -1 (end gaps
// included). Where alignments score the same, the traceback from the ends takes a pairing before
// leaving out a residue of `a`, and that before leaving out one of `b`. Returns, for each residue
// of `a`, its partner's position in `b` or -1.
std::vector<int> AlignSequences(const std::vector<int>& a, const std::vector<int>& b);

}  // namespace pairpot

// A model's residues as PDB ATOM records with a value of the caller's choosing in the B-factor
// column, element symbols in columns 77-78 and a TER record after each chain, so that viewers
// read chains and elements without guessing.
#pragma once

#include <string>
#include <vector>

class Chain;

namespace pairpot {

// bFactors: one per residue of `chain`, written with two decimals (the caller keeps them within
// the column's range).
std::string ChainPdbText(const Chain& chain, const std::vector<double>& bFactors);

// The element of a PDB atom name as the reader stores it (selenomethionine's selenium is "E").
std::string ElementOfAtom(const char* atomName, const char* residueName);

}  // namespace pairpot

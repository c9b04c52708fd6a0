// Atoms held in memory (NumPy arrays, a gemmi structure) read into a chain by the grouping rules
// every structure format shares, so a structure scores the same from memory as from its file.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

class Chain;

namespace pairpot::python {

// One entry per atom, in the order a file would list them.
struct AtomRecords {
  std::vector<int> model;  // 0-based: the models a reader has finished before this atom
  std::vector<char> chainId;
  std::vector<int> number;
  std::vector<char> insertion;  // ' ' for none
  std::vector<std::string> residueName;
  // The atom name as PDB columns 13-16 hold it: names of two-letter elements and four-letter
  // names start in column 13, all others in column 14.
  std::vector<std::array<char, 4>> nameField;
  std::vector<char> hetero;  // a HETATM record
  std::vector<double> x, y, z, bFactor;

  size_t size() const { return x.size(); }
};

// The name field of `name` ("CA", "SE", "HG21") for an atom of `element` (empty when unknown:
// only "SE" is then taken for a two-letter element, the selenium of selenomethionine). Throws
// std::invalid_argument for a name longer than four characters.
std::array<char, 4> NameField(const std::string& name, const std::string& element);

// A chain of every residue a reader would keep from these atoms, with `fileName` (borrowed; the
// caller keeps it alive) as its file name. Throws std::invalid_argument naming the first atom
// kept whose coordinates are not finite numbers.
// `everyAtom` reads as structures compared atom by atom are read (ReadRules::everyAtom).
std::unique_ptr<Chain> ChainFromAtoms(const AtomRecords& atoms, const char* fileName,
                                      bool everyAtom = false);

}  // namespace pairpot::python

/*
 * Lays out a chain's atoms as fixed-column PDB lines in one string, reading coordinates and
 * residue data from the Chain's parallel arrays. The element found for each atom decides both its
 * element field and the column its name starts in. TER lines draw on the same serial counter as
 * the atoms.
 */
#include "batch/pdb_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "structure/chain.h"

namespace pairpot {

std::string ElementOfAtom(const char* atomName, const char* residueName) {
  if (std::strcmp(residueName, "MSE") == 0 && std::strcmp(atomName, "E") == 0) return "SE";
  // The first letter wins, so a name such as 1HB gives H and CA gives C.
  for (const char* c = atomName; *c; ++c)
    if (std::isalpha(static_cast<unsigned char>(*c))) return std::string(1, *c);
  return "";
}

std::string ChainPdbText(const Chain& chain, const std::vector<double>& bFactors) {
  std::string text;
  char line[96];
  int serial = 0;
  auto terminate = [&](int r) {
    std::snprintf(line, sizeof line, "TER   %5d      %3s %c%4d%c\n", ++serial % 100000,
                  chain.aa[chain.resType[r]].threeLetter, chain.resChainId[r], chain.resNumber[r],
                  chain.resInsertion[r]);
    text += line;
  };
  for (int r = 0; r < chain.residueCount; ++r) {
    const Aminoacid& row = chain.aa[chain.resType[r]];
    for (int k = 0; k < row.nAtoms; ++k) {
      const int i = chain.resFirstAtom[r] + k;
      // A missing atom keeps its slot in the coordinate arrays but writes no line and uses no
      // serial.
      if (chain.atomMissing[i]) continue;
      const std::string element = ElementOfAtom(row.atomNames[k], row.threeLetter);
      // Names of one-letter elements start in column 14, two-letter ones in column 13.
      std::string name = element.size() == 2 ? element : std::string(" ") + row.atomNames[k];
      name.resize(4, ' ');
      std::snprintf(line, sizeof line,
                    "ATOM  %5d %4s %3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
                    ++serial % 100000, name.c_str(), row.threeLetter, chain.resChainId[r],
                    chain.resNumber[r], chain.resInsertion[r], chain.atomX[i], chain.atomY[i],
                    chain.atomZ[i], 1.0, bFactors[r], element.c_str());
      text += line;
    }
    // The end test comes first so that no residue past the last one is read.
    if (r + 1 == chain.residueCount || chain.resChainId[r + 1] != chain.resChainId[r]) terminate(r);
  }
  return text;
}

}  // namespace pairpot

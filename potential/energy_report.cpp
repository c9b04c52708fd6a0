// The text report of a potential: its parameters and signature, then one matrix set per bin.
#include <cstdio>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "structure/aminoacid.h"

namespace {

// Indexed by AtomType, plus 5 for a directed potential.
constexpr const char* kindNameList[2 * MaxAtmtypes] = {"CA",     "AllAtoms",   "unused", "unused",
                                                       "CB",     "unused",     "unused", "unused",
                                                       "unused", "CB_Directed"};

constexpr const char* orientationHeadingList[3] = {
    " j parallel i\n", " j anti-parallel i, facing each other\n",
    " j anti-parallel i, looking opposite directions\n"};

// One label per atom type of the kind, "RES.ATOM", taken from the catalogue so that the report
// and the reader can never disagree about which atom a type is.
std::vector<std::string> KindLabels(int kind) {
  std::vector<std::string> labels;
  for (int r = 0; r < standardAaCount; ++r) {
    const std::string residue = std::string(AA3List[r]) + ".";
    switch (kind) {
      case 0:
        labels.push_back(residue + atomsList[r][1]);
        break;
      case 1:
        for (int slot = 0; slot < sizeList[r]; ++slot)
          labels.push_back(residue + atomsList[r][slot]);
        break;
      case 4:
        // Glycine has no CB; its CA stands for it.
        labels.push_back(residue + atomsList[r][r == glycineType ? 1 : 4]);
        break;
      default:
        break;
    }
  }
  return labels;
}

// Only the diagonal blocks are ever looked up, so only they are printed.
void PrintBlock(FILE* out, double*** poten, const std::vector<std::string>& labels, int first,
                int bin) {
  const int p = static_cast<int>(labels.size());
  for (const std::string& label : labels) {
    fprintf(out, "\t%s", label.c_str());
    fflush(out);
  }
  fprintf(out, "\n");
  fflush(out);
  for (int r = 0; r < p; ++r) {
    fprintf(out, "%s\t", labels[r].c_str());
    fflush(out);
    for (int c = 0; c < p; ++c) {
      fprintf(out, "%8.3f", poten[first + r][first + c][bin]);
      fflush(out);
    }
    fprintf(out, "\n");
    fflush(out);
  }
}

}  // namespace

void Energy::PrintPotential(FILE* out, int detail) {
  const bool knownKind = AtomType >= 0 && AtomType < MaxAtmtypes;
  const char* kindName =
      knownKind ? kindNameList[AtomType + (Directed ? MaxAtmtypes : 0)] : "unused";
  // Standard output is flushed along the header whatever `out` is, so that a report written to a
  // file keeps its place among the messages a run prints.
  fprintf(out, "#\n# PairPotential \"%.128s\" of \"%s\" atom type:\n", Name, kindName);
  fflush(stdout);
  fprintf(out, "# Chain Separation Min = %d\n", ChainSeparationMin);
  fflush(stdout);
  fprintf(out, "# Chain Separation Max = %d\n#\n", ChainSeparationMax);
  fflush(stdout);
  fprintf(out, "# Minimal Distance = %4.1f\n", MinDistance);
  fflush(stdout);
  fprintf(out, "# Maximal Distance = %4.1f\n", MaxDistance);
  fflush(stdout);
  fprintf(out, "# Number of bins = %d\n#\n", NBins);
  fflush(stdout);
  // Values other than 0 and 1 come from files of unknown origin; show them rather than guess.
  if (AveragingType == 0)
    fprintf(out, "# Averaging type =\t %s\n", "AVER_PSEUDOCOUNT");
  else if (AveragingType == 1)
    fprintf(out, "# Averaging type =\t %s\n", "AVER_SIPPLSCHEME");
  else if (AveragingType == 2)
    fprintf(out, "# Averaging type =\t %s\n", "AVER_IDEALGAS");
  else
    fprintf(out, "# Averaging type =\t AVER_UNKNOWN(%d)\n", AveragingType);
  fprintf(out, "# Maximal distance of the potential applicability = %4.1f\n",
          MaxApplicabilityDistance);
  fprintf(out, "# ChainDependent = %d\n", ChainDependent);
  fprintf(out, "# Built using %d proteins\n", NProteins);
  fflush(stdout);
  fprintf(out, "# Total number of the atoms %0.0f\n", TotalAtoms);
  fprintf(out, "# Total number of the all atom pairs  %0.0f\n#\n", TotalAtomPairs);
  fprintf(out, "# SHA1 signature for the \"poten\" is ");
  PrintSignature(out);
  fprintf(out, "\n#\n");
  if (detail < 1) return;

  const std::vector<std::string> labels = KindLabels(knownKind ? AtomType : -1);
  const int blocks = Directed ? 3 : 1;
  // Tables that no longer match the kind or the bin count (a potential changed by hand after
  // AllocateTables) get their bin lines only, never a read outside the block.
  const bool tablesFit = poten && TableValueCount() == potenValueCount &&
                         static_cast<long long>(labels.size()) * blocks == NTypes;
  for (int bin = 0; bin < NBins; ++bin) {
    fprintf(out, "\nBin %d (%4.1f A < x < %4.1f A)\n", bin,
            MinDistance + (MaxDistance - MinDistance) * bin / NBins,
            MinDistance + (MaxDistance - MinDistance) * (bin + 1) / NBins);
    fflush(out);
    for (int block = 0; block < blocks; ++block) {
      fprintf(out, "%s", Directed ? orientationHeadingList[block] : "");
      if (block == 0 && Directed) fflush(out);
      if (tablesFit) PrintBlock(out, poten, labels, block * static_cast<int>(labels.size()), bin);
    }
  }
}

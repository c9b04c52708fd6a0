/*
 * Writes structures as PDB text whose B-factor column carries energies or predicted lDDT.
 * BFactorScale finds one factor for all the profiles it is given, which a caller can hand to
 * WriteEnergyPdb as `scale`. The writer puts its remarks first, then the values in the source's
 * own records, or in records built from the chain when there are none, and ends with END.
 */
#include "batch/profile_pdb.h"

#include <algorithm>
#include <cmath>

#include "batch/mmcif_records.h"
#include "batch/pdb_rewrite.h"
#include "batch/pdb_text.h"
#include "structure/chain.h"
#include "structure/whole_text.h"

namespace pairpot {
namespace {

// Predicted lDDT as a percentage, as structure viewers colour it; a residue without one (a chain
// too short for a prediction) gets 0 rather than a "nan" no reader takes.
double QualityBFactor(double quality) { return std::isnan(quality) ? 0.0 : quality * 100; }

}  // namespace

double BFactorScale(const std::vector<const ResidueProfile*>& profiles) {
  // Starting both at zero makes an empty or wholly non-finite set come out as 1.
  double low = 0.0, high = 0.0;
  for (const ResidueProfile* profile : profiles)
    for (const ResidueEntry& r : profile->residues)
      if (std::isfinite(r.energy)) {
        low = std::min(low, r.energy);
        high = std::max(high, r.energy);
      }
  // Compared as they would be printed: -99.996 prints as -100.00, one character too many.
  const double printedLow = std::round(low * 100) / 100, printedHigh = std::round(high * 100) / 100;
  double fit = 1.0;
  if (printedLow < lowestBFactor) fit = std::min(fit, lowestBFactor / low);
  if (printedHigh > highestBFactor) fit = std::min(fit, highestBFactor / high);
  if (fit >= 1.0) return 1.0;
  // The largest power of ten not above the fit. A lowest energy of -250 gives a fit of 0.39996 and
  // a power of 0.1; 0.5 is too large, so 0.2 is returned and -250 is written as -50.00.
  const double power = std::pow(10.0, std::floor(std::log10(fit)));
  for (double factor : {5.0, 2.0, 1.0})
    if (factor * power <= fit) return factor * power;
  // Reached when rounding in log10 or pow leaves the power a hair above the fit.
  return power;
}

void WriteEnergyPdb(std::FILE* out, const std::string& sourcePath,
                    const std::vector<const StructureModel*>& models,
                    const std::vector<const ResidueProfile*>& profiles,
                    const std::string& scoreName, double scale, bool labelIds,
                    BFactorSource source) {
  const bool quality = source == BFactorSource::Quality;
  if (quality) {
    std::fprintf(out,
                 "REMARK 999 B-FACTOR COLUMN: EACH RESIDUE'S PREDICTED LDDT TIMES 100 UNDER %s\n",
                 scoreName.c_str());
    // Percentages need no scaling, so the caller's scale is dropped, which also keeps the scaling
    // remark out.
    scale = 1.0;
  } else {
    std::fprintf(out, "REMARK 999 B-FACTOR COLUMN: EACH RESIDUE'S ENERGY UNDER %s\n",
                 scoreName.c_str());
  }
  if (scale != 1.0)
    std::fprintf(out,
                 "REMARK 999 ENERGIES SCALED BY %g TO FIT THE B-FACTOR COLUMN: "
                 "ENERGY = B-FACTOR / %g\n",
                 scale, scale);
  std::fputs("REMARK 999 ATOMS OF UNSCORED GROUPS (HETERO, WATER) HAVE B-FACTOR 0\n", out);
  std::vector<char> text;
  std::string records;  // the source's own atom records, as PDB text
  if (sourcePath != "-" && ReadWholeText(sourcePath.c_str(), text)) {
    const std::string_view source(text.data(), text.size());
    records =
        LooksLikePdb(source) ? std::string(source) : MmcifAsPdbRecords(source, models, labelIds);
  }
  if (!records.empty()) {
    std::vector<std::vector<double>> bFactors(models.size());
    for (size_t m = 0; m < models.size(); ++m)
      for (const ResidueEntry& r : profiles[m]->residues)
        bFactors[m].push_back(quality ? QualityBFactor(r.quality) : r.energy * scale);
    std::fputs(RewrittenPdbRecords(records, models, profiles, bFactors, 0.0).c_str(), out);
  } else {
    const bool framed = models.size() > 1;
    for (size_t m = 0; m < models.size(); ++m) {
      // ChainPdbText looks values up by the chain's residue index, so the profile needs one entry
      // per residue, in chain order.
      std::vector<double> bFactors;
      for (const ResidueEntry& r : profiles[m]->residues)
        bFactors.push_back(quality ? QualityBFactor(r.quality) : r.energy * scale);
      if (framed) std::fprintf(out, "MODEL     %4d\n", models[m]->model);
      std::fputs(ChainPdbText(*models[m]->chain, bFactors).c_str(), out);
      if (framed) std::fputs("ENDMDL\n", out);
    }
  }
  // RewrittenPdbRecords stops at the source's END without copying it and ChainPdbText writes none,
  // so this is the one that closes the output.
  std::fputs("END\n", out);
}

}  // namespace pairpot

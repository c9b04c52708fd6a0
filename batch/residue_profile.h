// Each residue's share of a model's energy, with a window average along the chain and the
// places where the chain breaks: what `pairpot residues` prints and `pairpot profile` draws.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "batch/structure_input.h"


namespace pairpot {

class Score;
struct QualityCalibration;

struct ResidueEntry {
  char chain = ' ';
  int number = 0;
  char insertion = ' ';
  std::string name;
  int index = 1;             // 1-based position among the model's scored residues
  double energy = 0.0;       // the residue's share; the shares add up to the total
  std::vector<double> terms;  // its share of each term, unweighted, in termNames order
  double window = 0.0;       // mean share over the window centred here, within the segment
  bool breakBefore = false;  // a new chain, or a gap in the backbone, starts here
  // The predicted lDDT's windows stop here (quality/local_quality.h, QualityBreaks): a new
  // chain, or a residue number that does not follow on by one.
  bool qualityBreakBefore = false;
  int burial = 0;            // other residues' C-betas (C-alpha for glycine) within 10 A
  // Where the residue is placed for burial and for the predicted lDDT's spatial means: its
  // C-beta (C-alpha for glycine or where the C-beta is missing); NaN without either.
  double burialX = std::nan(""), burialY = std::nan(""), burialZ = std::nan("");
  // Predicted lDDT (0-1); NaN when the score has no quality calibration, or for a chain too short
  // for one (quality/local_quality.h).
  double quality = std::nan("");
};

struct ResidueProfile {
  std::string file;
  int model = 1;  // 0 when merged
  std::string chains;
  double total = 0.0;
  std::vector<std::string> termNames;  // the score's terms
  std::vector<double> weights;
  std::vector<double> termTotals;  // each term's energy, unweighted
  int window = 1;
  std::vector<ResidueEntry> residues;
  // The model's predicted lDDT (its residues' mean through the calibration's model map); NaN
  // without a calibration.
  double quality = std::nan("");
};

// C-alpha to C-alpha distance beyond which consecutive residues are not bonded (3.8 A when they
// are; a little slack for poor structures).
constexpr double chainBreakDistance = 4.2;

// Scores the model, term by term and residue by residue, and averages the weighted total over
// `window` residues (odd or even; the window is centred and cut at chain breaks). With a
// calibration (quality/quality_calibration.h: LoadCalibrationBeside), also the predicted lDDT.
ResidueProfile ProfileModel(const std::string& file, StructureModel& model, Score& score,
                            int window, const QualityCalibration* calibration = nullptr);

// First and last index (0-based, inclusive) of up to `count` non-overlapping stretches with the
// highest window averages, worst first.
std::vector<std::pair<int, int>> WorstStretches(const ResidueProfile& profile, int count);

// Below this predicted lDDT a residue is likely wrong; runs of at least this many such residues
// are what `report` lists and `report` and `profile` shade.
constexpr double likelyWrongBelow = 0.5;
constexpr int likelyWrongShortest = 3;

struct ResidueRun {
  int first = 0, last = 0;  // 0-based, inclusive
  double mean = 0.0;        // the residues' mean predicted lDDT
};

// Every run of at least `shortest` residues predicted below `below`, cut wherever the backbone
// or the predicted lDDT's windows break, in chain order; none without a calibration.
std::vector<ResidueRun> LowQualityRuns(const ResidueProfile& profile,
                                       double below = likelyWrongBelow,
                                       int shortest = likelyWrongShortest);

// The energy range every model's profile is drawn on: all residues' energies and window means,
// padded to round numbers, always including zero.
std::pair<double, double> CommonEnergyRange(const std::vector<const ResidueProfile*>& profiles);

}  // namespace pairpot

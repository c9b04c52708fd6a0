// A quality calibration: the small table of weights that turns a score's per-residue term energies
// into a predicted lDDT (quality/local_quality.h). It belongs to one score, named by the score's
// signature, since the weights mean nothing under other terms or other weights. Stored beside the
// score as checksummed text (DIR/NAME.quality for DIR/NAME.score):
//
//   pairpot-quality 1
//   score <the score's name>
//   signature <the score's signature>
//   terms <term names, in the score's order>
//   fitted-on <set>:<models> ...       (the decoy sets the weights were fitted on)
//   burial-radius <A>                  (neighbour count radius, C-beta or C-alpha for glycine)
//   bias <z offset>
//   length <weight of ln(residues)>
//   features <count>                   then one "<feature> <weight>" line each:
//     term:<name>:<half-width>   the normalised energy of a term, averaged over +-half-width
//     term:<name>:model          ... averaged over the model
//     burial:<half-width>, burial:model   the neighbour count, averaged alike
//   types 20                           then one line per residue type:
//     <ALA..VAL> <offset> then, per term, the mean and spread of its energy for that type
//   sha256 <hex of everything before>
#pragma once

#include <array>
#include <string>
#include <vector>

#include "structure/aminoacid.h"

namespace pairpot {

class Score;

constexpr int qualityFormatVersion = 1;

enum class QualitySource { Term, Burial };

struct QualityFeature {
  std::string name;  // as in the file
  QualitySource source = QualitySource::Term;
  int term = 0;          // index into termNames, for a term feature
  int halfWidth = 0;     // residues either side; ignored for a model mean
  bool modelMean = false;
  double weight = 0.0;
};

struct QualityCalibration {
  std::string scoreName;
  std::string signature;
  std::vector<std::string> termNames;
  std::vector<std::string> fittedOn;  // "set:models"
  double burialRadius = 10.0;  // defaultBurialRadius
  double bias = 0.0;
  double lengthWeight = 0.0;
  std::vector<QualityFeature> features;
  std::array<double, standardAaCount> typeOffset{};
  // termMean[t][type], termSpread[t][type]: what normalises a residue's share of term t.
  std::vector<std::array<double, standardAaCount>> termMean, termSpread;

  // Throws std::runtime_error naming the file and line when it is not an intact calibration
  // (a wrong checksum, an unknown feature, a number that is not finite, a spread not above 0).
  static QualityCalibration Read(const std::string& path);
  std::string Body() const;
  // Through the checksummed writer: a temporary file beside the target, renamed into place.
  void Write(const std::string& path) const;

  // Throws std::runtime_error naming `path` when the calibration was fitted for another score.
  void RequireScore(const Score& score, const std::string& path) const;
};

// Parses a feature name ("term:all:4", "burial:model") against the term names; false when it
// names no feature this build computes.
bool ParseQualityFeature(const std::string& name, const std::vector<std::string>& termNames,
                         QualityFeature& feature);

// The calibration file that goes with a score file: DIR/NAME.quality for DIR/NAME.score.
std::string QualityCalibrationPath(const std::string& scorePath);

// The calibration beside the score, checked against it; false (and nothing loaded) when there
// is no such file. Throws std::runtime_error when the file is there but unreadable or made for
// another score: a wrong calibration must not colour anything silently.
bool LoadCalibrationBeside(const Score& score, QualityCalibration& calibration);

}  // namespace pairpot

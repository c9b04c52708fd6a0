// A quality calibration: the small table of weights that turns a score's per-residue term energies
// into a predicted lDDT (quality/local_quality.h). It belongs to one score, named by the score's
// signature, since the weights mean nothing under other terms or other weights. Stored beside the
// score as checksummed text (DIR/NAME.quality for DIR/NAME.score):
//
//   pairpot-quality 3                  (version 2, still read, has no within-chain line)
//   score <the score's name>
//   signature <the score's signature>
//   terms <term names, in the score's order>
//   fitted-on <set>:<models> ...       (what the weights were fitted on)
//   burial-radius <A>                  (neighbour count radius, C-beta or C-alpha for glycine)
//   bias <z offset>
//   length <weight of ln(min(chain residues, cap))>
//   length-cap <residues>
//   within-chain <slope>               (version 3) see residue-map
//   features <count>                   then one "<feature> <weight>" line each:
//     term:<name>:<half-width>   the normalised energy of a term, averaged over +-half-width
//     term:<name>:chain          ... averaged over the residue's chain
//     term:<name>:near           ... averaged over the residue and the residues whose C-beta
//                                    (C-alpha for glycine) lies within the burial radius of its own
//     burial:<half-width>, burial:chain, burial:near   the neighbour count, averaged alike
//   types 20                           then one line per residue type:
//     <ALA..VAL> <offset> then, per term, the mean and spread of its energy for that type
//   residue-map <knots>                then "<logistic> <predicted lDDT>" per knot: a monotone
//                                      piecewise-linear map. Version 3: from the mean logistic of a
//                                      chain to the chain's level; a residue's figure is that level
//                                      plus the slope times its own logistic's difference from the
//                                      mean, kept within 0..1. Version 2: from each residue's
//                                      logistic to its figure.
//   model-map <knots>                  then "<mean of residues> <predicted lDDT>" per knot: the
//                                      model's figure, fitted against models' global lDDT
//   sha256 <hex of everything before>
//
// Everything a residue's figure depends on stays within its own chain (and the neighbours within
// the burial radius), so a structure's residues read the same whatever else is in the file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "structure/aminoacid.h"

namespace pairpot {

class Score;

constexpr int qualityFormatVersion = 3;

// Chains longer than this read as this long: the length term must not extrapolate.
constexpr int defaultQualityLengthCap = 350;

// Chains shorter than this get no predicted lDDT (NaN): a lone peptide has too few contacts of
// its own for its energies to say whether it is right, and no calibration has seen one.
constexpr int shortestPredictedChain = 20;

enum class QualitySource { Term, Burial };

struct QualityFeature {
  std::string name;  // as in the file
  QualitySource source = QualitySource::Term;
  int term = 0;          // index into termNames, for a term feature
  int halfWidth = 0;     // residues either side; ignored for a chain or spatial mean
  bool chainMean = false;
  bool spatialMean = false;  // over the residue and its neighbours within the burial radius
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
  int lengthCap = defaultQualityLengthCap;
  int shortestChain = shortestPredictedChain;  // not stored: the same for every file
  std::vector<QualityFeature> features;
  std::array<double, standardAaCount> typeOffset{};
  // termMean[t][type], termSpread[t][type]: what normalises a residue's share of term t.
  std::vector<std::array<double, standardAaCount>> termMean, termSpread;
  // Knots (x ascending, y not descending) of the residue map (logistic -> figure) and the model
  // map (mean of the residues' figures -> the model's figure); empty: the identity.
  std::vector<std::pair<double, double>> residueMap, modelMap;
  // The within-chain slope (version 3). Absent in a version 2 file, whose residue map takes each
  // residue's logistic: a map that bends bends the spread within a model too, which costs the
  // ranking of a model's residues what it gains in calibration.
  std::optional<double> withinChainSlope;

  // Throws std::runtime_error naming the file and line when it is not an intact calibration
  // (a wrong checksum, an unknown feature, a number that is not finite, a spread not above 0).
  static QualityCalibration Read(const std::string& path);
  std::string Body() const;
  // Through the checksummed writer: a temporary file beside the target, renamed into place.
  void Write(const std::string& path) const;

  // Throws std::runtime_error naming `path` when the calibration was fitted for another score.
  void RequireScore(const Score& score, const std::string& path) const;
};

// The piecewise-linear map through `knots` at x, flat beyond the first and last knot; the
// identity for no knots.
double ThroughMap(const std::vector<std::pair<double, double>>& knots, double x);

// Parses a feature name ("term:all:4", "burial:chain") against the term names; false when it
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

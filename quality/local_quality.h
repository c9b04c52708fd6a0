// Predicted lDDT per residue from a score's per-residue term energies: each term normalised by
// residue type, averaged over short windows along the chain and over the whole chain, with a
// C-beta neighbour count for burial and the chain's (capped) length, combined by a logistic; a
// monotone map turns the chain's mean logistic into the chain's level, about which each residue
// sits by its own logistic (quality/quality_calibration.h); the model's figure goes through a map
// of its own.
// It reads plain per-residue values, so any front end that has a score's per-residue result can
// ask for it.
#pragma once

#include <utility>
#include <vector>

#include "quality/quality_calibration.h"
#include "structure/virtual_cb.h"

class Chain;

namespace pairpot {

struct ScoreResult;

// Neighbours counted for burial lie this close (A); a calibration records the radius it used.
constexpr double defaultBurialRadius = 10.0;

struct QualityResidue {
  int type = 0;  // residue type, 0..19 (selenomethionine as methionine)
  int model = 1;
  char chain = ' ';
  int number = 0;
  char insertion = ' ';
  std::vector<double> terms;  // its share of each term, unweighted, in the calibration's order
  bool hasBurialAtom = false;
  Point3 burialAtom{0, 0, 0};  // C-beta, or C-alpha for glycine or where C-beta is missing
};

// The residues of a scored chain (ScoreResult with its per-residue shares, chain.MkRes() order).
std::vector<QualityResidue> QualityResidues(const Chain& chain, const ScoreResult& scored);

// Where a window stops: a new chain or model, or a residue number that does not follow the
// previous one by exactly one (a gap, an insertion code).
std::vector<bool> QualityBreaks(const std::vector<QualityResidue>& residues);

// Every pair of residues of one model whose burial atoms lie within `radius` of each other, each
// pair once (lower index first), in a fixed order.
std::vector<std::pair<int, int>> BurialNeighbours(const std::vector<QualityResidue>& residues,
                                                  double radius);

// Other residues' burial atoms within `radius` of each residue's own (0 for a residue without one).
std::vector<int> BurialCounts(const std::vector<QualityResidue>& residues, double radius);

// Mean of values over each residue and its neighbours (pairs from BurialNeighbours).
std::vector<double> NeighbourMeans(const std::vector<double>& values,
                                   const std::vector<std::pair<int, int>>& neighbours);



// Where a chain starts: a new chain identifier or model. Chain means and lengths are taken over
// these, so another chain in the file changes a residue's figure only through its contacts.
std::vector<bool> QualityChainStarts(const std::vector<QualityResidue>& residues);

// Mean of values[j] over j within half-width of i, not crossing a break; halfWidth < 0 gives the
// mean over everything between two breaks (with chain starts as the breaks: the chain's mean).
std::vector<double> WindowMeans(const std::vector<double>& values, const std::vector<bool>& breaks,
                                int halfWidth);

// The feature values of every residue, features[f][residue], in the calibration's feature order.
std::vector<std::vector<double>> QualityFeatureValues(const std::vector<QualityResidue>& residues,
                                                      const QualityCalibration& calibration);

// Predicted lDDT (0-1) per residue; NaN for the residues of a chain shorter than the
// calibration's shortestChain.
std::vector<double> PredictLocalQuality(const std::vector<QualityResidue>& residues,
                                        const QualityCalibration& calibration);

// The model's figure: the mean of its residues' predictions through the calibration's model map
// (residues without one left out; NaN when none has one).
double GlobalQuality(const std::vector<double>& localQuality,
                     const QualityCalibration& calibration);

}  // namespace pairpot

/*
 * Turns a scored chain into a quality estimate for each residue and one for the whole model.
 * QualityResidues copies what is needed out of the chain and the score, so the later steps work on
 * plain vectors indexed by residue row. QualityFeatureValues normalises the term energies, counts
 * neighbours and averages both; PredictLocalQuality weighs those features into a logistic and maps
 * it to a figure; GlobalQuality averages the figures. Nothing is kept between calls, but rows must
 * stay in chain order, since chains and windows are found by comparing each residue with the one
 * before it.
 */
#include "quality/local_quality.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "score/score.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

constexpr int caSlot = 1;
constexpr int cbSlot = 4;

// A coordinate that is not finite counts as missing, because a NaN would break the ordering that
// the sort in BurialNeighbours relies on. `at` may be overwritten even when the result is false,
// so callers must go by the result.
bool Present(const Chain& chain, int slot, Point3& at) {
  if (chain.atomMissing[slot]) return false;
  at = {chain.atomX[slot], chain.atomY[slot], chain.atomZ[slot]};
  return std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z);
}

}  // namespace

std::vector<QualityResidue> QualityResidues(const Chain& chain, const ScoreResult& scored) {
  std::vector<QualityResidue> residues(chain.residueCount);
  for (int i = 0; i < chain.residueCount; ++i) {
    QualityResidue& r = residues[i];
    const int type = chain.resType[i];
    // The calibration's tables have rows for the standard types only, so selenomethionine borrows
    // methionine's row.
    r.type = type == selenomethionineType ? methionineType : type;
    r.model = chain.resModel[i];
    r.chain = chain.resChainId[i];
    r.number = chain.resNumber[i];
    r.insertion = chain.resInsertion[i];
    r.terms.reserve(scored.residueTerms.size());
    // Turns the score's layout, one vector per term, into one vector per residue. A term vector
    // too short to reach this residue contributes 0.
    for (const std::vector<double>& term : scored.residueTerms)
      r.terms.push_back(i < static_cast<int>(term.size()) ? term[i] : 0.0);
    const int first = chain.resFirstAtom[i];
    // Glycine has no C-beta; a residue that lost its C-beta is placed by its C-alpha alike.
    r.hasBurialAtom = (r.type != glycineType && Present(chain, first + cbSlot, r.burialAtom)) ||
                      Present(chain, first + caSlot, r.burialAtom);
  }
  return residues;
}

std::vector<bool> QualityBreaks(const std::vector<QualityResidue>& residues) {
  // Row 0 keeps the initial true, as it has no predecessor. Numbers 52, 52A, 53 break once, at
  // 52A, which repeats its predecessor's number; 53 then follows 52A by one.
  std::vector<bool> breaks(residues.size(), true);
  for (size_t i = 1; i < residues.size(); ++i) {
    const QualityResidue &a = residues[i - 1], &b = residues[i];
    breaks[i] = a.model != b.model || a.chain != b.chain || b.number != a.number + 1;
  }
  return breaks;
}

std::vector<bool> QualityChainStarts(const std::vector<QualityResidue>& residues) {
  // Only adjacent rows are compared, so an identifier that comes back later starts a new chain: A,
  // B, A gives three.
  std::vector<bool> starts(residues.size(), true);
  for (size_t i = 1; i < residues.size(); ++i)
    starts[i] =
        residues[i - 1].model != residues[i].model || residues[i - 1].chain != residues[i].chain;
  return starts;
}

std::vector<std::pair<int, int>> BurialNeighbours(const std::vector<QualityResidue>& residues,
                                                  double radius) {
  const int n = static_cast<int>(residues.size());
  std::vector<std::pair<int, int>> neighbours;
  std::vector<int> order;
  for (int i = 0; i < n; ++i)
    if (residues[i].hasBurialAtom) order.push_back(i);
  // A sweep along x: only atoms within the radius in x are compared, so a large complex costs
  // about n times its neighbour count, not n squared.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    // Equal x is settled by row, so the order of the pairs, and with it the rounding of sums over
    // them, does not depend on the sort's handling of ties.
    return residues[a].burialAtom.x < residues[b].burialAtom.x ||
           (residues[a].burialAtom.x == residues[b].burialAtom.x && a < b);
  });
  const double limit = radius * radius;
  for (size_t p = 0; p < order.size(); ++p) {
    const QualityResidue& a = residues[order[p]];
    for (size_t q = p + 1; q < order.size(); ++q) {
      const QualityResidue& b = residues[order[q]];
      const double dx = b.burialAtom.x - a.burialAtom.x;
      // Rows are sorted by x, so every later one is at least as far away and the inner loop can
      // stop.
      if (dx > radius) break;
      // Models are mixed in the sweep order, so a row of another model is skipped without ending
      // the search.
      if (a.model != b.model) continue;
      const double dy = b.burialAtom.y - a.burialAtom.y, dz = b.burialAtom.z - a.burialAtom.z;
      // Compares squares to spare the root, and includes the radius itself: with radius 10,
      // offsets 6, 8 and 0 give 100 <= 100, a pair.
      if (dx * dx + dy * dy + dz * dz <= limit)
        neighbours.emplace_back(std::min(order[p], order[q]), std::max(order[p], order[q]));
    }
  }
  return neighbours;
}

namespace {

std::vector<int> NeighbourCounts(size_t residues,
                                 const std::vector<std::pair<int, int>>& neighbours) {
  std::vector<int> counts(residues, 0);
  for (const auto& [a, b] : neighbours) {
    ++counts[a];
    ++counts[b];
  }
  return counts;
}

}  // namespace

std::vector<int> BurialCounts(const std::vector<QualityResidue>& residues, double radius) {
  return NeighbourCounts(residues.size(), BurialNeighbours(residues, radius));
}

std::vector<double> NeighbourMeans(const std::vector<double>& values,
                                   const std::vector<std::pair<int, int>>& neighbours) {
  std::vector<double> sums(values);
  // Each residue is its own first member, so the divisor is at least 1. A value of 2 with
  // neighbours 4 and 6 gives 12 / 3 = 4. The sums read from `values`, not from the running sums,
  // so the order of the pairs does not feed back into the means.
  std::vector<int> counts(values.size(), 1);
  for (const auto& [a, b] : neighbours) {
    sums[a] += values[b];
    sums[b] += values[a];
    ++counts[a];
    ++counts[b];
  }
  for (size_t i = 0; i < sums.size(); ++i) sums[i] /= counts[i];
  return sums;
}

std::vector<double> WindowMeans(const std::vector<double>& values, const std::vector<bool>& breaks,
                                int halfWidth) {
  const int n = static_cast<int>(values.size());
  std::vector<double> means(n, 0.0);
  for (int start = 0; start < n;) {
    // A run goes from `start` up to the next break. breaks[start] is not looked at, so each run
    // holds at least one residue and the outer loop always advances.
    int end = start + 1;
    while (end < n && !breaks[end]) ++end;
    if (halfWidth < 0) {
      const double mean =
          std::accumulate(values.begin() + start, values.begin() + end, 0.0) / (end - start);
      std::fill(means.begin() + start, means.begin() + end, mean);
      start = end;
      continue;
    }
    for (int i = start; i < end; ++i) {
      // The window is cut at the run's ends and divided by what is left of it: with half-width 2,
      // the first residue of a long run averages 3 values and one in the middle 5.
      const int from = std::max(start, i - halfWidth), to = std::min(end, i + halfWidth + 1);
      double sum = 0.0;
      for (int j = from; j < to; ++j) sum += values[j];
      means[i] = sum / (to - from);
    }
    start = end;
  }
  return means;
}

std::vector<std::vector<double>> QualityFeatureValues(const std::vector<QualityResidue>& residues,
                                                      const QualityCalibration& calibration) {
  const size_t n = residues.size(), terms = calibration.termNames.size();
  // Indexed by term, then residue. An energy of -3 with mean -1 and spread 2 becomes -1; entries
  // left at 0 stand exactly at the mean.
  std::vector<std::vector<double>> normalised(terms, std::vector<double>(n, 0.0));
  for (size_t t = 0; t < terms; ++t)
    for (size_t i = 0; i < n; ++i) {
      const QualityResidue& r = residues[i];
      const double e = t < r.terms.size() ? r.terms[t] : 0.0;
      const int a = r.type >= 0 && r.type < standardAaCount ? r.type : -1;
      // A residue type outside the table, or an energy that is not a number, counts as typical.
      if (a >= 0 && std::isfinite(e))
        normalised[t][i] = (e - calibration.termMean[t][a]) / calibration.termSpread[t][a];
    }
  // Found once and shared by the burial counts and every spatial mean, as the sweep is the costly
  // step.
  const std::vector<std::pair<int, int>> neighbours =
      BurialNeighbours(residues, calibration.burialRadius);
  const std::vector<int> counts = NeighbourCounts(n, neighbours);
  // Converted to double so that the averaging functions take it like a term. The counts are not
  // normalised, so a burial feature's weight applies to plain neighbour numbers.
  const std::vector<double> burial(counts.begin(), counts.end());
  const std::vector<bool> breaks = QualityBreaks(residues);
  const std::vector<bool> chains = QualityChainStarts(residues);

  std::vector<std::vector<double>> values;
  values.reserve(calibration.features.size());
  for (const QualityFeature& feature : calibration.features) {
    const std::vector<double>& source =
        feature.source == QualitySource::Burial ? burial : normalised[feature.term];
    // The chain mean runs between chain starts, not breaks, so a gap in the numbering does not
    // split it.
    values.push_back(feature.spatialMean ? NeighbourMeans(source, neighbours)
                     : feature.chainMean ? WindowMeans(source, chains, -1)
                                         : WindowMeans(source, breaks, feature.halfWidth));
  }
  return values;
}

std::vector<double> PredictLocalQuality(const std::vector<QualityResidue>& residues,
                                        const QualityCalibration& calibration) {
  const size_t n = residues.size();
  if (n == 0) return {};
  const std::vector<std::vector<double>> values = QualityFeatureValues(residues, calibration);
  // Each chain's own length and level: a second chain, or a copy of the first, leaves it as it
  // was. A chain too short for a figure keeps NaN throughout.
  const std::vector<bool> starts = QualityChainStarts(residues);
  std::vector<std::pair<size_t, size_t>> chains;  // [first, end)
  for (size_t first = 0; first < n;) {
    size_t end = first + 1;
    while (end < n && !starts[end]) ++end;
    // The floor of 1 also keeps a negative setting from turning into a huge unsigned number that
    // would shut out every chain.
    if (end - first >= static_cast<size_t>(std::max(calibration.shortestChain, 1)))
      chains.emplace_back(first, end);
    first = end;
  }
  std::vector<double> logistic(n, std::nan(""));
  for (const auto& [first, end] : chains) {
    // With a cap of 350, a chain of 500 residues gets ln 350, the same term as one of 350.
    const double length = static_cast<double>(std::min<size_t>(end - first, calibration.lengthCap));
    const double lengthTerm = calibration.lengthWeight * std::log(length);
    for (size_t i = first; i < end; ++i) {
      const int a = residues[i].type;
      double z = calibration.bias + lengthTerm +
                 (a >= 0 && a < standardAaCount ? calibration.typeOffset[a] : 0.0);
      for (size_t f = 0; f < values.size(); ++f) z += calibration.features[f].weight * values[f][i];
      // Lies within 0 and 1, with z = 0 giving 0.5; if the exponential overflows for a very
      // negative z, the quotient is simply 0.
      logistic[i] = 1.0 / (1.0 + std::exp(-z));
    }
  }
  std::vector<double> quality(n, std::nan(""));
  for (const auto& [first, end] : chains) {
    // Without a slope the map is applied to each residue's own logistic, and the chain mean plays
    // no part.
    if (!calibration.withinChainSlope) {
      for (size_t i = first; i < end; ++i)
        quality[i] = ThroughMap(calibration.residueMap, logistic[i]);
      continue;
    }
    double sum = 0.0;
    for (size_t i = first; i < end; ++i) sum += logistic[i];
    const double mean = sum / static_cast<double>(end - first);
    // The map sees only the chain's mean; residues then spread around the level linearly. With
    // mean 0.6, level 0.7 and slope 0.5, a logistic of 0.8 gives 0.7 + 0.5 * 0.2 = 0.8.
    const double level = ThroughMap(calibration.residueMap, mean);
    for (size_t i = first; i < end; ++i)
      quality[i] =
          std::clamp(level + *calibration.withinChainSlope * (logistic[i] - mean), 0.0, 1.0);
  }
  return quality;
}

double GlobalQuality(const std::vector<double>& localQuality,
                     const QualityCalibration& calibration) {
  double sum = 0.0;
  size_t count = 0;
  for (const double q : localQuality)
    if (!std::isnan(q)) {
      sum += q;
      ++count;
    }
  // The mean is over residues, not chains, so a long chain weighs more than a short one.
  return count ? ThroughMap(calibration.modelMap, sum / count) : std::nan("");
}

}  // namespace pairpot

/*
 * Turns one scored model into per-residue energies, window averages, burial and predicted quality,
 * then searches such profiles for bad stretches and a shared axis range. ProfileModel sets the
 * chain breaks before it averages, because the averages stop at them, and predicts quality only
 * when given a calibration. LowQualityRuns and WorstStretches read those same breaks back, so they
 * need a finished profile.
 */
#include "batch/residue_profile.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "score/score.h"
#include "quality/local_quality.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

constexpr int caSlot = 1;

// A chain or model change, or a missing atom in caSlot on either side, counts as a break without a
// distance being measured.
bool Bonded(const Chain& chain, int previous, int next) {
  if (chain.resChainId[previous] != chain.resChainId[next]) return false;
  if (chain.resModel[previous] != chain.resModel[next]) return false;
  const int a = chain.resFirstAtom[previous] + caSlot, b = chain.resFirstAtom[next] + caSlot;
  if (chain.atomMissing[a] || chain.atomMissing[b]) return false;
  const double dx = chain.atomX[a] - chain.atomX[b], dy = chain.atomY[a] - chain.atomY[b],
               dz = chain.atomZ[a] - chain.atomZ[b];
  return std::sqrt(dx * dx + dy * dy + dz * dz) <= chainBreakDistance;
}

}  // namespace

ResidueProfile ProfileModel(const std::string& file, StructureModel& model, Score& score,
                            int window, const QualityCalibration* calibration) {
  Chain& chain = *model.chain;
  const ScoreResult scored = score.Evaluate(chain, true);
  ResidueProfile profile;
  profile.file = file;
  profile.model = model.model;
  profile.chains = model.chains;
  profile.total = scored.total;
  profile.termNames = score.TermNames();
  profile.weights = score.Weights();
  profile.termTotals = scored.terms;
  // At least 1, so that each average below covers its own residue and never divides by zero.
  profile.window = std::max(1, window);
  const int n = chain.residueCount;
  profile.residues.resize(n);
  for (int i = 0; i < n; ++i) {
    ResidueEntry& entry = profile.residues[i];
    entry.chain = chain.resChainId[i];
    entry.number = chain.resNumber[i];
    entry.insertion = chain.resInsertion[i];
    entry.name = chain.resName[i];
    entry.index = i + 1;
    entry.energy = scored.residueTotal[i];
    entry.terms.reserve(scored.residueTerms.size());
    for (const std::vector<double>& term : scored.residueTerms) entry.terms.push_back(term[i]);
    entry.breakBefore = i > 0 && !Bonded(chain, i - 1, i);
  }
  // Window averages within each unbroken segment, so a stretch never mixes two chains.
  const int before = (profile.window - 1) / 2, after = profile.window / 2;
  // Each pass takes one segment, from start up to but not including the next residue with a break
  // before it.
  for (int start = 0; start < n;) {
    int end = start + 1;
    while (end < n && !profile.residues[end].breakBefore) ++end;
    for (int i = start; i < end; ++i) {
      // Cut at the segment's ends and divided by what is left: a window of 4 reaches one back and
      // two ahead, so the first residue of a long segment averages 3 energies.
      const int from = std::max(start, i - before), to = std::min(end, i + after + 1);
      double sum = 0.0;
      for (int j = from; j < to; ++j) sum += profile.residues[j].energy;
      profile.residues[i].window = sum / (to - from);
    }
    start = end;
  }
  const std::vector<QualityResidue> inputs = QualityResidues(chain, scored);
  const std::vector<bool> qualityBreaks = QualityBreaks(inputs);
  for (int i = 1; i < n; ++i) profile.residues[i].qualityBreakBefore = qualityBreaks[i];
  // Burial is counted even without a calibration, then with the default radius.
  const std::vector<int> burial =
      BurialCounts(inputs, calibration ? calibration->burialRadius : defaultBurialRadius);
  for (int i = 0; i < n; ++i) {
    ResidueEntry& entry = profile.residues[i];
    entry.burial = burial[i];
    if (inputs[i].hasBurialAtom) {
      entry.burialX = inputs[i].burialAtom.x;
      entry.burialY = inputs[i].burialAtom.y;
      entry.burialZ = inputs[i].burialAtom.z;
    }
  }
  if (calibration) {
    const std::vector<double> quality = PredictLocalQuality(inputs, *calibration);
    for (int i = 0; i < n; ++i) profile.residues[i].quality = quality[i];
    profile.quality = GlobalQuality(quality, *calibration);
  }
  return profile;
}

// Returns runs in sequence order with inclusive ends. With below 0.5 and shortest 3, qualities
// 0.4, 0.3, 0.2, 0.8 give one run from 0 to 2 with mean 0.3.
std::vector<ResidueRun> LowQualityRuns(const ResidueProfile& profile, double below, int shortest) {
  std::vector<ResidueRun> runs;
  const std::vector<ResidueEntry>& r = profile.residues;
  const int n = static_cast<int>(r.size());
  auto low = [&](int i) { return r[i].quality < below; };  // false for NaN
  for (int i = 0; i < n;) {
    if (!low(i)) {
      ++i;
      continue;
    }
    int j = i;
    double sum = r[i].quality;
    // A break flag belongs to the residue after the gap, so the next residue is tested before it
    // joins. Either kind of break ends the run, as does a residue without a prediction.
    while (j + 1 < n && !r[j + 1].breakBefore && !r[j + 1].qualityBreakBefore && low(j + 1))
      sum += r[++j].quality;
    if (j - i + 1 >= shortest) runs.push_back({i, j, sum / (j - i + 1)});
    i = j + 1;
  }
  return runs;
}

// Greedy: centres are tried from the highest window average down, ties in sequence order, and a
// stretch touching one already taken is dropped. The result may therefore hold fewer than count
// stretches, and is ordered by average, not position.
std::vector<std::pair<int, int>> WorstStretches(const ResidueProfile& profile, int count) {
  const int n = static_cast<int>(profile.residues.size());
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return profile.residues[a].window > profile.residues[b].window;
  });
  const int before = (profile.window - 1) / 2, after = profile.window / 2;
  std::vector<std::pair<int, int>> stretches;
  for (int centre : order) {
    if (static_cast<int>(stretches.size()) >= count) break;
    // The stretch the centre's average covers, cut at breaks as the average was.
    int first = centre, last = centre;
    while (first > centre - before && first > 0 && !profile.residues[first].breakBefore) --first;
    while (last < centre + after && last + 1 < n && !profile.residues[last + 1].breakBefore) ++last;
    // Both ends are inclusive, so sharing one residue is an overlap: with a window of 5, centre 10
    // takes 8 to 12, which rules out centre 14 but not centre 15.
    const bool overlaps = std::any_of(stretches.begin(), stretches.end(),
                                      [&](auto s) { return first <= s.second && s.first <= last; });
    if (!overlaps) stretches.emplace_back(first, last);
  }
  return stretches;
}

std::pair<double, double> CommonEnergyRange(const std::vector<const ResidueProfile*>& profiles) {
  // Starting from zero keeps the zero line inside the range even when all energies have one sign.
  double low = 0.0, high = 0.0;
  for (const ResidueProfile* profile : profiles)
    for (const ResidueEntry& r : profile->residues)
      for (double v : {r.energy, r.window})
        if (std::isfinite(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
  // A flat or empty set of profiles gets a height of 1, as the logarithm below needs a positive
  // span.
  if (high - low < 1e-9) high = low + 1.0;
  // A step of 1, 2 or 5 times a power of ten giving about six ticks.
  const double raw = (high - low) / 6;
  // Energies from -13 to 4 give a raw step of 2.83 and a power of 1, so the step becomes 5 and the
  // range -15 to 5.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Kept when the raw step is above 5 times the power, where the next round step is the next power
  // of ten.
  double step = 10 * power;
  for (double factor : {1.0, 2.0, 5.0})
    if (raw <= factor * power) {
      step = factor * power;
      break;
    }
  return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

}  // namespace pairpot

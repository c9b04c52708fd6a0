// Statistics over decoy energies.
#include "benchmark/validation_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace pairpot {
namespace {

// Turns lists of energies into summary figures. Undefined results come back as a quiet NaN instead
// of an exception, and the median and mean drop NaN entries, so one undefined score does not spoil
// a summary. Rank correlation is Pearson's formula applied to ranks, while the z-score builds on
// the sample deviation. The functions keep no state between calls.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Sorts indices rather than values, so each rank can be written back at its value's original
// position. {3, 1, 3} gives {2.5, 1, 2.5}. Values must not be NaN, which would break the ordering
// the sort needs; RankCorrelation checks this first.
std::vector<double> Ranks(const std::vector<double>& values) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (size_t begin = 0; begin < order.size();) {
    size_t end = begin + 1;
    while (end < order.size() && values[order[end]] == values[order[begin]]) ++end;
    // Ranks count from 1; a run of ties from begin to end - 1 shares their mean.
    const double shared = (static_cast<double>(begin + 1) + static_cast<double>(end)) / 2.0;
    for (size_t p = begin; p < end; ++p) ranks[order[p]] = shared;
    begin = end;
  }
  return ranks;
}

}  // namespace

double SampleSd(const std::vector<double>& values) {
  const size_t n = values.size();
  if (n < 2) return notANumber;
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / (n - 1));
}

double ZScore(double value, const std::vector<double>& sample) {
  const double sd = SampleSd(sample);
  // Written as a negation so that a NaN deviation, as from a sample of one, is caught along with
  // zero.
  if (!(sd > 0)) return notANumber;
  return (value - std::accumulate(sample.begin(), sample.end(), 0.0) / sample.size()) / sd;
}

double RankCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size() || x.size() < 2) return notANumber;
  // A not-a-number energy has no rank.
  for (size_t i = 0; i < x.size(); ++i)
    if (std::isnan(x[i]) || std::isnan(y[i])) return notANumber;
  // Infinite energies are accepted here, unlike in Correlation, because they still sort and their
  // ranks are finite.
  const std::vector<double> rx = Ranks(x), ry = Ranks(y);
  const double n = static_cast<double>(x.size());
  const double mean = (n + 1) / 2.0;  // of ranks 1..n, ties included
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < rx.size(); ++i) {
    sxy += (rx[i] - mean) * (ry[i] - mean);
    sxx += (rx[i] - mean) * (rx[i] - mean);
    syy += (ry[i] - mean) * (ry[i] - mean);
  }
  if (!(sxx > 0) || !(syy > 0)) return notANumber;
  return sxy / std::sqrt(sxx * syy);
}

double Correlation(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size() || x.size() < 2) return notANumber;
  // An infinity would make the mean infinite and its own deviation NaN.
  for (size_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return notANumber;
  const double n = static_cast<double>(x.size());
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
  const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  if (!(sxx > 0) || !(syy > 0)) return notANumber;
  return sxy / std::sqrt(sxx * syy);
}

double Median(std::vector<double> values) {
  // The by-value parameter leaves the caller's list untouched. NaNs must go before the sort, which
  // needs a consistent order.
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return notANumber;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // For {4, 1, 3, 2} the middle pair 2 and 3 gives 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double Mean(const std::vector<double>& values) {
  double sum = 0.0;
  size_t count = 0;
  for (const double v : values)
    if (!std::isnan(v)) sum += v, ++count;
  return count ? sum / count : notANumber;
}

}  // namespace pairpot

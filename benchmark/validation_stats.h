// Summary statistics of the decoy benchmark: z-score, rank correlation, median and mean.
#pragma once

#include <vector>

namespace pairpot {

// The sample standard deviation (n - 1); not a number for fewer than two values.
double SampleSd(const std::vector<double>& values);

// (value - mean) / sd of `sample`, with the sample standard deviation (n - 1); not a number when
// the sample has fewer than two values or no spread.
double ZScore(double value, const std::vector<double>& sample);

// Spearman's rank correlation: the Pearson correlation of the ranks, tied values sharing their
// mean rank. Not a number when either side has no spread or the sizes differ.
double RankCorrelation(const std::vector<double>& x, const std::vector<double>& y);

// Pearson's correlation; not a number when either side has no spread, holds a value that is not
// a number, or the sizes differ.
double Correlation(const std::vector<double>& x, const std::vector<double>& y);

// Median and mean of the values that are numbers; not a number when there are none.
double Median(std::vector<double> values);
double Mean(const std::vector<double>& values);

}  // namespace pairpot

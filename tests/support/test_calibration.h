// A quality calibration for the default score, written for the tests of what shows predicted
// lDDT (the shipped one may change as it is refitted).
#pragma once

#include <string>

#include "tests/support/potential_fixture.h"

namespace pairpot::testing {

// Predicted lDDT from the first term's mean over five residues, centred on ubiquitin's own mean
// under the default score, so that the native is predicted well almost everywhere; `bias` moves
// every residue up or down. Returns the file's path in `dir`.
std::string TestCalibration(const TempDir& dir, const std::string& sourceDir, double bias);

}  // namespace pairpot::testing

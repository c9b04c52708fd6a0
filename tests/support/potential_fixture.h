// Small potentials for tests, built in memory and written with WritePotential, and the scratch
// files and captured output that loader, report and driver tests share.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "potential/energy.h"

namespace pairpot::testing {

// A directory of its own for one test, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path; }
  std::string File(const std::string& name) const { return path + "/" + name; }

 private:
  std::string path;
};

// The parameters that decide what a small potential covers. The defaults make a CB potential of
// three 5 A bins from 0 to 15 A, summed up to 15 A, every residue pair one apart or more.
struct PotentialParams {
  std::string name = "small test potential";
  int atomType = 4;
  bool directed = false;
  int nBins = 3;
  double minDistance = 0.0;
  double maxDistance = 15.0;
  double maxApplicabilityDistance = 15.0;
  int chainSeparationMin = 1;
  int chainSeparationMax = -1;
  int chainDependent = 0;
};

using TableValue = std::function<double(int i, int j, int bin)>;

// A different, exactly representable value for each cell and bin (bins below 128), so a value
// read from the wrong place shows.
double PatternValue(int i, int j, int bin);

// Builds a potential in memory the way a library caller does: Energy(), parameters,
// AllocateTables(), then poten[i][j][bin] = value(i, j, bin) for every cell and bin.
// The fields that only describe a potential get fixed, recognisable values: NProteins 7,
// AveragingType 1, TotalAtoms 1234, TotalAtomPairs 56789, AuxReal 0.25, AuxInt 42,
// AuxFlagA 1, AuxFlagB 2.
std::unique_ptr<Energy> MakePotential(const PotentialParams& params,
                                      const TableValue& value = PatternValue);

// Builds the potential and writes it to dir/fileName with WritePotential; returns the path.
// Fails the calling test (ADD_FAILURE) when the file cannot be written.
std::string WritePotentialFile(const TempDir& dir, const std::string& fileName,
                               const PotentialParams& params,
                               const TableValue& value = PatternValue);

// Every field a potential file carries, and the table values, are equal.
void ExpectSamePotential(const Energy& expected, const Energy& actual);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
void SetModificationTime(const std::string& path, std::time_t seconds);

// The SHA-1 digest of the bytes, as 40 lowercase hexadecimal digits.
std::string Sha1Hex(const std::string& bytes);

// What `write` writes on the stream it is given (an in-memory stream).
std::string WrittenTo(const std::function<void(FILE*)>& write);

// Sends this process's standard output to `path` (truncated). Meant for the child of a death
// test, so the parent can read what the code under test printed before it exited.
void RedirectStdoutTo(const std::string& path);

}  // namespace pairpot::testing

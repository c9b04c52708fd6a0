// The potential loader on arbitrary bytes, in both layouts (chosen by the file's modification
// time), then an evaluation of a small fixed structure, sums over ranges the header chose, and
// the copy of what was loaded.
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "potential/energy.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace {

// The loader ends the process on a file it refuses; here that ends one input instead.
struct Refused {};
[[noreturn]] void ThrowRefused(int) {
  throw Refused{};
}
void NoSleep(unsigned) {}

// Small enough that a refused size shows quickly, large enough for every shipped potential.
constexpr uint64_t fuzzMemoryLimit = 16ULL << 20;

Chain* structure = nullptr;

void SetModificationTime(const std::string& path, long long seconds) {
  utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  if (utime(path.c_str(), &times) != 0) std::abort();
}

void LoadAndScore(const std::string& path) {
  Energy potential;
  try {
    if (!potential.ReadPotential(path.c_str())) return;
    pairpot::ResidueList residues(*structure);
    potential.Execute(residues.get());
    potential.SumUp(-1, potential.MaxDistance);
    potential.SumUp(potential.MinDistance, potential.MaxApplicabilityDistance);
    Energy copy(potential);
    copy.SumUp(0.0, copy.MaxDistance / 2);
  } catch (const Refused&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Energy::exitProcess = ThrowRefused;
  Energy::sleepSeconds = NoSleep;
  Energy::memoryLimitBytes = fuzzMemoryLimit;
  pairpot::fuzz::SilenceStandardOutput();
  structure = new Chain('*', PAIRPOT_FUZZ_STRUCTURE);
  structure->remarks = nullptr;
  if (structure->ReadPDB() == 0 || structure->residueCount == 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = pairpot::fuzz::ScratchPath(".pot");
  pairpot::fuzz::WriteBytes(path, data, size);
  SetModificationTime(path, layoutSwitchTime - 1);
  LoadAndScore(path);
  SetModificationTime(path, layoutSwitchTime);
  LoadAndScore(path);
  return 0;
}

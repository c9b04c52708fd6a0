// Batch input on arbitrary bytes: the first byte chooses how models are taken (first, all,
// merged) and whether a chain selection follows (up to three identifiers from the next bytes);
// the rest is the structure file. Every model loaded is then scored per residue.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/structure_input.h"
#include "batch/structure_score.h"
#include "fuzz/fuzz_support.h"
#include "potential/energy.h"

namespace {

Energy* potential = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pairpot::fuzz::SilenceStandardOutput();
  potential = new Energy(PAIRPOT_FUZZ_POTENTIAL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string path = pairpot::fuzz::ScratchPath(".pdb");
  pairpot::InputOptions options;
  const uint8_t choice = data[0];
  options.models = static_cast<pairpot::ModelChoice>(choice % 3);
  options.labelIds = choice & 0x4;
  size_t skip = 1;
  if (choice & 0x8) {
    const size_t count = std::min<size_t>((choice >> 4) % 4, size - 1);
    options.chains.assign(reinterpret_cast<const char*>(data + 1), count);
    skip += count;
  }
  pairpot::fuzz::WriteBytes(path, data + skip, size - skip);
  pairpot::LoadedStructure loaded = pairpot::LoadStructure(path, options);
  for (pairpot::StructureModel& model : loaded.models)
    pairpot::ScoreChain(*model.chain, *potential, true);
  return 0;
}

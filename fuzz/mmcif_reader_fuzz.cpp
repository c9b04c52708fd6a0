// The mmCIF adapter on arbitrary text: the first byte chooses auth_ or label_ identifiers, the
// rest is the file. What it read is then walked like a PDB file's: residues, virtual C-betas,
// the writer and the chain copy.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "structure/chain.h"
#include "structure/mmcif_read.h"
#include "structure/residue.h"
#include "structure/residue_list.h"
#include "structure/structure_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Chain chain('*', "fuzz.cif");
  chain.remarks = nullptr;
  pairpot::ReadReport report;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const pairpot::MmcifRead read = pairpot::ReadMmcifText(chain, text, data[0] & 1, report);
  if (!read.error.empty()) return 0;
  {
    pairpot::ResidueList residues(chain);
    for (int i = 0; i < residues.size(); ++i) residues[i]->MakeVirtualCb(1.0);
  }
  chain.WritePDB("/dev/null");
  Chain copy(&chain);
  pairpot::ResidueList copied(copy);
  return 0;
}

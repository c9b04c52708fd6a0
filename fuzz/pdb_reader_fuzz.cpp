// The PDB reader on arbitrary bytes, read as a plain file and gzip-compressed, then everything
// that walks what it read: residues, virtual C-betas, both writers and the chain copy.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"

namespace {

void Exercise(const std::string& path) {
  Chain chain('*', path.c_str());
  chain.remarks = nullptr;
  if (chain.ReadPDB() == 0) return;
  {
    pairpot::ResidueList residues(chain);
    FILE* sink = std::fopen("/dev/null", "w");
    int serial = 0, model = -1;
    for (int i = 0; i < residues.size(); ++i) {
      residues[i]->MakeVirtualCb(1.0);
      residues[i]->WritePDB(i, serial, model, sink);
    }
    std::fclose(sink);
  }
  chain.WritePDB("/dev/null");
  Chain copy(&chain);
  copy.WritePDB("/dev/null");
  pairpot::ResidueList copied(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string plain = pairpot::fuzz::ScratchPath(".pdb");
  static const std::string gzip = pairpot::fuzz::ScratchPath(".pdb.gz");
  pairpot::fuzz::WriteBytes(plain, data, size);
  Exercise(plain);
  pairpot::fuzz::WriteGzip(gzip, data, size);
  Exercise(gzip);
  return 0;
}

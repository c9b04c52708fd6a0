#include "batch/profile_pdb.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "structure/chain.h"

namespace pairpot {
namespace {

// Chain::WritePDB writes to a path; a scratch file lets its text go through the caller's safe
// output (a temporary renamed into place, standard output, a pipe).
std::string WrittenPdb(const Chain& chain) {
  const char* directory = std::getenv("TMPDIR");
  std::string path =
      std::string(directory && *directory ? directory : "/tmp") + "/pairpot-pdb-XXXXXX";
  const int descriptor = mkstemp(path.data());
  if (descriptor < 0) throw std::runtime_error("cannot create a scratch file in " + path);
  close(descriptor);
  const int written = const_cast<Chain&>(chain).WritePDB(path.c_str());
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  if (!written) throw std::runtime_error("cannot write the scratch PDB file " + path);
  return text;
}

}  // namespace

int WriteEnergyPdb(std::FILE* out, const std::vector<const StructureModel*>& models,
                   const std::vector<const ResidueProfile*>& profiles) {
  int clamped = 0;
  const bool framed = models.size() > 1;
  for (size_t m = 0; m < models.size(); ++m) {
    const Chain& source = *models[m]->chain;
    const std::unique_ptr<Chain> copy = CopyResidues(source, [](int) { return true; });
    const int n = copy->residueCount;
    for (int r = 0; r < n; ++r) {
      double energy = profiles[m]->residues[r].energy;
      const double bFactor = std::clamp(energy, lowestBFactor, highestBFactor);
      if (bFactor != energy) ++clamped;
      const int first = copy->resFirstAtom[r];
      const int end = r + 1 < n ? copy->resFirstAtom[r + 1] : static_cast<int>(copy->atomX.size());
      // Absent atoms keep their filler, which is how the writer knows to leave them out.
      for (int i = first; i < end; ++i)
        if (!copy->atomMissing[i]) copy->atomBFactor[i] = bFactor;
    }
    if (framed) std::fprintf(out, "MODEL     %4d\n", models[m]->model);
    std::fputs(WrittenPdb(*copy).c_str(), out);
    if (framed) std::fputs("ENDMDL\n", out);
  }
  std::fputs("END\n", out);
  return clamped;
}

}  // namespace pairpot

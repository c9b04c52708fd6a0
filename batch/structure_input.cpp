#include "batch/structure_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pairpot {
namespace {

void Fail(LoadedStructure& loaded, const char* status, const std::string& message) {
  loaded.status = status;
  loaded.message = *loaded.path + ": " + message;
  loaded.models.clear();
}

}  // namespace

LoadedStructure LoadStructure(const std::string& path, const InputOptions& options) {
  LoadedStructure loaded;
  loaded.path = std::make_unique<std::string>(path);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    Fail(loaded, errno == ENOENT ? "missing" : "unreadable", std::strerror(errno));
    return loaded;
  }
  if (S_ISDIR(info.st_mode)) {
    Fail(loaded, "unreadable", "is a directory");
    return loaded;
  }
  Chain whole('*', loaded.path->c_str());
  whole.remarks = options.remarks;
  if (whole.ReadPDB() == 0) {
    Fail(loaded, "unreadable", "cannot be read as PDB text");
    return loaded;
  }
  auto chainKept = [&](int i) {
    return options.chains.empty() || options.chains.find(whole.resChainId[i]) != std::string::npos;
  };
  auto addModel = [&](int model, auto keep) {
    StructureModel entry;
    entry.model = model;
    entry.chain = CopyResidues(whole, keep);
    for (char id : entry.chain->resChainId) {
      if (entry.chains.find(id) == std::string::npos) entry.chains.push_back(id);
    }
    if (entry.chain->residueCount > 0) loaded.models.push_back(std::move(entry));
  };
  if (options.models == ModelChoice::Merged) {
    addModel(0, chainKept);
  } else {
    std::vector<int> modelIndices;
    for (int i = 0; i < whole.residueCount; ++i) {
      if (modelIndices.empty() || modelIndices.back() != whole.resModel[i]) {
        modelIndices.push_back(whole.resModel[i]);
      }
      if (options.models == ModelChoice::First) break;
    }
    for (size_t m = 0; m < modelIndices.size(); ++m) {
      const int index = modelIndices[m];
      addModel(static_cast<int>(m) + 1,
               [&](int i) { return whole.resModel[i] == index && chainKept(i); });
    }
  }
  if (loaded.models.empty()) {
    Fail(loaded, options.chains.empty() ? "no-residues" : "no-such-chain",
         options.chains.empty() ? "no amino-acid residue with N and CA"
                                : "no residue in chain(s) " + options.chains);
  }
  return loaded;
}

}  // namespace pairpot

#include "batch/model_split.h"

#include "structure/chain.h"

namespace pairpot {

std::vector<StructureModel> SplitIntoModels(
    const Chain& whole, ModelChoice models, const std::optional<std::string>& keptIds,
    const std::vector<std::pair<char, std::string>>& names) {
  std::vector<StructureModel> split;
  auto chainKept = [&](int i) {
    return !keptIds || keptIds->find(whole.resChainId[i]) != std::string::npos;
  };
  auto addModel = [&](int model, auto keep) {
    StructureModel entry;
    entry.model = model;
    entry.chain = CopyResidues(whole, keep);
    for (char id : entry.chain->resChainId) {
      if (entry.chains.find(id) != std::string::npos) continue;
      entry.chains.push_back(id);
      for (const auto& [known, name] : names) {
        if (known == id) {
          entry.chainNames.push_back(name);
          break;
        }
      }
    }
    if (entry.chain->residueCount > 0) split.push_back(std::move(entry));
  };
  if (models == ModelChoice::Merged) {
    addModel(0, chainKept);
  } else {
    std::vector<int> modelIndices;
    for (int i = 0; i < whole.residueCount; ++i) {
      if (modelIndices.empty() || modelIndices.back() != whole.resModel[i]) {
        modelIndices.push_back(whole.resModel[i]);
      }
      if (models == ModelChoice::First) break;
    }
    for (size_t m = 0; m < modelIndices.size(); ++m) {
      const int index = modelIndices[m];
      addModel(static_cast<int>(m) + 1,
               [&](int i) { return whole.resModel[i] == index && chainKept(i); });
    }
  }
  return split;
}

}  // namespace pairpot

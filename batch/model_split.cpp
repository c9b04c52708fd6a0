/*
 * Cuts a structure read as one Chain into models, and works out which chains a request means. Both
 * jobs rest on pairs of a stored chain character and its name: SelectChains turns requested names
 * into stored characters, the form in which SplitIntoModels takes its list of chains to keep.
 * Names that match nothing are collected rather than thrown, and NoSuchChainMessage puts them into
 * words.
 */
#include "batch/model_split.h"

#include "structure/chain.h"

namespace pairpot {

std::vector<StructureModel> SplitIntoModels(const Chain& whole, ModelChoice models,
                                            const std::optional<std::string>& keptIds,
                                            const std::vector<std::pair<char, std::string>>& names,
                                            const std::vector<int>& modelNumbers) {
  std::vector<StructureModel> split;
  // No list keeps every chain, while a list that is present but empty keeps none.
  auto chainKept = [&](int i) {
    return !keptIds || keptIds->find(whole.resChainId[i]) != std::string::npos;
  };
  auto addModel = [&](int model, auto keep) {
    StructureModel entry;
    entry.model = model;
    entry.chain = CopyResidues(whole, keep);
    // Chains are listed once each, in the order they first appear among the kept residues.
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
    // Only a change from the previous residue starts a new index, so the residues of one model
    // must be contiguous.
    for (int i = 0; i < whole.residueCount; ++i) {
      if (modelIndices.empty() || modelIndices.back() != whole.resModel[i]) {
        modelIndices.push_back(whole.resModel[i]);
      }
      if (models == ModelChoice::First) break;
    }
    for (size_t m = 0; m < modelIndices.size(); ++m) {
      const int index = modelIndices[m];
      // With modelNumbers {5}, index 0 is numbered 5; without numbers it gets its position, 1.
      // Positions also count models that addModel then drops, so the numbers of later models do
      // not shift.
      const bool numbered = index >= 0 && static_cast<size_t>(index) < modelNumbers.size() &&
                            modelNumbers[index] > 0;
      addModel(numbered ? modelNumbers[index] : static_cast<int>(m) + 1,
               [&](int i) { return whole.resModel[i] == index && chainKept(i); });
    }
  }
  return split;
}

// A chain that recurs in several models is still listed once.
std::vector<std::pair<char, std::string>> ChainNamesOf(const Chain& whole) {
  std::vector<std::pair<char, std::string>> names;
  std::string seen;
  for (char id : whole.resChainId) {
    if (seen.find(id) != std::string::npos) continue;
    seen += id;
    names.emplace_back(id, std::string(1, id));
  }
  return names;
}

ChainSelection SelectChains(const std::string& requested,
                            const std::vector<std::pair<char, std::string>>& names) {
  ChainSelection selection;
  size_t start = 0;
  // The bound includes the end so that an empty last entry is visited too; it adds nothing unless
  // a chain's name is empty. For "AB,C" with chains A, B and C, the first entry names no chain and
  // is split into A and B, then C matches whole. A chain named AB would be taken instead of A and
  // B.
  while (start <= requested.size()) {
    size_t end = requested.find(',', start);
    if (end == std::string::npos) end = requested.size();
    const std::string entry = requested.substr(start, end - start);
    start = end + 1;
    bool named = false;
    for (const auto& [id, name] : names) {
      // The search goes on after a match, so all chains sharing the name are kept.
      if (name == entry) {
        selection.ids += id;
        named = true;
      }
    }
    if (named) continue;
    // Identifiers of one character each: a name of one character only, never a character that
    // stands for a longer name.
    for (char c : entry) {
      bool found = false;
      for (const auto& [id, name] : names) {
        if (name.size() == 1 && name[0] == c) {
          selection.ids += id;
          found = true;
        }
      }
      if (!found) selection.missing.emplace_back(1, c);
    }
  }
  return selection;
}

std::string NoSuchChainMessage(const ChainSelection& selection,
                               const std::vector<std::pair<char, std::string>>& names) {
  // An empty or blank name would be invisible in the message, so it is spelled out.
  auto shown = [](const std::string& name) {
    return name.empty() || name == " " ? std::string("\"\" (blank)") : name;
  };
  std::string message = selection.missing.size() == 1 ? "no chain " : "no chains ";
  for (size_t k = 0; k < selection.missing.size(); ++k) {
    if (k > 0) message += ", ";
    message += shown(selection.missing[k]);
  }
  message += " (chains: ";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) message += ", ";
    message += shown(names[k].second);
  }
  return message + ")";
}

}  // namespace pairpot

/*
 * Turns one path into models in a fixed order: read the file, settle the chain names, resolve the
 * requested chains, split by model. A step that fails leaves its status word and message and no
 * models.
 */
#include "batch/structure_input.h"

#include <optional>
#include <utility>
#include <vector>

#include "batch/model_split.h"
#include "structure/structure_file.h"

namespace pairpot {

LoadedStructure LoadStructure(const std::string& path, const InputOptions& options) {
  LoadedStructure loaded;
  StructureFile file = ReadStructureFile(path, {options.labelIds, options.remarks, options.everyAtom});
  // Moved ahead of the first return, so failed loads carry the path too.
  loaded.path = std::move(file.path);
  if (!file.ok()) {
    loaded.status = file.status;
    loaded.message = file.message;
    return loaded;
  }
  const Chain& whole = *file.chain;
  std::vector<std::pair<char, std::string>> names = file.chainNames;
  if (!file.mmcif) names = ChainNamesOf(whole);
  std::optional<std::string> keptIds;
  if (!options.chains.empty()) {
    const ChainSelection selection = SelectChains(options.chains, names);
    if (!selection.missing.empty()) {
      loaded.status = "no-such-chain";
      loaded.message = path + ": " + NoSuchChainMessage(selection, names);
      return loaded;
    }
    keptIds = selection.ids;
  }
  loaded.models = SplitIntoModels(whole, options.models, keptIds, names, file.modelNumbers);
  // The requested names can all exist and the split still yield nothing; catching that here means
  // an ok result holds at least one model.
  if (loaded.models.empty()) {
    loaded.status = "no-such-chain";
    loaded.message = path + ": no residue in chain(s) " + options.chains;
  }
  return loaded;
}

}  // namespace pairpot

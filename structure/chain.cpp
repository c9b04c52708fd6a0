// Chain construction, copying and release, and the residue objects built from its arrays.
#include "structure/chain.h"

#include <cstring>
#include <memory>

#include "structure/residue.h"

namespace {

// The four characters before the path's last ".", looked for no further left than position 4:
// "x/1abc.pdb" gives "1abc", and "1abc.pdb.gz" gives ".pdb".
void CodeFromPath(const char* path, char (&code)[5]) {
  code[0] = '\0';
  const int length = static_cast<int>(std::strlen(path));
  for (int i = length - 1; i >= 4; --i) {
    if (path[i] == '.') {
      std::memcpy(code, path + i - 4, 4);
      code[4] = '\0';
      return;
    }
  }
}

}  // namespace

Chain::Chain(char chainId, const char* fileName)
    : slotSeen{},
      aaCount(aaCatalogueSize),
      modelCount(0),
      residueCount(0),
      resolution(99.99),
      shortCount(0),
      atomCount(0),
      fileName(fileName),
      pdbCode{},
      // "_" is how users write the blank chain identifier on a command line.
      chainId(chainId == '_' ? ' ' : chainId) {
  CodeFromPath(fileName, pdbCode);
}

Chain::Chain(Chain* other)
    : slotSeen{},
      aaCount(aaCatalogueSize),
      modelCount(other->modelCount),
      residueCount(other->residueCount),
      resolution(other->resolution),
      shortCount(other->shortCount),
      atomCount(other->atomCount),
      fileName(other->fileName),
      chainId(other->chainId),
      resOneLetter(other->resOneLetter),
      resChainId(other->resChainId),
      resModel(other->resModel),
      resNumber(other->resNumber),
      resInsertion(other->resInsertion),
      resFirstAtom(other->resFirstAtom),
      resType(other->resType),
      atomMissing(other->atomMissing),
      atomX(other->atomX),
      atomY(other->atomY),
      atomZ(other->atomZ),
      atomBFactor(other->atomBFactor) {
  std::memcpy(pdbCode, other->pdbCode, sizeof pdbCode);
  // Names follow the stored type, so a residue read as MSE is named MET in the copy.
  resName.reserve(resType.size());
  for (int type : resType) resName.push_back(aa[type].threeLetter);
}

Chain::~Chain() = default;

Residue** Chain::MkRes() {
  // Until the array is handed over, the owners below release everything built if one fails.
  std::unique_ptr<Residue*[]> array(new Residue*[residueCount + 1]());
  std::vector<std::unique_ptr<Residue>> built;
  built.reserve(residueCount);
  for (int i = 0; i < residueCount; ++i) built.push_back(std::make_unique<Residue>(this, i));

  for (int i = 1; i < residueCount; ++i) {
    Residue* before = built[i - 1].get();
    Residue* after = built[i].get();
    const bool linked = before->chainId == after->chainId && before->model == after->model;
    before->next = linked ? after : nullptr;
    after->prev = linked ? before : nullptr;
  }
  for (int i = 0; i < residueCount; ++i) array[i] = built[i].release();
  return array.release();
}

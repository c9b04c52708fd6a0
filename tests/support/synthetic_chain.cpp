// In-memory chains for tests.
#include "tests/support/synthetic_chain.h"

#include <gtest/gtest.h>

namespace pairpot::testing {

// Each slot must lie within the residue type's own slots, because Build uses it as an index
// without checking.
ChainBuilder& ChainBuilder::Add(int type, char chainId, const std::vector<AtomAt>& atoms,
                                int model) {
  rows.push_back(Row{type, chainId, model, atoms});
  return *this;
}

// Leaves the rows untouched, so repeated calls give separate, equal chains. Residues are numbered
// from 1 straight through, without restarting at a new chain or model.
std::unique_ptr<Chain> ChainBuilder::Build() const {
  auto chain = std::make_unique<Chain>('*', "synthetic.pdb");
  int number = 1;
  for (const Row& row : rows) {
    const Aminoacid& aa = Chain::aa[row.type];
    chain->resOneLetter.push_back(aa.oneLetter[0]);
    chain->resChainId.push_back(row.chainId);
    chain->resModel.push_back(row.model);
    chain->resNumber.push_back(number++);
    chain->resName.push_back(aa.threeLetter);
    chain->resInsertion.push_back(' ');
    chain->resFirstAtom.push_back(static_cast<int>(chain->atomX.size()));
    chain->resType.push_back(row.type);
    const size_t first = chain->atomX.size();
    // Every slot gets a filler first, so the atoms given below can arrive in any order; if a slot
    // is given twice, the later one wins.
    for (int s = 0; s < aa.nAtoms; ++s) {
      chain->atomMissing.push_back(1);
      chain->atomX.push_back(0.0);
      chain->atomY.push_back(0.0);
      chain->atomZ.push_back(0.0);
      chain->atomBFactor.push_back(999.0);
    }
    for (const AtomAt& atom : row.atoms) {
      chain->atomMissing[first + atom.slot] = 0;
      chain->atomX[first + atom.slot] = atom.x;
      chain->atomY[first + atom.slot] = atom.y;
      chain->atomZ[first + atom.slot] = atom.z;
      chain->atomBFactor[first + atom.slot] = 20.0;
    }
    // The count follows the highest model index, so an index that was skipped still counts as a
    // model.
    chain->modelCount = std::max(chain->modelCount, row.model + 1);
  }
  chain->residueCount = static_cast<int>(rows.size());
  chain->atomCount = static_cast<int>(chain->atomX.size());
  if (chain->modelCount == 0) chain->modelCount = 1;
  return chain;
}

// The sequence of draws decides the structure for a given seed: adding, dropping or moving one
// changes everything generated after it.
std::unique_ptr<Chain> RandomChain(std::mt19937& rng, int residueCount, int chainCount,
                                   int modelCount) {
  std::uniform_int_distribution<int> type(0, 19);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  ChainBuilder builder;
  double cx = 0, cy = 0, cz = 0;
  double lastX = 0, lastY = 0, lastZ = 0;
  for (int r = 0; r < residueCount; ++r) {
    // Splits the residues into equal runs, with chains cycling inside each model. Ten residues
    // with 2 chains and 2 models give parts 0 (residues 0-2), 1 (3-4), 2 (5-7) and 3 (8-9), which
    // are A and B of model 0, then A and B of model 1.
    const int part = r * chainCount * modelCount / residueCount;
    const char chainId = static_cast<char>('A' + part % chainCount);
    const int model = part / chainCount;
    cx += 3.8 * unit(rng), cy += 3.8 * unit(rng), cz += 3.8 * unit(rng);
    const int t = type(rng);
    std::vector<AtomAt> atoms;
    for (int s = 0; s < Chain::aa[t].nAtoms; ++s) {
      if (s > 1 && chance(rng) < 0.1) continue;  // a missing atom (never N or CA)
      AtomAt atom{s, cx + 2.0 * unit(rng), cy + 2.0 * unit(rng), cz + 2.0 * unit(rng)};
      // Copies the previous atom's position, possibly from the residue before, to produce pairs at
      // distance zero.
      if (chance(rng) < 0.03) atom.x = lastX, atom.y = lastY, atom.z = lastZ;  // same position
      lastX = atom.x, lastY = atom.y, lastZ = atom.z;
      atoms.push_back(atom);
    }
    builder.Add(t, chainId, atoms, model);
  }
  return builder.Build();
}

std::unique_ptr<Chain> ReadChain(const std::string& path) {
  // The chain keeps the path pointer, so the text must outlive it: keep one copy per path.
  static std::vector<std::unique_ptr<std::string>> paths;
  // Each string has its own allocation, so growing the vector moves only the pointers and earlier
  // c_str() results stay valid.
  paths.push_back(std::make_unique<std::string>(path));
  auto chain = std::make_unique<Chain>('*', paths.back()->c_str());
  EXPECT_EQ(chain->ReadPDB(), 1) << path;
  return chain;
}

}  // namespace pairpot::testing

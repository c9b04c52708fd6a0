// Seeded decoy generation: shuffles, first-model and backbone chains, noisy coordinates.
#include "benchmark/validation_decoys.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "structure/chain.h"
#include "structure/residue.h"

namespace pairpot {
namespace {

// N, CA, C and O lead every residue type's slot list, so they carry over to any type.
constexpr int backboneSlots = 4;

// The filler the reader gives an atom the file did not supply.
constexpr double absentBFactor = 999.0;

uint64_t SplitMix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::unique_ptr<Chain> EmptyLike(const Chain& source) {
  // The new chain borrows the path text, as a copied chain does.
  auto chain = std::make_unique<Chain>('*', source.fileName);
  chain->chainId = source.chainId;
  chain->resolution = source.resolution;
  return chain;
}

// Appends residue `row` of `source` to `target` as residue type `type`, with the source's atoms
// in the first `keptSlots` slots and absent atoms in the rest of the type's slots.
void AppendResidue(Chain& target, const Chain& source, int row, int type, int keptSlots) {
  const Aminoacid& aa = Chain::aa[type];
  target.resOneLetter.push_back(aa.oneLetter[0]);
  target.resChainId.push_back(source.resChainId[row]);
  target.resModel.push_back(source.resModel[row]);
  target.resNumber.push_back(source.resNumber[row]);
  // A residue read as MSE keeps that name only while it keeps its type and atoms.
  target.resName.push_back(type == source.resType[row] ? source.resName[row] : aa.threeLetter);
  target.resInsertion.push_back(source.resInsertion[row]);
  target.resFirstAtom.push_back(static_cast<int>(target.atomX.size()));
  target.resType.push_back(type);
  const int first = source.resFirstAtom[row];
  for (int slot = 0; slot < aa.nAtoms; ++slot) {
    const bool kept = slot < keptSlots;
    target.atomMissing.push_back(kept ? source.atomMissing[first + slot] : 1);
    target.atomX.push_back(kept ? source.atomX[first + slot] : 0.0);
    target.atomY.push_back(kept ? source.atomY[first + slot] : 0.0);
    target.atomZ.push_back(kept ? source.atomZ[first + slot] : 0.0);
    target.atomBFactor.push_back(kept ? source.atomBFactor[first + slot] : absentBFactor);
  }
  ++target.residueCount;
  target.atomCount = static_cast<int>(target.atomX.size());
}

void CountModels(Chain& chain) {
  chain.modelCount = 0;
  for (int r = 0; r < chain.residueCount; ++r)
    if (r == 0 || chain.resModel[r] != chain.resModel[r - 1]) ++chain.modelCount;
  if (chain.modelCount == 0) chain.modelCount = 1;
}

}  // namespace

uint64_t DecoyRandom::Below(uint64_t bound) {
  // Values below 2^64 mod bound would make the low residues more likely; drawing again removes
  // them, and at most half of all draws are refused for any bound.
  const uint64_t refused = (0 - bound) % bound;
  for (;;) {
    const uint64_t bits = engine();
    if (bits >= refused) return bits % bound;
  }
}

double DecoyRandom::Gaussian() {
  if (hasSpare) {
    hasSpare = false;
    return spare;
  }
  // 53 random bits per uniform; u1 lies in (0, 1] so its logarithm is finite.
  constexpr double unit = 1.0 / 9007199254740992.0;  // 2^-53
  const double u1 = static_cast<double>((engine() >> 11) + 1) * unit;
  const double u2 = static_cast<double>(engine() >> 11) * unit;
  const double radius = std::sqrt(-2.0 * std::log(u1));
  const double angle = 2.0 * std::numbers::pi * u2;
  spare = radius * std::sin(angle);
  hasSpare = true;
  return radius * std::cos(angle);
}

uint64_t DecoySeed(uint64_t seed, std::string_view label) {
  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char c : label) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return SplitMix64(SplitMix64(seed) ^ hash);
}

void Shuffle(std::vector<int>& values, DecoyRandom& random) {
  for (size_t i = values.size(); i > 1; --i) {
    const size_t j = static_cast<size_t>(random.Below(i));
    std::swap(values[i - 1], values[j]);
  }
}

std::unique_ptr<Chain> FirstModel(const Chain& chain) {
  auto first = EmptyLike(chain);
  for (int r = 0; r < chain.residueCount && chain.resModel[r] == chain.resModel[0]; ++r)
    AppendResidue(*first, chain, r, chain.resType[r], maxResidueAtoms);
  CountModels(*first);
  return first;
}

std::unique_ptr<Chain> BackboneChain(const Chain& chain, const std::vector<int>& types) {
  if (types.size() != static_cast<size_t>(chain.residueCount))
    throw std::invalid_argument("BackboneChain: " + std::to_string(types.size()) +
                                " residue types for " + std::to_string(chain.residueCount) +
                                " residues");
  auto backbone = EmptyLike(chain);
  for (int r = 0; r < chain.residueCount; ++r) {
    if (types[r] < 0 || types[r] >= standardAaCount)
      throw std::invalid_argument("BackboneChain: residue type " + std::to_string(types[r]) +
                                  " is not one of the 20 amino acids");
    AppendResidue(*backbone, chain, r, types[r], backboneSlots);
  }
  CountModels(*backbone);
  return backbone;
}

std::unique_ptr<Chain> NoisyChain(const Chain& chain, double sigma, DecoyRandom& random) {
  auto noisy = EmptyLike(chain);
  for (int r = 0; r < chain.residueCount; ++r)
    AppendResidue(*noisy, chain, r, chain.resType[r], maxResidueAtoms);
  CountModels(*noisy);
  for (size_t a = 0; a < noisy->atomX.size(); ++a) {
    // Absent atoms stay at the reader's filler, which marks them as absent.
    if (noisy->atomMissing[a]) continue;
    noisy->atomX[a] += sigma * random.Gaussian();
    noisy->atomY[a] += sigma * random.Gaussian();
    noisy->atomZ[a] += sigma * random.Gaussian();
  }
  return noisy;
}

}  // namespace pairpot

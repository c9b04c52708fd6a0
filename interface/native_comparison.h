// A model complex against its native: which model chain stands for which native chain (found as
// the mapping of chains of the same sequence with the best total DockQ over the native's
// interfaces, or given), and each interface's measures under that mapping.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "interface/docking_quality.h"
#include "interface/interface_sides.h"
#include "interface/residue_alignment.h"

class Chain;

namespace pairpot {

// Model chains that share no sequence with any native chain, a given mapping that names chains
// the files lack, or a native with fewer than two chains mapped.
class UnmappedReference : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// model chain -> native chain
using ChainMapping = std::map<char, char>;

// "BAC:ABC": model chains, then the native chains they stand for, in the same order (a blank
// chain written _). Throws std::invalid_argument for text that is not two equally long lists
// without repeats.
ChainMapping ParseChainMapping(const std::string& text);

// The mapping as ParseChainMapping reads it, native chains in the native's order.
std::string ChainMappingText(const ChainMapping& mapping, const std::string& nativeChains);

// Shares of the shorter chain's residues that must be aligned to the same residue type for two
// chains to count as the same sequence.
constexpr double sameSequenceIdentity = 0.9;

struct InterfaceQuality {
  bool measured = false;  // false when the native sides do not touch (no native contact)
  InterfaceSides native;  // the native chains the model's sides stand for
  DockingQuality quality;
};

class NativeComparison {
 public:
  // Both chains are kept by reference and must outlive this object. With an empty `given`
  // mapping, the best one is searched. Throws UnmappedReference.
  NativeComparison(const Chain& model, const Chain& native, const ChainMapping& given = {});

  const ChainMapping& Mapping() const { return mapping; }
  std::string MappingText() const { return ChainMappingText(mapping, nativeChains); }
  // The pairs of native chains in contact (heavy atoms within 5 A), in native chain order.
  const std::vector<InterfaceSides>& NativeInterfaces() const { return nativeInterfaces; }
  // The model chains standing for a native interface's chains.
  InterfaceSides ModelSides(const InterfaceSides& native) const;

  // The measures of the model's interface between `sides` (model chains). Throws
  // UnmappedReference when a chain of the sides stands for no native chain.
  InterfaceQuality Measure(const InterfaceSides& sides) const;

 private:
  const Chain& model;
  const Chain& native;
  std::string modelChains, nativeChains;
  std::vector<InterfaceSides> nativeInterfaces;
  ChainMapping mapping;
  // Alignments of model chain to native chain, made once.
  mutable std::map<std::pair<char, char>, ChainAlignment> alignments;

  const ChainAlignment& Alignment(char modelChain, char nativeChain) const;
  MatchedSide Side(const std::string& modelSide, const ChainMapping& under) const;
  InterfaceQuality MeasureUnder(const InterfaceSides& sides, const ChainMapping& under) const;
  ChainMapping SearchMapping() const;
};

}  // namespace pairpot

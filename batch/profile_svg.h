// A residue energy profile as a standalone SVG picture: per-residue energies along the sequence,
// the window average, the zero line, chain breaks, the worst stretches and axes in energy units.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/residue_profile.h"
#include "batch/sequence_zscore.h"

namespace pairpot {

struct ProfilePanel {
  ResidueProfile profile;
  std::optional<SequenceZScore> zScore;
};

// Colours the picture uses, public so that a reader of the picture can find its parts.
constexpr const char* profileEnergyColour = "#a0a0a0";
constexpr const char* profileWindowColour = "#1f5fbf";
constexpr const char* profileWorstColour = "#e8443a";
constexpr const char* profileQualityColour = "#d9480f";

// What the picture was drawn under, written into its title and metadata, so that pictures of
// different scores can be told apart.
struct ProfileSource {
  std::string scoreName;
  std::string scoreSignature;
};

// One panel per model, stacked; `worstCount` stretches highlighted in each.
std::string ProfileSvg(const std::vector<ProfilePanel>& panels, const ProfileSource& source,
                       int worstCount = 3);

}  // namespace pairpot

// How a chain identifier is shown to people: a blank one (as every CASP model has) is named "_",
// the same in tables, pictures and pages, so that it never reads as a missing value.
#pragma once

#include <string>

namespace pairpot {

constexpr char blankChainLabel = '_';

inline std::string ChainLabel(char id) {
  return std::string(1, id == ' ' ? blankChainLabel : id);
}

// Each identifier of `ids` as ChainLabel shows it.
inline std::string ChainLabels(const std::string& ids) {
  std::string labels;
  for (char id : ids) labels += ChainLabel(id);
  return labels;
}

}  // namespace pairpot

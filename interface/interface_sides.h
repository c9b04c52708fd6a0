// Which chains face which: the two sides of an interface, named on the command line ("AB:C") or
// found as every pair of chains in contact.
#pragma once

#include <stdexcept>
#include <string>

namespace pairpot {

// A blank chain identifier is shown as _, as everywhere else in pairpot's tables.
constexpr char blankChainName = '_';
inline std::string ChainName(char id) { return std::string(1, id == ' ' ? blankChainName : id); }
inline std::string ChainNames(const std::string& ids) {
  std::string names;
  for (char id : ids) names += ChainName(id);
  return names;
}

struct InterfaceSides {
  std::string left;   // chain identifiers of one side, in file order
  std::string right;  // those of the other
  bool operator==(const InterfaceSides&) const = default;
};

// "AB:C" (a blank chain written _). Throws std::invalid_argument for text without exactly one
// ':', an empty side, or a chain on both sides.
InterfaceSides ParseInterfaceSides(const std::string& text);

// The sides as written on the command line and in tables ("AB:C").
std::string SidesText(const InterfaceSides& sides);

}  // namespace pairpot

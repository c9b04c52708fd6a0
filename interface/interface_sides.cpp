/*
 * Turns the text of an interface's two sides into chain identifiers and back, with _ in the text
 * standing for a blank identifier.
 */
#include "interface/interface_sides.h"


namespace pairpot {
namespace {

std::string ChainIds(const std::string& labels) {
  std::string ids;
  for (char c : labels) ids += c == blankChainName ? ' ' : c;
  return ids;
}

}  // namespace

InterfaceSides ParseInterfaceSides(const std::string& text) {
  const size_t colon = text.find(':');
  // The second search refuses "A:B:C", which would otherwise put ':' into the right side as a
  // chain.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
    throw std::invalid_argument("sides \"" + text + "\" are not two chain lists joined by ':'");
  // Sides are read one character per chain: "A_:B" gives left "A " and right "B".
  InterfaceSides sides{ChainIds(text.substr(0, colon)), ChainIds(text.substr(colon + 1))};
  if (sides.left.empty() || sides.right.empty())
    throw std::invalid_argument("sides \"" + text + "\" leave a side without chains");
  for (char c : sides.left)
    if (sides.right.find(c) != std::string::npos)
      throw std::invalid_argument("sides \"" + text + "\" put chain " + ChainName(c) +
                                  " on both sides");
  return sides;
}

std::string SidesText(const InterfaceSides& sides) {
  return ChainNames(sides.left) + ":" + ChainNames(sides.right);
}

}  // namespace pairpot

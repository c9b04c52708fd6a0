// Axis ticks that read well: what the SVG profile and the report's plots share.
#pragma once

#include <algorithm>
#include <cmath>

namespace pairpot {

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `span`.
inline double NiceStep(double span, int ticks) {
  const double raw = span / std::max(1, ticks);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (raw <= factor * power) return factor * power;
  return 10 * power;
}

}  // namespace pairpot

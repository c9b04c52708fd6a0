#include "batch/profile_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pairpot {
namespace {

constexpr double width = 960, panelHeight = 340;
constexpr double left = 80, right = 24, top = 70, bottom = 56;

std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `span`.
double NiceStep(double span, int ticks) {
  const double raw = span / std::max(1, ticks);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (raw <= factor * power) return factor * power;
  return 10 * power;
}

std::string TickLabel(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::fabs(value) < 1e-12 ? 0.0 : value);
  return text;
}

std::string Panel(const ProfilePanel& panel, double offset, int worstCount) {
  const ResidueProfile& profile = panel.profile;
  const int n = static_cast<int>(profile.residues.size());
  double low = 0.0, high = 0.0;
  for (const ResidueEntry& r : profile.residues) {
    if (!std::isfinite(r.energy)) continue;
    low = std::min(low, r.energy);
    high = std::max(high, r.energy);
  }
  if (high - low < 1e-9) high = low + 1.0;
  const double yStep = NiceStep(high - low, 6);
  low = std::floor(low / yStep) * yStep;
  high = std::ceil(high / yStep) * yStep;

  const double plotLeft = left, plotRight = width - right;
  const double plotTop = offset + top, plotBottom = offset + panelHeight - bottom;
  auto x = [&](double index) {
    return n > 1 ? plotLeft + (index - 1) / (n - 1) * (plotRight - plotLeft)
                 : (plotLeft + plotRight) / 2;
  };
  auto y = [&](double energy) {
    const double clamped = std::isfinite(energy) ? energy : high;
    return plotBottom - (clamped - low) / (high - low) * (plotBottom - plotTop);
  };

  std::string svg = "<g class=\"panel\">\n";
  // Title: which structure; then its total and, when asked, its z-score; then a legend.
  std::string title = profile.file == "-" ? "standard input" : profile.file;
  if (const size_t slash = title.rfind('/'); slash != std::string::npos && slash + 1 < title.size())
    title = title.substr(slash + 1);
  if (profile.model > 0) title += ", model " + std::to_string(profile.model);
  if (!profile.chains.empty()) title += ", chains " + profile.chains;
  std::string summary = Format("total energy %.6g over %g residues", profile.total, n);
  if (panel.zScore)
    summary += Format("; z-score %.3g against %g shuffles of the sequence on this backbone",
                      panel.zScore->z, panel.zScore->shuffles);
  svg += Format("<text x=\"%g\" y=\"%g\" font-size=\"15\" font-family=\"sans-serif\">", plotLeft,
                offset + 20) +
         Xml(title) + "</text>\n";
  svg += Format(
             "<text class=\"summary\" x=\"%g\" y=\"%g\" font-size=\"13\" "
             "font-family=\"sans-serif\">",
             plotLeft, offset + 38) +
         Xml(summary) + "</text>\n";
  svg += Format(
      "<text x=\"%g\" y=\"%g\" font-size=\"12\" font-family=\"sans-serif\" "
      "fill=\"#444\">grey: each residue; blue: mean over %g residues; shaded: the worst "
      "stretches; dashed: zero and chain breaks</text>\n",
      plotLeft, offset + 56, profile.window);

  // The worst stretches first, so the lines stay on top of them.
  for (const auto& [first, last] : WorstStretches(profile, worstCount)) {
    const double x0 = x(first + 1) - (n > 1 ? 0.5 * (plotRight - plotLeft) / (n - 1) : 4);
    const double x1 = x(last + 1) + (n > 1 ? 0.5 * (plotRight - plotLeft) / (n - 1) : 4);
    svg += Format("<rect class=\"worst\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" ",
                  std::max(plotLeft, x0), plotTop, std::min(plotRight, x1) - std::max(plotLeft, x0),
                  plotBottom - plotTop) +
           "fill=\"" + profileWorstColour + "\" fill-opacity=\"0.18\"/>\n";
  }

  // Axes, ticks and labels.
  svg += Format(
      "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" "
      "stroke=\"#444\" stroke-width=\"1\"/>\n",
      plotLeft, plotTop, plotRight - plotLeft, plotBottom - plotTop);
  for (double v = low; v <= high + yStep / 2; v += yStep) {
    svg += Format("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#444\"/>",
                  plotLeft - 5, y(v), plotLeft, y(v));
    svg += Format(
               "<text x=\"%g\" y=\"%.2f\" font-size=\"12\" font-family=\"sans-serif\" "
               "text-anchor=\"end\">",
               plotLeft - 8, y(v) + 4) +
           TickLabel(v) + "</text>\n";
  }
  const double xStep = NiceStep(std::max(1, n - 1), 10);
  for (double i = 1; n > 0 && i <= n; i = (i == 1 && xStep > 1) ? xStep : i + xStep) {
    svg += Format("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"#444\"/>", x(i),
                  plotBottom, x(i), plotBottom + 5);
    svg += Format(
        "<text x=\"%.2f\" y=\"%g\" font-size=\"12\" font-family=\"sans-serif\" "
        "text-anchor=\"middle\">%g</text>\n",
        x(i), plotBottom + 19, i);
  }
  svg += Format(
      "<text x=\"%g\" y=\"%g\" font-size=\"13\" font-family=\"sans-serif\" "
      "text-anchor=\"middle\">Residue (position in the sequence)</text>\n",
      (plotLeft + plotRight) / 2, plotBottom + 42);
  svg += Format(
      "<text transform=\"translate(%g %g) rotate(-90)\" font-size=\"13\" "
      "font-family=\"sans-serif\" text-anchor=\"middle\">Energy per residue (potential "
      "units)</text>\n",
      24, (plotTop + plotBottom) / 2);

  // Chain breaks, and the zero line.
  for (const ResidueEntry& r : profile.residues) {
    if (!r.breakBefore) continue;
    const double bx = (x(r.index - 1) + x(r.index)) / 2;
    svg += Format(
        "<line class=\"break\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" "
        "stroke=\"#666\" stroke-dasharray=\"2 3\"/>\n",
        bx, plotTop, bx, plotBottom);
  }
  svg += Format(
      "<line class=\"zero\" x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#000\" "
      "stroke-dasharray=\"6 4\"/>\n",
      plotLeft, y(0), plotRight, y(0));

  // Energies and window averages, one polyline per unbroken segment.
  auto lines = [&](const char* cls, const char* colour, double strokeWidth, bool windowed) {
    std::string points;
    auto flush = [&] {
      if (!points.empty())
        svg += std::string("<polyline class=\"") + cls + "\" fill=\"none\" stroke=\"" + colour +
               Format("\" stroke-width=\"%g\" stroke-linejoin=\"round\" points=\"", strokeWidth) +
               points + "\"/>\n";
      points.clear();
    };
    for (const ResidueEntry& r : profile.residues) {
      if (r.breakBefore) flush();
      points += Format("%.2f,%.2f ", x(r.index), y(windowed ? r.window : r.energy));
    }
    flush();
  };
  lines("energy", profileEnergyColour, 1.2, false);
  lines("window", profileWindowColour, 3, true);
  svg += "</g>\n";
  return svg;
}

}  // namespace

std::string ProfileSvg(const std::vector<ProfilePanel>& panels, int worstCount) {
  const double height = panelHeight * std::max<size_t>(1, panels.size());
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
      "viewBox=\"0 0 %g %g\">\n",
      width, height, width, height);
  svg += Format("<rect width=\"%g\" height=\"%g\" fill=\"#ffffff\"/>\n", width, height);
  for (size_t p = 0; p < panels.size(); ++p) svg += Panel(panels[p], p * panelHeight, worstCount);
  svg += "</svg>\n";
  return svg;
}

}  // namespace pairpot

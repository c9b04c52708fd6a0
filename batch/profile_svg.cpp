/*
 * Draws per-residue energy profiles as one SVG string, with a panel for each profile stacked from
 * top to bottom. ProfileSvg writes the head and the white background, finds one energy range for
 * all the panels and has Panel append each at its own vertical offset. Inside a panel two small
 * functions turn residue positions and energies into pixels, and everything drawn goes through
 * them. SVG paints in document order, so the order of the appends decides what lies on top:
 * shading first, then axes and markers, then the curves.
 */
#include "batch/profile_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/chain_label.h"
#include "batch/nice_step.h"
#include "potential/version.h"

namespace pairpot {
namespace {

constexpr double width = 960, panelHeight = 380;
// Margins around the plot, which is left with 832 by 212 pixels. The top one holds the header
// lines, the lowest at 86 pixels, and the chain names at 106, so moving any of those means
// checking this value.
constexpr double left = 80, right = 48, top = 112, bottom = 56;
constexpr double minimumShadingWidth = 5;

// Escapes character by character, so the ampersand of an entity just written is not escaped again.
// Double quotes are covered but apostrophes are not: a result used as an attribute value must
// stand between double quotes.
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

// Four doubles are passed whatever the format uses, and printf ignores the surplus. The format may
// therefore hold floating-point conversions only, which is why counts are printed with %g. Output
// is cut at 255 characters, so names and other text of unknown length are joined on outside.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

std::string TickLabel(double value) {
  char text[32];
  // Ticks come from repeated addition, which can leave something like 1e-17 where zero is meant;
  // that, and a negative zero, is printed as 0.
  std::snprintf(text, sizeof text, "%g", std::fabs(value) < 1e-12 ? 0.0 : value);
  return text;
}

// The width a label takes in a sans-serif face, estimated from its characters.
double LabelWidth(const std::string& text, double size) {
  size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so ± counts once.
  // "chain A" at size 12 is taken as 0.6 * 12 * 7 = 50.4 pixels.
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return 0.6 * size * characters;
}

// Text that would run past `room` pixels is squeezed into it rather than cut off at the
// picture's edge (widths estimated for a sans-serif face).
std::string FittedText(double x, double y, double size, const std::string& text, double room,
                       const std::string& attributes = "") {
  std::string svg =
      Format("<text x=\"%g\" y=\"%.2f\" font-size=\"%g\" font-family=\"sans-serif\"", x, y, size);
  // The width is measured on the raw text, before escaping, so an ampersand counts as one
  // character and not as the five of its entity. `attributes` is inserted as it stands and has to
  // begin with a space.
  if (LabelWidth(text, size) > room)
    svg += Format(" textLength=\"%g\" lengthAdjust=\"spacingAndGlyphs\"", room);
  return svg + attributes + ">" + Xml(text) + "</text>\n";
}

std::string ResidueName(const ResidueEntry& r) {
  std::string name = std::to_string(r.number);
  if (r.insertion != ' ') name += r.insertion;
  return name;
}

// `offset` is the picture's y at the top of this panel. `low` must be below `high`, since y
// divides by their difference. `worstCount` matters only when no residue has a predicted lDDT.
std::string Panel(const ProfilePanel& panel, double offset, int worstCount, double low,
                  double high) {
  const ResidueProfile& profile = panel.profile;
  const int n = static_cast<int>(profile.residues.size());
  const double yStep = NiceStep(high - low, 6);

  const double plotLeft = left, plotRight = width - right;
  const double plotTop = offset + top, plotBottom = offset + panelHeight - bottom;
  const double room = plotRight - plotLeft;
  // Takes a position counted from 1, so residue 1 sits on the left edge and residue n on the
  // right. With 105 residues each step is 832 / 104 = 8 pixels and residue 3 lands at 96. Halves
  // are allowed and fall between two residues. A single residue goes in the middle, which avoids
  // dividing by zero.
  auto x = [&](double index) {
    return n > 1 ? plotLeft + (index - 1) / (n - 1) * (plotRight - plotLeft)
                 : (plotLeft + plotRight) / 2;
  };
  // SVG's y grows downwards, hence the subtraction from the bottom. An energy that is not finite
  // is drawn at the top edge, so no "nan" reaches the coordinates.
  auto y = [&](double energy) {
    const double clamped = std::isfinite(energy) ? std::clamp(energy, low, high) : high;
    return plotBottom - (clamped - low) / (high - low) * (plotBottom - plotTop);
  };

  std::string svg = "<g class=\"panel\">\n";
  // Title: which structure; then its total and, when asked, its z-score; then a legend.
  std::string title = profile.file == "-" ? "standard input" : profile.file;
  // Keeps the part after the last slash; a name that ends in a slash stays whole rather than
  // becoming empty.
  if (const size_t slash = title.rfind('/'); slash != std::string::npos && slash + 1 < title.size())
    title = title.substr(slash + 1);
  if (profile.model > 0) title += ", model " + std::to_string(profile.model);
  if (!profile.chains.empty())
    title += (profile.chains.size() > 1 ? ", chains " : ", chain ") + ChainLabels(profile.chains);
  svg += FittedText(plotLeft, offset + 20, 15, title, room);
  svg += FittedText(plotLeft, offset + 38, 13,
                    Format("total energy %.2f over %g residues", profile.total, n), room,
                    " class=\"summary\"");
  if (panel.zScore) {
    const SequenceZScore& z = *panel.zScore;
    if (std::isfinite(z.z)) {
      // Format has room for four numbers, all taken here, so the count of shuffles is joined on
      // afterwards.
      svg += FittedText(plotLeft, offset + 56, 12,
                        Format("sequence z-score %.3g: its own sequence threaded on this backbone "
                               "scores %.6g against %.6g ± %.4g for ",
                               z.z, z.native, z.mean, z.sd) +
                            std::to_string(z.shuffles) + " shuffles of it",
                        room, " class=\"zscore\" fill=\"#222\"");
      // The shuffles are threaded on the backbone with C-betas placed from it, so the native
      // sequence is scored the same way for a fair comparison, and its energy is not the total.
      svg += FittedText(plotLeft, offset + 72, 12,
                        "(threading places every C-beta from the backbone, so the own sequence's "
                        "energy differs from the total above)",
                        room, " fill=\"#444\"");
    } else {
      svg += FittedText(plotLeft, offset + 56, 12, "too few residues for a z-score", room,
                        " class=\"zscore\" fill=\"#222\"");
    }
  }
  // The shading means one thing per picture, and with a predicted lDDT what it means in the
  // report: where the model is likely wrong. Without one, the stretches of highest energy.
  const bool quality = std::any_of(profile.residues.begin(), profile.residues.end(),
                                   [](const ResidueEntry& r) { return std::isfinite(r.quality); });
  // First and last residue of each stretch, both included and counted from 0, hence the + 1
  // wherever they are passed to x.
  std::vector<std::pair<int, int>> shaded;
  if (quality)
    for (const ResidueRun& run : LowQualityRuns(profile)) shaded.emplace_back(run.first, run.last);
  else
    shaded = WorstStretches(profile, worstCount);
  svg += FittedText(plotLeft, plotTop - 26, 12,
                    "grey: each residue; blue: mean over " + std::to_string(profile.window) +
                        " residues; " +
                        (quality ? Format("orange: predicted lDDT (right axis); shaded: likely "
                                          "wrong (predicted lDDT below %g); ",
                                          likelyWrongBelow)
                                 : std::string("shaded: the worst stretches; ")) +
                        "dashed: zero, and gaps in a chain; lower energies are more favourable",
                    room, " fill=\"#444\"");

  // The shading first, so the lines stay on top of it; at least a few pixels wide so that it
  // shows on long chains.
  const double perResidue = n > 1 ? (plotRight - plotLeft) / (n - 1) : 8;
  for (const auto& [first, last] : shaded) {
    const double centre = (x(first + 1) + x(last + 1)) / 2;
    // Half a residue is added on each side: at 8 pixels per residue, a stretch of three covers 16
    // + 8 = 24. With 1000 residues a single one would be about 0.8 pixels wide and is widened to
    // 5. The result is then clipped to the plot, so a stretch at either end can come out narrower.
    const double span = std::max(minimumShadingWidth, x(last + 1) - x(first + 1) + perResidue);
    const double x0 = std::max(plotLeft, centre - span / 2);
    const double x1 = std::min(plotRight, centre + span / 2);
    svg += Format("<rect class=\"worst\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" ", x0,
                  plotTop, x1 - x0, plotBottom - plotTop) +
           "fill=\"" + profileWorstColour + "\" fill-opacity=\"0.18\"/>\n";
  }

  // Axes, ticks and labels.
  svg += Format(
      "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" "
      "stroke=\"#444\" stroke-width=\"1\"/>\n",
      plotLeft, plotTop, plotRight - plotLeft, plotBottom - plotTop);
  // The half step of slack keeps the top tick when the repeated additions end slightly above
  // `high`.
  for (double v = low; v <= high + yStep / 2; v += yStep) {
    svg += Format("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#444\"/>",
                  plotLeft - 5, y(v), plotLeft, y(v));
    svg += Format(
               "<text x=\"%g\" y=\"%.2f\" font-size=\"12\" font-family=\"sans-serif\" "
               "text-anchor=\"end\">",
               plotLeft - 8, y(v) + 4) +
           TickLabel(v) + "</text>\n";
  }
  // Residue numbers: each chain's first (bold, with the chain's name when there are several),
  // then round numbers wherever their label has room.
  std::vector<int> chainStarts;
  for (int i = 0; i < n; ++i)
    if (i == 0 || profile.residues[i].chain != profile.residues[i - 1].chain)
      chainStarts.push_back(i);
  // The x positions of the labels printed so far, added to by tick. Chain starts are placed first
  // and without a check for room, so it is the round numbers that give way.
  std::vector<double> labelled;
  auto tick = [&](int i, bool chainStart) {
    const ResidueEntry& r = profile.residues[i];
    const double at = x(i + 1);
    std::string label = ResidueName(r);
    if (chainStart && chainStarts.size() > 1) label = ChainLabel(r.chain) + label;
    svg += Format("<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"#444\"/>", at,
                  plotBottom, at, plotBottom + 5);
    svg += Format(
               "<text class=\"residue-tick\" x=\"%.2f\" y=\"%g\" font-size=\"12\" "
               "font-family=\"sans-serif\" text-anchor=\"middle\"",
               at, plotBottom + 19) +
           (chainStart ? " font-weight=\"bold\">" : ">") + Xml(label) + "</text>\n";
    labelled.push_back(at);
  };
  for (int start : chainStarts) tick(start, true);
  // Never below 1, as it is used as a divisor in the loop below.
  const int numberStep = static_cast<int>(std::max(1.0, NiceStep(std::max(1, n), 10)));
  for (int i = 0; i < n; ++i) {
    const ResidueEntry& r = profile.residues[i];
    const bool hasRoom = std::all_of(labelled.begin(), labelled.end(), [&](double other) {
      return std::fabs(other - x(i + 1)) >= 36;
    });
    // Goes by the residue's own number, not its position, so labels stay round where the numbering
    // jumps or starts elsewhere than at 1. Residues with an insertion code are passed over, since
    // 50A would repeat 50.
    if (r.number % numberStep == 0 && r.insertion == ' ' && hasRoom) tick(i, false);
  }
  svg += Format(
      "<text x=\"%g\" y=\"%g\" font-size=\"13\" font-family=\"sans-serif\" "
      "text-anchor=\"middle\">Residue number</text>\n",
      (plotLeft + plotRight) / 2, plotBottom + 42);
  svg += Format(
      "<text transform=\"translate(%g %g) rotate(-90)\" font-size=\"13\" "
      "font-family=\"sans-serif\" text-anchor=\"middle\">Energy per residue (score units)</text>\n",
      22, (plotTop + plotBottom) / 2);

  // Chains: a name over each and a solid line between them; dashed lines at gaps in a chain. A
  // short chain's name shrinks to its identifier, and is left out where even that would run into
  // the name before it.
  double labelsEnd = plotLeft - 1e9;
  // `start` and `last` count from 0 while x counts from 1, so x(start + 0.5) lies halfway between
  // the previous chain's last residue and this chain's first.
  for (size_t c = 0; c < chainStarts.size(); ++c) {
    const int start = chainStarts[c];
    const int last = c + 1 < chainStarts.size() ? chainStarts[c + 1] - 1 : n - 1;
    if (start > 0)
      svg += Format(
          "<line class=\"chain-boundary\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" "
          "stroke=\"#444\"/>\n",
          x(start + 0.5), plotTop - 14, x(start + 0.5), plotBottom);
    const double centre = (x(start + 1) + x(last + 1)) / 2;
    const double span = x(last + 1.5) - x(start + 0.5);
    std::string label = "chain " + ChainLabel(profile.residues[start].chain);
    if (LabelWidth(label, 12) > span) label = ChainLabel(profile.residues[start].chain);
    const double half = LabelWidth(label, 12) / 2;
    // Asks for 4 pixels between names. `labelsEnd` starts far to the left, so the first name
    // passes, and it moves only when a name is drawn, so a skipped one takes no room from the
    // next.
    if (centre - half < labelsEnd + 4) continue;
    labelsEnd = centre + half;
    svg += Format(
               "<text class=\"chain-label\" x=\"%.2f\" y=\"%g\" font-size=\"12\" "
               "font-weight=\"bold\" font-family=\"sans-serif\" text-anchor=\"middle\">",
               centre, plotTop - 6) +
           Xml(label) + "</text>\n";
  }
  for (const ResidueEntry& r : profile.residues) {
    // `index` counts from 1, so the residue before this one is at index - 2, and the test for
    // index < 2 must come before that lookup. Where the chain changes, the solid boundary line
    // already marks the place.
    if (!(r.breakBefore || (quality && r.qualityBreakBefore)) || r.index < 2 ||
        profile.residues[r.index - 2].chain != r.chain)
      continue;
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
  // The thin energy curve goes first so that the thicker average lies over it.
  lines("energy", profileEnergyColour, 1.2, false);
  lines("window", profileWindowColour, 3, true);

  // The predicted lDDT, when the score has a calibration, on a fixed 0-1 axis at the right.
  if (quality) {
    // Has its own scale, independent of the panel's energy range: in the first panel 0 is at y
    // 324, 0.5 at 218 and 1 at 112.
    auto yq = [&](double v) {
      return plotBottom - std::clamp(v, 0.0, 1.0) * (plotBottom - plotTop);
    };
    for (double v : {0.0, 0.5, 1.0})
      svg +=
          Format("<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#444\"/>", plotRight,
                 yq(v), plotRight + 5, yq(v)) +
          Format(
              "<text x=\"%g\" y=\"%.2f\" font-size=\"12\" font-family=\"sans-serif\">%.1f</text>\n",
              plotRight + 8, yq(v) + 4, v);
    svg += Format(
        "<text transform=\"translate(%g %g) rotate(90)\" font-size=\"13\" "
        "font-family=\"sans-serif\" text-anchor=\"middle\">Predicted lDDT</text>\n",
        width - 10, (plotTop + plotBottom) / 2);
    std::string points;
    auto flush = [&] {
      if (!points.empty())
        svg += std::string("<polyline class=\"quality\" fill=\"none\" stroke=\"") +
               profileQualityColour + "\" stroke-width=\"1.8\" points=\"" + points + "\"/>\n";
      points.clear();
    };
    for (const ResidueEntry& r : profile.residues) {
      // Unlike an energy, a missing value is left out altogether and the curve stops there. It
      // also breaks at gaps that only the quality marks, which the energy curves run through.
      if (r.breakBefore || r.qualityBreakBefore || !std::isfinite(r.quality)) flush();
      if (std::isfinite(r.quality)) points += Format("%.2f,%.2f ", x(r.index), yq(r.quality));
    }
    flush();
  }
  svg += "</g>\n";
  return svg;
}

}  // namespace

std::string ProfileSvg(const std::vector<ProfilePanel>& panels, const ProfileSource& source,
                       int worstCount) {
  // At least one panel high, so that an empty list still gives a picture with a valid size.
  const double height = panelHeight * std::max<size_t>(1, panels.size());
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
      "viewBox=\"0 0 %g %g\"",
      width, height, width, height);
  // Finishes the svg tag opened just above; these texts can be of any length, so they are joined
  // on rather than passed through Format's fixed buffer.
  svg += " data-score=\"" + Xml(source.scoreName) + "\" data-signature=\"" +
         Xml(source.scoreSignature) + "\" data-pairpot=\"" + Xml(PAIRPOT_VERSION) + "\">\n";
  // Where the picture came from, for a reader who finds it later (viewers show the title).
  std::string file = panels.empty() ? "" : panels.front().profile.file;
  if (const size_t slash = file.rfind('/'); slash != std::string::npos && slash + 1 < file.size())
    file = file.substr(slash + 1);
  svg += "<title>" + Xml(file + " — residue energies under " + source.scoreName) + "</title>\n";
  svg +=
      "<desc>" +
      Xml("Per-residue energies of " + file + " under the score " + source.scoreName +
          " (signature " + source.scoreSignature + "), drawn by pairpot " + PAIRPOT_VERSION + ".") +
      "</desc>\n";

  svg += Format("<rect width=\"%g\" height=\"%g\" fill=\"#ffffff\"/>\n", width, height);
  // One energy scale for every panel, so that models compare at a glance.
  std::vector<const ResidueProfile*> profiles;
  // Pointers into `panels`, which the caller keeps alive during the call, so no profile is copied.
  for (const ProfilePanel& panel : panels) profiles.push_back(&panel.profile);
  const auto [low, high] = CommonEnergyRange(profiles);
  for (size_t p = 0; p < panels.size(); ++p)
    svg += Panel(panels[p], p * panelHeight, worstCount, low, high);
  svg += "</svg>\n";
  return svg;
}

}  // namespace pairpot

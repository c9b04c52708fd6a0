#include "batch/report/report_page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>

#include "batch/chain_label.h"
#include "batch/mmcif_records.h"
#include "batch/nice_step.h"
#include "batch/pdb_rewrite.h"
#include "batch/pdb_text.h"
#include "batch/report/report_assets.h"
#include "potential/version.h"
#include "quality/quality_calibration.h"
#include "structure/chain.h"
#include "structure/whole_text.h"

namespace pairpot {
namespace {

using nlohmann::json;

// The usual bands of predicted lDDT: very high, confident, low, very low.
constexpr double veryHighQuality = 0.9, highQuality = 0.7, lowQuality = likelyWrongBelow;

std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// Text placed inside a <script> element ends it at the first "</script" and changes how the rest
// is read after "<!--"; JavaScript reads "<\/" and "<\!" inside strings and regular expressions
// (the only places either can stand) as the same characters.
std::string ScriptText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '<') continue;
    const std::string_view rest = text.substr(i + 1, 7);
    if (rest.substr(0, 3) == "!--" ||
        (rest.size() == 7 && rest[0] == '/' &&
         std::equal(rest.begin() + 1, rest.end(), "script", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         })))
      out += '\\';
  }
  return out;
}

// JSON inside a <script> element: '<' appears only within strings, where \u003c reads the same.
std::string ScriptJson(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

std::string CommentText(std::string_view text) {
  std::string out(text);
  for (size_t at = 0; (at = out.find("--", at)) != std::string::npos;) out.replace(at, 2, "- -");
  return out;
}

void Substitute(std::string& page, const std::string& name, const std::string& value) {
  const std::string marker = "<!--pairpot:" + name + "-->";
  const size_t at = page.find(marker);
  if (at == std::string::npos) throw std::logic_error("report template lacks " + marker);
  page.replace(at, marker.size(), value);
}

std::string BaseName(const std::string& file) {
  if (file == "-") return "standard input";
  const size_t slash = file.rfind('/');
  return slash == std::string::npos || slash + 1 == file.size() ? file : file.substr(slash + 1);
}

// The version the viewer's own banner states ("3dmol vX.Y.Z").
std::string ViewerVersion() {
  const std::string_view js = report_assets::viewer_js().substr(0, 400);
  const size_t at = js.find("3dmol v");
  if (at == std::string_view::npos) return "";
  const size_t end = js.find_first_of(" \n*", at + 7);
  return std::string(js.substr(at + 7, end - at - 7));
}

json ResiduesJson(const ResidueProfile& profile) {
  json chains = json::array(), numbers = json::array(), insertions = json::array(),
       names = json::array(), energies = json::array(), windows = json::array(),
       breaks = json::array(), qualities = json::array();
  json terms = json::array();
  for (size_t t = 0; t < profile.termNames.size(); ++t) terms.push_back(json::array());
  const bool withQuality = std::isfinite(profile.quality);
  for (const ResidueEntry& r : profile.residues) {
    chains.push_back(ChainLabel(r.chain));
    numbers.push_back(r.number);
    insertions.push_back(std::string(1, r.insertion));
    names.push_back(r.name);
    energies.push_back(r.energy);
    windows.push_back(r.window);
    // Where the backbone breaks and, with a predicted lDDT, where its windows and likely-wrong
    // runs stop too (a gap in the numbering): the page draws both alike.
    breaks.push_back(r.breakBefore || (withQuality && r.qualityBreakBefore) ? 1 : 0);
    qualities.push_back(r.quality);
    for (size_t t = 0; t < terms.size(); ++t)
      terms[t].push_back(t < r.terms.size() ? profile.weights[t] * r.terms[t] : 0.0);
  }
  return {{"chain", chains},       {"number", numbers},  {"insertion", insertions},
          {"name", names},         {"energy", energies}, {"window", windows},
          {"breakBefore", breaks}, {"terms", terms},     {"quality", qualities}};
}

json NativeJson(const NativeLikeness& n) {
  if (!n.available) return {{"available", false}, {"note", n.note}};
  return {{"available", true},          {"z", n.z},
          {"expected", n.expected},     {"spread", n.spread},
          {"neighbours", n.neighbours}, {"shortest", n.shortest},
          {"longest", n.longest},       {"outsideRange", n.outsideRange},
          {"warning", n.warning}};
}

// The natives' mean energy and spread along the lengths they cover, for the scatter's band.
json NativeBand(const NativeReference& reference) {
  int longest = 0;
  for (const NativeEnergy& n : reference.natives) longest = std::max(longest, n.residues);
  json band = json::array();
  const int steps = 60;
  for (int s = 0; s <= steps; ++s) {
    const int residues = std::max(fewestResiduesForZ, longest * s / steps);
    const NativeLikeness at = CompareWithNatives(reference, residues, 0.0);
    if (at.available) band.push_back({residues, at.expected, at.spread});
  }
  return band;
}

// Residue colours saturate where nine residues in ten of their sign stay inside, so that one
// outlier does not wash the rest out; favourable and unfavourable energies have a limit each,
// as a few unfavourable residues are easily an order of magnitude smaller than the favourable
// bulk and would be drawn white on a common scale. A limit never exceeds its largest energy, so
// the worst residue is always drawn in full red.
double ColourLimit(std::vector<double> magnitudes) {
  if (magnitudes.empty()) return 1.0;
  const double largest = *std::max_element(magnitudes.begin(), magnitudes.end());
  const size_t at = std::min(magnitudes.size() - 1, magnitudes.size() * 9 / 10);
  std::nth_element(magnitudes.begin(), magnitudes.begin() + at, magnitudes.end());
  const double limit = magnitudes[at];
  if (!(limit > 0)) return 1.0;
  const double step = NiceStep(limit, 4);
  return std::min(largest, std::ceil(limit / step) * step);
}

json ColourLimits(const std::vector<ReportModel>& models) {
  std::vector<double> favourable, unfavourable;
  for (const ReportModel& m : models)
    for (const ResidueEntry& r : m.profile.residues)
      if (std::isfinite(r.energy) && r.energy != 0)
        (r.energy < 0 ? favourable : unfavourable).push_back(std::fabs(r.energy));
  return {{"favourable", ColourLimit(favourable)}, {"unfavourable", ColourLimit(unfavourable)}};
}

// Every run of at least `shortest` residues predicted below the lowest band's edge, where the
// model is likely wrong, lowest mean first. A native, predicted well throughout, has none; a lone
// low residue shows in the colours.
json LikelyWrongStretches(const ResidueProfile& p, int shortest) {
  std::vector<ResidueRun> runs = LowQualityRuns(p, lowQuality, shortest);
  std::stable_sort(runs.begin(), runs.end(),
                   [](const ResidueRun& a, const ResidueRun& b) { return a.mean < b.mean; });
  json stretches = json::array();
  for (const ResidueRun& run : runs) stretches.push_back({run.first, run.last, run.mean});
  return stretches;
}

// Each profile residue's true lDDT (null where the reference lacks it or it has no pair).
json TrueLddt(const LddtResult& lddt, size_t residues) {
  std::vector<double> values(residues, std::nan(""));
  for (const ResidueLddt& r : lddt.residues)
    if (r.InModel() && static_cast<size_t>(r.modelRow) < residues) values[r.modelRow] = r.lddt;
  return values;
}

// Energies as `pairpot interface` gives them; measures only where the native's sides touch.
json InterfacesJson(const std::vector<ReportInterface>& interfaces) {
  json rows = json::array();
  for (const ReportInterface& i : interfaces) {
    const InterfaceEnergy& e = i.energy;
    json row = {{"left", ChainNames(e.sides.left)},
                {"right", ChainNames(e.sides.right)},
                {"energy", e.energy},
                {"contactArea", e.contactArea},
                {"residues", e.leftResidues + e.rightResidues}};
    if (i.quality && i.quality->measured) {
      const DockingQuality& q = i.quality->quality;
      row["native"] = SidesText(i.quality->native);
      row["dockq"] = q.dockq;
      row["fnat"] = q.fnat;
      row["irmsd"] = q.irmsd;
      row["lrmsd"] = q.lrmsd;
      row["capri"] = CapriClass(q.dockq);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::string ReportPage(const ReportInput& input) {
  if (input.models.empty()) throw std::invalid_argument("a report needs at least one model");
  const ResidueProfile& first = input.models.front().profile;
  json data;
  data["name"] = BaseName(input.file);
  data["file"] = input.file;
  data["version"] = PAIRPOT_VERSION;
  data["viewerVersion"] = ViewerVersion();
  data["modelsInFile"] = input.modelsInFile;
  data["window"] = first.window;
  json terms = json::array();
  for (size_t t = 0; t < first.termNames.size(); ++t)
    terms.push_back(
        {{"name", first.termNames[t]},
         {"weight", first.weights[t]},
         {"signature", t < input.termSignatures.size() ? input.termSignatures[t] : ""}});
  data["score"] = {
      {"name", input.scoreName}, {"signature", input.scoreSignature}, {"terms", terms}};

  if (input.reference) {
    json natives = json::array();
    for (const NativeEnergy& n : input.reference->natives)
      natives.push_back({n.name, n.residues, n.energy});
    data["reference"] = {
        {"available", true}, {"natives", natives}, {"band", NativeBand(*input.reference)}};
  } else {
    data["reference"] = {{"available", false}, {"note", input.referenceNote}};
  }

  std::vector<const ResidueProfile*> profiles;
  for (const ReportModel& m : input.models) profiles.push_back(&m.profile);
  const auto [low, high] = CommonEnergyRange(profiles);
  data["yRange"] = {low, high};
  data["colourLimits"] = ColourLimits(input.models);
  data["quality"] = {{"available", input.qualityNote.empty()},
                     {"note", input.qualityNote},
                     {"bands", {veryHighQuality, highQuality, lowQuality}}};
  if (!input.nativeFile.empty()) data["native"] = BaseName(input.nativeFile);

  // The file's own atom records (an mmCIF file's as the PDB records they stand for).
  std::vector<char> text;
  std::optional<std::string> pdbSource;
  if (input.file != "-" && ReadWholeText(input.file.c_str(), text)) {
    const std::string_view source(text.data(), text.size());
    std::vector<const StructureModel*> sources;
    for (const ReportModel& m : input.models)
      if (m.source) sources.push_back(m.source);
    std::string records = LooksLikePdb(source) ? std::string(source)
                                               : MmcifAsPdbRecords(source, sources, input.labelIds);
    if (!records.empty()) pdbSource = std::move(records);
  }
  json models = json::array();
  for (const ReportModel& m : input.models) {
    const ResidueProfile& p = m.profile;
    const int n = static_cast<int>(p.residues.size());
    json model = {{"model", p.model},
                  {"chains", ChainLabels(p.chains)},
                  {"total", p.total},
                  {"terms", p.termTotals}};
    model["native"] = input.reference ? NativeJson(CompareWithNatives(*input.reference, n, p.total))
                                      : json{{"available", false}, {"note", input.referenceNote}};
    model["residues"] = ResiduesJson(p);
    json stretches = json::array();
    for (const auto& [from, to] : WorstStretches(p, input.worstStretches)) {
      double sum = 0.0;
      for (int i = from; i <= to; ++i) sum += p.residues[i].energy;
      stretches.push_back({from, to, sum / (to - from + 1)});
    }
    // With a predicted lDDT the stretches marked are those likely wrong; without, those of
    // highest energy.
    const bool quality = input.qualityNote.empty();
    model["stretchKind"] = quality ? "quality" : "energy";
    model["worstStretches"] =
        quality ? LikelyWrongStretches(p, input.likelyWrongLength) : stretches;
    model["quality"] = p.quality;
    if (quality) {
      const auto unpredicted = std::count_if(p.residues.begin(), p.residues.end(),
                                             [](const ResidueEntry& r) { return std::isnan(r.quality); });
      const std::string shortest = std::to_string(shortestPredictedChain);
      if (unpredicted == static_cast<std::ptrdiff_t>(p.residues.size()))
        model["qualityNote"] = "No predicted lDDT: every chain is shorter than " + shortest +
                               " residues, too few contacts of its own for the energies to judge.";
      else if (unpredicted > 0)
        model["qualityNote"] = "No predicted lDDT for the " + std::to_string(unpredicted) +
                               " residues of chains shorter than " + shortest + " residues (grey).";
    }
    if (m.lddt) {
      model["lddt"] = m.lddt->global;
      model["residues"]["lddt"] = TrueLddt(*m.lddt, p.residues.size());
    }
    if (!m.interfaces.empty()) {
      model["interfaces"] = InterfacesJson(m.interfaces);
      if (!m.interfaceNote.empty()) model["interfaceNote"] = m.interfaceNote;
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return p.residues[a].energy > p.residues[b].energy; });
    order.resize(std::min(n, input.worstResidues));
    model["worstResidues"] = order;
    // The page's copy of the coordinates: the B-factor column says which residue an atom is of
    // (-1: none scored). From a PDB file every atom record of the model is kept.
    std::vector<double> positions(n);
    std::iota(positions.begin(), positions.end(), 0.0);
    model["pdb"] = pdbSource && m.source
                       ? RewrittenPdbRecords(*pdbSource, {m.source}, {&p}, {positions}, -1.0)
                       : ChainPdbText(*m.chain, positions);
    models.push_back(std::move(model));
  }
  data["models"] = std::move(models);

  std::string title = BaseName(input.file);
  if (input.models.size() == 1 && input.modelsInFile > 1)
    title += ", model " + std::to_string(first.model);
  title += " — pairpot report";
  std::string page(report_assets::page_html());
  Substitute(page, "title", HtmlText(title));
  Substitute(page, "css", std::string(report_assets::page_css()));
  Substitute(page, "viewer-license", CommentText(report_assets::viewer_license()));
  Substitute(page, "viewer-js", ScriptText(report_assets::viewer_js()));
  // Every number with the digits needed to read it back; NaN has no JSON form and becomes null.
  Substitute(page, "data", ScriptJson(data.dump(-1, ' ', false, json::error_handler_t::replace)));
  Substitute(page, "page-js", ScriptText(report_assets::page_js()));
  return page;
}

}  // namespace pairpot

// pairpot report as a black box: one self-contained page whose data say what the structure
// holds, and the page as a headless browser draws it with the network cut off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/png_image.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"
#include "tests/support/test_calibration.h"

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;
const std::string potential = source + "/potentials/cb.pot";
const std::string ubiquitin = source + "/data/corpus/1ubq.pdb.gz";
const std::string peptide = source + "/data/corpus/1tos.pdb.gz";
const std::string twoChains = std::string(PAIRPOT_TEST_DATA) + "/two_chains_insertion_gap.pdb";

// The data block the page draws from.
nlohmann::json PageData(const std::string& page) {
  const std::string open = "<script id=\"pairpot-data\" type=\"application/json\">";
  const size_t from = page.find(open);
  if (from == std::string::npos) return {};
  const size_t start = from + open.size(), end = page.find("</script>", start);
  return nlohmann::json::parse(page.substr(start, end - start));
}

TEST(ReportCommand, PageHoldsEverythingItShows) {
  TempDir dir;
  const std::string page = dir.File("page.html");
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "-o", page, twoChains});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = ReadFileBytes(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // Nothing to fetch: no external script, style sheet, image or frame.
  for (const char* fetch : {" src=", "<link", "@import", "<iframe"})
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
  EXPECT_NE(html.find("BSD"), std::string::npos) << "the viewer's licence travels with it";
  const nlohmann::json data = PageData(html);
  ASSERT_FALSE(data.is_null());
  ASSERT_EQ(data["models"].size(), 1u);
  const nlohmann::json& model = data["models"][0];
  const nlohmann::json& residues = model["residues"];
  EXPECT_EQ(residues["number"],
            nlohmann::json::parse("[15,16,17,17,19,20,23,24,101,102,103,104,105,106,107,108]"));
  EXPECT_EQ(residues["insertion"][3], "A");
  EXPECT_EQ(residues["chain"][8], "B");
  std::vector<int> breaks;
  for (size_t i = 0; i < residues["breakBefore"].size(); ++i)
    if (residues["breakBefore"][i] == 1) breaks.push_back(static_cast<int>(i));
  EXPECT_EQ(breaks, (std::vector<int>{6, 8}));  // the gap in chain A, then chain B
  double sum = 0;
  for (double e : residues["energy"]) sum += e;
  EXPECT_NEAR(sum, model["total"].get<double>(), 1e-9);
  EXPECT_EQ(data["score"]["signature"].get<std::string>().size(), 64u);  // SHA-256, hex
  // 16 residues: too few to compare with natives, and cb.pot ships no reference anyway.
  EXPECT_FALSE(data["reference"]["available"]);
  EXPECT_NE(data["reference"]["note"].get<std::string>().find("no reference for this score"),
            std::string::npos);
  // The 3D view's coordinates: each atom's B-factor says which residue it belongs to.
  const std::string pdb = model["pdb"];
  EXPECT_NE(pdb.find("ILE A  15       "), std::string::npos);
  EXPECT_NE(pdb.find("TER"), std::string::npos);
}

TEST(ReportCommand, AReferenceMadeForAnotherScoreIsNotUsed) {
  TempDir dir;
  const std::string reference = dir.File("stale.natives.tsv");
  std::string text =
      "# score something else\n# signature 0123456789abcdef\nname\tresidues\tenergy\n";
  for (int i = 0; i < 60; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "n%d\t%d\t-%d\n", i, 50 + i, 20 + i);
    text += row;
  }
  WriteFileBytes(reference, text);
  const std::string page = dir.File("page.html");
  ASSERT_EQ(Spawn(dir, PAIRPOT_CLI,
                  {"report", "-p", potential, "--reference", reference, "-o", page, ubiquitin})
                .status,
            0);
  const nlohmann::json data = PageData(ReadFileBytes(page));
  EXPECT_FALSE(data["reference"]["available"]);
  EXPECT_NE(data["reference"]["note"].get<std::string>().find("made for another score"),
            std::string::npos);
  EXPECT_FALSE(data["models"][0]["native"]["available"]);
}

TEST(ReportCommand, AZScoreOutsideTheReferencesLengthsSaysSo) {
  TempDir dir;
  // Natives of 200-259 residues under this very score; ubiquitin has 76.
  std::string text = Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "--print-score"}).out;
  text += "name\tresidues\tenergy\n";
  for (int i = 0; i < 60; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "n%d\t%d\t-%d\n", i, 200 + i, 100 + 3 * (i % 7));
    text += row;
  }
  const std::string reference = dir.File("long.natives.tsv");
  WriteFileBytes(reference, text);
  const std::string page = dir.File("page.html");
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"report", "-p", potential, "--reference", reference, "-o", page, ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("pairpot: warning: " + ubiquitin +
                         ": native-likeness z-score: 76 residues, outside the lengths of the "
                         "reference's native chains (200-249 residues)"),
            std::string::npos)
      << run.err;
  const nlohmann::json native = PageData(ReadFileBytes(page))["models"][0]["native"];
  ASSERT_TRUE(native["available"]);  // given all the same, flagged
  EXPECT_TRUE(native["outsideRange"]);
  EXPECT_NE(native["warning"].get<std::string>().find("outside the lengths"), std::string::npos);
}

TEST(ReportCommand, ModelsShareOneEnergyScaleWhoseEndsTheWorstResiduesReach) {
  TempDir dir;
  const std::string page = dir.File("page.html");
  // Colours saturate at a limit for each sign, shared by the models: the worst residue of all
  // (and the best) reaches the end colour, however few residues of its sign there are.
  struct Case {
    std::string file;
    size_t models;
  };
  for (const Case& c : {Case{std::string(PAIRPOT_TEST_DATA) + "/two_models.pdb", 2},
                        Case{std::string(PAIRPOT_TEST_DATA) + "/input/models_5_7.pdb", 2},
                        Case{twoChains, 1}}) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Spawn(dir, PAIRPOT_CLI,
                    {"report", "-p", potential, "--models", "all", "-o", page, c.file})
                  .status,
              0);
    const nlohmann::json data = PageData(ReadFileBytes(page));
    ASSERT_EQ(data["models"].size(), c.models);
    const double low = data["yRange"][0], high = data["yRange"][1];
    double worst = 0, best = 0;
    for (const nlohmann::json& model : data["models"])
      for (double e : model["residues"]["energy"]) {
        EXPECT_GE(e, low);
        EXPECT_LE(e, high);
        worst = std::max(worst, e);
        best = std::min(best, e);
      }
    const double unfavourable = data["colourLimits"]["unfavourable"],
                 favourable = data["colourLimits"]["favourable"];
    EXPECT_GT(unfavourable, 0);
    EXPECT_GT(favourable, 0);
    if (worst > 0) {
      EXPECT_LE(unfavourable, worst);
    }
    if (best < 0) {
      EXPECT_LE(favourable, -best);
    }
  }
}

TEST(ReportCommand, LikelyWrongStretchesOnlyWherePredictedLddtIsLow) {
  TempDir dir;
  const std::string page = dir.File("page.html");
  struct Case {
    std::string structure;
    std::vector<std::string> options;
    bool available;
    std::string kind;
    size_t stretches;
  };
  const std::string good = TestCalibration(dir, source, 5), bad = TestCalibration(dir, source, -5);
  // Ubiquitin cut in two: chain A residues 1-19 and 22-40 (a gap), chain B 41-76.
  std::string cut;
  std::istringstream lines(PdbText(ubiquitin));
  for (std::string record; std::getline(lines, record);) {
    if (record.rfind("ATOM", 0) != 0) continue;
    const int number = std::stoi(record.substr(22, 4));
    if (number == 20 || number == 21) continue;
    cut += record.substr(0, 21) + (number > 40 ? "B" : "A") + record.substr(22) + "\n";
  }
  const std::string twoChainsWithGap = dir.File("1ubq_cut.pdb");
  WriteFileBytes(twoChainsWithGap, cut + "END\n");
  // Predicted well everywhere: none; predicted badly everywhere: one for each unbroken run of
  // three residues or more; a lone peptide (10 residues) has no prediction, so none, and the
  // page says why; no calibration: the highest-energy stretches, and the page says why.
  for (const Case& c : {Case{ubiquitin, {"--calibration", good}, true, "quality", 0},
                        Case{ubiquitin, {"--calibration", bad}, true, "quality", 1},
                        Case{twoChainsWithGap, {"--calibration", bad}, true, "quality", 3},
                        Case{peptide, {"--calibration", bad}, true, "quality", 0},
                        Case{ubiquitin, {"-p", potential}, false, "energy", 3}}) {
    std::vector<std::string> args = {"report", "-o", page, c.structure};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json data = PageData(ReadFileBytes(page));
    SCOPED_TRACE(c.structure + " " + data["quality"].dump());
    EXPECT_EQ(data["quality"]["available"], c.available);
    const nlohmann::json& model = data["models"][0];
    EXPECT_EQ(model["stretchKind"], c.kind);
    EXPECT_EQ(model["worstStretches"].size(), c.stretches);
    // A stretch ends where its chain does, or at a gap in it.
    const nlohmann::json& breaks = model["residues"]["breakBefore"];
    for (const nlohmann::json& stretch : model["worstStretches"])
      for (int i = stretch[0].get<int>() + 1; i <= stretch[1].get<int>(); ++i)
        EXPECT_NE(breaks[i], 1) << "stretch " << stretch.dump() << " runs across a break";
    if (c.structure == peptide) {
      EXPECT_TRUE(model["quality"].is_null());
      EXPECT_NE(model["qualityNote"].get<std::string>().find("shorter than 20 residues"),
                std::string::npos);
    } else if (c.available) {
      double sum = 0;
      for (const nlohmann::json& q : model["residues"]["quality"]) sum += q.get<double>();
      EXPECT_NEAR(model["quality"].get<double>(), sum / breaks.size(), 1e-9);
    } else {
      EXPECT_NE(data["quality"]["note"].get<std::string>().find("coloured by energy"),
                std::string::npos);
    }
  }
}

// The page's true lDDT is `pairpot lddt STRUCTURE NATIVE`'s, to the last digit: the structure is
// the model and the native the reference (an NMR model against the crystal structure scores
// otherwise the other way round), chains are paired as lddt pairs them.
TEST(ReportCommand, NativeGivesTheTrueLddtAsLddtGivesIt) {
  TempDir dir;
  const std::string page = dir.File("page.html");
  const std::string nmr = dir.File("1d3z-model-1.pdb");
  WriteFileBytes(nmr, FirstModels(PdbText(source + "/data/corpus/1d3z.pdb.gz"), 1));
  std::string blank;
  const std::string text = PdbText(ubiquitin);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("ATOM", 0) == 0) line[21] = ' ';
    blank += line + '\n';
    start = end + 1;
  }
  const std::string blankChain = dir.File("blank.pdb");
  WriteFileBytes(blankChain, blank);
  struct Case {
    std::string structure, native;
    double global;  // NaN: not 1, and as lddt gives it
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {ubiquitin, ubiquitin, 1.0}, {nmr, ubiquitin, nan}, {ubiquitin, nmr, nan},
      {blankChain, ubiquitin, 1.0}};
  double lastGlobal = nan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.structure + " against " + c.native);
    const ProcessRun run =
        Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "--native", c.native, "-o", page,
                                 c.structure});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json data = PageData(ReadFileBytes(page));
    EXPECT_EQ(data["native"], std::filesystem::path(c.native).filename().string());
    const nlohmann::json& model = data["models"][0];
    const ProcessRun lddt =
        Spawn(dir, PAIRPOT_CLI, {"lddt", "-q", "--format", "json", c.structure, c.native});
    ASSERT_EQ(lddt.status, 0) << lddt.err;
    const nlohmann::json expected = nlohmann::json::parse(lddt.out);
    EXPECT_EQ(model["lddt"].get<double>(), expected["global"].get<double>());
    if (!std::isnan(c.global)) {
      EXPECT_EQ(model["lddt"].get<double>(), c.global);
    }
    ASSERT_EQ(model["residues"]["lddt"].size(), expected["residues"].size());
    for (size_t i = 0; i < expected["residues"].size(); ++i)
      EXPECT_EQ(model["residues"]["lddt"][i], expected["residues"][i]["lddt"]) << i;
    // The NMR model against the crystal structure and the other way round differ.
    if (std::isnan(c.global)) {
      EXPECT_NE(model["lddt"].get<double>(), lastGlobal);
      lastGlobal = model["lddt"].get<double>();
    }
  }
  // Merged models have no true lDDT, as lddt refuses them.
  const ProcessRun merged = Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "--models", "merged",
                                                     "--native", ubiquitin, "-o", page, nmr});
  EXPECT_EQ(merged.status, 2);
  EXPECT_NE(merged.err.find("--models merged"), std::string::npos) << merged.err;
  // Another protein as the native: the error names both files, and no page is written.
  const std::string haemoglobin = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/2hhb.pdb.gz";
  const std::string other = dir.File("other.html");
  const ProcessRun mismatch =
      Spawn(dir, PAIRPOT_CLI,
            {"report", "-p", potential, "--native", haemoglobin, "-o", other, ubiquitin});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_NE(mismatch.err.find("pairpot: error: " + ubiquitin + " against " + haemoglobin +
                              ": "),
            std::string::npos)
      << mismatch.err;
  EXPECT_FALSE(std::filesystem::exists(other));
}

// A complex's page lists each pair of chains in contact with the energy `pairpot interface` gives
// it, and against the native (itself here) each interface's measures; a single chain has none.
TEST(ReportCommand, InterfacesOfAComplexAsInterfaceScoresThem) {
  TempDir dir;
  const std::string haemoglobin = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/2hhb.pdb.gz";
  const ProcessRun rows =
      Spawn(dir, PAIRPOT_CLI, {"interface", "-p", potential, "--format", "json", haemoglobin});
  ASSERT_EQ(rows.status, 0) << rows.err;
  std::map<std::string, double> expected;  // sides -> energy
  for (const nlohmann::json& row : nlohmann::json::parse(rows.out))
    expected[row["sides"].get<std::string>()] = row["energy"].get<double>();
  ASSERT_GE(expected.size(), 2u);
  const std::string page = dir.File("page.html");
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "against itself" : "alone");
    std::vector<std::string> args = {"report", "-p", potential, "-o", page, haemoglobin};
    if (native) args.insert(args.end(), {"--native", haemoglobin});
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json model = PageData(ReadFileBytes(page))["models"][0];
    ASSERT_TRUE(model.contains("interfaces"));
    std::map<std::string, double> shown;
    for (const nlohmann::json& i : model["interfaces"]) {
      const std::string sides = i["left"].get<std::string>() + ":" + i["right"].get<std::string>();
      shown[sides] = i["energy"].get<double>();
      EXPECT_GT(i["contactArea"].get<double>(), 0.0) << sides;
      EXPECT_GT(i["residues"].get<int>(), 0) << sides;
      EXPECT_EQ(i.contains("dockq"), native) << sides;
      if (native) {
        EXPECT_NEAR(i["dockq"].get<double>(), 1.0, 1e-9) << sides;
        EXPECT_DOUBLE_EQ(i["fnat"].get<double>(), 1.0) << sides;
        EXPECT_NEAR(i["irmsd"].get<double>(), 0.0, 1e-6) << sides;
        EXPECT_NEAR(i["lrmsd"].get<double>(), 0.0, 1e-6) << sides;
        EXPECT_EQ(i["capri"], "high") << sides;
      }
    }
    EXPECT_EQ(shown, expected);
  }
  // One chain: no interfaces in the data, so the page draws no such section.
  const ProcessRun single = Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "--native",
                                                     ubiquitin, "-o", page, ubiquitin});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_FALSE(PageData(ReadFileBytes(page))["models"][0].contains("interfaces"));
}

TEST(ReportCommand, HelpOfNoQualitySaysWhatThePageShowsInstead) {
  TempDir dir;
  const ProcessRun help = Spawn(dir, PAIRPOT_CLI, {"report", "--help"});
  ASSERT_EQ(help.status, 0);
  // The page has no quality column; its view falls back to energy colours.
  EXPECT_EQ(help.out.find("quality column"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("3D view coloured by energy"), std::string::npos) << help.out;
}

// Headless Chromium with WebGL drawn in software (SwiftShader) and no network: names resolve
// to nothing and every connection goes to a closed port.
std::vector<std::string> BrowserArguments(const TempDir& dir) {
  return {"--headless",
          "--no-sandbox",
          "--use-gl=angle",
          "--use-angle=swiftshader",
          "--enable-unsafe-swiftshader",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--no-first-run",
          "--proxy-server=127.0.0.1:9",
          "--host-resolver-rules=MAP * ~NOTFOUND",
          "--user-data-dir=" + dir.File("browser"),
          "--enable-logging=stderr",
          "--v=0",
          "--window-size=1280,1800",
          "--hide-scrollbars"};
}

std::string Attribute(const std::string& html, const std::string& name) {
  const size_t at = html.find(name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 2;
  return html.substr(start, html.find('"', start) - start);
}

// How far two pictures of one size differ: the mean channel difference (0-255) and the share of
// pixels where some channel differs by more than a quarter of its range.
struct Difference {
  double mean = 0, share = 0;
};

Difference Compare(const Image& a, const Image& b) {
  Difference d;
  size_t differing = 0;
  for (size_t p = 0; p < a.rgba.size() / 4; ++p) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      const int delta = std::abs(int(a.rgba[p * 4 + k]) - int(b.rgba[p * 4 + k]));
      d.mean += delta;
      worst = std::max(worst, delta);
    }
    differing += worst > 64;
  }
  d.mean /= 3.0 * (a.rgba.size() / 4);
  d.share = double(differing) / (a.rgba.size() / 4);
  return d;
}

TEST(ReportCommand, ABrowserDrawsTheReportOffline) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no " << chromium << " (Debian package chromium) to draw the report";
  TempDir dir;
  // The default score and the native reference shipped beside it.
  const std::string page = dir.File("1ubq.html"), shot = dir.File("1ubq.png");
  // Named from its own folder, so that the page (and the picture in docs/) shows its plain name.
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(source + "/data/corpus");
  const ProcessRun report = Spawn(dir, PAIRPOT_CLI, {"report", "-o", page, "1ubq.pdb.gz"});
  std::filesystem::current_path(here);
  ASSERT_EQ(report.status, 0) << report.err;

  // Pointing at the profile names a residue and marks it in 3D; pointing at the molecule marks
  // its residue in the profile. The page is given a script that does both, as a user would, and
  // writes down what followed.
  const std::string probe = R"(<script>
(function () {
  const seen = [];
  // The energy colours, whether or not the score has a quality calibration to colour by.
  const colourSelect = document.getElementById('colour-select');
  if (colourSelect.value !== 'energy') {
    colourSelect.value = 'energy';
    colourSelect.dispatchEvent(new Event('change'));
  }
  const area = document.querySelector('.hover-area'), box = area.getBoundingClientRect();
  area.dispatchEvent(new MouseEvent('mousemove', {clientX: box.left + box.width * 0.42,
                                                  clientY: box.top + 20, bubbles: true}));
  seen.push('tooltip=' + document.getElementById('tooltip').textContent);
  const canvas = document.querySelector('#viewer canvas'), view = canvas.getBoundingClientRect();
  for (let dx = -60; dx <= 60; dx += 10)
    canvas.dispatchEvent(new MouseEvent('mousemove', {clientX: view.left + view.width / 2 + dx,
                                                      clientY: view.top + view.height / 2,
                                                      bubbles: true}));
  setTimeout(() => {
    const cursor = document.querySelector('svg.profile line[stroke="#f2a900"]');
    const tables = document.querySelectorAll('table.worst');
    seen.push('worst=' + tables[tables.length - 1].querySelector('tbody td').textContent);
    seen.push('cursor=' + cursor.getAttribute('visibility'));
    document.body.dataset.probe = seen.join(' | ');
  }, 1500);
})();
</script></body>)";
  std::string html = ReadFileBytes(page);
  html.replace(html.rfind("</body>"), 7, probe);
  const std::string probed = dir.File("1ubq-probed.html");
  WriteFileBytes(probed, html);

  std::vector<std::string> args = BrowserArguments(dir);
  args.push_back("--virtual-time-budget=5000");  // lets the 3D view's hover delay pass
  args.push_back("--screenshot=" + shot);
  args.push_back("--dump-dom");
  args.push_back("file://" + probed);
  const ProcessRun browser = Spawn(dir, chromium, args);
  ASSERT_EQ(browser.status, 0) << browser.err;
  // Every console message (errors, warnings, uncaught exceptions) is logged as CONSOLE: the page
  // writes none when all goes well.
  EXPECT_EQ(browser.err.find(":CONSOLE"), std::string::npos) << browser.err;
  EXPECT_EQ(Attribute(browser.out, "data-drawn"), "scatter profile viewer");
  const std::string seen = Attribute(browser.out, "data-probe");
  EXPECT_NE(seen.find("tooltip=ASP A32: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("cursor=visible"), std::string::npos) << seen;

  // The worst residue heads the table of worst residues, and the 3D view draws it red and the
  // most favourable one blue (each residue's colour as the view was given it).
  const nlohmann::json data = PageData(ReadFileBytes(page));
  const nlohmann::json& residues = data["models"][0]["residues"];
  size_t worst = 0, best = 0;
  for (size_t i = 0; i < residues["energy"].size(); ++i) {
    if (residues["energy"][i] > residues["energy"][worst]) worst = i;
    if (residues["energy"][i] < residues["energy"][best]) best = i;
  }
  ASSERT_GT(residues["energy"][worst].get<double>(), 0.0);
  auto label = [&](size_t i) {
    return residues["name"][i].get<std::string>() + " " + residues["chain"][i].get<std::string>() +
           std::to_string(residues["number"][i].get<int>());
  };
  EXPECT_NE(seen.find("worst=" + label(worst) + " |"), std::string::npos) << seen;
  std::vector<std::array<int, 3>> colours;
  const std::string drawnColours = Attribute(browser.out, "data-colours");
  for (size_t at = drawnColours.find("rgb("); at != std::string::npos;
       at = drawnColours.find("rgb(", at + 1)) {
    std::array<int, 3> c{};
    ASSERT_EQ(std::sscanf(drawnColours.c_str() + at, "rgb(%d,%d,%d)", &c[0], &c[1], &c[2]), 3);
    colours.push_back(c);
  }
  ASSERT_EQ(colours.size(), residues["energy"].size());
  EXPECT_GT(colours[worst][0] - colours[worst][2], 100) << "the worst residue is not red";
  EXPECT_GT(colours[best][2] - colours[best][0], 100) << "the best residue is not blue";

  const Image image = DecodePng(ReadFileBytes(shot));
  ASSERT_EQ(image.width, 1280);
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(Attribute(browser.out, "data-viewer-box").c_str(), "%d %d %d %d", &left,
                        &top, &width, &height),
            4);
  ASSERT_GT(width, 100);
  // The 3D view's frame is whole: its right and bottom edges are drawn too.
  for (const auto& [x, y] : {std::pair{left + width - 1, top + height / 2},
                             std::pair{left + width / 2, top + height - 1}}) {
    const uint8_t* c = &image.rgba[(size_t(y) * image.width + x) * 4];
    EXPECT_LT(int(c[0]) + c[1] + c[2], 3 * 240) << "no frame at " << x << "," << y;
  }
  const Image viewer = Crop(image, left, top, width, height);
  // The molecule: coloured pixels in the middle of the 3D view.
  const Image middle = Crop(viewer, width / 4, height / 4, width / 2, height / 2);
  size_t drawn = 0;
  for (size_t p = 0; p < middle.rgba.size() / 4; ++p)
    drawn += std::min({middle.rgba[p * 4], middle.rgba[p * 4 + 1], middle.rgba[p * 4 + 2]}) < 200;
  EXPECT_GT(drawn, middle.rgba.size() / 4 / 10) << "the 3D view looks blank";
  // The profile's window line (#1f5fbf) and the scatter's points (#6b7280) are on the page.
  size_t line = 0, natives = 0;
  for (size_t p = 0; p < image.rgba.size() / 4; ++p) {
    const uint8_t* c = &image.rgba[p * 4];
    line += std::abs(c[0] - 0x1f) < 20 && std::abs(c[1] - 0x5f) < 20 && std::abs(c[2] - 0xbf) < 20;
    natives +=
        std::abs(c[0] - 0x9a) < 30 && std::abs(c[1] - 0xa0) < 30 && std::abs(c[2] - 0xab) < 30;
  }
  EXPECT_GT(line, 500u);
  EXPECT_GT(natives, 300u);

  // The 3D view against the stored picture of the same page.
  const std::string stored = std::string(PAIRPOT_TEST_DATA) + "/report_1ubq_viewer.png";
  if (std::getenv("PAIRPOT_UPDATE_PICTURES")) {
    WriteFileBytes(stored, EncodePng(viewer));
    // The README's picture is the page as its command makes it, in the colours it opens with
    // (predicted lDDT), not the probed page switched to energy.
    std::vector<std::string> plain = BrowserArguments(dir);
    plain.push_back("--virtual-time-budget=5000");
    plain.push_back("--screenshot=" + source + "/docs/report-1ubq.png");
    plain.push_back("file://" + page);
    const ProcessRun drawn = Spawn(dir, chromium, plain);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
  }
  const Image expected = DecodePng(ReadFileBytes(stored));
  ASSERT_EQ(expected.width, viewer.width);
  ASSERT_EQ(expected.height, viewer.height);
  const Difference d = Compare(viewer, expected);
  WriteFileBytes(dir.File("viewer.png"), EncodePng(viewer));
  EXPECT_LT(d.mean, 6.0) << "the 3D view differs from " << stored;
  EXPECT_LT(d.share, 0.03) << "the 3D view differs from " << stored;
  std::printf("3D view against the stored picture: mean difference %.2f, %.2f%% pixels apart\n",
              d.mean, 100 * d.share);
}

TEST(ReportCommand, RefusesAStructureTheScoreCannotScore) {
  // A C-alpha trace: the default score needs the backbone, as `score` and `residues` say.
  TempDir dir;
  const std::string page = dir.File("page.html");
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"report", "-o", page, std::string(PAIRPOT_TEST_DATA) + "/input/ca_trace.pdb"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("(missing-atoms)"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(page));
}

TEST(ReportCommand, ABlankChainIsNamedAlikeEverywhere) {
  // Ubiquitin's residues 63-72 with the chain column blanked, as in CASP models.
  TempDir dir;
  std::string text = ReadFileBytes(std::string(PAIRPOT_TEST_DATA) + "/input/md_names_standard.pdb");
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, 4, "ATOM") == 0 || text.compare(at, 3, "TER") == 0) text[at + 21] = ' ';
    if (text.find('\n', at) == std::string::npos) break;
  }
  const std::string file = dir.File("blank.pdb"), page = dir.File("page.html");
  WriteFileBytes(file, text);
  const ProcessRun score = Spawn(dir, PAIRPOT_CLI, {"score", "-p", potential, file});
  ASSERT_EQ(score.status, 0) << score.err;
  const auto rows = TsvRows(score.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "_");
  const ProcessRun json =
      Spawn(dir, PAIRPOT_CLI, {"score", "-p", potential, "--format", "json", file});
  EXPECT_NE(json.out.find("\"chains\":\"_\""), std::string::npos) << json.out;
  const ProcessRun residues = Spawn(dir, PAIRPOT_CLI, {"residues", "-p", potential, file});
  ASSERT_EQ(residues.status, 0) << residues.err;
  const auto residueRows = TsvRows(residues.out);
  ASSERT_EQ(residueRows.size(), 10u);
  for (const auto& row : residueRows) EXPECT_EQ(row[1], "_");
  const ProcessRun profile = Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, file});
  ASSERT_EQ(profile.status, 0) << profile.err;
  EXPECT_NE(profile.out.find("blank.pdb, model 1, chain _</text>"), std::string::npos);
  EXPECT_NE(profile.out.find(">chain _</text>"), std::string::npos);
  ASSERT_EQ(Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "-o", page, file}).status, 0);
  const nlohmann::json data = PageData(ReadFileBytes(page));
  EXPECT_EQ(data["models"][0]["chains"], "_");
  EXPECT_EQ(data["models"][0]["residues"]["chain"][0], "_");
}

TEST(ReportCommand, ABrowserColoursByPredictedLddtAndSwitchesToEnergy) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no " << chromium << " (Debian package chromium) to draw the report";
  TempDir dir;
  const std::string page = dir.File("page.html");
  const ProcessRun report =
      Spawn(dir, PAIRPOT_CLI,
            {"report", "--calibration", TestCalibration(dir, source, 2), "-o", page, ubiquitin});
  ASSERT_EQ(report.status, 0) << report.err;
  // The page as drawn, then with the colour switch turned to energy, as a user would.
  const std::string probe = R"(<script>
(function () {
  const viewer = document.getElementById('viewer'), seen = [];
  seen.push('mode=' + viewer.dataset.colourMode, 'colours=' + viewer.dataset.colours);
  seen.push('legend=' + document.getElementById('legend').textContent);
  seen.push('none=' + (document.querySelector('.likely-wrong-none') ? 'shown' : 'absent'));
  const select = document.getElementById('colour-select');
  select.value = 'energy';
  select.dispatchEvent(new Event('change'));
  seen.push('mode=' + viewer.dataset.colourMode, 'colours=' + viewer.dataset.colours);
  document.body.dataset.probe = seen.join(' | ');
})();
</script></body>)";
  std::string html = ReadFileBytes(page);
  html.replace(html.rfind("</body>"), 7, probe);
  const std::string probed = dir.File("probed.html");
  WriteFileBytes(probed, html);
  std::vector<std::string> args = BrowserArguments(dir);
  args.push_back("--dump-dom");
  args.push_back("file://" + probed);
  const ProcessRun browser = Spawn(dir, chromium, args);
  ASSERT_EQ(browser.status, 0) << browser.err;
  EXPECT_EQ(browser.err.find(":CONSOLE"), std::string::npos) << browser.err;
  const std::string seen = Attribute(browser.out, "data-probe");
  std::vector<std::string> parts;
  for (size_t at = 0; at <= seen.size();) {
    const size_t end = std::min(seen.find(" | ", at), seen.size());
    parts.push_back(seen.substr(at, end - at));
    at = end + 3;
  }
  ASSERT_EQ(parts.size(), 6u) << seen;
  EXPECT_EQ(parts[0], "mode=quality");
  // Every residue in one of the four bands' colours, and more than one band on this native.
  const std::vector<std::string> bands = {"#0053d6", "#65cbf3", "#ffdb13", "#ff7d45"};
  std::map<std::string, int> used;
  std::string colours = parts[1].substr(8) + " ";
  for (size_t at = 0; at < colours.size(); at = colours.find(' ', at) + 1) {
    const std::string colour = colours.substr(at, colours.find(' ', at) - at);
    EXPECT_NE(std::find(bands.begin(), bands.end(), colour), bands.end()) << colour;
    ++used[colour];
  }
  EXPECT_EQ(used.size() > 1, true) << parts[1];
  EXPECT_NE(parts[2].find("≥ 0.9"), std::string::npos) << parts[2];
  // A native, predicted well: no likely-wrong stretch, and the page says so.
  EXPECT_EQ(parts[3], "none=shown");
  const nlohmann::json data = PageData(ReadFileBytes(page));
  EXPECT_EQ(data["models"][0]["worstStretches"].size(), 0u);
  EXPECT_EQ(parts[4], "mode=energy");
  EXPECT_EQ(parts[5].rfind("colours=rgb(", 0), 0u) << parts[5];
}

TEST(ReportCommand, ABrowserSaysWhyATraceIsDrawnWithoutACartoon) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no " << chromium << " (Debian package chromium) to draw the report";
  // A C-alpha trace under the C-alpha potential: scored, but no backbone for a cartoon.
  TempDir dir;
  const std::string page = dir.File("page.html");
  const ProcessRun report = Spawn(dir, PAIRPOT_CLI,
                                  {"report", "-p", source + "/potentials/ca.pot", "-o", page,
                                   std::string(PAIRPOT_TEST_DATA) + "/input/ca_trace.pdb"});
  ASSERT_EQ(report.status, 0) << report.err;
  std::vector<std::string> args = BrowserArguments(dir);
  args.push_back("--dump-dom");
  args.push_back("file://" + page);
  const ProcessRun browser = Spawn(dir, chromium, args);
  ASSERT_EQ(browser.status, 0) << browser.err;
  EXPECT_EQ(browser.err.find(":CONSOLE"), std::string::npos) << browser.err;
  EXPECT_NE(browser.out.find("No backbone for a cartoon: each residue drawn as spheres."),
            std::string::npos);
  EXPECT_EQ(Attribute(browser.out, "data-drawn"), "profile viewer");
}

TEST(ReportCommand, ABrowserDrawsTheInterfacesOfAComplex) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no " << chromium << " (Debian package chromium) to draw the report";
  TempDir dir;
  const std::string page = dir.File("page.html");
  const std::string haemoglobin = source + "/data/corpus/2hhb.pdb.gz";
  const ProcessRun report = Spawn(dir, PAIRPOT_CLI, {"report", "-p", potential, "--native",
                                                     haemoglobin, "-o", page, haemoglobin});
  ASSERT_EQ(report.status, 0) << report.err;
  const size_t interfaces = PageData(ReadFileBytes(page))["models"][0]["interfaces"].size();
  ASSERT_GE(interfaces, 2u);
  std::vector<std::string> args = BrowserArguments(dir);
  args.push_back("--dump-dom");
  args.push_back("file://" + page);
  const ProcessRun browser = Spawn(dir, chromium, args);
  ASSERT_EQ(browser.status, 0) << browser.err;
  EXPECT_EQ(browser.err.find(":CONSOLE"), std::string::npos) << browser.err;
  EXPECT_NE(browser.out.find("<h3>Interfaces</h3>"), std::string::npos);
  // One row per interface, each as close to the native as can be.
  size_t high = 0;
  for (size_t at = 0; (at = browser.out.find("<td>high</td>", at)) != std::string::npos; ++at)
    ++high;
  EXPECT_EQ(high, interfaces);
}

TEST(NativeReference, ShippedFileIsRebuiltByteForByte) {
  TempDir dir;
  const std::string rebuilt = dir.File("default.natives.tsv");
  const ProcessRun run = Spawn(dir, "/bin/bash",
                               {source + "/scripts/build-native-reference.sh",
                                source + "/potentials/default.score", rebuilt, PAIRPOT_CLI});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(rebuilt), ReadFileBytes(source + "/potentials/default.natives.tsv"))
      << "potentials/default.natives.tsv is stale: rerun scripts/build-native-reference.sh";
}

TEST(ReportCommand, DefaultScoreComparesWithItsNatives) {
  TempDir dir;
  const std::string page = dir.File("page.html");
  ASSERT_EQ(Spawn(dir, PAIRPOT_CLI, {"report", "-o", page, ubiquitin}).status, 0);
  const nlohmann::json data = PageData(ReadFileBytes(page));
  ASSERT_TRUE(data["reference"]["available"]);
  EXPECT_EQ(data["reference"]["natives"].size(), 393u);
  const nlohmann::json& native = data["models"][0]["native"];
  ASSERT_TRUE(native["available"]);
  EXPECT_EQ(native["neighbours"], 50);
  // Ubiquitin is a well-refined native: within two spreads of natives of its size.
  EXPECT_LT(std::fabs(native["z"].get<double>()), 2.0);
  const size_t terms = data["score"]["terms"].size();
  EXPECT_GE(terms, 2u);
  // Each residue's weighted term shares add up to its energy; the worst residues are listed
  // from the highest energy down.
  const nlohmann::json& residues = data["models"][0]["residues"];
  const nlohmann::json& worst = data["models"][0]["worstResidues"];
  ASSERT_EQ(worst.size(), 10u);
  for (size_t k = 0; k < worst.size(); ++k) {
    for (size_t i = 0; i < residues["energy"].size(); ++i) {
      if (std::find(worst.begin(), worst.begin() + k, i) == worst.begin() + k) {
        EXPECT_GE(residues["energy"][worst[k].get<size_t>()], residues["energy"][i]);
      }
    }
  }
  ASSERT_EQ(residues["terms"].size(), terms);
  for (size_t i = 0; i < residues["energy"].size(); ++i) {
    double sum = 0.0;
    for (size_t t = 0; t < terms; ++t) sum += residues["terms"][t][i].get<double>();
    EXPECT_NEAR(sum, residues["energy"][i].get<double>(), 1e-9 * std::fabs(sum) + 1e-9);
  }
}

}  // namespace
}  // namespace pairpot::testing

// pairpot profile as a black box: the SVG's structure, the picture as a browser draws it, the
// z-score against sequence shuffles, and the energies written into the B-factor column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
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
const std::string dimer = source + "/data/corpus/1hpv.pdb.gz";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The point lists of the polylines of one class, in order.
std::vector<std::string> Points(const std::string& svg, const std::string& cls) {
  std::vector<std::string> lists;
  const std::string start = "<polyline class=\"" + cls + "\"";
  for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const size_t open = svg.find("points=\"", at) + 8;
    lists.push_back(svg.substr(open, svg.find('"', open) - open));
  }
  return lists;
}

TEST(ProfileCommand, SvgHasALinePerChainSegmentAndTheZScore) {
  TempDir dir;
  struct Case {
    std::string structure;
    size_t residues;
    size_t segments;  // at least: one per chain
  };
  for (const Case& c : {Case{ubiquitin, 76, 1}, Case{dimer, 198, 2}}) {
    SCOPED_TRACE(c.structure);
    const std::string svg = dir.File("profile.svg");
    const ProcessRun run = Spawn(
        dir, PAIRPOT_CLI, {"profile", "-p", potential, "--zscore", "200", "-o", svg, c.structure});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadFileBytes(svg);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(Count(text, "<svg "), 1u);
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
    EXPECT_EQ(Count(text, "<g "), Count(text, "</g>"));
    EXPECT_EQ(Count(text, "<text"), Count(text, "</text>"));
    const auto window = Points(text, "window"), energy = Points(text, "energy");
    ASSERT_GE(window.size(), c.segments);
    // Segments end at gaps inside a chain (dashed) and where one chain ends (solid).
    EXPECT_EQ(Count(text, "class=\"break\"") + Count(text, "class=\"chain-boundary\""),
              window.size() - 1);
    size_t points = 0;
    for (const std::string& list : window) points += Count(list, ",");
    EXPECT_EQ(points, c.residues);
    EXPECT_EQ(energy.size(), window.size());
    EXPECT_EQ(Count(text, "class=\"zero\""), 1u);
    EXPECT_GE(Count(text, "class=\"worst\""), 1u);
    EXPECT_NE(text.find("Energy per residue"), std::string::npos);
    EXPECT_NE(text.find("Residue number"), std::string::npos);

    // The z-score is printed and drawn, negative for a native, and the same on every run.
    const size_t at = run.err.find("z-score ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const double z = std::strtod(run.err.c_str() + at + 8, nullptr);
    EXPECT_LT(z, -2.0);
    const size_t drawn = text.find("z-score ");
    ASSERT_NE(drawn, std::string::npos);
    EXPECT_NEAR(std::strtod(text.c_str() + drawn + 8, nullptr), z, 0.01);
    EXPECT_NE(text.find("for 200 shuffles", drawn), std::string::npos);
    const ProcessRun again =
        Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, "--zscore", "200", c.structure});
    EXPECT_EQ(again.out, text);
  }
}

TEST(ProfileCommand, ABrowserDrawsTheWindowLineAcrossThePlot) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << chromium << " to draw the SVG";
  TempDir dir;
  const std::string svg = dir.File("profile.svg"), png = dir.File("shot.png");
  ASSERT_EQ(Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, "-o", svg, ubiquitin}).status, 0);
  const ProcessRun browser =
      Spawn(dir, chromium,
            {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run",
             "--user-data-dir=" + dir.File("browser"), "--screenshot=" + png,
             "--window-size=960,340", "file://" + svg});
  const Image image = DecodePng(ReadFileBytes(png));
  if (browser.status != 0 || image.width == 0)
    GTEST_SKIP() << "chromium could not draw a screenshot (status " << browser.status << ")";
  ASSERT_EQ(image.width, 960);
  // Pixels of the window line's colour (#1f5fbf), and how far across the picture they reach.
  int line = 0, leftmost = image.width, rightmost = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
      if (std::abs(p[0] - 0x1f) < 16 && std::abs(p[1] - 0x5f) < 16 && std::abs(p[2] - 0xbf) < 16) {
        ++line;
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  EXPECT_GT(line, 1000);
  EXPECT_LT(leftmost, 100);
  EXPECT_GT(rightmost, 900);
}

// The text of every element of one class, in document order.
std::vector<std::string> Texts(const std::string& svg, const std::string& cls) {
  std::vector<std::string> texts;
  const std::string start = "class=\"" + cls + "\"";
  for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const size_t open = svg.find('>', at) + 1;
    texts.push_back(svg.substr(open, svg.find('<', open) - open));
  }
  return texts;
}

TEST(ProfileCommand, AxisNamesResidueNumbersAndChains) {
  // Chain A starts at 15, has 17A after 17 and a gap after 20; chain B is numbered from 101.
  TempDir dir;
  const std::string file = std::string(PAIRPOT_TEST_DATA) + "/two_chains_insertion_gap.pdb";
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, file});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> ticks = Texts(run.out, "residue-tick");
  ASSERT_GE(ticks.size(), 2u);
  // Each chain's first residue is labelled, with its chain, before any round number.
  EXPECT_EQ(ticks[0], "A15");
  EXPECT_EQ(ticks[1], "B101");
  const std::vector<std::string> numbers = {"15",  "16",  "17",  "17A", "19",  "20",  "23",  "24",
                                            "101", "102", "103", "104", "105", "106", "107", "108"};
  for (size_t i = 2; i < ticks.size(); ++i)
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), ticks[i]), numbers.end()) << ticks[i];
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), "20"), ticks.end());
  EXPECT_NE(std::find(ticks.begin(), ticks.end(), "104"), ticks.end());
  EXPECT_EQ(Texts(run.out, "chain-label"), (std::vector<std::string>{"chain A", "chain B"}));
  EXPECT_EQ(Count(run.out, "class=\"chain-boundary\""), 1u);
  EXPECT_EQ(Count(run.out, "class=\"break\""), 1u);  // the gap inside chain A
  EXPECT_EQ(Points(run.out, "window").size(), 3u);
}

TEST(ProfileCommand, SvgSaysWhichScoreDrewItAndItsTotalInFull) {
  TempDir dir;
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"profile", ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  const ProcessRun score = Spawn(dir, PAIRPOT_CLI, {"report", "--print-score"});
  const size_t name = score.out.find("# score "), signature = score.out.find("# signature ");
  ASSERT_NE(signature, std::string::npos) << score.out;
  const std::string scoreName = score.out.substr(name + 8, score.out.find('\n', name) - name - 8);
  const std::string scoreSignature =
      score.out.substr(signature + 12, score.out.find('\n', signature) - signature - 12);
  EXPECT_NE(run.out.find("data-score=\"" + scoreName + "\""), std::string::npos);
  EXPECT_NE(run.out.find("data-signature=\"" + scoreSignature + "\""), std::string::npos);
  EXPECT_NE(run.out.find("data-pairpot=\""), std::string::npos);
  EXPECT_NE(run.out.find("<title>1ubq.pdb.gz — residue energies under " + scoreName + "</title>"),
            std::string::npos);
  EXPECT_NE(run.out.find("(signature " + scoreSignature + "), drawn by pairpot "),
            std::string::npos);
  // The total as `score` gives it, to two decimals and never in exponent notation.
  const auto rows = TsvRows(Spawn(dir, PAIRPOT_CLI, {"score", ubiquitin}).out);
  ASSERT_EQ(rows.size(), 1u);
  char total[64];
  std::snprintf(total, sizeof total, "total energy %.2f over 76 residues", std::stod(rows[0][5]));
  EXPECT_EQ(Texts(run.out, "summary"), std::vector<std::string>{total});
}

TEST(ProfileCommand, ChainLabelsOfShortChainsDoNotOverlap) {
  // Ubiquitin cut into chains A (1-60), B (61-62), C (63-64) and D (65-76).
  TempDir dir;
  std::string text = PdbText(ubiquitin);
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, 4, "ATOM") == 0) {
      const int number = std::stoi(text.substr(at + 22, 4));
      text[at + 21] = number <= 60 ? 'A' : number <= 62 ? 'B' : number <= 64 ? 'C' : 'D';
    }
    if (text.find('\n', at) == std::string::npos) break;
  }
  const std::string file = dir.File("four.pdb");
  WriteFileBytes(file, text);
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, file});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each label's extent, as the picture estimates a sans-serif face of 12 pixels.
  std::vector<std::pair<double, double>> extents;
  const std::string start = "class=\"chain-label\" x=\"";
  for (size_t at = run.out.find(start); at != std::string::npos; at = run.out.find(start, at + 1)) {
    const double x = std::stod(run.out.substr(at + start.size()));
    const size_t open = run.out.find('>', at) + 1;
    const double half = 0.6 * 12 * (run.out.find('<', open) - open) / 2;
    extents.push_back({x - half, x + half});
  }
  ASSERT_GE(extents.size(), 2u);
  EXPECT_EQ(Texts(run.out, "chain-label").front(), "chain A");
  for (size_t i = 1; i < extents.size(); ++i)
    EXPECT_LT(extents[i - 1].second, extents[i].first) << "labels " << i - 1 << " and " << i;
}

TEST(ProfileCommand, LongTitlesAreFittedIntoThePicture) {
  TempDir dir;
  const std::string name = dir.File(std::string(150, 'x') + ".pdb");
  WriteFileBytes(name,
                 ReadFileBytes(std::string(PAIRPOT_TEST_DATA) + "/two_chains_insertion_gap.pdb"));
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, name});
  ASSERT_EQ(run.status, 0) << run.err;
  // The title's text is squeezed into the plot's width instead of running off the right edge.
  const size_t title = run.out.find(std::string(150, 'x'), run.out.find("<g class=\"panel\""));
  ASSERT_NE(title, std::string::npos);
  const std::string element =
      run.out.substr(run.out.rfind("<text", title), title - run.out.rfind("<text", title));
  EXPECT_NE(element.find("textLength=\"832\""), std::string::npos) << element;
}

TEST(ProfileCommand, SaysWhenThereAreTooFewResiduesForAZScore) {
  TempDir dir;
  const std::string file = std::string(PAIRPOT_TEST_DATA) + "/builder_three_gly.pdb";
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI, {"profile", "-p", potential, "--zscore", "10", file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("too few residues for a z-score"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("too few residues for a z-score"), std::string::npos);
  EXPECT_EQ(run.out.find("nan"), std::string::npos);
  EXPECT_EQ(run.err.find("nan"), std::string::npos);
}

// The PDB records of a written file, as lines.
std::vector<std::string> PdbLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const auto& row : TsvRows(text, false)) lines.push_back(row[0]);
  return lines;
}

TEST(ProfileCommand, PdbOutCarriesEachResiduesEnergyAsItsBFactor) {
  TempDir dir;
  const std::string pdb = dir.File("coloured.pdb");
  ASSERT_EQ(
      Spawn(dir, PAIRPOT_CLI,
            {"profile", "-p", potential, "-o", dir.File("p.svg"), "--pdb-out", pdb, ubiquitin})
          .status,
      0);
  const auto residues =
      TsvRows(Spawn(dir, PAIRPOT_CLI, {"residues", "-p", potential, ubiquitin}).out);
  ASSERT_EQ(residues.size(), 76u);
  size_t atoms = 0, waters = 0, ters = 0, oxt = 0;
  for (const std::string& line : PdbLines(ReadFileBytes(pdb))) {
    if (line.rfind("TER", 0) == 0) ++ters;
    if (line.rfind("HETATM", 0) == 0) {
      ++waters;
      EXPECT_EQ(line.substr(17, 3), "HOH");
      EXPECT_EQ(line.substr(60, 6), "  0.00") << line;
      continue;
    }
    if (line.rfind("ATOM", 0) != 0) continue;
    ++atoms;
    oxt += line.substr(12, 4) == " OXT";
    const int number = std::stoi(line.substr(22, 4));
    ASSERT_GE(number, 1);
    ASSERT_LE(number, 76);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%6.2f", std::stod(residues[number - 1][6]));
    EXPECT_EQ(line.substr(60, 6), expected) << line;
    ASSERT_GE(line.size(), 78u);
    EXPECT_EQ(line.substr(77, 1), line.substr(13, 1)) << "element column: " << line;
  }
  EXPECT_EQ(atoms, 602u);  // every heavy atom, the terminal oxygen too
  EXPECT_EQ(oxt, 1u);
  EXPECT_EQ(waters, 58u);
  EXPECT_EQ(ters, 1u);
  // Coordinates are untouched: the written file scores as the original does.
  const ProcessRun original = Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {ubiquitin, potential});
  const ProcessRun written = Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {pdb, potential});
  EXPECT_EQ(written.out, original.out);
}

TEST(ProfileCommand, PdbOutSeparatesChainsAndKeepsHeteroGroups) {
  TempDir dir;
  const std::string file = std::string(PAIRPOT_TEST_DATA) + "/two_chains_insertion_gap.pdb";
  const std::string pdb = dir.File("coloured.pdb");
  struct Case {
    std::vector<std::string> chosen;  // --chain, when given
    std::string order;                // A, B: chain atoms; T: TER; H: hetero atoms
  };
  // Chains left out by --chain stay out; the hetero groups (of no chain) stay.
  for (const Case& c : {Case{{}, "ATBTH"}, Case{{"--chain", "A"}, "ATH"},
                        Case{{"--chain", "B"}, "BTH"}}) {
    SCOPED_TRACE(c.order);
    std::vector<std::string> args = {"profile", "-p", potential, "-o", dir.File("p.svg"),
                                     "--pdb-out", pdb, file};
    args.insert(args.end() - 1, c.chosen.begin(), c.chosen.end());
    ASSERT_EQ(Spawn(dir, PAIRPOT_CLI, args).status, 0);
    std::string order;
    for (const std::string& line : PdbLines(ReadFileBytes(pdb))) {
      const char kind = line.rfind("ATOM", 0) == 0     ? line[21]
                        : line.rfind("TER", 0) == 0    ? 'T'
                        : line.rfind("HETATM", 0) == 0 ? 'H'
                                                       : 0;
      if (kind && (order.empty() || order.back() != kind)) order += kind;
      if (kind == 'H') {
        EXPECT_EQ(line.substr(60, 6), "  0.00") << line;
      }
      if (line.rfind("ATOM", 0) == 0 && line.substr(22, 5) == "  17A") {
        EXPECT_NE(line.substr(60, 6), "  0.00") << "the insertion's energy: " << line;
      }
    }
    EXPECT_EQ(order, c.order);
  }
}

// The atom records' names, residues and coordinates (columns 13-54), in order.
std::vector<std::string> AtomSites(const std::string& text) {
  std::vector<std::string> sites;
  for (const std::string& line : PdbLines(text))
    if (line.rfind("ATOM  ", 0) == 0) sites.push_back(line.substr(12, 42));
  return sites;
}

// Each residue of the written records carries its own row's energy from `residues`, the rows
// taken in file order (a merged model lists a residue once for each model that holds it);
// residues with no row (set aside by the reader) carry 0.
void ExpectEachResidueItsOwnEnergy(const std::string& written,
                                   const std::vector<std::vector<std::string>>& rows) {
  size_t next = 0;
  std::string residue, value;
  for (const std::string& line : PdbLines(written)) {
    if (line.rfind("MODEL", 0) == 0) residue.clear();
    if (line.rfind("ATOM  ", 0) != 0) continue;
    if (line.substr(21, 6) != residue) {
      residue = line.substr(21, 6);
      value = "  0.00";
      if (next < rows.size()) {
        const std::vector<std::string>& row = rows[next];
        const std::string key = (row[1] == "_" ? " " : row[1]) +
                                (std::string(4, ' ') + row[2]).substr(row[2].size()) +
                                (row[3].empty() ? " " : row[3]);
        if (key == residue) {
          char text[16];
          std::snprintf(text, sizeof text, "%6.2f", std::stod(row[6]));
          value = text;
          ++next;
        }
      }
    }
    ASSERT_EQ(line.substr(60, 6), value) << line;
  }
  EXPECT_EQ(next, rows.size()) << "residues never written";
}

TEST(ProfileCommand, PdbOutKeepsEveryAtomOfTheChosenModels) {
  // MODEL 5 (residues 63-72, 83 atoms), then MODEL 7 (its first 40 atoms): model numbers that
  // are not positions, and a last residue the reader sets aside. Merged, the two copies of
  // residues 66 and 67 have energies of their own.
  const std::string file = std::string(PAIRPOT_TEST_DATA) + "/input/models_5_7.pdb";
  const std::vector<std::string> all = AtomSites(ReadFileBytes(file));
  ASSERT_EQ(all.size(), 123u);
  const std::vector<std::string> five(all.begin(), all.begin() + 83),
      seven(all.begin() + 83, all.end());
  struct Case {
    std::string models;
    std::vector<std::vector<std::string>> pages;  // the report's models
    std::vector<std::string> written;             // --pdb-out
  };
  for (const Case& c :
       {Case{"first", {five}, five}, Case{"all", {five, seven}, all}, Case{"merged", {all}, all}}) {
    SCOPED_TRACE(c.models);
    TempDir dir;
    const std::string pdb = dir.File("coloured.pdb"), page = dir.File("page.html");
    const ProcessRun profile = Spawn(dir, PAIRPOT_CLI,
                                     {"profile", "-p", potential, "--models", c.models, "-o",
                                      dir.File("p.svg"), "--pdb-out", pdb, file});
    ASSERT_EQ(profile.status, 0) << profile.err;
    EXPECT_EQ(AtomSites(ReadFileBytes(pdb)), c.written);
    ExpectEachResidueItsOwnEnergy(
        ReadFileBytes(pdb),
        TsvRows(Spawn(dir, PAIRPOT_CLI, {"residues", "-p", potential, "--models", c.models, file})
                    .out));
    const ProcessRun report = Spawn(
        dir, PAIRPOT_CLI, {"report", "-p", potential, "--models", c.models, "-o", page, file});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string html = ReadFileBytes(page);
    const std::string open = "<script id=\"pairpot-data\" type=\"application/json\">";
    const size_t start = html.find(open) + open.size();
    const nlohmann::json data =
        nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
    ASSERT_EQ(data["models"].size(), c.pages.size());
    for (size_t m = 0; m < c.pages.size(); ++m)
      EXPECT_EQ(AtomSites(data["models"][m]["pdb"]), c.pages[m]) << "model " << m;
  }
}

// The records of a written PDB file with the B-factor column blanked: energies are checked
// against `residues` elsewhere, the records' layout here.
std::string WithoutBFactors(const std::string& text) {
  std::string out;
  for (std::string line : PdbLines(text)) {
    if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 66)
      line.replace(60, 6, "      ");
    out += line + "\n";
  }
  return out;
}

TEST(ProfileCommand, PdbOutWritesTheExpectedRecords) {
  // Chain A opens with a selenomethionine (HETATM, scored: no TER after it) and ends with residue
  // 4A (its TER keeps the insertion code), then a water, then chain B. From the file its own
  // records are rewritten; from standard input the scored atoms are written anew. Either way
  // TER closes each chain, and serials run on through the TER records.
  const std::string data = std::string(PAIRPOT_TEST_DATA) + "/pdb_out/";
  const std::string file = data + "mse_insertion_two_chains.pdb";
  struct Case {
    std::string input;  // the structure argument
    std::string expected;
  };
  for (const Case& c : {Case{file, "rewritten.pdb"}, Case{"-", "from_standard_input.pdb"}}) {
    SCOPED_TRACE(c.expected);
    TempDir dir;
    const std::string pdb = dir.File("coloured.pdb");
    const ProcessRun run = SpawnRedirected(
        dir, PAIRPOT_CLI,
        {"profile", "-p", potential, "-o", dir.File("p.svg"), "--pdb-out", pdb, c.input},
        c.input == "-" ? file : "");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string written = WithoutBFactors(ReadFileBytes(pdb));
    if (std::getenv("PAIRPOT_UPDATE_PICTURES")) WriteFileBytes(data + c.expected, written);
    EXPECT_EQ(written, ReadFileBytes(data + c.expected));
  }
}

TEST(ProfileCommand, PdbOutFromMmcifKeepsEveryAtomAsFromPdb) {
  // The same entry as PDB and as mmCIF: the written records are the same, hetero atoms and
  // model frames and all, and so are the report's copies of each model.
  struct Case {
    std::string pdb, cif, models;
    size_t atoms, hetero, frames;
  };
  const std::string fixtures = std::string(PAIRPOT_TEST_DATA) + "/mmcif/";
  // Alternate locations, hydrogens, an acetyl cap, 102 hetero atoms; three NMR models.
  for (const Case& c : {Case{"3al1.pdb.gz", "3al1.cif.gz", "first", 577, 102, 0},
                        Case{"1tos.pdb.gz", "1tos.cif", "all", 423, 0, 3}}) {
    SCOPED_TRACE(c.cif);
    TempDir dir;
    std::string written[2] = {"\n", "\n"};  // each record after a newline, the first too
    const std::string inputs[2] = {source + "/data/corpus/" + c.pdb, fixtures + c.cif};
    for (int k = 0; k < 2; ++k) {
      const std::string pdb = dir.File("coloured" + std::to_string(k) + ".pdb");
      const ProcessRun run = Spawn(dir, PAIRPOT_CLI,
                                   {"profile", "-p", potential, "--models", c.models, "-o",
                                    dir.File("p.svg"), "--pdb-out", pdb, inputs[k]});
      ASSERT_EQ(run.status, 0) << run.err;
      for (const std::string& line : PdbLines(ReadFileBytes(pdb)))
        if (line.rfind("REMARK", 0) != 0) written[k] += line + "\n";
    }
    EXPECT_EQ(Count(written[1], "\nHETATM"), c.hetero);
    EXPECT_EQ(Count(written[1], "\nATOM  "), c.atoms);
    EXPECT_EQ(Count(written[1], "\nMODEL "), c.frames);
    EXPECT_EQ(Count(written[1], "\nENDMDL"), c.frames);
    EXPECT_EQ(written[1], written[0]);
    // The report's copy of the coordinates alike.
    std::vector<std::vector<std::string>> pages[2];
    for (int k = 0; k < 2; ++k) {
      const std::string page = dir.File("page" + std::to_string(k) + ".html");
      ASSERT_EQ(Spawn(dir, PAIRPOT_CLI,
                      {"report", "-p", potential, "--models", c.models, "-o", page, inputs[k]})
                    .status,
                0);
      const std::string html = ReadFileBytes(page);
      const std::string open = "<script id=\"pairpot-data\" type=\"application/json\">";
      const size_t start = html.find(open) + open.size();
      const nlohmann::json data =
          nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
      for (const nlohmann::json& model : data["models"]) pages[k].push_back(AtomSites(model["pdb"]));
    }
    ASSERT_EQ(pages[1].size(), std::max<size_t>(c.frames, 1));
    size_t atoms = 0;
    for (const auto& model : pages[1]) atoms += model.size();
    EXPECT_EQ(atoms, c.atoms);
    EXPECT_EQ(pages[1], pages[0]);
  }
}

TEST(ProfileCommand, DrawsAndWritesThePredictedLddt) {
  TempDir dir;
  const std::string calibration = TestCalibration(dir, source, 2);
  const std::string pdb = dir.File("coloured.pdb");
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI,
                               {"profile", "--calibration", calibration, "--bfactor", "quality",
                                "-o", dir.File("p.svg"), "--pdb-out", pdb, ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  // The picture: a predicted-lDDT line on the 0-1 axis, one point per residue.
  const std::string svg = ReadFileBytes(dir.File("p.svg"));
  const auto quality = Points(svg, "quality");
  ASSERT_EQ(quality.size(), 1u);
  EXPECT_EQ(Count(quality[0], ","), 76u);
  EXPECT_NE(svg.find("Predicted lDDT"), std::string::npos);
  // The file: each residue's predicted lDDT times 100, as `residues` gives it.
  const auto residues =
      TsvRows(Spawn(dir, PAIRPOT_CLI, {"residues", "--calibration", calibration, ubiquitin}).out);
  ASSERT_EQ(residues.size(), 76u);
  const std::string text = ReadFileBytes(pdb);
  EXPECT_NE(text.find("PREDICTED LDDT TIMES 100"), std::string::npos);
  size_t checked = 0;
  for (const std::string& line : PdbLines(text)) {
    if (line.rfind("ATOM", 0) != 0 || line.substr(12, 4) != " CA ") continue;
    const int number = std::stoi(line.substr(22, 4));
    EXPECT_NEAR(std::stod(line.substr(60, 6)), 100 * std::stod(residues[number - 1].back()), 0.006)
        << line;
    ++checked;
  }
  EXPECT_EQ(checked, 76u);
  // Without a calibration there is nothing to write, and the command says so.
  const ProcessRun refused =
      Spawn(dir, PAIRPOT_CLI,
            {"profile", "-p", potential, "--bfactor", "quality", "--pdb-out", pdb, ubiquitin});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("needs a quality calibration"), std::string::npos) << refused.err;
}

TEST(ProfileCommand, PdbOutNamesTheScore) {
  TempDir dir;
  const std::string pdb = dir.File("coloured.pdb");
  ASSERT_EQ(Spawn(dir, PAIRPOT_CLI,
                  {"profile", "-o", dir.File("p.svg"), "--pdb-out", pdb,
                   std::string(PAIRPOT_TEST_DATA) + "/input/md_names_standard.pdb"})
                .status,
            0);
  EXPECT_NE(ReadFileBytes(pdb).find("ENERGY UNDER default\n"), std::string::npos);
}

TEST(ProfileCommand, PdbOutScalesEnergiesThatWouldOverflowTheBFactorField) {
  // Under the all-atom potential some residues of this large complex reach below -100.
  TempDir dir;
  const std::string large = source + "/data/corpus/4JSV.pdb.gz",
                    all = source + "/potentials/all.pot";
  const std::string pdb = dir.File("coloured.pdb");
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"profile", "-q", "-p", all, "-o", dir.File("p.svg"), "--pdb-out", pdb, large});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("scaled by 0.5"), std::string::npos) << run.err;  // even with -q
  const std::string text = ReadFileBytes(pdb);
  EXPECT_NE(text.find("REMARK 999 ENERGIES SCALED BY 0.5"), std::string::npos);
  std::map<std::string, double> energy;  // chain, number and insertion code to residue energy
  for (const auto& row : TsvRows(Spawn(dir, PAIRPOT_CLI, {"residues", "-p", all, large}).out))
    energy[row[1] + row[2] + row[3]] = std::stod(row[6]);
  double lowest = 0;
  size_t checked = 0;
  for (const std::string& line : PdbLines(text)) {
    if (line.rfind("ATOM", 0) != 0 || line.substr(12, 4) != " CA ") continue;
    std::string key = line.substr(21, 1) + std::to_string(std::stoi(line.substr(22, 4)));
    if (line[26] != ' ') key += line[26];
    ASSERT_TRUE(energy.count(key)) << line;
    const double b = std::stod(line.substr(60, 6));
    EXPECT_NEAR(b / 0.5, energy[key], 0.011) << line;
    lowest = std::min(lowest, energy[key]);
    ++checked;
  }
  EXPECT_EQ(checked, energy.size());
  EXPECT_LT(lowest, -99.99);  // the case that needs the scale
}

}  // namespace
}  // namespace pairpot::testing

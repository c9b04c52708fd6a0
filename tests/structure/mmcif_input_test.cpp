// mmCIF input: the fixtures made from PDB files read as those files do under every shipped
// potential, chain names longer than one character, label identifiers, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "batch/structure_input.h"
#include "batch/structure_score.h"
#include "potential/energy.h"
#include "structure/chain.h"
#include "tests/support/chain_compare.h"
#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/standard_input.h"

namespace pairpot::testing {
namespace {

// Compares structures read from mmCIF with the same structures read from PDB files, first residue
// by residue and then through the energies of the shipped potentials. Further tests cover how long
// chain names are squeezed into single characters, how label identifiers replace author ones, and
// which status and message a damaged file gives. Each load goes through LoadStructure, whose
// result must be ok before its models are used.
const std::string source = PAIRPOT_SOURCE_DIR;
const std::string corpus = source + "/data/corpus/";
const std::string testData = PAIRPOT_TEST_DATA;
const std::string fixtures = testData + "/mmcif/";
// The order matters: the potentials loaded from this list are matched to their names by index.
const char* const shippedPotentials[] = {"cb", "ca", "cb-directed", "all"};

// Residues and atoms alike, with the mmCIF file's chain identifiers translated by `chainMap`
// (pairs of PDB identifier, mmCIF identifier).
void ExpectSameResidues(const Chain& pdb, const Chain& cif, const std::string& chainMap) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(pdb.residueCount, cif.residueCount);
  std::vector<char> translated = cif.resChainId;
  for (char& id : translated) {
    // Writing the bound as k + 1 < size keeps an empty map from wrapping around, as size() - 1
    // would; identifiers then stay as they are.
    for (size_t k = 0; k + 1 < chainMap.size(); k += 2) {
      if (chainMap[k + 1] == id) {
        id = chainMap[k];
        // Each identifier is translated once. With "ABBA" a B becomes A, and without the break the
        // second pair would turn it back into B.
        break;
      }
    }
  }
  EXPECT_EQ(pdb.resChainId, translated);
  ExpectSameResiduesAndAtoms(pdb, cif);
}

TEST(MmcifInput, ReadsAsThePdbFileItWasMadeFromUnderEveryShippedPotential) {
  struct Case {
    std::string mmcif;
    std::string pdb;
    std::string chainMap;  // PDB identifier, mmCIF identifier, ...
    size_t models;
  };
  const Case cases[] = {
      {"1tos.cif", corpus + "1tos.pdb.gz", "", 3},                     // NMR models
      {"1a0q.cif.gz", corpus + "1a0q.pdb.gz", "", 1},                  // insertion codes
      {"3al1.cif.gz", corpus + "3al1.pdb.gz", "", 1},                  // alternate locations
      {"mse.cif", testData + "/mse.pdb", "", 1},                       // MSE, ligand, water
      {"long_chain_names.cif.gz", corpus + "1hpv.pdb.gz", "ABBA", 1},  // "AAA" and "A"
  };
  // Loaded once and used for all structures, so a potential that kept state from one scoring to
  // the next would also show up here.
  std::vector<Energy> potentials;
  for (const char* name : shippedPotentials) {
    potentials.emplace_back((source + "/potentials/" + name + ".pot").c_str());
  }
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mmcif);
    InputOptions merged;
    // Merged puts the whole file into one chain, so models[0] covers all models of 1tos; the All
    // option below gives one entry per model.
    merged.models = ModelChoice::Merged;
    const LoadedStructure pdbWhole = LoadStructure(c.pdb, merged);
    const LoadedStructure cifWhole = LoadStructure(fixtures + c.mmcif, merged);
    ASSERT_TRUE(cifWhole.ok()) << cifWhole.message;
    ASSERT_TRUE(pdbWhole.ok()) << pdbWhole.message;
    ExpectSameResidues(*pdbWhole.models[0].chain, *cifWhole.models[0].chain, c.chainMap);

    InputOptions all;
    all.models = ModelChoice::All;
    const LoadedStructure pdb = LoadStructure(c.pdb, all);
    const LoadedStructure cifFile = LoadStructure(fixtures + c.mmcif, all);
    // Standard input is passed as "-", so the loader has no file name from which to tell the
    // format or the compression.
    const LoadedStructure cifStandardInput = LoadFromStandardInput(fixtures + c.mmcif, all);
    for (const LoadedStructure* cif : {&cifFile, &cifStandardInput}) {
      ASSERT_TRUE(cif->ok()) << cif->message;
      ASSERT_EQ(cif->models.size(), c.models);
      ASSERT_EQ(pdb.models.size(), c.models);
      for (size_t m = 0; m < c.models; ++m) {
        for (size_t p = 0; p < potentials.size(); ++p) {
          SCOPED_TRACE(std::string(shippedPotentials[p]) + " model " + std::to_string(m + 1));
          const StructureScore expected = ScoreChain(*pdb.models[m].chain, potentials[p], true);
          const StructureScore got = ScoreChain(*cif->models[m].chain, potentials[p], true);
          // Exact equality is intended: both formats must yield identical coordinates, not merely
          // close ones.
          EXPECT_EQ(got.energy, expected.energy);
          EXPECT_EQ(got.residues, expected.residues);
          EXPECT_EQ(got.atoms, expected.atoms);
          EXPECT_EQ(got.residueEnergies, expected.residueEnergies);
        }
      }
    }
  }
  // What the fixtures are there for is really in them.
  const LoadedStructure antibody = LoadStructure(fixtures + "1a0q.cif.gz", {});
  const std::vector<char>& insertions = antibody.models[0].chain->resInsertion;
  EXPECT_EQ(antibody.models[0].chain->residueCount, 416);
  EXPECT_GT(std::count_if(insertions.begin(), insertions.end(), [](char c) { return c != ' '; }),
            0);
  const LoadedStructure selenium = LoadStructure(fixtures + "mse.cif", {});
  EXPECT_STREQ(selenium.models[0].chain->resName[1], "MSE");
  EXPECT_EQ(selenium.models[0].chain->resType[1], methionineType);
  const Chain& mse = *selenium.models[0].chain;
  // A zero flag means the atom was found; the index is the residue's first atom plus the slot.
  EXPECT_EQ(mse.atomMissing[mse.resFirstAtom[1] + 6], 0);  // the selenium, in slot 6
}

TEST(MmcifInput, ChainNamesLongerThanOneCharacterTakeAFreeCharacter) {
  const std::string path = fixtures + "long_chain_names.cif.gz";
  InputOptions options;
  // A temporary file collects the remarks so that the text can be read back; the test closes it
  // itself.
  options.remarks = std::tmpfile();
  const LoadedStructure loaded = LoadStructure(path, options);
  ASSERT_TRUE(loaded.ok()) << loaded.message;
  // "AAA" comes first, but "A" keeps its own character: "AAA" takes the first one left.
  EXPECT_EQ(loaded.models[0].chains, "BA");
  EXPECT_EQ(loaded.models[0].chainNames, (std::vector<std::string>{"AAA", "A"}));
  // Needed between writing to a stream and reading from it, and it brings the position back to the
  // first remark.
  std::rewind(options.remarks);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, options.remarks), nullptr);
  EXPECT_EQ(std::string(line), path + ":\tchain: AAA read as B\n");
  std::fclose(options.remarks);

  struct Selection {
    std::string chains;
    std::string status;
    std::string kept;
  };
  // Selection goes by the names in the file, not by the characters assigned: "B" finds nothing
  // although AAA is read as B. The result keeps file order, so "A,AAA" gives "BA".
  for (const Selection& s : {Selection{"AAA", "ok", "B"}, Selection{"A", "ok", "A"},
                             Selection{"A,AAA", "ok", "BA"}, Selection{"B", "no-such-chain", ""}}) {
    SCOPED_TRACE(s.chains);
    InputOptions selected;
    selected.chains = s.chains;
    const LoadedStructure kept = LoadStructure(path, selected);
    EXPECT_EQ(kept.status, s.status) << kept.message;
    if (kept.ok()) {
      EXPECT_EQ(kept.models[0].chains, s.kept);
    }
  }

  // More chains than characters: no two chains next to each other share one, so none is linked
  // to its neighbour's residues.
  std::string text =
      "data_many\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n"
      "_atom_site.label_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n"
      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
  // Chain names run from C0 to C199, each with a single glycine whose four atoms share one point,
  // 10 further along x than the chain before.
  const int chainCount = 200;
  for (int c = 0; c < chainCount; ++c) {
    for (const char* atom : {"N", "CA", "C", "O"}) {
      text.append("ATOM ").append(atom).append(" GLY C").append(std::to_string(c));
      text.append(" 1 ").append(std::to_string(c * 10)).append(" 0 0\n");
    }
  }
  TempDir dir;
  WriteFileBytes(dir.File("many.cif"), text);
  const LoadedStructure many = LoadStructure(dir.File("many.cif"), {});
  ASSERT_TRUE(many.ok()) << many.message;
  const Chain& chain = *many.models[0].chain;
  ASSERT_EQ(chain.residueCount, chainCount);
  // Only neighbours are compared, since characters have to be reused among 200 chains.
  for (int r = 1; r < chainCount; ++r) EXPECT_NE(chain.resChainId[r], chain.resChainId[r - 1]);
  EXPECT_EQ(many.models[0].chainNames.size(), many.models[0].chains.size());
  EXPECT_EQ(many.models[0].chainNames.front(), "C0");
}

TEST(MmcifInput, LabelIdentifiersOnRequest) {
  const std::string path = fixtures + "1a0q.cif.gz";
  InputOptions label;
  label.labelIds = true;
  const LoadedStructure byLabel = LoadStructure(path, label);
  const LoadedStructure byAuthor = LoadStructure(path, {});
  ASSERT_TRUE(byLabel.ok()) << byLabel.message;
  const Chain& chain = *byLabel.models[0].chain;
  EXPECT_EQ(byLabel.models[0].chainNames, (std::vector<std::string>{"Lpoly", "Hpoly"}));
  EXPECT_EQ(byAuthor.models[0].chainNames, (std::vector<std::string>{"L", "H"}));
  // label_seq_id numbers the sequence without gaps or insertion codes.
  EXPECT_EQ(chain.residueCount, byAuthor.models[0].chain->residueCount);
  for (int r = 1; r < chain.residueCount; ++r) {
    EXPECT_EQ(chain.resInsertion[r], ' ');
    // Numbering may start again in the next chain, so the increase is required only within one.
    if (chain.resChainId[r] == chain.resChainId[r - 1]) {
      EXPECT_GT(chain.resNumber[r], chain.resNumber[r - 1]);
    }
  }
  Energy potential((source + "/potentials/cb.pot").c_str());
  // The choice of identifiers must change names and numbers only, never the energy.
  EXPECT_EQ(ScoreChain(*byLabel.models[0].chain, potential, false).energy,
            ScoreChain(*byAuthor.models[0].chain, potential, false).energy);
}

TEST(MmcifInput, DamagedFilesGiveAnErrorNotAPartialScore) {
  TempDir dir;
  const std::string text = ReadFileBytes(fixtures + "1tos.cif");
  const std::string packed = ReadFileBytes(fixtures + "3al1.cif.gz");
  std::string flipped = packed;
  // XOR with a non-zero value is certain to change the byte, whatever it held. The damage falls in
  // the middle of the compressed data and leaves the length unchanged.
  flipped[packed.size() / 2] ^= 0x5a;
  flipped[packed.size() / 2 + 1] ^= 0xa5;
  // Cut inside a row of the atom table, away from a line end.
  size_t cut = text.size() * 3 / 5;
  while (text[cut] == '\n' || text[cut - 1] == '\n' || text[cut] == ' ') ++cut;
  // Atom 2's x, the field after its insertion code '?', made unknown.
  const size_t x = text.find(' ', text.find(" ? ", text.find("\n2 C CA ")) + 2) + 1;
  // Joins the text before x, a "?" and everything from the next space on, so only this one field
  // of the row changes.
  std::string unknownCoordinate = text.substr(0, x);
  unknownCoordinate += '?';
  unknownCoordinate += text.substr(text.find(' ', x));

  struct Case {
    std::string name;
    std::string bytes;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"cut.cif", text.substr(0, cut), "corrupt-mmcif"},
      {"cut.cif.gz", packed.substr(0, packed.size() / 2), "corrupt-gzip"},
      {"flipped.cif.gz", flipped, "corrupt-gzip"},
      {"quote.cif", "data_x\n_cell.length_a 'unterminated\n", "corrupt-mmcif"},
      {"nul.cif", text.substr(0, 2000) + std::string(1, '\0') + text.substr(2001), "corrupt-mmcif"},
      {"unknown_coordinate.cif", unknownCoordinate, "bad-coordinates"},
      {"no_atoms.cif", "data_x\n_cell.length_a 10\n", "not-pdb"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.File(c.name), c.bytes);
    LoadBothWays(
        dir.File(c.name), c.name, InputOptions{},
        [&](const std::string& path, const LoadedStructure& loaded) {
          EXPECT_EQ(loaded.status, c.status) << loaded.message;
          EXPECT_TRUE(loaded.models.empty());
          // rfind with position 0 can match only at the start, which makes this a test for the
          // prefix.
          EXPECT_EQ(loaded.message.rfind(path + ":", 0), 0u) << loaded.message;
          if (c.status == "corrupt-mmcif") {
            // The parser's own words, with the line and column it stopped at.
            EXPECT_TRUE(std::regex_search(loaded.message, std::regex("^[^:]*:[0-9]+:[0-9]+: .")))
                << loaded.message;
          }
          if (c.status == "bad-coordinates") {
            // The id 2 is that of the row edited above, and the quoted text is the field as it
            // stands in the file.
            EXPECT_EQ(loaded.message,
                      path + ": _atom_site.id 2: coordinate is not a number: \"?\"");
          }
        });
  }
}

}  // namespace
}  // namespace pairpot::testing

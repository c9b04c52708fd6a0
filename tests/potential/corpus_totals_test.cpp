// The totals `pairpot score` gives the corpus under every shipped potential. They were pinned bit
// for bit while the pair walk kept one order of additions; it no longer does (kept pairs listed
// atom by atom, one table read per pair of a symmetric table), so each total is held within 1e-9
// of the sum of the absolute values of its credits: rounding in any order of additions stays far
// inside that, while one pair lost, gained or binned elsewhere moves a total far beyond it. The
// values were printed by `pairpot score --format tsv` while the order was still fixed, with
// separations counted within chains (1hpv, 1tii, 2jo4 and 3al1 no longer pair across their chain
// junctions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "batch/structure_input.h"
#include "batch/structure_score.h"
#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "structure/residue_list.h"

namespace pairpot::testing {
namespace {

// The sum of |credit| over every credit the total adds, each read from the potential's tables.
double AbsoluteCredits(const Energy& energy, const Chain& chain) {
  int first = 0, end = 0;
  energy.TotalBinRange(first, end);
  const double* table = energy.TableValues();
  const size_t bins = energy.NBins, row = static_cast<size_t>(energy.NTypes) * bins;
  double sum = 0.0;
  PairEngine(PairRules::Of(energy), chain).ForEachPair([&](const CreditedPair& pair) {
    if (pair.bin >= first && pair.bin < end)
      sum += std::fabs(CountedEnergy(table[pair.row * row + pair.column * bins + pair.bin]));
  });
  return sum;
}

TEST(CorpusTotals, EveryShippedPotentialGivesThePinnedTotals) {
  const char* potentials[] = {"all.pot", "all-idealgas.pot", "ca.pot",
                              "cb.pot",  "cb-directed.pot",  "cb-directed-idealgas.pot"};
  struct Pinned {
    const char* file;
    const char* totals[6];  // in the order of `potentials`
  };
  const Pinned pinned[] = {
      {"1a0q",
       {"-9592.612927252723", "-37172.47308532849", "-61.15542704685852", "-137.9120639834809",
        "-192.59225935495434", "-520.3425966526895"}},
      {"1a1p",
       {"-9.462911856467267", "-166.75505201194858", "-2.2886826756612493", "-3.2620062791082702",
        "-0.7697427086478019", "5.833014116640985"}},
      {"1cs4",
       {"-19729.93435851669", "-86221.01213363154", "-69.9471761218122", "-196.52030785546737",
        "-204.21190334848518", "-1632.532615081308"}},
      {"1d3z",
       {"-1791.481173664772", "-4862.95806732774", "-6.026216903436513", "-28.50302503107539",
        "-35.452409418531126", "-96.41900489076444"}},
      {"1fx2",
       {"-6473.574709039033", "-20706.67142708091", "-4.100081154322929", "-60.645867136052146",
        "-90.53267297080745", "-431.4737984349077"}},
      {"1hpv",
       {"-4716.146561324225", "-23121.67592424222", "-37.3456620476763", "-76.5116672752551",
        "-85.8426560692656", "-429.8784965207909"}},
      {"1tii",
       {"-20505.789533997915", "-78731.34259357316", "-31.87094546939807", "-220.83882257612134",
        "-160.66141077918869", "-1305.8865709678832"}},
      {"1tos",
       {"-17.500825585860547", "162.17100904478315", "1.5918649057896568", "0.07851425063423179",
        "0.9266095741106528", "2.4908449145341107"}},
      {"1ubq",
       {"-1989.4221431528574", "-4617.932919747555", "-7.292157106677031", "-34.53077354176014",
        "-38.64793636412499", "-113.76187121604917"}},
      {"2hhb",
       {"-19467.97605340591", "-69736.57356215676", "-48.9871720475701", "-91.46197065954921",
        "-120.3184239042743", "-1393.1892453103817"}},
      {"2jo4",
       {"-1703.9202256983317", "-10506.410077935541", "-16.735574507888234", "-32.19281718352075",
        "-44.92746422830467", "-254.8121255219504"}},
      {"3al1",
       {"-1318.5178661624286", "-1257.1027787441315", "-9.283856933829636", "-24.041346100523974",
        "-28.400649372368306", "-58.89156345955921"}},
      {"4JSV",
       {"-71195.76414119941", "-296785.5190660696", "-160.74018664142034", "-731.6339796731899",
        "-608.3865581512563", "-5864.678659897987"}},
      {"4at1",
       {"-19945.1359980561", "-99249.66046036614", "-183.8643615350933", "-238.90121113472384",
        "-251.61966824434634", "-1616.0535468148137"}},
      {"il2",
       {"-4461.8210133041675", "-16582.65193326761", "-28.920770335037094", "-63.57554262694022",
        "-49.71764319545958", "-368.3836587624665"}},
      {"pept",
       {"-252.36203419067456", "-388.3128885936789", "-9.100620989044604", "-4.532204287900452",
        "-3.983694962153915", "-6.6244043089534195"}},
  };
  const std::string source = PAIRPOT_SOURCE_DIR;
  for (int p = 0; p < 6; ++p) {
    const std::unique_ptr<Energy> energy = Energy::Load(source + "/potentials/" + potentials[p]);
    for (const Pinned& structure : pinned) {
      SCOPED_TRACE(std::string(structure.file) + " under " + potentials[p]);
      LoadedStructure loaded =
          LoadStructure(source + "/data/corpus/" + structure.file + ".pdb.gz", InputOptions{});
      ASSERT_TRUE(loaded.ok());
      Chain& chain = *loaded.models.at(0).chain;
      const double bound = 1e-9 * AbsoluteCredits(*energy, chain);
      const StructureScore total = ScoreChain(chain, *energy, false);
      EXPECT_NEAR(total.energy, std::strtod(structure.totals[p], nullptr), bound)
          << "pinned " << structure.totals[p];
      // Asking for each residue's share leaves the total's bits as they are.
      const StructureScore shares = ScoreChain(chain, *energy, true);
      EXPECT_EQ(shares.energy, total.energy);
      const std::vector<double>& each = shares.residueEnergies;
      EXPECT_NEAR(std::accumulate(each.begin(), each.end(), 0.0), total.energy, bound);
    }
  }
}

// Scoring reads a copy of a symmetric table; the per-bin evaluations read poten itself, so a
// table written in place scores through them as written.
TEST(CorpusTotals, TablesWrittenInPlaceScoreThroughThePerBinEvaluations) {
  const std::string source = PAIRPOT_SOURCE_DIR;
  const std::unique_ptr<Energy> energy = Energy::Load(source + "/potentials/all.pot");
  LoadedStructure loaded = LoadStructure(source + "/data/corpus/1ubq.pdb.gz", InputOptions{});
  ASSERT_TRUE(loaded.ok());
  Chain& chain = *loaded.models.at(0).chain;
  const double before = energy->ExecuteChain(chain);
  for (int i = 0; i < energy->NTypes; ++i)
    for (int j = 0; j < energy->NTypes; ++j)
      for (int bin = 0; bin < energy->NBins; ++bin) energy->poten[i][j][bin] *= 2;
  EXPECT_EQ(energy->ExecuteChain(chain), 2 * before);
  ResidueList residues(chain);
  EXPECT_EQ(energy->Execute(residues.get()), 2 * before);
}

}  // namespace
}  // namespace pairpot::testing

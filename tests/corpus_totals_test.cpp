// The totals `pairpot score` gives the corpus under every shipped potential, pinned bit for bit:
// work on the pair walk (its order of credits, its binning) must not move a single one. The
// values were printed by `pairpot score --format tsv` before the walk binned squared distances.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/structure_input.h"
#include "batch/structure_score.h"
#include "potential/energy.h"

namespace pairpot::testing {
namespace {

// Scores sixteen structures under six potential files and compares each total with a stored one.
// One Energy is built per potential and serves all sixteen structures in turn, so a total that
// depended on what was scored before it would show up here too. The structures are loaded afresh
// for every potential. A differing total is reported and the loops go on, whereas a structure that
// fails to load ends the whole test.
TEST(CorpusTotals, EveryShippedPotentialGivesThePinnedBits) {
  // The position here is the only link to the numbers below: totals[p] belongs to potentials[p].
  // Reordering or inserting a name means doing the same in every row, and changing both the array
  // bound and the loop limit of 6.
  const char* potentials[] = {"all.pot", "all-idealgas.pot", "ca.pot",
                              "cb.pot",  "cb-directed.pot",  "cb-directed-idealgas.pot"};
  struct Pinned {
    const char* file;
    // A row with fewer than six texts would still compile and leave null pointers at its end,
    // which strtod must not be given.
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
       {"-4732.46979551201", "-23205.59694766438", "-38.524173047895445", "-76.79253207090447",
        "-86.19998139201057", "-432.37866300777216"}},
      {"1tii",
       {"-20505.660866839004", "-78716.17623550935", "-31.825787606707923", "-220.625897423006",
        "-160.4494475098151", "-1305.504757701552"}},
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
       {"-1713.338253136845", "-10506.544901292496", "-17.28536376864729", "-31.89424464898786",
        "-45.05352395136336", "-255.8157126368441"}},
      {"3al1",
       {"-1317.298215031582", "-1248.1437057372807", "-9.859857589633684", "-24.479696662393685",
        "-29.048246681066153", "-59.0532309865621"}},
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
    Energy energy((source + "/potentials/" + potentials[p]).c_str());
    for (const Pinned& structure : pinned) {
      SCOPED_TRACE(std::string(structure.file) + " under " + potentials[p]);
      // The name goes into the path as written, so its case matters where file names are case
      // sensitive, as with 4JSV.
      LoadedStructure loaded =
          LoadStructure(source + "/data/corpus/" + structure.file + ".pdb.gz", InputOptions{});
      // Has to be fatal, since the next statement dereferences the first model. Only model 0 is
      // scored, however many the file holds.
      ASSERT_TRUE(loaded.ok());
      const double total = ScoreChain(*loaded.models.at(0).chain, energy, false).energy;
      const double want = std::strtod(structure.totals[p], nullptr);
      // Comparing bits leaves no tolerance: near 9592.6 neighbouring doubles lie about 1.8e-12
      // apart, and one such step fails. It also tells 0.0 from -0.0. The total streams with six
      // significant digits by default, so a failure may show -9592.61 beside the full pinned text;
      // the integers gtest prints show the real difference.
      EXPECT_EQ(std::bit_cast<uint64_t>(total), std::bit_cast<uint64_t>(want))
          << "total " << total << ", pinned " << structure.totals[p];
    }
  }
}

}  // namespace
}  // namespace pairpot::testing

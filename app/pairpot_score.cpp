// pairpot score: scores many structures under one potential, in parallel, one TSV row each.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "potential/default_score.h"
#include "potential/energy.h"
#include "potential/score_combination.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot::cli {
namespace {

struct ScoreArguments {
  std::string potential;
  std::vector<std::string> structures;
  unsigned threads = 0;
  bool quiet = false;
};

struct Score {
  bool read = false;
  int residues = 0;
  double energy = 0.0;
  std::vector<double> terms;  // a combination's unweighted terms
};

// Scores one file the way the two-argument scorer does, with this thread's own potential.
Score ScoreOne(Energy& potential, const std::string& path, bool quiet) {
  Score score;
  Chain chain('*', path.c_str());
  if (quiet) chain.remarks = nullptr;
  if (chain.ReadPDB() == 0) return score;
  const ResidueList residues(chain);
  score.read = true;
  score.residues = chain.residueCount;
  score.energy = potential.Execute(residues.get());
  return score;
}

// A combination (the default, or a .score manifest): the weighted sum in `energy` and one
// column per term.
int RunCombination(const std::string& path, const ScoreArguments& args) {
  std::unique_ptr<ScoreCombination> loaded;
  try {
    loaded = std::make_unique<ScoreCombination>(ScoreCombination::Load(path));
  } catch (const std::exception& e) {
    fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 1;
  }
  const size_t count = args.structures.size();
  std::vector<Score> scores(count);
  const unsigned threads = std::max(
      1u, std::min<unsigned>(args.threads ? args.threads : std::thread::hardware_concurrency(),
                             static_cast<unsigned>(count)));
  std::atomic<size_t> next{0};
  auto work = [&] {
    ScoreCombination combination(*loaded);
    for (size_t i = next++; i < count; i = next++) {
      Chain chain('*', args.structures[i].c_str());
      if (args.quiet) chain.remarks = nullptr;
      if (chain.ReadPDB() == 0) continue;
      const ScoreResult result = combination.Score(chain);
      scores[i] = {true, chain.residueCount, result.total, result.terms};
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();

  int status = 0;
  printf("structure\tresidues\tenergy");
  for (const std::string& term : loaded->TermNames()) printf("\t%s", term.c_str());
  printf("\n");
  for (size_t i = 0; i < count; ++i) {
    if (!scores[i].read) {
      fprintf(stderr, "pairpot: error: cannot read structure %s\n", args.structures[i].c_str());
      status = 1;
      continue;
    }
    printf("%s\t%d\t%g", args.structures[i].c_str(), scores[i].residues, scores[i].energy);
    for (const double term : scores[i].terms) printf("\t%g", term);
    printf("\n");
  }
  return status;
}

int RunScore(const ScoreArguments& args) {
  if (args.potential.empty()) return RunCombination(DefaultScorePath(), args);
  if (!args.potential.ends_with(".pot")) return RunCombination(args.potential, args);
  // A potential that cannot be loaded ends the run here, with the loader's own message.
  const Energy loaded(args.potential.c_str());
  const size_t count = args.structures.size();
  std::vector<Score> scores(count);
  const unsigned threads = std::max(
      1u, std::min<unsigned>(args.threads ? args.threads : std::thread::hardware_concurrency(),
                             static_cast<unsigned>(count)));
  std::atomic<size_t> next{0};
  auto work = [&] {
    Energy potential(loaded);  // Execute keeps its results in the potential: one per thread
    for (size_t i = next++; i < count; i = next++)
      scores[i] = ScoreOne(potential, args.structures[i], args.quiet);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();

  int status = 0;
  printf("structure\tresidues\tenergy\n");
  for (size_t i = 0; i < count; ++i) {
    if (!scores[i].read) {
      fprintf(stderr, "pairpot: error: cannot read structure %s\n", args.structures[i].c_str());
      status = 1;
      continue;
    }
    printf("%s\t%d\t%g\n", args.structures[i].c_str(), scores[i].residues, scores[i].energy);
  }
  return status;
}

}  // namespace

void AddScoreCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ScoreArguments>();
  CLI::App* command = app.add_subcommand(
      "score",
      "Score structures under one potential or score combination; one TSV row per structure "
      "on stdout");
  command->add_option("-p,--potential", args->potential,
                      "Potential file (format version 17) or score combination (.score). "
                      "Default: potentials/default.score, the shipped default: the all-atom "
                      "ideal-gas potential (0-15 A, cap 0.5 kT) plus 8 x the directed C-beta "
                      "ideal-gas potential, each term in its own column after energy "
                      "(docs/potentials.md)");
  command->add_option("structures", args->structures, "PDB files, plain or gzip")->required();
  command->add_option("-j,--threads", args->threads, "Worker threads (default: all cores)");
  command->add_flag("-q,--quiet", args->quiet,
                    "Silence the PDB reader's remarks on incomplete residues and unknown records");
  command->callback([args, &status] { status = RunScore(*args); });
}

}  // namespace pairpot::cli

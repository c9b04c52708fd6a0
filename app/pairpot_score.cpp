// pairpot score: scores many structures under one potential, in parallel, one TSV row each.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/pairpot_structure_list.h"
#include "batch/shard.h"
#include "potential/energy.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot::cli {
namespace {

struct ScoreArguments {
  std::string potential;
  std::vector<std::string> structures;
  unsigned threads = 0;
  bool quiet = false;
  std::string shard;  // empty: the whole list
};

struct Score {
  bool read = false;
  int residues = 0;
  double energy = 0.0;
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

int RunScore(const ScoreArguments& args) {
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
      "score", "Score structures under one potential; one TSV row per structure on stdout");
  command->add_option("-p,--potential", args->potential, "Potential file (format version 17)")
      ->required();
  command
      ->add_option("structures", args->structures,
                   "PDB files (plain or gzip), or @FILE: a list of paths, one per line, "
                   "relative to the list's directory")
      ->required();
  command->add_option("-j,--threads", args->threads, "Worker threads (default: all cores)");
  command->add_flag("-q,--quiet", args->quiet,
                    "Silence the PDB reader's remarks on incomplete residues and unknown records");
  command->add_option("--shard", args->shard,
                      "Score only shard I of N (I/N, counted from 0, or slurm for the job array "
                      "task running it): a contiguous block of the structures; `pairpot merge` "
                      "joins the shards' outputs into the output of one run");
  command->callback([args, &status] {
    Shard shard;
    try {
      if (!args->shard.empty()) shard = ParseShard(args->shard);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "pairpot: error: %s\n", e.what());
      status = 2;
      return;
    }
    try {
      args->structures = SelectShard(ExpandStructureArguments(args->structures), shard);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "pairpot: error: %s\n", e.what());
      status = 1;
      return;
    }
    status = RunScore(*args);
  });
}

}  // namespace pairpot::cli

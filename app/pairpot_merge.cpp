// pairpot merge: joins the outputs of `pairpot score --shard` into the output of one run.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "batch/shard_merge.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

struct MergeArguments {
  std::vector<std::string> shards;
  std::string output = "-";
  bool noHeader = false;
};

int RunMerge(const MergeArguments& args) {
  return ReportingErrors([&] {
    OutputFile output(args.output);
    size_t failed = 0;
    try {
      failed = MergeShardOutputs(args.shards, !args.noHeader, output.stream());
    } catch (const ShardRefused& e) {
      // Refused before a byte was written: nothing was done.
      std::fprintf(stderr, "pairpot: error: %s\n", e.what());
      return 2;
    }
    output.Commit();
    // The status one run of the same inputs ends with.
    if (failed == 0) return 0;
    std::fprintf(stderr, "pairpot: %zu row%s of the shards report a failed input\n", failed,
                 failed == 1 ? "" : "s");
    return 1;
  });
}

}  // namespace

void AddMergeCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<MergeArguments>();
  CLI::App* command = app.add_subcommand(
      "merge",
      "Join the outputs of score --shard 0/N .. N-1/N into the output of one run; exit status 1 "
      "when a row reports a failed input, as that run's would be, 2 when a shard is refused "
      "(missing, cut short, of another run, or one of a table's N shards not given)");
  command->add_option("shards", args->shards, "The shards' output files, in shard order (0 first)")
      ->required();
  command->add_option("-o,--output", args->output,
                      "File to write; replaced only once complete (default: standard output)");
  command->add_flag("--no-header", args->noHeader,
                    "The shards have no header line: join them as they are");
  command->callback([args, &status] { status = RunMerge(*args); });
}

}  // namespace pairpot::cli

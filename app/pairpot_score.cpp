// pairpot score: scores many structures under one potential or score combination, in parallel, one row per model,
// streamed in input order.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/chain_scorer.h"
#include "batch/combination_scorer.h"
#include "batch/input_list.h"
#include "batch/ordered_pipeline.h"
#include "batch/progress_bar.h"
#include "batch/provenance.h"
#include "batch/row_writer.h"
#include "batch/shard.h"
#include "score/score.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

struct ScoreArguments {
  std::string potential;
  std::vector<std::string> inputs;
  std::string filesFrom;
  InputFlags input;
  std::string format = "tsv";
  bool noHeader = false;
  std::string output = "-";
  bool force = false;
  unsigned threads = 0;
  bool quiet = false;
  bool strict = false;
  std::string shard;  // empty: every input
  bool noQuality = false;
  std::string calibration;  // empty: the one beside the score, if any
};

int RunScore(const ScoreArguments& args) {
  if (args.inputs.empty() && args.filesFrom.empty()) {
    std::fprintf(stderr, "pairpot: error: no input: give structures, @lists or --files-from\n");
    return 2;
  }
  if (const int refused = RefuseShippedOutputs({args.output}, args.force)) return refused;
  std::unique_ptr<InputList> inputs;
  std::optional<Shard> shard;
  try {
    inputs = std::make_unique<InputList>(args.inputs, args.filesFrom);
    if (!args.shard.empty()) {
      // A JSON array per shard would not join into one array; lines and TSV rows do.
      if (args.format == "json") throw InputListError("--shard writes tsv or jsonl, not json");
      shard = ParseShard(args.shard);
      inputs->Restrict(*shard);
    }
  } catch (const std::invalid_argument& e) {  // a --shard that names no shard
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  } catch (const InputListError& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  }
  std::unique_ptr<Score> score;
  if (const int unloaded = LoadScoreOrReport(args.potential, score)) return unloaded;
  std::shared_ptr<const QualityCalibration> calibration;
  if (!args.noQuality)
    if (const int failed = LoadCalibrationOrReport(*score, args.calibration, calibration))
      return failed;
  Provenance provenance = ProvenanceOf(*score);
  CombinationScorer loaded(std::move(*score), calibration);
  // Which of how many: pairpot merge leaves the line out and refuses a set with a shard missing.
  if (shard) provenance.lines.push_back(ShardRecord(*shard));
  const InputOptions options = args.input.Options();

  int status = 0;
  // With --strict the first failed input ends the batch: later inputs are not scored and no
  // row after the failed one is written.
  std::atomic<bool> stopped{false};
  // An output that cannot be created is as fatal as a bad option: nothing was scored.
  std::unique_ptr<OutputFile> opened;
  if (const int failed = ReportingErrors([&] {
        opened = std::make_unique<OutputFile>(args.output);
        return 0;
      }))
    return 2;
  OutputFile& output = *opened;
  return ReportingErrors([&] {
    const auto writer = MakeRowWriter(ParseRowFormat(args.format), output.stream(),
                                      loaded.TermNames(), !args.noHeader, &provenance);
    // Counting reads the lists ahead: only worth it for a progress line.
    const bool showProgress = !args.quiet && isatty(STDERR_FILENO);
    ProgressBar progress(stderr, showProgress,
                         showProgress ? inputs->Count() : std::optional<size_t>());
    writer->Begin();
    PipelineOptions pipeline;
    pipeline.threads =
        args.threads ? args.threads : std::max(1u, std::thread::hardware_concurrency());
    // Rows reach a pipe or a terminal as they are done; a file is read once the run is over.
    struct stat target;
    const bool flushEachInput =
        fstat(fileno(output.stream()), &target) != 0 || !S_ISREG(target.st_mode);
    RunOrdered(
        *inputs, pipeline,
        [&] {
          // One worker scores with the loaded scorer itself and copies no table. With more, each
          // copies it: scoring writes into a scorer, so none may score with the one being copied.
          std::shared_ptr<ChainScorer> scorer =
              pipeline.threads == 1 ? std::shared_ptr<ChainScorer>(&loaded, [](ChainScorer*) {})
                                    : std::shared_ptr<ChainScorer>(loaded.Clone());
          return [scorer, &options, &stopped](const std::string& path) {
            if (stopped) return std::vector<ScoreRow>();
            return ScoreInput(path, options, *scorer);
          };
        },
        [&](const std::vector<ScoreRow>& rows) {
          if (stopped) return;
          size_t failed = 0;
          for (const ScoreRow& row : rows) {
            writer->Write(row);
            if (!row.ok()) {
              ++failed;
              progress.Message("pairpot: error: " + row.message);
            }
          }
          if (flushEachInput) std::fflush(output.stream());
          if (failed) status = 1;
          if (failed && args.strict) stopped = true;
          progress.Advance(1, failed ? 1 : 0);
        });
    writer->End();
    progress.Finish();
    output.Commit();
    return status;
  });
}

}  // namespace

void AddScoreCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ScoreArguments>();
  CLI::App* command = app.add_subcommand(
      "score",
      "Score structures under a potential or the default score combination: one row per model, in "
      "input order, with a status column; exit status 1 when any input failed (all of them "
      "included), 2 when nothing could be started (bad option, unusable score, an output that "
      "cannot be created)");
  AddScoreOption(*command, args->potential);
  command->add_option("inputs", args->inputs,
                      "PDB or mmCIF files (plain or gzip); - for a structure on standard input; "
                      "@FILE for a list of paths, one per line, relative to the list's directory");
  command->add_option("--files-from", args->filesFrom,
                      "Also read the paths listed in FILE, one per line (- for standard input)");
  AddInputFlags(*command, args->input);
  command->add_option("--format", args->format, "tsv (default), json or jsonl")
      ->check(CLI::IsMember({"tsv", "json", "jsonl"}));
  command->add_flag("--no-header", args->noHeader,
                    "Leave out the TSV header and the '#' lines before it that name the pairpot "
                    "version and the score's files and signatures (split batches)");
  command->add_flag("--strict", args->strict,
                    "Stop at the first input that fails (exit status 1) instead of going on");
  command->add_option("-o,--output", args->output,
                      "Write the rows here (default: standard output); a regular file is "
                      "replaced only once every row is written");
  command->add_flag("--force", args->force, "Allow -o to write inside potentials/");
  command->add_option("-j,--threads", args->threads, "Worker threads (default: all cores)")
      ->check(CLI::Range(1u, 4096u));
  command->add_flag("-q,--quiet", args->quiet, "Print nothing on standard error but errors");
  command->add_option("--shard", args->shard,
                      "Score only shard I of N (I/N, counted from 0, or slurm for the job array "
                      "task running it): a contiguous block of the inputs; `pairpot merge` joins "
                      "the shards' outputs into the output of one run");
  AddQualityOptions(*command, args->noQuality, args->calibration);
  command->callback([args, &status] { status = RunScore(*args); });
}

}  // namespace pairpot::cli

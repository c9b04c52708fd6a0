// pairpot: the companion executable; one subcommand per job (score, residues, profile, build, info,
// validate, merge).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <string>
#include <vector>

#include "app/commands.h"
#include "score/score.h"
#include "potential/version.h"
#include "structure/output_file.h"

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The subcommand a mistyped word most likely meant, or empty when none is close.
std::string NearestSubcommand(const CLI::App& app, const std::string& word) {
  std::string best;
  size_t bestDistance = std::max<size_t>(2, word.size() / 2) + 1;
  for (const CLI::App* command : app.get_subcommands({})) {
    const std::string& name = command->get_name();
    const size_t distance =
        name.rfind(word, 0) == 0 && !word.empty() ? 0 : EditDistance(word, name);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  return best;
}

// The version, and which default score this pairpot would use: what a bug report needs.
std::string VersionText() {
  std::string text = std::string("pairpot ") + PAIRPOT_VERSION;
  try {
    const pairpot::Score score = pairpot::Score::Default();
    text += "\ndefault score: " + score.Name() + " " + score.Signature() + " (" + score.Path() + ")";
  } catch (const std::exception& e) {
    text += "\ndefault score: none (" + std::string(e.what()) + ")";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // A batch allocates and frees the same few large blocks for every structure. Above glibc's
  // default thresholds each would be mapped, faulted in page by page and unmapped again, which
  // costs more than reading a small structure; kept in the heap they are reused.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  CLI::App app{"pairpot: knowledge-based pair potentials for protein structures"};
  app.set_version_flag("-V,--version", VersionText);
  app.require_subcommand(1);
  int status = 0;
  pairpot::cli::AddScoreCommand(app, status);
  pairpot::cli::AddResiduesCommand(app, status);
  pairpot::cli::AddProfileCommand(app, status);
  pairpot::cli::AddReportCommand(app, status);
  pairpot::cli::AddLddtCommand(app, status);
  pairpot::cli::AddInterfaceCommand(app, status);
  pairpot::cli::AddBuildCommand(app, status);
  pairpot::cli::AddInfoCommand(app, status);
  pairpot::cli::AddValidateCommand(app, status);
  pairpot::cli::AddMergeCommand(app, status);
  // Set after the subcommands, which would otherwise inherit it.
  app.footer(
      "Examples:\n"
      "  pairpot score -p potentials/cb.pot decoys/*.pdb > scores.tsv\n"
      "  find decoys -name '*.pdb.gz' | pairpot score -p potentials/cb.pot --files-from - "
      "--format jsonl -o scores.jsonl\n"
      "  pairpot score -p potentials/cb.pot --models all --chain A nmr.pdb.gz\n"
      "  pairpot residues -p potentials/cb.pot model.pdb\n"
      "  pairpot profile -p potentials/cb.pot --zscore 1000 -o profile.svg --pdb-out coloured.pdb "
      "model.pdb\n"
      "  pairpot lddt model.pdb native.pdb\n"
      "  pairpot build --kind cb -o my.pot @training.list\n"
      "Every subcommand has --help.");
  // A first word that is no subcommand is a typo far more often than anything else.
  const auto commands = app.get_subcommands({});
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(commands.begin(), commands.end(),
                   [&](const CLI::App* command) { return command->check_name(argv[1]); })) {
    const std::string nearest = NearestSubcommand(app, argv[1]);
    std::fprintf(stderr,
                 "pairpot: error: unknown subcommand '%s'%s\nRun with --help for more "
                 "information.\n",
                 argv[1], nearest.empty() ? "" : ("; did you mean '" + nearest + "'?").c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);  // prints help, version or the error
    // Help and version are successes; every other parse failure is a bad command line.
    if (code != 0) return 2;
    return pairpot::FlushStandardOutput("pairpot") ? 0 : 1;
  }
  // Results written to a full disk or a failing device are lost: that is a failure too.
  // (A subcommand that failed has said why; its status stands.)
  if (status == 0 && !pairpot::FlushStandardOutput("pairpot")) return 1;
  return status;
}

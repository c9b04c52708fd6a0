// pairpot info: the text report of a potential file (parameters, signature, optional tables), a
// term file (kind, reference, counts, checksum) or a score combination (its terms and weights).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/commands.h"
#include "contact/contact_atoms.h"
#include "score/contact_table.h"
#include "potential/energy.h"
#include "score/file_kind.h"
#include "score/score.h"
#include "score/score_term.h"
#include "score/term_table.h"
#include "structure/aminoacid.h"

namespace pairpot::cli {
namespace {

// Prints the parameters of a contact term file. The first line goes out only after Read has
// returned, so a file that makes it throw leaves nothing on standard output and is reported by the
// catch in AddInfoCommand.
int ContactInfo(const std::string& path) {
  const ContactTable table = ContactTable::Read(path);
  std::printf("# Term file \"%s\" (format version %d), checksum verified\n", path.c_str(),
              termFormatVersion);
  std::printf("# Name =\t %s\n# Kind =\t contact\n", table.name.c_str());
  std::printf("# Structures =\t %d\n# Contact area =\t %.3f A^2\n", table.structures, table.area);
  std::printf("# Separation min =\t %d (or different chains)\n", table.separationMin);
  std::printf("# Cap =\t %g kT/A^2\n# Pseudocount =\t %g A^2\n", table.cap, table.pseudocount);
  std::printf("# Balls =\t van der Waals radius + %g A probe\n", contactProbeRadius);
  // Both bounds start from the first value, not from zero, so a table whose energies are all
  // negative still reports its true maximum. front() needs at least one value in the table.
  double low = table.values.front(), high = low;
  for (double v : table.values) low = std::min(low, v), high = std::max(high, v);
  std::printf("# Energies =\t %g .. %g kT/A^2 over %d types\n", low, high, atomTypeCount);
  return 0;
}

// Prints a term file's parameters and returns the exit status. The kind is looked up before
// anything is parsed, because a contact file is read as a ContactTable and every other kind as a
// TermTable.
int TermInfo(const std::string& path) {
  if (TermFileKind(path) == "contact") return ContactInfo(path);
  const TermTable table = TermTable::Read(path);
  std::printf("# Term file \"%s\" (format version %d), checksum verified\n", path.c_str(),
              termFormatVersion);
  std::printf("# Name =\t %s\n# Kind =\t %s\n# Reference =\t %s\n", table.name.c_str(),
              TermKindName(table.kind), TermReferenceName(table.reference));
  std::printf("# Structures =\t %d\n# Residues =\t %lld\n# Bins =\t %d (%d cells)\n",
              table.structures, table.residues, table.bins, table.Cells());
  // The radius line appears for burial terms only; the other kinds leave it out.
  if (table.kind == TermKind::Burial) std::printf("# Radius =\t %g A\n", table.radius);
  std::printf("# Prior =\t %g\n", table.prior);
  return 0;
}

// Prints the name and signature of a combination, then one line per term. Names, weights, kinds,
// files and signatures are parallel lists: index t must mean the same term in each, and the loop
// is bounded by the names alone.
int ScoreInfo(const std::string& path) {
  const Score combination = Score::Load(path);
  std::printf("# Score combination \"%s\": %s\n# Signature =\t %s\n", path.c_str(),
              combination.Name().c_str(), combination.Signature().c_str());
  const std::vector<std::string> kinds = combination.TermKinds();
  const std::vector<std::string> signatures = combination.TermSignatures();
  for (size_t t = 0; t < combination.TermNames().size(); ++t)
    std::printf("# term %s\tweight %g\t%s\t%s\t%s\n", combination.TermNames()[t].c_str(),
                combination.Weights()[t], kinds[t].c_str(), combination.TermFiles()[t].c_str(),
                signatures[t].c_str());
  return 0;
}

}  // namespace

// Registers the subcommand; nothing is read here. The callback runs later, inside app.parse, when
// this function has returned, so it shares ownership of the two option values, and `status` must
// refer to a variable that outlives the parse.
void AddInfoCommand(CLI::App& app, int& status) {
  auto path = std::make_shared<std::string>();
  auto tables = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "info",
      "Print a potential's parameters and signature (optionally its tables), a term file's "
      "parameters, or a score combination's terms");
  command
      ->add_option("potential", *path,
                   "Potential file (format version 17), term file (.term) or score "
                   "combination (.score)")
      ->required();
  command->add_flag("-t,--tables", *tables, "Also print the energy matrices of every bin");
  command->callback([path, tables, &status] {
    // Judged by content, as -p of the scoring commands is.
    try {
      const FileSniff sniff = SniffFile(*path);
      if (sniff.kind == FileKind::TermFile) {
        status = TermInfo(*path);
      } else if (sniff.kind == FileKind::ScoreManifest) {
        status = ScoreInfo(*path);
      } else if (sniff.kind == FileKind::PairPotential) {
        // The flag is passed on as a number: 1 with --tables, 0 without.
        Energy::Load(*path)->PrintPotential(stdout, *tables ? 1 : 0);
        status = 0;
      } else {
        LoadScoreTerm(*path);  // throws, saying what the file is
        status = 2;
      }
    } catch (const std::exception& e) {
      // Every std::exception from reading ends here as status 2. Let through, it would leave
      // app.parse, where main catches only CLI::ParseError.
      std::fprintf(stderr, "pairpot: error: %s\n", e.what());
      status = 2;
    }
  });
}

}  // namespace pairpot::cli

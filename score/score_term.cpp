// The one place that knows every kind of term file: a new kind is one more branch here.
#include "score/score_term.h"

#include <filesystem>
#include <stdexcept>

#include "score/atom_needs.h"
#include "score/contact_table.h"
#include "score/contact_term.h"
#include "potential/energy.h"
#include "score/file_kind.h"
#include "score/pair_term.h"
#include "score/table_term.h"
#include "score/term_table.h"

namespace pairpot {

// Each supported kind returns from the switch; the others throw a message saying what the file is,
// and only Unknown reaches the code below it.
std::unique_ptr<ScoreTerm> LoadScoreTerm(const std::string& path) {
  const FileSniff sniff = SniffFile(path);
  switch (sniff.kind) {
    case FileKind::PairPotential:
      return std::make_unique<PairTerm>(Energy::Load(path));
    case FileKind::TermFile:
      // Torsion and burial share one file format, and TermTable::Read takes the kind from the file
      // again.
      if (sniff.termKind == "torsion" || sniff.termKind == "burial")
        return std::make_unique<TableTerm>(TermTable::Read(path));
      if (sniff.termKind == "contact") return std::make_unique<ContactTerm>(ContactTable::Read(path));
      throw std::runtime_error(path + ": term kind \"" + sniff.termKind +
                               "\" is not one this pairpot knows");
    // Refusing a manifest here also keeps one manifest from naming another as a term.
    case FileKind::ScoreManifest:
      throw std::runtime_error(path + " is a score (a combination of terms), not a single term");
    case FileKind::Structure:
      throw std::runtime_error(path + " is a structure, not a potential");
    case FileKind::Unknown:
      break;
  }
  // The error_code overload does not throw, so a path whose size cannot be read, such as a pipe,
  // falls through to the general message.
  std::error_code error;
  if (std::filesystem::file_size(path, error) == 0 && !error)
    throw std::runtime_error(path + " is empty, not a potential");
  throw std::runtime_error(path + " is not a potential, term or score file");
}

// The qualified name calls the free function; unqualified, it would find this member.
std::string ScoreTerm::MissingAtoms(const Chain& chain, const std::string& label) const {
  return pairpot::MissingAtoms(chain, AtomNeed::Backbone, label);
}

std::string PairTerm::MissingAtoms(const Chain& chain, const std::string& label) const {
  // The atoms needed depend on the potential's own kind, so the backbone default does not apply.
  return pairpot::MissingAtoms(chain, NeedOf(PairRules::Of(*energy).kind), label);
}

std::string TableTerm::MissingAtoms(const Chain& chain, const std::string& label) const {
  return pairpot::MissingAtoms(chain, NeedOf(Table().kind), label);
}

}  // namespace pairpot

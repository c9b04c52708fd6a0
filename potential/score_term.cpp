// The one place that knows every kind of term file: a new kind is one more branch here.
#include "potential/score_term.h"

#include <stdexcept>

#include "potential/atom_needs.h"
#include "potential/energy.h"
#include "potential/file_kind.h"
#include "potential/pair_term.h"
#include "potential/table_term.h"
#include "potential/term_table.h"

namespace pairpot {

// Each outcome is either a term that owns its loaded data or a std::runtime_error that starts with
// the path, so callers never get null.
std::unique_ptr<ScoreTerm> LoadScoreTerm(const std::string& path) {
  const FileSniff sniff = SniffFile(path);
  switch (sniff.kind) {
    case FileKind::PairPotential:
      return std::make_unique<PairTerm>(Energy::Load(path));
    case FileKind::TermFile:
      // Torsion and burial files share the TermTable format, so one reader serves both; another
      // term kind is named in the error below.
      if (sniff.termKind == "torsion" || sniff.termKind == "burial")
        return std::make_unique<TableTerm>(TermTable::Read(path));
      throw std::runtime_error(path + ": term kind \"" + sniff.termKind +
                               "\" is not one this pairpot knows");
    case FileKind::ScoreManifest:
      throw std::runtime_error(path + " is a score (a combination of terms), not a single term");
    case FileKind::Structure:
      throw std::runtime_error(path + " is a structure, not a potential");
    // Leaves the switch so that the throw after it also covers a kind value without a case.
    case FileKind::Unknown:
      break;
  }
  throw std::runtime_error(path + " is not a potential, term or score file");
}

// The default for a term that does not override this: the backbone atoms are enough. The qualified
// call reaches the free function, since the bare name would find this member again.
std::string ScoreTerm::MissingAtoms(const Chain& chain, const std::string& label) const {
  return pairpot::MissingAtoms(chain, AtomNeed::Backbone, label);
}

// The atoms needed follow from the kind in the potential's own rules.
std::string PairTerm::MissingAtoms(const Chain& chain, const std::string& label) const {
  return pairpot::MissingAtoms(chain, NeedOf(PairRules::Of(*energy).kind), label);
}

std::string TableTerm::MissingAtoms(const Chain& chain, const std::string& label) const {
  return pairpot::MissingAtoms(chain, NeedOf(Table().kind), label);
}

}  // namespace pairpot

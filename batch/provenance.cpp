/*
 * Gathers a score's identity into ready-made tab-separated lines once, so that the comment form
 * needs only a prefix and a newline for each.
 */
#include "batch/provenance.h"

#include "batch/row_writer.h"
#include "score/score.h"
#include "potential/version.h"

namespace pairpot {

Provenance ProvenanceOf(const Score& score) {
  Provenance provenance;
  provenance.version = PAIRPOT_VERSION;
  provenance.score = score.Name();
  provenance.scoreSignature = score.Signature();
  provenance.lines.push_back("pairpot\t" + provenance.version);
  provenance.lines.push_back("score\t" + TsvField(score.Name()) + '\t' + provenance.scoreSignature +
                             '\t' + TsvField(score.Path()));
  // Kinds, signatures, names, weights and files are matched by position, so index t must mean the
  // same term in all five lists. Names and paths pass through TsvField; kinds and signatures are
  // written as they are.
  const std::vector<std::string> kinds = score.TermKinds(), signatures = score.TermSignatures();
  for (size_t t = 0; t < score.TermCount(); ++t)
    provenance.lines.push_back("term\t" + TsvField(score.TermNames()[t]) + '\t' + kinds[t] + '\t' +
                               ExactNumber(score.Weights()[t]) + '\t' + signatures[t] + '\t' +
                               TsvField(score.TermFiles()[t]));
  return provenance;
}

std::string ProvenanceComments(const Provenance& provenance) {
  std::string text;
  for (const std::string& line : provenance.lines) text += "# " + line + '\n';
  return text;
}

}  // namespace pairpot

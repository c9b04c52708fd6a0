// Small helpers for the command-line tests: TSV rows, structure text from the corpus.
#pragma once

#include <string>
#include <vector>

namespace pairpot::testing {

// Lines of `text` split at tabs; `skipHeader` drops the '#' lines and the header after them.
std::vector<std::vector<std::string>> TsvRows(const std::string& text, bool skipHeader = true);

// The text of a plain or gzip PDB file.
std::string PdbText(const std::string& path);

// The lines of `text` up to and including its `models`-th ENDMDL line (all when fewer).
std::string FirstModels(const std::string& text, int models);

// The ATOM/HETATM lines of `text` whose chain identifier is in `chains`, then END.
std::string KeepChains(const std::string& text, const std::string& chains);

void WriteGzip(const std::string& path, const std::string& text);

// One gzip member holding `text`, made in memory (several joined make a multi-member file).
std::string GzipMember(const std::string& text);

}  // namespace pairpot::testing

// Deriving the contact term from structures: contact areas summed per pair of all-atom types
// (integers, so that counts of parts of a training set add up exactly, in any order, to the
// counts of the whole), saved and merged as counts files, then turned into energies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "score/contact_table.h"

class Chain;

namespace pairpot {

// Counted areas are whole numbers of this many A^2.
constexpr double contactAreaUnit = 1e-6;

struct ContactOptions {
  int separationMin = 4;
  double cap = 0.25;
  double pseudocount = 1.0;
  std::string name;
  bool allModels = false;
  std::string Problem() const;  // empty when the options can be built
};

class ContactCounts {
 public:
  explicit ContactCounts(const ContactOptions& options);  // throws std::invalid_argument
  // The contacts of the chain's first model (every model with allModels, each on its own).
  void Add(const Chain& chain);
  // Throws std::invalid_argument naming the first option that differs.
  void Merge(const ContactCounts& other);
  const ContactOptions& Options() const { return options; }
  // Area of the pair of types, in units, counted once for a != b.
  int64_t Area(int a, int b) const;

  int proteins = 0;
  int64_t contacts = 0;

 private:
  friend std::string ContactCountsText(const ContactCounts& counts);
  friend ContactCounts ContactCountsFromText(const std::string& text, const std::string& path);
  ContactOptions options;
  std::vector<int64_t> area;  // upper triangle, row by row
};

// Reads one structure file and adds it; throws std::runtime_error naming the file.
void AddStructureFile(ContactCounts& counts, const std::string& path,
                      std::FILE* readerRemarks = stderr);

// E(a,b) = -ln((A_ab + k) / (T p_a p_b + k)), capped at `cap`, over contacts seen from both
// atoms: A_ab the area of type a's atoms with type b's (a type with itself counted from both
// sides), T their sum (twice the contact area), p_a type a's share of T, k the pseudocount.
ContactTable MakeContactTable(const ContactCounts& counts);

// Counts file: text, "pairpot-contact-counts 1", the options, the totals, the triangle of areas
// in units, then "sha256 <hex of everything before>".
std::string ContactCountsText(const ContactCounts& counts);
// Throws std::runtime_error starting with `path` when the text is not such a file.
ContactCounts ContactCountsFromText(const std::string& text, const std::string& path);
ContactCounts ReadContactCounts(const std::string& path);
// Whether the file starts as a contact counts file does (false when it cannot be read).
bool IsContactCountsFile(const std::string& path);

}  // namespace pairpot

// Writers of batch rows as TSV, a JSON array or JSON lines. Rows arrive one at a time and are
// written at once, so a batch of any size streams; energies keep every bit (the shortest text
// that reads back to the same double), enough to rank decoys without ties from rounding.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "batch/provenance.h"
#include "batch/score_row.h"

namespace pairpot {

enum class RowFormat { Tsv, Json, JsonLines };

// "tsv", "json" or "jsonl"; throws std::invalid_argument otherwise.
RowFormat ParseRowFormat(const std::string& name);

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // Before the first row (the TSV header, the opening bracket).
  virtual void Begin() = 0;
  virtual void Write(const ScoreRow& row) = 0;
  // After the last row (the closing bracket).
  virtual void End() = 0;
};

// `termNames` are the extra columns, one per term of a combined score (each row's terms in the
// same order); `header` false leaves out the TSV header and its provenance comments, for batches
// split over several runs. With a provenance, TSV starts with its comment lines and every JSON
// row carries "score", "score_signature" and "pairpot_version" after its other fields.
std::unique_ptr<RowWriter> MakeRowWriter(RowFormat format, std::FILE* out,
                                         std::vector<std::string> termNames, bool header,
                                         const Provenance* provenance = nullptr);

// The shortest decimal text that reads back as exactly `value` ("nan", "inf", "-inf" aside).
std::string ExactNumber(double value);

// A predicted lDDT as a TSV field: four decimals (the figure is good to about 0.1), or NA when
// there is none (a score without a quality calibration).
std::string QualityText(double quality);

// A field of a TSV row: tabs, newlines and backslashes written as \t, \n and \\.
std::string TsvField(const std::string& text);

}  // namespace pairpot

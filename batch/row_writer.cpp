/*
 * Turns batch rows into text on a stream passed in, as a tab-separated table, a JSON array or JSON
 * lines. MakeRowWriter picks one of two writers; the caller then runs Begin, Write for each row
 * and End, in that order, because the array's brackets and commas are spread over the three calls.
 * Both writers take the term names at construction, so a failed input's row has the same columns
 * as a scored one. The text helpers at the end serve the table; JSON values are formatted by the
 * JSON library.
 */
#include "batch/row_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "batch/chain_label.h"

namespace pairpot {
namespace {

// Header text only: Write puts out the values by hand in this order, so a change here needs the
// same change there, in the tab count for failed rows and in the JSON fields.
const char* const fixedColumns[] = {
    "file", "model", "chains", "residues", "atoms", "energy", "energy_per_residue"};

class TsvWriter : public RowWriter {
 public:
  TsvWriter(std::FILE* out, std::vector<std::string> terms, bool header, std::string comments)
      : out(out), terms(std::move(terms)), header(header), comments(std::move(comments)) {}

  void Begin() override {
    if (!header) return;
    std::string line = comments;
    for (const char* column : fixedColumns) line += std::string(column) + '\t';
    for (const std::string& term : terms) line += TsvField(term) + '\t';
    line += "quality\tstatus\tmessage\n";
    std::fputs(line.c_str(), out);
  }

  void Write(const ScoreRow& row) override {
    std::string line = TsvField(row.file) + '\t';
    if (row.ok()) {
      line += (row.model > 0 ? std::to_string(row.model) : "") + '\t' +
              TsvField(ChainLabels(row.chains)) +
              '\t' + std::to_string(row.residues) + '\t' + std::to_string(row.atoms) + '\t' +
              ExactNumber(row.energy) + '\t' + ExactNumber(row.EnergyPerResidue()) + '\t';
      // Terms are matched by position, not by name. The loop runs over the header's terms, so a
      // row with fewer gets empty cells, a row with more loses the surplus, and the columns stay
      // aligned.
      for (size_t t = 0; t < terms.size(); ++t)
        line += (t < row.terms.size() ? ExactNumber(row.terms[t].energy) : "") + '\t';
      line += QualityText(row.quality) + '\t';
    } else {
      // The file name and its tab are already written, so this skips six fixed columns, the terms
      // and quality: with two terms, nine tabs, which put status in column eleven as in the
      // header.
      line += std::string(7 + terms.size(), '\t');
    }
    line += row.status + '\t' + TsvField(row.message) + '\n';
    std::fputs(line.c_str(), out);
  }

  void End() override {}

 private:
  std::FILE* out;
  std::vector<std::string> terms;
  bool header;
  std::string comments;
};

class JsonWriter : public RowWriter {
 public:
  // The provenance is copied, so the caller's object need not outlive this constructor.
  JsonWriter(std::FILE* out, std::vector<std::string> terms, bool lines,
             const Provenance* provenance)
      : out(out),
        terms(std::move(terms)),
        lines(lines),
        provenance(provenance ? std::optional<Provenance>(*provenance) : std::nullopt) {}

  void Begin() override {
    if (!lines) std::fputs("[", out);
  }

  void Write(const ScoreRow& row) override {
    // Insertion order kept, so every row lists its fields in the TSV's column order.
    nlohmann::ordered_json object;
    object["file"] = row.file;
    const bool ok = row.ok();
    object["model"] = ok && row.model > 0 ? nlohmann::ordered_json(row.model) : nullptr;
    object["chains"] = ok ? nlohmann::ordered_json(ChainLabels(row.chains)) : nullptr;
    object["residues"] = ok ? nlohmann::ordered_json(row.residues) : nullptr;
    object["atoms"] = ok ? nlohmann::ordered_json(row.atoms) : nullptr;
    object["energy"] = ok ? Number(row.energy) : nullptr;
    object["energy_per_residue"] = ok ? Number(row.EnergyPerResidue()) : nullptr;
    for (size_t t = 0; t < terms.size(); ++t)
      object[terms[t]] = ok && t < row.terms.size() ? Number(row.terms[t].energy) : nullptr;
    object["quality"] = ok ? Number(row.quality) : nullptr;
    object["status"] = row.status;
    object["message"] = ok ? nullptr : nlohmann::ordered_json(row.message);
    if (provenance) {
      object["score"] = provenance->score;
      object["score_signature"] = provenance->scoreSignature;
      object["pairpot_version"] = provenance->version;
    }
    // Invalid UTF-8 in a path is replaced rather than ending the batch.
    const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (lines) {
      std::fprintf(out, "%s\n", text.c_str());
    } else {
      // The separator goes before a row, since Write cannot know whether another follows. Rows a
      // and b give a newline and a, then a comma, a newline and b.
      std::fprintf(out, "%s\n%s", first ? "" : ",", text.c_str());
      first = false;
    }
  }

  void End() override {
    // Without rows Begin's bracket is closed directly, which leaves a valid empty array.
    if (!lines) std::fputs(first ? "]\n" : "\n]\n", out);
  }

 private:
  std::FILE* out;
  std::vector<std::string> terms;
  bool lines;
  std::optional<Provenance> provenance;
  bool first = true;

  // JSON has no NaN or infinity: such an energy is written as null.
  static nlohmann::ordered_json Number(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  }
};

}  // namespace

RowFormat ParseRowFormat(const std::string& name) {
  if (name == "tsv") return RowFormat::Tsv;
  if (name == "json") return RowFormat::Json;
  if (name == "jsonl") return RowFormat::JsonLines;
  throw std::invalid_argument("unknown output format " + name + " (tsv, json or jsonl)");
}

std::unique_ptr<RowWriter> MakeRowWriter(RowFormat format, std::FILE* out,
                                         std::vector<std::string> termNames, bool header,
                                         const Provenance* provenance) {
  if (format == RowFormat::Tsv)
    return std::make_unique<TsvWriter>(out, std::move(termNames), header,
                                       provenance ? ProvenanceComments(*provenance) : "");
  return std::make_unique<JsonWriter>(out, std::move(termNames), format == RowFormat::JsonLines,
                                      provenance);
}

std::string ExactNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so 32
  // are enough. to_chars writes no terminating zero, hence the string built up to result.ptr.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string QualityText(double quality) {
  if (!std::isfinite(quality)) return "NA";
  char text[16];
  std::snprintf(text, sizeof text, "%.4f", quality);
  return text;
}

std::string TsvField(const std::string& text) {
  std::string field;
  field.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped too, so that the text can be turned back: a tab becomes \t, but a
    // backslash followed by the letter t becomes \\t.
    if (c == '\t')
      field += "\\t";
    else if (c == '\n')
      field += "\\n";
    else if (c == '\r')
      field += "\\r";
    else if (c == '\\')
      field += "\\\\";
    else
      field += c;
  }
  return field;
}

}  // namespace pairpot

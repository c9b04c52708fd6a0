// Decoy sets: reading the directory, scoring its structures, judging scores, writing tables.
#include "benchmark/decoy_set.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "benchmark/validation_stats.h"
#include "score/score.h"
#include "structure/chain.h"
#include "structure/structure_file.h"

namespace pairpot {
namespace {

namespace fs = std::filesystem;
// Marks an absent score throughout: JudgeTarget tests for it with std::isnan and Fixed prints it
// as "n/a". It never equals itself, so == cannot detect it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr const char* nativeFile = "native.pdb.gz";

// Keeps empty fields, so the count shows how many tabs the line had: "a\tb\t" gives "a", "b" and
// "". An empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // std::getline leaves the carriage return of a CRLF line on the last field. Left there, it would
  // spoil the last column's name in the header and make ParseNumber reject the last number of each
  // row.
  if (!fields.empty() && !fields.back().empty() && fields.back().back() == '\r')
    fields.back().pop_back();
  return fields;
}

// A checked table: each row has as many fields as the header. `lines` runs parallel to `rows` and
// holds line numbers in the file, which differ from row indices because of the header and skipped
// blank lines.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
};

// Reads the whole table into memory and checks its shape only. Fields stay text, so the caller
// parses the numbers and can name the line through Table::lines.
Table ReadTable(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path.string() + ": cannot be opened");
  Table table;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before the blank-line test, so that error messages give the number an editor shows.
    ++number;
    if (line.empty() || line == "\r") continue;
    std::vector<std::string> fields = SplitTabs(line);
    // The first line that is not blank is the header. Requiring three fields guarantees at least
    // one value column, so the callers' loops from column 2 find something.
    if (table.header.empty()) {
      table.header = std::move(fields);
      if (table.header.size() < 3 || table.header[0] != "target" || table.header[1] != "model")
        throw std::runtime_error(path.string() + ":" + std::to_string(number) +
                                 ": expected a header of target, model and at least one column");
      continue;
    }
    if (fields.size() != table.header.size())
      throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": " +
                               std::to_string(fields.size()) + " fields, the header has " +
                               std::to_string(table.header.size()));
    table.rows.push_back(std::move(fields));
    table.lines.push_back(number);
  }
  // The loop ends the same way at the end of the file and on a failed read; without this test a
  // truncated read would pass for a complete table.
  if (in.bad()) throw std::runtime_error(path.string() + ": read error");
  if (table.header.empty()) throw std::runtime_error(path.string() + ": empty");
  return table;
}

// Accepts a field only when std::stod consumes it to the last character: "0.71" passes, while
// "0.71x", "0.71 " and an empty field throw.
double ParseNumber(const std::string& text, const fs::path& path, int line) {
  size_t used = 0;
  double value = notANumber;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    // std::stod throws on text that is not numeric and on values out of range. Zero characters
    // used sends both to the one error below, which names file and line.
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw std::runtime_error(path.string() + ":" + std::to_string(line) + ": \"" + text +
                             "\" is not a number");
  return value;
}

// Splits a peer heading into name and direction: "NAME(higher_is_better)" becomes "NAME" with
// higherIsBetter set. A heading with neither suffix keeps its full text and counts as
// lower-is-better.
QualityColumn PeerColumn(const std::string& header) {
  QualityColumn column{header, false};
  for (const auto& [suffix, higher] : {std::pair{"(lower_is_better)", false},
                                       std::pair{"(higher_is_better)", true}})
    if (header.ends_with(suffix)) {
      column.name = header.substr(0, header.size() - std::string(suffix).size());
      column.higherIsBetter = higher;
    }
  return column;
}

// Formats with a fixed number of decimals through a stream of its own, so the caller's output
// stream keeps its number format.
std::string Fixed(double value, int digits) {
  if (std::isnan(value)) return "n/a";
  std::ostringstream out;
  out << std::fixed << std::setprecision(digits) << value;
  return out.str();
}

}  // namespace

// Works in a fixed order: quality.tsv defines targets and models, the targets are sorted, the
// index is brought in line with the sorted order, and only then are peers.tsv values placed
// through that index.
DecoySet ReadDecoySet(const std::string& directory, std::ostream* warnings) {
  const fs::path root(directory);
  DecoySet set;
  set.name = fs::absolute(root).lexically_normal().filename().string();
  // A path ending in a slash has an empty filename: "sets/first/" gives "", so the parent path
  // "sets/first" supplies "first". The same happens for ".", which normalizes to a path with a
  // trailing slash.
  if (set.name.empty()) set.name = fs::absolute(root).lexically_normal().parent_path().filename();

  const Table quality = ReadTable(root / "quality.tsv");
  for (size_t c = 2; c < quality.header.size(); ++c) {
    const std::string& name = quality.header[c];
    set.columns.push_back({name, name.find("rmsd") == std::string::npos});
  }
  // Falls back to the first quality column when none is named gdt_ts; ReadTable has made sure that
  // there is one.
  set.lossColumn = 0;
  for (size_t c = 0; c < set.columns.size(); ++c)
    if (set.columns[c].name == "gdt_ts") set.lossColumn = static_cast<int>(c);

  std::map<std::string, size_t> targetIndex;
  // Maps (target, model) to the target's index and the model's index within it, with -1 for the
  // native. The warning about unlisted files and the reading of peers.tsv both depend on it.
  std::map<std::pair<std::string, std::string>, std::pair<size_t, int>> modelIndex;
  for (size_t row = 0; row < quality.rows.size(); ++row) {
    const std::vector<std::string>& fields = quality.rows[row];
    const std::string& targetName = fields[0];
    // The index offered is the one the new target will get from push_back below. For a target seen
    // before, emplace changes nothing and returns the existing entry, so a target's rows need not
    // be adjacent.
    auto [found, inserted] = targetIndex.emplace(targetName, set.targets.size());
    if (inserted) {
      DecoyTarget target;
      target.name = targetName;
      if (fs::exists(root / targetName / nativeFile))
        target.nativePath = (root / targetName / nativeFile).string();
      set.targets.push_back(std::move(target));
    }
    // Taken only after the possible push_back, which can reallocate the vector and would leave an
    // earlier reference dangling.
    DecoyTarget& target = set.targets[found->second];
    // A row for the native only registers it, so that peers.tsv can give it scores; its quality
    // fields are not parsed and it does not join the models.
    if (fields[1] == nativeFile) {
      modelIndex[{targetName, fields[1]}] = {found->second, -1};
      continue;
    }
    const fs::path file = root / targetName / fields[1];
    if (!fs::exists(file)) {
      if (warnings) *warnings << "pairpot: warning: " << file.string() << " is listed in "
                              << (root / "quality.tsv").string() << " but missing; left out\n";
      continue;
    }
    std::vector<double> values;
    for (size_t c = 2; c < fields.size(); ++c)
      values.push_back(ParseNumber(fields[c], root / "quality.tsv", quality.lines[row]));
    // The size before push_back is the index this model is about to get. The three vectors filled
    // below must grow together, since one model index is used for all of them.
    modelIndex[{targetName, fields[1]}] = {found->second, static_cast<int>(target.models.size())};
    target.models.push_back(fields[1]);
    target.modelPaths.push_back(file.string());
    target.quality.push_back(std::move(values));
  }
  // Sorting makes the order of the reports independent of the order of rows in quality.tsv.
  std::sort(set.targets.begin(), set.targets.end(),
            [](const DecoyTarget& a, const DecoyTarget& b) { return a.name < b.name; });
  // Sorting has moved the targets, so the stored indices are renewed by name. With rows for B and
  // then A, B was 0 and A was 1; now A is 0 and B is 1. Model indices stay valid because the
  // models within a target were not reordered.
  for (size_t t = 0; t < set.targets.size(); ++t) targetIndex[set.targets[t].name] = t;
  for (auto& [key, where] : modelIndex) where.first = targetIndex[key.first];

  if (warnings)
    for (const DecoyTarget& target : set.targets) {
      // With an error code the iterator's constructor does not throw: a target whose directory
      // cannot be opened yields an empty range and no count.
      std::error_code error;
      size_t unlisted = 0;
      for (const fs::directory_entry& entry : fs::directory_iterator(root / target.name, error))
        if (!modelIndex.contains({target.name, entry.path().filename().string()})) ++unlisted;
      if (unlisted)
        *warnings << "pairpot: warning: " << unlisted << " file(s) in "
                  << (root / target.name).string() << " not listed in quality.tsv; left out\n";
    }

  if (fs::exists(root / "peers.tsv")) {
    const Table peers = ReadTable(root / "peers.tsv");
    for (size_t c = 2; c < peers.header.size(); ++c) set.peers.push_back(PeerColumn(peers.header[c]));
    for (DecoyTarget& target : set.targets) {
      // Starts from not-a-number, so a structure without a row in peers.tsv is left out by
      // JudgeTarget instead of counting as a score of zero.
      target.nativePeers.assign(set.peers.size(), notANumber);
      target.modelPeers.assign(target.models.size(),
                               std::vector<double>(set.peers.size(), notANumber));
    }
    for (size_t row = 0; row < peers.rows.size(); ++row) {
      const std::vector<std::string>& fields = peers.rows[row];
      const auto where = modelIndex.find({fields[0], fields[1]});
      // Peer rows for models that were left out, or that quality.tsv does not list, are passed
      // over without a warning.
      if (where == modelIndex.end()) continue;
      DecoyTarget& target = set.targets[where->second.first];
      std::vector<double>& values = where->second.second < 0
                                        ? target.nativePeers
                                        : target.modelPeers[where->second.second];
      for (size_t c = 2; c < fields.size(); ++c)
        values[c - 2] = ParseNumber(fields[c], root / "peers.tsv", peers.lines[row]);
    }
  }
  return set;
}

// `modelScores` must follow the order of target.models, because the same index picks the quality
// row. A not-a-number `nativeScore` means that the target has no native to judge.
TargetFigures JudgeTarget(const DecoySet& set, const DecoyTarget& target, double nativeScore,
                          const std::vector<double>& modelScores) {
  TargetFigures figures;
  figures.target = target.name;
  std::vector<double> scores;
  std::vector<std::vector<double>> quality(set.columns.size());
  for (size_t m = 0; m < modelScores.size(); ++m) {
    // Score and quality are dropped together, so position i in `scores` and in each quality column
    // still means the same model.
    if (std::isnan(modelScores[m])) continue;
    scores.push_back(modelScores[m]);
    for (size_t c = 0; c < set.columns.size(); ++c) quality[c].push_back(target.quality[m][c]);
  }
  figures.models = static_cast<int>(scores.size());
  figures.hasNative = !std::isnan(nativeScore);
  if (figures.hasNative) {
    // The comparison is strict, so a model that ties with the native makes this false. For an
    // empty list std::all_of returns true.
    figures.nativeBest = std::all_of(scores.begin(), scores.end(),
                                     [&](double s) { return nativeScore < s; });
    // Turned so that positive is good: a native at -12 among models with mean -8 and deviation 2
    // lies two deviations below them and gets z = 2.
    figures.z = -ZScore(nativeScore, scores);
  } else {
    figures.z = notANumber;
  }
  // Lower scores are better: a good score correlates negatively with a higher-is-better
  // quality, so the sign is turned to make positive good either way.
  for (size_t c = 0; c < set.columns.size(); ++c) {
    const double sign = set.columns[c].higherIsBetter ? -1.0 : 1.0;
    figures.r.push_back(sign * Correlation(scores, quality[c]));
    figures.rho.push_back(sign * RankCorrelation(scores, quality[c]));
  }
  figures.top1Loss = notANumber;
  if (!scores.empty() && !set.columns.empty()) {
    const std::vector<double>& q = quality[set.lossColumn];
    // On equal scores std::min_element returns the first, so the model listed earlier in
    // quality.tsv is taken.
    const size_t chosen = std::min_element(scores.begin(), scores.end()) - scores.begin();
    const bool higher = set.columns[set.lossColumn].higherIsBetter;
    const double best = higher ? *std::max_element(q.begin(), q.end())
                               : *std::min_element(q.begin(), q.end());
    // Never negative, whichever way the column runs. With scores -5, -6, -9 and gdt_ts 0.62, 0.80,
    // 0.75 the third model is chosen and the loss is 0.80 - 0.75 = 0.05. For an rmsd column, a
    // chosen 3.1 against a best 1.9 loses 1.2.
    figures.top1Loss = higher ? best - q[chosen] : q[chosen] - best;
  }
  return figures;
}

// Reads the set, scores the structures in parallel into one slot per job, then sorts the slots by
// score and target on the calling thread and judges them. Peer scores go through the same
// JudgeTarget afterwards.
DecoySetResult RunDecoyBenchmark(const DecoyBenchmarkOptions& options) {
  DecoySetResult result;
  result.set = ReadDecoySet(options.directory, options.warnings);
  const DecoySet& set = result.set;

  std::vector<Score> combinations;
  for (const std::string& path : options.scores) combinations.push_back(Score::Load(path));

  // Every structure is read once and scored by every combination.
  struct Job {
    size_t target;
    int model;  // -1: the native
  };
  // Built completely before the threads start and only read by them; a job's position here is also
  // its slot in `energies` and `unreadable`.
  std::vector<Job> jobs;
  for (size_t t = 0; t < set.targets.size(); ++t) {
    if (!set.targets[t].nativePath.empty()) jobs.push_back({t, -1});
    for (size_t m = 0; m < set.targets[t].modelPaths.size(); ++m)
      jobs.push_back({t, static_cast<int>(m)});
  }
  // [job][combination] -> terms then total
  std::vector<std::vector<std::vector<double>>> energies(jobs.size());
  // One slot per job, written only by the worker that took the job, so no lock is needed. An empty
  // string means the structure was scored. Warnings printed from here come in job order, however
  // the threads were timed.
  std::vector<std::string> unreadable(jobs.size());
  std::atomic<size_t> next{0}, done{0};
  // hardware_concurrency may return 0, hence the lower bound of one. The upper bound avoids idle
  // threads: 16 cores and 5 jobs give 5 threads.
  const unsigned threads = std::max(
      1u, std::min<unsigned>(options.threads ? options.threads : std::thread::hardware_concurrency(),
                             static_cast<unsigned>(std::max<size_t>(jobs.size(), 1))));
  auto work = [&] {
    // Each worker evaluates with its own copies of the scores, not with the shared `combinations`.
    std::vector<Score> own(combinations);
    // The atomic increment returns the old value, so each index goes to exactly one worker, and a
    // slow structure holds up only the worker that has it.
    for (size_t j = next++; j < jobs.size(); j = next++) {
      const DecoyTarget& target = set.targets[jobs[j].target];
      const std::string& path =
          jobs[j].model < 0 ? target.nativePath : target.modelPaths[jobs[j].model];
      StructureFile file = ReadStructureFile(path, {});
      energies[j].resize(own.size());
      // Tested first because file.chain is dereferenced only for a file that was read. Atoms
      // missing for a single combination exclude the structure from all of them, so our scores are
      // compared on the same structures.
      bool scorable = file.ok();
      for (size_t s = 0; s < own.size() && scorable; ++s)
        scorable = own[s].MissingAtoms(*file.chain).empty();
      if (!scorable) {
        unreadable[j] = path;
        // Keeps the usual width of terms plus total, so back() is still the total. Being
        // not-a-number, it makes JudgeTarget skip the structure.
        for (size_t s = 0; s < own.size(); ++s)
          energies[j][s].assign(own[s].TermNames().size() + 1, notANumber);
        continue;
      }
      for (size_t s = 0; s < own.size(); ++s) {
        const ScoreResult scored = own[s].Evaluate(*file.chain);
        energies[j][s] = scored.terms;
        // The total goes last; the judging below reads it with back(), and WriteDecoyEnergies
        // relies on it for its ".total" column.
        energies[j][s].push_back(scored.total);
      }
      ++done;
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread does a share of the work itself.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The results may be read only after this point: joining makes the workers' writes visible here.
  for (std::thread& thread : pool) thread.join();
  if (options.warnings)
    for (const std::string& path : unreadable)
      if (!path.empty()) *options.warnings << "pairpot: warning: cannot read " << path << "; left out\n";
  if (options.progress)
    *options.progress << "pairpot: " << set.name << ": scored " << done << " of " << jobs.size()
                      << " structures\n";

  for (size_t s = 0; s < combinations.size(); ++s) {
    ScoreFigures figures;
    figures.score = combinations[s].Name();
    figures.termNames = combinations[s].TermNames();
    // An entry that stays empty means the target has no native; a native that could not be scored
    // has a full row of not-a-number instead.
    figures.nativeTerms.assign(set.targets.size(), {});
    figures.modelTerms.resize(set.targets.size());
    for (size_t t = 0; t < set.targets.size(); ++t)
      figures.modelTerms[t].assign(set.targets[t].modelPaths.size(), {});
    for (size_t j = 0; j < jobs.size(); ++j) {
      if (jobs[j].model < 0)
        figures.nativeTerms[jobs[j].target] = energies[j][s];
      else
        figures.modelTerms[jobs[j].target][jobs[j].model] = energies[j][s];
    }
    for (size_t t = 0; t < set.targets.size(); ++t) {
      const double native =
          figures.nativeTerms[t].empty() ? notANumber : figures.nativeTerms[t].back();
      std::vector<double> models;
      // Each model had a job, so its terms are filled and back() is valid.
      for (const auto& terms : figures.modelTerms[t]) models.push_back(terms.back());
      figures.targets.push_back(JudgeTarget(set, set.targets[t], native, models));
    }
    result.scores.push_back(std::move(figures));
  }

  for (size_t p = 0; p < set.peers.size(); ++p) {
    ScoreFigures figures;
    figures.score = set.peers[p].name;
    figures.published = true;
    // JudgeTarget expects lower to be better, so higher-is-better peers are negated: 0.9 and 0.4
    // become -0.9 and -0.4, and the better one is again the lowest. Not-a-number stays as it is.
    const double sign = set.peers[p].higherIsBetter ? -1.0 : 1.0;
    for (const DecoyTarget& target : set.targets) {
      const double native = target.nativePath.empty() ? notANumber : sign * target.nativePeers[p];
      std::vector<double> models;
      for (const auto& values : target.modelPeers) models.push_back(sign * values[p]);
      figures.targets.push_back(JudgeTarget(set, target, native, models));
    }
    result.scores.push_back(std::move(figures));
  }
  return result;
}

// Averages each score's figures over the targets, with equal weight per target whatever its number
// of models.
void WriteDecoyTable(std::ostream& out, const DecoySetResult& result) {
  const DecoySet& set = result.set;
  size_t models = 0;
  for (const DecoyTarget& target : set.targets) models += target.modelPaths.size();
  out << "Decoy set " << set.name << ": " << set.targets.size() << " target"
      << (set.targets.size() == 1 ? "" : "s") << ", " << models << " models; top-1 loss in "
      << (set.columns.empty() ? "n/a" : set.columns[set.lossColumn].name) << "\n\n";
  out << "| score | natives best | mean z |";
  for (const QualityColumn& column : set.columns)
    out << " r " << column.name << " | ρ " << column.name << " |";
  // The separator needs as many cells as the heading: three, two for each quality column, and one
  // for the loss.
  out << " top-1 loss |\n|---|---|---|";
  for (size_t c = 0; c < set.columns.size(); ++c) out << "---|---|";
  out << "---|\n";
  for (const ScoreFigures& score : result.scores) {
    int natives = 0, best = 0;
    std::vector<double> z, loss;
    std::vector<std::vector<double>> r(set.columns.size()), rho(set.columns.size());
    for (const TargetFigures& target : score.targets) {
      // Only targets with a scored native enter the fraction, so 7 best among 9 natives prints as
      // 7/9 even if the set has more targets.
      if (target.hasNative) {
        ++natives;
        best += target.nativeBest;
      }
      z.push_back(target.z);
      loss.push_back(target.top1Loss);
      for (size_t c = 0; c < set.columns.size(); ++c) {
        r[c].push_back(target.r[c]);
        rho[c].push_back(target.rho[c]);
      }
    }
    out << "| " << score.score << (score.published ? " (published)" : "") << " | " << best << "/"
        << natives << " | " << Fixed(Mean(z), 2) << " |";
    for (size_t c = 0; c < set.columns.size(); ++c)
      out << ' ' << Fixed(Mean(r[c]), 3) << " | " << Fixed(Mean(rho[c]), 3) << " |";
    out << ' ' << Fixed(Mean(loss), 3) << " |\n";
  }
}

// Pass `header` as false to append another set below an earlier one; that fits only if both have
// the same quality columns, since these decide the columns written.
void WriteDecoyDetails(std::ostream& out, const DecoySetResult& result, bool header) {
  const DecoySet& set = result.set;
  if (header) {
    out << "set\tscore\tpublished\ttarget\tmodels\tnative_best\tz";
    for (const QualityColumn& column : set.columns)
      out << "\tr_" << column.name << "\trho_" << column.name;
    out << "\ttop1_loss\n";
  }
  for (const ScoreFigures& score : result.scores)
    for (const TargetFigures& target : score.targets) {
      out << set.name << '\t' << score.score << '\t' << (score.published ? "yes" : "no") << '\t'
          << target.target << '\t' << target.models << '\t'
          << (target.hasNative ? (target.nativeBest ? "yes" : "no") : "n/a") << '\t'
          << Fixed(target.z, 4);
      for (size_t c = 0; c < set.columns.size(); ++c)
        out << '\t' << Fixed(target.r[c], 4) << '\t' << Fixed(target.rho[c], 4);
      out << '\t' << Fixed(target.top1Loss, 4) << '\n';
    }
}

void WriteDecoyEnergies(std::ostream& out, const DecoySetResult& result, bool header) {
  const DecoySet& set = result.set;
  // Points into `result`, and fixes one order of scores for both the header and the rows.
  std::vector<const ScoreFigures*> ours;
  for (const ScoreFigures& score : result.scores)
    if (!score.published) ours.push_back(&score);
  if (header) {
    out << "set\ttarget\tmodel\tquality_name\tquality\thigher_is_better";
    for (const ScoreFigures* score : ours) {
      for (const std::string& term : score->termNames) out << '\t' << score->score << '.' << term;
      out << '\t' << score->score << ".total";
    }
    out << '\n';
  }
  if (set.columns.empty()) return;
  const QualityColumn& column = set.columns[set.lossColumn];
  // Ten significant digits instead of the default six. The setting stays on the caller's stream
  // afterwards.
  out << std::setprecision(10);
  for (size_t t = 0; t < set.targets.size(); ++t) {
    const DecoyTarget& target = set.targets[t];
    // Writes one structure, with a negative `m` for the native. A structure that could not be
    // scored still gets its row, with not-a-number in each energy column.
    auto row = [&](const std::string& model, double quality, int m) {
      out << set.name << '\t' << target.name << '\t' << model << '\t' << column.name << '\t'
          << quality << '\t' << (column.higherIsBetter ? 1 : 0);
      for (const ScoreFigures* score : ours) {
        const std::vector<double>& terms = m < 0 ? score->nativeTerms[t] : score->modelTerms[t][m];
        for (const double value : terms) out << '\t' << value;
      }
      out << '\n';
    };
    // ReadDecoySet keeps no quality for the native, so it is written with 1.0 for a
    // higher-is-better column and 0.0 for a lower-is-better one.
    if (!target.nativePath.empty())
      row(nativeFile, column.higherIsBetter ? 1.0 : 0.0, -1);
    for (size_t m = 0; m < target.modelPaths.size(); ++m)
      row(target.models[m], target.quality[m][set.lossColumn], static_cast<int>(m));
  }
}

}  // namespace pairpot

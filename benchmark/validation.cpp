// The decoy benchmark: cross-validation folds, decoy scoring and the summary table.
#include "benchmark/validation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "builders/builder.h"
#include "potential/energy.h"
#include "benchmark/validation_decoys.h"
#include "benchmark/validation_stats.h"
#include "benchmark/validation_threading.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"
#include "structure/structure_file.h"

namespace pairpot {
namespace {

// One structure read once and kept for every fold and kind; the chain borrows `path`, so both
// live in one heap object that never moves.
struct Structure {
  // Declared before `chain`, so it is destroyed after the chain that borrows its characters.
  std::string path;
  std::string name;              // file name: labels the structure and seeds its decoys
  std::unique_ptr<Chain> chain;  // first model
};

// The decoys of one structure, shared by every kind so that kinds are judged on the same ones.
struct Decoys {
  // Residue types in chain order, one shuffled sequence per entry, to be threaded onto the native
  // backbone.
  std::vector<std::vector<int>> sequences;
  std::vector<std::unique_ptr<Chain>> noisy;
  std::vector<double> noiseLevel;  // per entry of noisy
};

// The name must be longer than the ending, so a file called just ".pdb" does not count. Endings
// are compared case-sensitively.
bool IsStructureFile(const std::string& name) {
  for (const char* ending :
       {".pdb", ".pdb.gz", ".ent", ".ent.gz", ".cif", ".cif.gz", ".mmcif", ".mmcif.gz"})
    if (name.size() > std::strlen(ending) && name.ends_with(ending)) return true;
  return false;
}

// Looks at the directory itself and not at its subdirectories. It returns at least one path or
// throws.
std::vector<std::string> StructurePaths(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) throw std::runtime_error(directory + ": " + error.message());
  std::vector<std::string> paths;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // The directory test keeps out a folder that happens to be named like a structure file.
    if (IsStructureFile(name) && !entry.is_directory()) paths.push_back(entry.path().string());
  }
  // Sorted by file name, so folds and the order of the report do not depend on the file system.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) throw std::runtime_error(directory + ": no structure files (*.pdb, *.cif, *.ent, gzip or not)");
  return paths;
}

// A file has one of three outcomes: it is kept, it is left out with a warning because it lacks a
// usable backbone, or it ends the run with an exception. The result can be empty if each file was
// left out.
std::vector<std::unique_ptr<Structure>> ReadStructures(const std::string& directory,
                                                       std::ostream* warnings) {
  std::vector<std::unique_ptr<Structure>> structures;
  for (const std::string& path : StructurePaths(directory)) {
    auto structure = std::make_unique<Structure>();
    structure->path = path;
    structure->name = std::filesystem::path(path).filename().string();
    // No remarks: incomplete residues are expected in a benchmark set.
    const StructureFile file = ReadStructureFile(path, {});
    // Threading puts sequences on a backbone: a structure without one has nothing to offer.
    if (file.status == "no-residues" || (file.ok() && file.residuesWithoutN > 0)) {
      if (warnings) *warnings << "pairpot: warning: " << path << ": no residue with N and CA; left out\n";
      continue;
    }
    if (!file.ok()) throw std::runtime_error(file.message + " (" + file.status + ")");
    structure->chain = FirstModel(*file.chain);
    // Points the chain at the heap object's own copy of the path, because `path` in the loop goes
    // away with the list. structure->path must not be changed from here on.
    structure->chain->fileName = structure->path.c_str();
    structures.push_back(std::move(structure));
  }
  return structures;
}

std::unique_ptr<Energy> LoadPotential(const std::string& path) {
  // The loader retries and then ends the process; a file that is simply not there deserves a
  // plain message instead.
  std::unique_ptr<FILE, int (*)(FILE*)> probe(std::fopen(path.c_str(), "rb"), &std::fclose);
  // errno is read straight after the failed std::fopen, before another call can overwrite it. The
  // unique_ptr does not call std::fclose on a null pointer.
  if (!probe) throw std::runtime_error(path + ": " + std::strerror(errno));
  auto potential = std::make_unique<Energy>(path.c_str());
  potential->separationScope = SeparationScope::Chain;
  return potential;
}

// The build parameters a potential file records; sigma and the pseudocount are not recorded,
// so the builder's defaults stand in (RunValidation checks the result against the file).
BuildOptions OptionsOf(const Energy& potential, const std::string& path) {
  BuildOptions options;
  options.atomType = potential.AtomType;
  options.directed = potential.Directed;
  options.chainSeparationMin = potential.ChainSeparationMin;
  options.chainSeparationMax = potential.ChainSeparationMax;
  options.chainDependent = potential.ChainDependent;
  options.minDistance = potential.MinDistance;
  options.maxDistance = potential.MaxDistance;
  options.nBins = potential.NBins;
  options.maxApplicabilityDistance = potential.MaxApplicabilityDistance;
  // Checked before the cast, so that a number from the file outside 0 to 2 does not become an
  // Averaging value without a name.
  if (potential.AveragingType < 0 || potential.AveragingType > 2)
    throw std::runtime_error(path + ": averaging type " + std::to_string(potential.AveragingType) +
                             " cannot be rebuilt");
  options.averaging = static_cast<Averaging>(potential.AveragingType);
  // Ideal-gas averaging has a pseudocount of its own, so the general default is replaced for it.
  if (options.averaging == Averaging::IdealGas)
    options.pseudocount = BuildOptions::idealGasPseudocount;
  if (const std::string problem = options.Problem(); !problem.empty())
    throw std::runtime_error(path + ": cannot be rebuilt: " + problem);
  return options;
}

// Compares the tables bit for bit, so even a difference in the last digit counts. The sizes are
// compared first, which keeps std::memcmp within both tables.
bool SameTables(const Energy& a, const Energy& b) {
  return a.NTypes == b.NTypes && a.NBins == b.NBins && a.TableValueCount() == b.TableValueCount() &&
         std::memcmp(a.TableValues(), b.TableValues(), a.TableValueCount() * sizeof(double)) == 0;
}

// The seeds come from the run's seed and the file name, so a structure gets the same decoys
// whatever its fold, its place in the order or the kinds tested.
Decoys MakeDecoys(const Structure& structure, const ValidationOptions& options) {
  Decoys decoys;
  const Chain& native = *structure.chain;
  DecoyRandom shuffling(DecoySeed(options.seed, structure.name + "/shuffle"));
  decoys.sequences.reserve(options.shuffles);
  for (int s = 0; s < options.shuffles; ++s) {
    // Each shuffle starts from a fresh copy of the native sequence, not from the previous decoy.
    std::vector<int> sequence = native.resType;
    Shuffle(sequence, shuffling);
    decoys.sequences.push_back(std::move(sequence));
  }
  // Shuffling and noise draw from separate generators, so a change in the number of shuffles
  // leaves the noisy copies as they were.
  DecoyRandom noise(DecoySeed(options.seed, structure.name + "/noise"));
  for (const double level : options.noiseLevels)
    for (int copy = 0; copy < options.noiseCopies; ++copy) {
      decoys.noisy.push_back(NoisyChain(native, level, noise));
      // Kept parallel to `noisy`: 3 levels with 4 copies each give 12 entries, the first four at
      // the first level.
      decoys.noiseLevel.push_back(level);
    }
  return decoys;
}

// Scores the atoms where the chain has them, for the native and its noisy copies alike, so that
// their energies can be compared.
double ScoreAtoms(Energy& potential, Chain& chain) {
  // Fresh residues per evaluation: the CB kind places C-betas into the residues it scores.
  ResidueList residues(chain);
  return potential.Execute(residues.get());
}

// Runs two separate tests: the native sequence against shuffled ones on the same backbone, and the
// energy of the atoms against the amount of noise. The energies of the two are not mixed.
NativeDecoyScore ScoreStructure(Energy& potential, const Structure& structure, const Decoys& decoys) {
  Chain& native = *structure.chain;
  NativeDecoyScore score;
  score.name = structure.name;
  score.residues = native.residueCount;

  // Native and shuffled sequences are scored on this one backbone chain, so only the sequence
  // differs between them. It and `residues` are declared before the scorer and so outlive it.
  const std::unique_ptr<Chain> backbone = BackboneChain(native, native.resType);
  ResidueList residues(*backbone);
  ThreadingScorer threading(potential, residues.get(), residues.size());
  score.native = threading.Score(native.resType);
  std::vector<double> shuffled;
  shuffled.reserve(decoys.sequences.size());
  for (const std::vector<int>& sequence : decoys.sequences) {
    shuffled.push_back(threading.Score(sequence));
    // Only strictly lower decoys count, so a tie does not cost the native its first rank, which
    // the summary reads as lowerDecoys == 0.
    if (shuffled.back() < score.native) ++score.lowerDecoys;
  }
  score.decoyMean = Mean(shuffled);
  score.decoySd = SampleSd(shuffled);
  // Here the sign is not turned: lower energy is better, so a good native has a negative z-score.
  score.zScore = ZScore(score.native, shuffled);

  // The undisturbed native enters as noise level 0. Its energy is computed by ScoreAtoms like that
  // of the copies, not taken from the threading score.
  std::vector<double> level{0.0}, energy{ScoreAtoms(potential, native)};
  for (size_t d = 0; d < decoys.noisy.size(); ++d) {
    level.push_back(decoys.noiseLevel[d]);
    energy.push_back(ScoreAtoms(potential, *decoys.noisy[d]));
  }
  // Near +1 when the energy rises steadily with the noise. Only ranks matter, so the spacing of
  // the levels has no effect.
  score.noiseCorrelation = RankCorrelation(level, energy);
  return score;
}

// Flushed at each line, so that progress shows during a long run even on a buffered stream.
void Progress(const ValidationOptions& options, const std::string& line) {
  if (options.progress) *options.progress << "pairpot: " << line << '\n' << std::flush;
}

std::string PotentialPath(const ValidationOptions& options, const std::string& kind) {
  return (std::filesystem::path(options.potentialDirectory) / (kind + ".pot")).string();
}

// First counts pairs per kind and fold, then builds each fold's potential from the other folds and
// scores the structures left out. No structure is scored by a potential that counted it.
PartScores CrossValidation(const ValidationOptions& options) {
  PartScores part{"cross-validation", {}};
  const std::vector<std::unique_ptr<Structure>> structures =
      ReadStructures(options.trainingDirectory, options.warnings);
  const int n = static_cast<int>(structures.size());
  Progress(options, "cross-validation: " + std::to_string(n) + " structures in " +
                        std::to_string(options.folds) + " folds");

  // Each fold counted once; a fold's potential comes from the merged counts of the others.
  std::vector<BuildOptions> buildOptions;
  std::vector<std::vector<PairCounts>> foldCounts;  // [kind][fold]
  for (const std::string& kind : options.kinds) {
    const std::string path = PotentialPath(options, kind);
    // Needed only for its build parameters and the comparison below; it is released at the end of
    // each pass, before the folds are scored.
    const std::unique_ptr<Energy> shipped = LoadPotential(path);
    BuildOptions build = OptionsOf(*shipped, path);
    Progress(options, "counting pairs for " + kind);
    std::vector<PairCounts> counts(options.folds, PairCounts(build));
    for (int s = 0; s < n; ++s) {
      ResidueList residues(*structures[s]->chain);
      // Deals the structures out in turn: with 10 structures and 4 folds, fold 0 gets 0, 4 and 8,
      // and fold 1 gets 1, 5 and 9. The scoring loop below steps through the same pattern, so the
      // two must change together.
      counts[s % options.folds].Add(residues.get(), residues.size());
    }
    // The folds together are the whole set: they must give the shipped tables back, or the
    // folds' potentials are not built the way the shipped one was.
    PairCounts all(build);
    for (const PairCounts& fold : counts) all.Merge(fold);
    // A mismatch is only a warning, because the folds can still be scored with the parameters the
    // file records.
    if (!SameTables(*MakePotential(all), *shipped) && options.warnings)
      *options.warnings << "pairpot: warning: " << path
                        << " differs from the potential of the training structures with its own "
                           "parameters; the folds' potentials may not match it\n";
    buildOptions.push_back(build);
    foldCounts.push_back(std::move(counts));
    // Added in the order of options.kinds, so one index k serves the kinds, their build options,
    // counts, potentials and results.
    part.kinds.push_back(KindScores{kind, {}});
  }

  for (int fold = 0; fold < options.folds; ++fold) {
    std::vector<std::unique_ptr<Energy>> potentials;
    for (size_t k = 0; k < options.kinds.size(); ++k) {
      // Merging the stored counts avoids counting the structures again for each fold. With 5
      // folds, fold 2 is built from folds 0, 1, 3 and 4.
      PairCounts training(buildOptions[k]);
      for (int other = 0; other < options.folds; ++other)
        if (other != fold) training.Merge(foldCounts[k][other]);
      potentials.push_back(MakePotential(training));
    }
    // Visits exactly the structures that were counted into this fold. With fewer structures than
    // folds, the last folds have none to score.
    for (int s = fold; s < n; s += options.folds) {
      const Structure& structure = *structures[s];
      Progress(options, "cross-validation fold " + std::to_string(fold + 1) + "/" +
                            std::to_string(options.folds) + ": " + structure.name + " (" +
                            std::to_string(structure.chain->residueCount) + " residues)");
      // Made once per structure, outside the loop over kinds, so that the kinds face identical
      // decoys.
      const Decoys decoys = MakeDecoys(structure, options);
      for (size_t k = 0; k < potentials.size(); ++k)
        part.kinds[k].structures.push_back(ScoreStructure(*potentials[k], structure, decoys));
    }
  }
  // Report structures in file-name order, whatever fold scored them.
  for (KindScores& kind : part.kinds)
    std::sort(kind.structures.begin(), kind.structures.end(),
              [](const NativeDecoyScore& a, const NativeDecoyScore& b) { return a.name < b.name; });
  return part;
}

// Scores a separate directory with the potentials as they are in their files, without folds.
// Potentials are loaded first, so a missing one is reported before the structures are read.
PartScores Corpus(const ValidationOptions& options) {
  PartScores part{"corpus", {}};
  std::vector<std::unique_ptr<Energy>> potentials;
  for (const std::string& kind : options.kinds) {
    potentials.push_back(LoadPotential(PotentialPath(options, kind)));
    part.kinds.push_back(KindScores{kind, {}});
  }
  const std::vector<std::unique_ptr<Structure>> structures =
      ReadStructures(options.corpusDirectory, options.warnings);
  for (const auto& structure : structures) {
    Progress(options, "corpus: " + structure->name + " (" +
                          std::to_string(structure->chain->residueCount) + " residues)");
    const Decoys decoys = MakeDecoys(*structure, options);
    for (size_t k = 0; k < potentials.size(); ++k)
      part.kinds[k].structures.push_back(ScoreStructure(*potentials[k], *structure, decoys));
  }
  return part;
}

// Prints not-a-number as "n/a", so a statistic that could not be computed is not mistaken for a
// value.
std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

// Gives the percentage with its counts: 2 of 3 becomes "66.7% (2/3)". A whole of zero, such as no
// long chains, gives "n/a" instead of a division by zero.
std::string Fraction(int part, int whole) {
  if (whole == 0) return "n/a";
  return Fixed(100.0 * part / whole, 1) + "% (" + std::to_string(part) + "/" +
         std::to_string(whole) + ")";
}

}  // namespace

// Checks the options before reading anything, so a bad setting fails at once and not after hours
// of scoring. The parts come back in a fixed order, cross-validation before corpus.
std::vector<PartScores> RunValidation(const ValidationOptions& options) {
  if (options.kinds.empty()) throw std::invalid_argument("no potential kinds to validate");
  // A kind is used as a file name, with ".pot" added by PotentialPath, so it must be neither empty
  // nor a path.
  for (const std::string& kind : options.kinds)
    if (kind.empty() || kind.find('/') != std::string::npos)
      throw std::invalid_argument("kind '" + kind + "' is not the name of a potential file");
  // With one fold there would be no other fold to build a potential from. The number is not
  // checked when cross-validation is off.
  if (options.crossValidation && options.folds < 2)
    throw std::invalid_argument("cross-validation needs at least 2 folds");
  // The sample standard deviation divides by n - 1, so a single decoy would leave the z-score
  // undefined.
  if (options.shuffles < 2) throw std::invalid_argument("a z-score needs at least 2 shuffles");
  // The native supplies only level 0; a correlation needs at least one more point.
  if (options.noiseCopies < 1 || options.noiseLevels.empty())
    throw std::invalid_argument("the noise test needs at least one noisy copy");

  std::vector<PartScores> parts;
  if (options.crossValidation) parts.push_back(CrossValidation(options));
  if (options.corpus) parts.push_back(Corpus(options));
  return parts;
}

// Writes one row per part and kind. Chains of at least options.longChain residues are counted in
// the overall columns and again in their own.
void WriteValidationTable(std::ostream& out, const std::vector<PartScores>& parts,
                          const ValidationOptions& options) {
  const std::string longLabel = "≥" + std::to_string(options.longChain);
  out << "| part | kind | structures | ranked first | ranked first, " << longLabel
      << " residues | median z | median z, " << longLabel
      << " residues | noise rank correlation, median | noise rank correlation, mean |\n";
  out << "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const PartScores& part : parts)
    for (const KindScores& kind : part.kinds) {
      int first = 0, longCount = 0, longFirst = 0;
      std::vector<double> z, longZ, correlation;
      for (const NativeDecoyScore& s : kind.structures) {
        const bool isFirst = s.lowerDecoys == 0;
        const bool isLong = s.residues >= options.longChain;
        first += isFirst;
        longCount += isLong;
        // Its fraction is taken over the long chains only: if 4 of 5 long chains rank first among
        // 12 structures, the cell reads "80.0% (4/5)".
        longFirst += isLong && isFirst;
        z.push_back(s.zScore);
        if (isLong) longZ.push_back(s.zScore);
        correlation.push_back(s.noiseCorrelation);
      }
      const int count = static_cast<int>(kind.structures.size());
      out << "| " << part.part << " | " << kind.kind << " | " << count << " | "
          << Fraction(first, count) << " | " << Fraction(longFirst, longCount) << " | "
          << Fixed(Median(z), 2) << " | " << Fixed(Median(longZ), 2) << " | "
          << Fixed(Median(correlation), 3) << " | " << Fixed(Mean(correlation), 3) << " |\n";
    }
}

// Writes the unsummarized scores, one row per part, kind and structure. The header is a fixed
// string, so a new column has to be added there and at the same place in the row.
void WriteValidationDetails(std::ostream& out, const std::vector<PartScores>& parts) {
  out << "part\tkind\tstructure\tresidues\tnative\tdecoy_mean\tdecoy_sd\tlower_decoys\tz\t"
         "noise_rank_correlation\n";
  for (const PartScores& part : parts)
    for (const KindScores& kind : part.kinds)
      for (const NativeDecoyScore& s : kind.structures)
        out << part.part << '\t' << kind.kind << '\t' << s.name << '\t' << s.residues << '\t'
            << Fixed(s.native, 4) << '\t' << Fixed(s.decoyMean, 4) << '\t' << Fixed(s.decoySd, 4)
            << '\t' << s.lowerDecoys << '\t' << Fixed(s.zScore, 3) << '\t'
            << Fixed(s.noiseCorrelation, 4) << '\n';
}

}  // namespace pairpot

// Potential files: both layouts, every kind, fatal and retried load failures, the writer, copies.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot::testing {
namespace {

constexpr size_t headerBytes = 198;
constexpr const char* emptyMessageSha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Stands in for the loader's wait and leaves a mark on standard output, so a test sees how often
// and between which messages the loader waited.
void NoteSleep(unsigned seconds) {
  printf("[slept %u s]\n", seconds);
}

// Loads `path` with standard output going to `outPath`; for death-test children.
void LoadWithStdoutTo(const std::string& path, const std::string& outPath) {
  RedirectStdoutTo(outPath);
  Energy energy(path.c_str());
}

void PutInt32(std::string& bytes, size_t offset, int32_t value) {
  memcpy(&bytes[offset], &value, sizeof value);
}

void PutDouble(std::string& bytes, size_t offset, double value) {
  memcpy(&bytes[offset], &value, sizeof value);
}

// Writes with files limited to `limitBytes`, the way a full disk fails writes part way; for
// death-test children, since the limit stays with the process.
int WriteUnderFileSizeLimit(Energy& energy, const std::string& path, rlim_t limitBytes) {
  signal(SIGXFSZ, SIG_IGN);  // report EFBIG instead of ending the process
  const struct rlimit limit = {limitBytes, limitBytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  return energy.WritePotential(path.c_str());
}

std::string SignatureText(Energy& energy) {
  return WrittenTo([&](FILE* out) { energy.PrintSignature(out); });
}

class PotentialFile : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSleep = Energy::sleepSeconds;
    Energy::sleepSeconds = NoteSleep;
  }
  void TearDown() override { Energy::sleepSeconds = savedSleep; }

  // Standard output of the last death-test child started with LoadWithStdoutTo(..., out).
  std::string Printed() const { return ReadFileBytes(out); }

  TempDir dir;
  const std::string out = dir.File("stdout.txt");
  void (*savedSleep)(unsigned) = nullptr;
};

TEST_F(PotentialFile, EveryKindLoadsBackAsWritten) {
  struct KindCase {
    const char* name;
    int atomType;
    bool directed;
    int nBins;
    int nTypes;
  };
  const KindCase cases[] = {
      {"CA", 0, false, 3, 20},
      {"all atoms", 1, false, 2, 167},
      {"unused 2", 2, false, 3, 0},
      {"unused 3", 3, false, 3, 0},
      {"CB", 4, false, 3, 20},
      {"directed CB", 4, true, 2, 60},
      {"CB without bins", 4, false, 0, 20},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    PotentialParams params;
    params.atomType = c.atomType;
    params.directed = c.directed;
    params.nBins = c.nBins;
    const auto made = MakePotential(params);
    const std::string path = dir.File("kind.pot");
    ASSERT_EQ(1, made->WritePotential(path.c_str()));

    Energy loaded(path.c_str());
    EXPECT_EQ(c.nTypes, loaded.NTypes);
    ExpectSamePotential(*made, loaded);
    EXPECT_EQ(15.0 / c.nBins, loaded.BinWidth);

    // The signature is the digest of the file's table region, in file order, and nothing else.
    const std::string bytes = ReadFileBytes(path);
    const size_t tableBytes = static_cast<size_t>(c.nTypes) * c.nTypes * c.nBins * sizeof(double);
    ASSERT_EQ(headerBytes + tableBytes + 16 + 4 + 20, bytes.size());
    EXPECT_EQ(Sha1Hex(bytes.substr(headerBytes, tableBytes)), SignatureText(loaded));
    if (tableBytes == 0) {
      EXPECT_EQ(emptyMessageSha1, SignatureText(loaded));
    }
    if (tableBytes > 0) {
      // The last cell's last bin sits where the file format puts it.
      const int i = c.nTypes - 1, j = c.nTypes - 2, bin = c.nBins - 1;
      double stored;
      memcpy(&stored, bytes.data() + headerBytes + ((size_t(i) * c.nTypes + j) * c.nBins + bin) * 8,
             8);
      EXPECT_EQ(PatternValue(i, j, bin), stored);
      EXPECT_EQ(stored, loaded.poten[i][j][bin]);
    }
  }
}

TEST_F(PotentialFile, ModificationTimeChoosesTheLayout) {
  const auto made = MakePotential(PotentialParams{});
  const std::string trailingPath = dir.File("trailing.pot");
  ASSERT_EQ(1, made->WritePotential(trailingPath.c_str()));
  const std::string trailing = ReadFileBytes(trailingPath);
  const size_t tableBytes = made->TableValueCount() * sizeof(double);
  // The older layout keeps 36 signature bytes ahead of the tables; bytes 20 to 35 are not compared.
  const std::string leading =
      trailing.substr(0, headerBytes) + trailing.substr(headerBytes + tableBytes + 20, 20) +
      std::string(16, '\xab') + trailing.substr(headerBytes, tableBytes + 16);
  const std::string leadingPath = dir.File("leading.pot");
  WriteFileBytes(leadingPath, leading);

  struct LayoutCase {
    const char* name;
    std::string path;
    std::time_t modified;
    bool loads;
  };
  const LayoutCase cases[] = {
      {"trailing layout at the switch", trailingPath, 1167627600, true},
      {"leading layout just before the switch", leadingPath, 1167627599, true},
      {"leading layout at the switch", leadingPath, 1167627600, false},
      {"trailing layout just before the switch", trailingPath, 1167627599, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetModificationTime(c.path, c.modified);
    if (c.loads) {
      Energy loaded(c.path.c_str());
      ExpectSamePotential(*made, loaded);
      if (c.path == leadingPath) {
        EXPECT_EQ(0xab, loaded.Signature[35]);
      }
    } else {
      // Read in the other layout, the fields after the header slide; which check then ends the
      // run (signature, length or size) depends on the table bytes that land in their place.
      EXPECT_EXIT(LoadWithStdoutTo(c.path, out), ::testing::ExitedWithCode(1), "");
    }
  }
}

TEST_F(PotentialFile, FatalErrorsEndTheRunAtOnceWithTheirMessage) {
  const auto made = MakePotential(PotentialParams{});
  const std::string path = dir.File("fatal.pot");
  ASSERT_EQ(1, made->WritePotential(path.c_str()));
  const std::string good = ReadFileBytes(path);
  const size_t signatureLengthAt = headerBytes + made->TableValueCount() * sizeof(double) + 16;
  const std::string quoted = "\"" + path + "\"";

  struct FatalCase {
    const char* name;
    long offset;  // where value replaces four bytes; -1 removes the file
    int32_t value;
    std::string printed;
  };
  const std::string kindLimit = "AtomType = 5, > than MaxAtmtypes = 5\n";
  const FatalCase cases[] = {
      {"version 16", 128, 16,
       "\a\n  Error! The potential file " + quoted +
           " has obsolete format version:\n    \"16\" found, whereas current one is \"17\"\n"
           "  Please update the " +
           quoted + " file and run the program again.\n"},
      {"kind 5", 136, 5, kindLimit},
      {"kind -5", 136, -5, kindLimit},
      {"signature length 65", long(signatureLengthAt), 65,
       "OpenSSL conflict: EVP_SAVED_MD_SIZE = 65 > EVP_MAX_MD_SIZE = 64 !\n"},
      {"negative signature length", long(signatureLengthAt), -1,
       "Potential file " + quoted + ": negative signature length -1!\n"},
      {"negative bin count", 176, -1,
       "Potential file " + quoted + ": negative number of bins -1!\n"},
      {"missing file", -1, 0, "PairPotential " + quoted + " not found!\n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    if (c.offset >= 0) {
      PutInt32(bytes, c.offset, c.value);
      WriteFileBytes(path, bytes);
    } else {
      std::filesystem::remove(path);
    }
    EXPECT_EXIT(LoadWithStdoutTo(path, out), ::testing::ExitedWithCode(1), "");
    // Exactly the message: no retry, no wait.
    EXPECT_EQ(c.printed, Printed());
  }
}

TEST_F(PotentialFile, FailedAttemptsAreRetriedThenTheRunEnds) {
  PotentialParams params;
  params.directed = true;
  params.nBins = 2;
  const auto made = MakePotential(params);
  const std::string path = dir.File("retried.pot");
  ASSERT_EQ(1, made->WritePotential(path.c_str()));
  const std::string good = ReadFileBytes(path);
  const size_t tableBytes = made->TableValueCount() * sizeof(double);
  const std::string quoted = "\"" + path + "\"";

  // Cell [0][25] pairs block 0 with block 1: never looked up, but signed all the same.
  std::string changed = good;
  changed[headerBytes + ((0 * 60 + 25) * 2 + 1) * 8 + 3] ^= 0x01;
  const std::string mismatch =
      "# PairPotential reading error!   SHA1 signatures for the \"poten\" are different!\n"
      "#      Stored one is " +
      SignatureText(*made) + "\n#      Calcuated is  " +
      Sha1Hex(changed.substr(headerBytes, tableBytes)) + "\n#\n";

  auto tooShort = [&](uint64_t needed, uint64_t found) {
    return "Potential file " + quoted + " is too short: " + std::to_string(needed) +
           " bytes needed, " + std::to_string(found) + " found!\n";
  };
  // Tables the file cannot hold, though within the memory limit (absurd ones are refused).
  std::string moreBins = good;
  PutInt32(moreBins, 176, 1000);
  const uint64_t moreNeeded = headerBytes + uint64_t(60 * 60) * 1000 * 8 + 16 + 4;

  struct RetryCase {
    const char* name;
    std::string bytes;
    std::string eachAttempt;
  };
  const RetryCase cases[] = {
      {"changed table byte", changed, mismatch},
      {"cut in the signature", good.substr(0, good.size() - 1),
       tooShort(good.size(), good.size() - 1)},
      {"cut in the tables", good.substr(0, 1000), tooShort(headerBytes + tableBytes + 20, 1000)},
      {"cut in the header", good.substr(0, 150), tooShort(headerBytes, 150)},
      // Nothing is allocated for tables the file cannot hold.
      {"bin count beyond the file", moreBins, tooShort(moreNeeded, good.size())},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, c.bytes);
    EXPECT_EXIT(LoadWithStdoutTo(path, out), ::testing::ExitedWithCode(1), "");
    std::string expected;
    for (int attempt = 0; attempt < 3; ++attempt) expected += c.eachAttempt + "[slept 5 s]\n";
    expected += "can not read " + quoted + "!\n";
    EXPECT_EQ(expected, Printed());
  }
}

TEST_F(PotentialFile, WhatTheSignatureDoesNotCoverMayChange) {
  const auto made = MakePotential(PotentialParams{});
  const std::string path = dir.File("loose.pot");
  ASSERT_EQ(1, made->WritePotential(path.c_str()));
  const std::string good = ReadFileBytes(path);
  const size_t trailerAt = headerBytes + made->TableValueCount() * sizeof(double);

  // A 64-byte stored signature verifies on its first 20 bytes, whatever follows them.
  std::string longSignature = good;
  PutInt32(longSignature, trailerAt + 16, 64);
  longSignature += std::string(44, '\x5a');
  WriteFileBytes(path, longSignature);
  {
    Energy loaded(path.c_str());
    ExpectSamePotential(*made, loaded);
    EXPECT_EQ(0x5a, loaded.Signature[20]);
    EXPECT_EQ(0x5a, loaded.Signature[63]);
  }

  std::string edited = good;
  PutInt32(edited, 140, 9);            // ChainSeparationMin
  PutDouble(edited, trailerAt, 99.5);  // TotalAtoms
  WriteFileBytes(path, edited);
  Energy loaded(path.c_str());
  EXPECT_EQ(9, loaded.ChainSeparationMin);
  EXPECT_EQ(99.5, loaded.TotalAtoms);
}

TEST(Energy, EmptyPotentialGetsTablesInOneBlockInFileOrder) {
  Energy energy;
  const int32_t kindTypes[MaxAtmtypes] = {20, 167, 0, 0, 20};
  EXPECT_TRUE(std::equal(kindTypes, kindTypes + MaxAtmtypes, energy.NAtmtypes));
  EXPECT_EQ(nullptr, energy.poten);
  EXPECT_EQ(nullptr, energy.ResidueBinEnergy);
  EXPECT_EQ(0, energy.NTypes);
  EXPECT_EQ(0u, energy.TableValueCount());

  energy.AtomType = 4;
  energy.Directed = true;
  energy.NBins = 3;
  energy.MaxDistance = 15.0;
  energy.AllocateTables();
  EXPECT_EQ(60, energy.NTypes);
  EXPECT_EQ(5.0, energy.BinWidth);
  ASSERT_EQ(60u * 60u * 3u, energy.TableValueCount());
  // The signature and the writer take the block as it lies; poten must index into it.
  EXPECT_EQ(energy.TableValues() + (59 * 60 + 58) * 3 + 2, &energy.poten[59][58][2]);
  EXPECT_TRUE(std::all_of(energy.TableValues(), energy.TableValues() + energy.TableValueCount(),
                          [](double v) { return v == 0.0; }));

  energy.AtomType = 5;
  EXPECT_THROW(energy.AllocateTables(), std::invalid_argument);
}

TEST(WritePotential, FailureLeavesNothingNewUnderTheName) {
  TempDir dir;
  const auto made = MakePotential(PotentialParams{});
  EXPECT_EQ(0, made->WritePotential(dir.File("missing-directory/p.pot").c_str()));

  // Tables that no longer match their kind or bin count could not load back.
  const auto directedCa = MakePotential(PotentialParams{});
  directedCa->AtomType = 0;
  directedCa->Directed = true;
  EXPECT_EQ(0, directedCa->WritePotential(dir.File("directed-ca.pot").c_str()));
  const auto rebinned = MakePotential(PotentialParams{});
  rebinned->NBins = 4;
  EXPECT_EQ(0, rebinned->WritePotential(dir.File("rebinned.pot").c_str()));
  EXPECT_EQ(0, made->WritePotential(dir.Path().c_str()));  // a directory is not replaced
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // A full disk, as a file-size limit: the write fails part way and the old file survives.
  const std::string path = dir.File("limited.pot");
  WriteFileBytes(path, "previous contents");
  EXPECT_EXIT(_exit(WriteUnderFileSizeLimit(*made, path, 100) == 0 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ("previous contents", ReadFileBytes(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(WritePotential, FullDeviceIsWrittenInPlaceAndFails) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // A device is written in place, so the full disk shows at the flush and the node stays.
  const auto made = MakePotential(PotentialParams{});
  EXPECT_EQ(0, made->WritePotential("/dev/full"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(PotentialFile, CopyOutlivesItsSource) {
  PotentialParams params;
  params.directed = true;
  params.nBins = 2;
  const std::string path = WritePotentialFile(dir, "copied.pot", params);
  auto source = std::make_unique<Energy>(path.c_str());
  const std::string report = WrittenTo([&](FILE* f) { source->PrintPotential(f, 1); });

  Energy copy(*source);
  ExpectSamePotential(*source, copy);
  EXPECT_EQ(0, memcmp(source->Signature, copy.Signature, sizeof copy.Signature));
  EXPECT_EQ(source->BinWidth, copy.BinWidth);
  EXPECT_NE(source->TableValues(), copy.TableValues());
  source.reset();
  EXPECT_EQ(report, WrittenTo([&](FILE* f) { copy.PrintPotential(f, 1); }));
}

TEST_F(PotentialFile, CopyOfAnEvaluatedPotentialKeepsItsResultsAndEvaluatesAgain) {
  const std::string path = WritePotentialFile(dir, "evaluated.pot", PotentialParams{});
  ResidueArray residues(ReadChain(std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz"));
  auto source = std::make_unique<Energy>(path.c_str());
  const double total = source->Execute(residues.get());
  ASSERT_GT(source->NResidues, 0);
  std::vector<double> binEnergies;
  for (int r = 0; r < source->NResidues; ++r)
    binEnergies.insert(binEnergies.end(), source->ResidueBinEnergy[r],
                       source->ResidueBinEnergy[r] + source->NBins);

  Energy copy(*source);
  EXPECT_NE(source->ResidueBinEnergy, copy.ResidueBinEnergy);
  source.reset();
  ASSERT_EQ(residues.size(), copy.NResidues);
  std::vector<double> copied;
  for (int r = 0; r < copy.NResidues; ++r)
    copied.insert(copied.end(), copy.ResidueBinEnergy[r], copy.ResidueBinEnergy[r] + copy.NBins);
  EXPECT_EQ(binEnergies, copied);
  EXPECT_EQ(residues.get(), copy.Residues);
  EXPECT_EQ(total, copy.TotalEnergy);
  EXPECT_EQ(total, copy.SumUp(-1, 15.0));
  EXPECT_EQ(total, copy.Execute(residues.get()));
}

}  // namespace
}  // namespace pairpot::testing

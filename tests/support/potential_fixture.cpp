// Small potentials and scratch files for tests.
#include "tests/support/potential_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pairpot::testing {

// mkdtemp creates the directory and replaces the X's in place, so the pattern must be a writable
// string and afterwards holds the real name.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pairpot-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp: " + pattern + ": " + strerror(errno));
  path = pattern;
}

// The overload with an error code does not throw on a failed removal; an exception leaving a
// destructor would end the test program.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// For example, i = 2, j = 3, bin = 64 gives 2003.5. Values stay distinct while j is below 1000 and
// bin below 128, and dividing by a power of two keeps them exact.
double PatternValue(int i, int j, int bin) {
  return i * 1000.0 + j + bin / 128.0;
}

std::unique_ptr<Energy> MakePotential(const PotentialParams& params, const TableValue& value) {
  auto energy = std::make_unique<Energy>();
  // A name too long for the field is cut to fit, and the result is still null-terminated.
  snprintf(energy->Name, sizeof energy->Name, "%s", params.name.c_str());
  energy->AtomType = params.atomType;
  energy->Directed = params.directed;
  energy->NBins = params.nBins;
  energy->MinDistance = params.minDistance;
  energy->MaxDistance = params.maxDistance;
  energy->MaxApplicabilityDistance = params.maxApplicabilityDistance;
  energy->ChainSeparationMin = params.chainSeparationMin;
  energy->ChainSeparationMax = params.chainSeparationMax;
  energy->ChainDependent = params.chainDependent;
  energy->NProteins = 7;
  energy->AveragingType = 1;
  energy->TotalAtoms = 1234;
  energy->TotalAtomPairs = 56789;
  energy->AuxReal = 0.25;
  energy->AuxInt = 42;
  energy->AuxFlagA = 1;
  energy->AuxFlagB = 2;
  energy->AllocateTables();
  // NTypes is not among the parameters, so it is read from the energy, after AllocateTables. Both
  // (i, j) and (j, i) are visited whether or not the potential is directed.
  for (int i = 0; i < energy->NTypes; ++i)
    for (int j = 0; j < energy->NTypes; ++j)
      for (int bin = 0; bin < energy->NBins; ++bin) energy->poten[i][j][bin] = value(i, j, bin);
  return energy;
}

std::string WritePotentialFile(const TempDir& dir, const std::string& fileName,
                               const PotentialParams& params, const TableValue& value) {
  const std::string path = dir.File(fileName);
  // A return of 1 is taken as success. ADD_FAILURE does not leave the function, so the path is
  // returned even then and the test goes on.
  if (MakePotential(params, value)->WritePotential(path.c_str()) != 1)
    ADD_FAILURE() << "WritePotential could not write " << path;
  return path;
}

void ExpectSamePotential(const Energy& expected, const Energy& actual) {
  // The whole Name array is compared, including any bytes after the terminating null.
  EXPECT_EQ(std::string(expected.Name, sizeof expected.Name),
            std::string(actual.Name, sizeof actual.Name));
  EXPECT_EQ(expected.NProteins, actual.NProteins);
  EXPECT_EQ(expected.AtomType, actual.AtomType);
  EXPECT_EQ(expected.Directed, actual.Directed);
  EXPECT_EQ(expected.NTypes, actual.NTypes);
  EXPECT_EQ(expected.ChainSeparationMin, actual.ChainSeparationMin);
  EXPECT_EQ(expected.ChainSeparationMax, actual.ChainSeparationMax);
  EXPECT_EQ(expected.ChainDependent, actual.ChainDependent);
  EXPECT_EQ(expected.MinDistance, actual.MinDistance);
  EXPECT_EQ(expected.AuxReal, actual.AuxReal);
  EXPECT_EQ(expected.MaxDistance, actual.MaxDistance);
  EXPECT_EQ(expected.NBins, actual.NBins);
  EXPECT_EQ(expected.AveragingType, actual.AveragingType);
  EXPECT_EQ(expected.MaxApplicabilityDistance, actual.MaxApplicabilityDistance);
  EXPECT_EQ(expected.AuxInt, actual.AuxInt);
  EXPECT_EQ(expected.AuxFlagA, actual.AuxFlagA);
  EXPECT_EQ(expected.AuxFlagB, actual.AuxFlagB);
  EXPECT_EQ(expected.TotalAtoms, actual.TotalAtoms);
  EXPECT_EQ(expected.TotalAtomPairs, actual.TotalAtomPairs);
  EXPECT_EQ(0, memcmp(expected.Signature, actual.Signature, 20));
  // This must be an ASSERT: it returns when the counts differ, before memcmp could read past the
  // end of the smaller table.
  ASSERT_EQ(expected.TableValueCount(), actual.TableValueCount());
  // Bytes, not values, so that NaN entries compare too.
  EXPECT_EQ(0, memcmp(expected.TableValues(), actual.TableValues(),
                      expected.TableValueCount() * sizeof(double)));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what the stream still buffers, so a write that fails only at that point shows
  // in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Sets the access time as well as the modification time, both to a whole second, so that tests can
// give files a chosen age without waiting.
void SetModificationTime(const std::string& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat: " + path + ": " + strerror(errno));
}

std::string Sha1Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("EVP_Digest failed");
  std::string hex;
  char digits[3];
  for (unsigned int k = 0; k < length; ++k) {
    // Two digits with a leading zero keep each byte's place: 0x0a becomes "0a", not "a".
    snprintf(digits, sizeof digits, "%02x", md[k]);
    hex += digits;
  }
  return hex;
}

// The stream is closed by its unique_ptr, also when `write` throws. The buffer is a separate
// allocation made by open_memstream, which the caller has to free once the stream is closed.
std::string WrittenTo(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  std::unique_ptr<FILE, decltype(&fclose)> out(open_memstream(&buffer, &size), &fclose);
  if (!out) throw std::runtime_error(std::string("open_memstream: ") + strerror(errno));
  write(out.get());
  out.reset();  // closing settles buffer and size
  // Built from the size rather than up to the first null, so null bytes in the output are kept.
  std::string text(buffer, size);
  free(buffer);
  return text;
}

void RedirectStdoutTo(const std::string& path) {
  // Text buffered before the call goes to the old output; without this flush it would turn up in
  // the file.
  fflush(stdout);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // dup2 changes the descriptor beneath stdout, so direct writes to it are redirected as well as
  // printf.
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
    fprintf(stderr, "cannot redirect standard output to %s: %s\n", path.c_str(), strerror(errno));
    // _exit skips exit handlers and the flushing of stdio buffers, which in a forked child could
    // repeat the parent's output.
    _exit(99);
  }
  close(fd);
}

}  // namespace pairpot::testing

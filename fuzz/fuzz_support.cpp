/*
 * Keeps a scratch directory for the fuzzing process, writes inputs into it plain or
 * gzip-compressed, and silences standard output. A failed open, write or close of an input file
 * aborts, so no harness goes on with a truncated input.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pairpot::fuzz {
namespace {

// Never destroyed, so the exit handler that removes the directory can still name it.
const std::string& ScratchDir() {
  static const std::string* dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pairpot-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the directory's real name.
    if (!mkdtemp(pattern.data())) std::abort();
    return new std::string(pattern);
  }();
  static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(*dir); }) == 0;
  (void)removedAtExit;
  return *dir;
}

}  // namespace

std::string ScratchPath(const char* suffix) {
  return ScratchDir() + "/input" + suffix;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
}

void WriteGzip(const std::string& path, const uint8_t* data, size_t size) {
  gzFile out = gzopen(path.c_str(), "wb1");
  if (!out) std::abort();
  if (size > 0 && gzwrite(out, data, static_cast<unsigned>(size)) != static_cast<int>(size))
    std::abort();
  // gzclose writes out what zlib still buffers, so a full disk may show only here.
  if (gzclose(out) != Z_OK) std::abort();
}

void SilenceStandardOutput() {
  // Text already buffered must leave before the descriptor changes, or it would go to /dev/null
  // too.
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
}

}  // namespace pairpot::fuzz

// Whole-file decompression with libdeflate, which inflates these files about twice as fast as
// zlib's streaming reads.
#include "structure/whole_text.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace pairpot {
namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One per thread: a decompressor is not safe to share, and costs an allocation to make.
libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

bool ReadRaw(const char* path, std::vector<char>& bytes) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_size) <= wholeTextLimit;
  if (ok) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0) ok = false;
      else if (got == 0) bytes.resize(done);  // the file shrank while being read
      else done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return ok;
}

bool IsGzipMember(const unsigned char* at, size_t left) {
  return left >= 2 && at[0] == 0x1f && at[1] == 0x8b;
}

}  // namespace

bool ReadWholeText(const char* path, std::vector<char>& text) {
  thread_local std::vector<char> compressed;
  if (!ReadRaw(path, compressed)) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(compressed.data());
  const size_t inSize = compressed.size();
  if (!IsGzipMember(in, inSize)) {
    text.swap(compressed);  // plain text, read as it is
    return true;
  }
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (!decompressor) return false;
  // Text files of atom records compress about eight to one; the buffer grows when that is short.
  if (text.capacity() < 8 * inSize) text.reserve(8 * inSize);
  // Sized to what the last member says it holds (its size modulo 2^32, exact for the usual single
  // member), not to the whole capacity: growing a vector writes zeros over every new byte, and
  // the buffer is used again for every file. A size that cannot be right (more than sixteen to
  // one, or hardly any) is only a start, and the loop below grows the buffer as it has to.
  const size_t stated = inSize >= 18 ? static_cast<size_t>(in[inSize - 4]) |
                                           static_cast<size_t>(in[inSize - 3]) << 8 |
                                           static_cast<size_t>(in[inSize - 2]) << 16 |
                                           static_cast<size_t>(in[inSize - 1]) << 24
                                     : 0;
  const size_t most = std::min(std::max(size_t{4096}, 16 * inSize), wholeTextLimit);
  text.resize(std::clamp(stated, size_t{4096}, most));
  size_t inAt = 0, outAt = 0;
  while (IsGzipMember(in + inAt, inSize - inAt)) {
    size_t used = 0, made = 0;
    const libdeflate_result result = libdeflate_gzip_decompress_ex(
        decompressor, in + inAt, inSize - inAt, text.data() + outAt, text.size() - outAt, &used,
        &made);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
      if (text.size() >= wholeTextLimit) return false;
      text.resize(std::min(2 * text.size(), wholeTextLimit));
      continue;
    }
    if (result != LIBDEFLATE_SUCCESS) return false;
    inAt += used;
    outAt += made;
  }
  text.resize(outAt);
  return true;
}

}  // namespace pairpot

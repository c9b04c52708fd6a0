/*
 * Loads a whole input into one string, unpacking it when its first two bytes mark it as gzip. A
 * path is opened and handed to the stream reader, which collects all bytes before the format is
 * decided, so a pipe is read just once. Failures travel inside the result with empty text: open
 * and read errors carry the errno message, a bad gzip stream carries the decompressor's reason.
 */
#include "structure/whole_input.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "structure/file_handle.h"

namespace pairpot {
namespace {

bool StartsWithGzipMagic(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

WholeInput FromBytes(std::string bytes) {
  WholeInput input;
  input.gzip = StartsWithGzipMagic(bytes);
  if (!input.gzip) {
    input.text = std::move(bytes);
  } else if (!Gunzip(bytes, input.text, input.failureText)) {
    input.failure = ReadReport::Failure::Gzip;
    // Gunzip appends as it goes, so output from before the damage is dropped here.
    input.text.clear();
  }
  return input;
}

// Releases zlib's internal state only; the z_stream itself lives on Gunzip's stack.
struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

}  // namespace

bool Gunzip(std::string_view bytes, std::string& text, std::string& error) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper, not a zlib one.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    error = "out of memory";
    return false;
  }
  std::unique_ptr<z_stream, InflateEnd> owner(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // zlib counts in 32-bit units; a larger input is fed in parts.
  constexpr size_t maxChunk = 1u << 30;
  size_t unfed = bytes.size();
  char block[256 * 1024];
  for (;;) {
    // 2.5 GiB goes in as 1, 1 and 0.5 GiB; inflate advances next_in through the contiguous bytes.
    if (stream.avail_in == 0 && unfed > 0) {
      stream.avail_in = static_cast<uInt>(std::min(unfed, maxChunk));
      unfed -= stream.avail_in;
    }
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    const int result = inflate(&stream, Z_NO_FLUSH);
    text.append(block, sizeof block - stream.avail_out);
    if (result == Z_STREAM_END) {
      // Counts input not yet fed as well, since a member can end near a part's edge.
      const size_t rest = stream.avail_in + unfed;
      const std::string_view after(reinterpret_cast<const char*>(stream.next_in), rest);
      if (!StartsWithGzipMagic(after)) return true;
      // The reset keeps next_in and avail_in, so decoding resumes at the next member's header.
      inflateReset(&stream);
      continue;
    }
    if (result == Z_OK) continue;
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && unfed == 0) {
      error = "unexpected end of file";  // zlib's words for a stream cut short
      return false;
    }
    if (result == Z_BUF_ERROR) continue;  // output space ran out: go on with a fresh block
    error = result == Z_MEM_ERROR ? "out of memory" : stream.msg ? stream.msg : "corrupt data";
    return false;
  }
}

WholeInput ReadWholeStream(std::FILE* stream) {
  std::string bytes;
  char block[256 * 1024];
  for (size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) bytes.append(block, n);
  if (std::ferror(stream)) {
    WholeInput input;
    input.failure = ReadReport::Failure::Read;
    input.failureText = std::strerror(errno);
    return input;
  }
  return FromBytes(std::move(bytes));
}

WholeInput ReadWholeFile(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    WholeInput input;
    input.failure = ReadReport::Failure::Open;
    input.failureText = std::strerror(errno);
    return input;
  }
  return ReadWholeStream(file.get());
}

}  // namespace pairpot

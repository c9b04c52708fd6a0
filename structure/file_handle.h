// Owners for C file handles, so every gzFile and FILE* is closed on every path.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace pairpot {

struct GzFileCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzFilePtr = std::unique_ptr<gzFile_s, GzFileCloser>;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace pairpot

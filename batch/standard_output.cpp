#include "batch/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pairpot {

bool CloseStandardOutput(const char* program) {
  errno = 0;
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  int error = errno;
  // Some file systems report a failed write only when a descriptor is closed. Closing a
  // duplicate asks for that report while the stream stays open for the iostreams' last flush.
  if (written) {
    const int duplicate = dup(fileno(stdout));
    if (duplicate >= 0 && close(duplicate) != 0) written = false, error = errno;
  }
  if (written) return true;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
               error ? std::strerror(error) : "write error");
  return false;
}

}  // namespace pairpot

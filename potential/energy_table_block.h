// Blocks of doubles for the energy tables, on huge pages where the kernel offers them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace pairpot {

struct TableBlockFree {
  void operator()(double* values) const noexcept { std::free(values); }
};
using TableBlock = std::unique_ptr<double[], TableBlockFree>;

// `count` doubles, left as they are (every caller fills them). A table of megabytes is read all
// over, once per credited pair, and is filled once per process or per worker's copy: on small
// pages that is a page fault per 4 kB at load, each costly on a virtual machine, and a
// translation miss per read. So a large block is aligned to and advised for huge pages; the
// kernel may still decline, which changes nothing but the speed. Throws std::bad_alloc.
TableBlock NewTableBlock(size_t count);

}  // namespace pairpot

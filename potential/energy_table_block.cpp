#include "potential/energy_table_block.h"

#include <sys/mman.h>

#include <new>

namespace pairpot {

namespace {
constexpr size_t hugePageBytes = size_t{2} << 20;
// Below this a block rounded up to whole huge pages would waste more than it saves.
constexpr size_t hugePageFloorBytes = size_t{1} << 20;
}  // namespace

TableBlock NewTableBlock(size_t count) {
  if (count > static_cast<size_t>(-1) / sizeof(double)) throw std::bad_alloc();
  const size_t bytes = count * sizeof(double);
  void* block = nullptr;
  if (bytes >= hugePageFloorBytes) {
    const size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    block = std::aligned_alloc(hugePageBytes, rounded);
    if (block) madvise(block, rounded, MADV_HUGEPAGE);
  } else {
    block = std::malloc(bytes > 0 ? bytes : 1);
  }
  if (!block) throw std::bad_alloc();
  return TableBlock(static_cast<double*>(block));
}

}  // namespace pairpot

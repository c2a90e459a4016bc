#include "runtime/large_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace quandrel {

void LargeTableMemory::Release::operator()(void* memory) const noexcept { std::free(memory); }

LargeTableMemory::Owner LargeTableMemory::allocate(std::size_t bytes) {
  const bool huge = bytes >= kHugeFrom;
  const std::size_t alignment = huge ? kHugePage : 64;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
  void* memory = std::aligned_alloc(alignment, rounded);
  if (!memory) throw std::bad_alloc();
  // Advice only: a kernel without transparent huge pages leaves it ordinary.
  if (huge) ::madvise(memory, rounded, MADV_HUGEPAGE);
  return Owner(memory);
}

}  // namespace quandrel

#include "runtime/large_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

namespace quandrel {

namespace {

// The region of huge pages kept for the next table, if any.
class SpareRegion {
public:
  // The region kept, when it holds `bytes`; it is no longer kept.
  std::optional<LargeTableMemory::Owner> take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!memory_ || bytes_ < bytes) return std::nullopt;
    return LargeTableMemory::Owner(std::exchange(memory_, nullptr), {std::exchange(bytes_, 0)});
  }

  // Keeps `memory` of `bytes` when it is larger than the region kept, which
  // is then freed instead; otherwise frees `memory`.
  void offer(void* memory, std::size_t bytes) noexcept {
    {
      std::lock_guard lock(mutex_);
      if (bytes > bytes_) {
        std::swap(memory, memory_);
        bytes_ = bytes;
      }
    }
    std::free(memory);
  }

private:
  std::mutex mutex_;
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
};

// Never destroyed: tables may be released while the process exits.
SpareRegion& spareRegion() {
  static auto* spare = new SpareRegion();
  return *spare;
}

}  // namespace

void LargeTableMemory::Release::operator()(void* memory) const noexcept {
  if (bytes >= kHugeFrom && bytes <= kKeepAtMost)
    spareRegion().offer(memory, bytes);
  else
    std::free(memory);
}

LargeTableMemory::Owner LargeTableMemory::allocate(std::size_t bytes) {
  const bool huge = bytes >= kHugeFrom;
  const std::size_t alignment = huge ? kHugePage : 64;
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
  if (huge)
    if (auto kept = spareRegion().take(rounded)) return std::move(*kept);
  void* memory = std::aligned_alloc(alignment, rounded);
  if (!memory) throw std::bad_alloc();
  // Advice only: a kernel without transparent huge pages leaves it ordinary.
  if (huge) ::madvise(memory, rounded, MADV_HUGEPAGE);
  return Owner(memory, {rounded});
}

}  // namespace quandrel

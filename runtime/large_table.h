#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace quandrel {

// Memory for a table of many megabytes that is read or written at random
// (hash tables over hundreds of thousands of entries). From 256 KiB on it
// takes whole huge pages of 2 MiB, aligned to them, and the kernel is asked
// to back it with huge pages, so a probe does not also miss the address
// translation cache, and memory fresh from the kernel is faulted in a huge
// page at a time instead of 4 KiB at a time; smaller tables get ordinary
// memory. Where the kernel declines the advice the memory is simply ordinary.
//
// Handing such memory back to the system after each table, and having fresh
// memory zeroed and faulted in for the next, costs about a millisecond per 20
// MiB; so the largest region of huge pages released so far, of at most
// `kKeepAtMost` bytes, is kept for the next table that fits in it. At most
// one region is kept, for the life of the process.
//
// Memory is not cleared: a table sets its own initial values. Any thread;
// the memory is released (or kept) with the last owner.
struct LargeTableMemory {
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = kHugePage / 8;
  static constexpr std::size_t kKeepAtMost = std::size_t{64} << 20;

  struct Release {
    std::size_t bytes = 0;  // the region's whole size
    void operator()(void* memory) const noexcept;
  };
  using Owner = std::unique_ptr<void, Release>;

  // At least `bytes` bytes, aligned to 64; throws std::bad_alloc when none.
  static Owner allocate(std::size_t bytes);
};

// `size` values of a trivially copyable `T`, each `initial`, in
// `LargeTableMemory`.
template <typename T>
class LargeTable {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  LargeTable(std::size_t size, T initial) : memory_(LargeTableMemory::allocate(size * sizeof(T))), size_(size) {
    T* values = data();
    for (std::size_t i = 0; i < size_; ++i) values[i] = initial;
  }

  T* data() { return static_cast<T*>(memory_.get()); }
  const T* data() const { return static_cast<const T*>(memory_.get()); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

private:
  LargeTableMemory::Owner memory_;
  std::size_t size_;
};

}  // namespace quandrel

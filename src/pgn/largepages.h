#pragma once
// Large blocks of memory filled at once (a file's text, its games, the
// catalogue) are asked to come in large pages where the system offers them:
// otherwise the first write to every 4 KB costs a page fault. The part of a
// block that turns out not to be needed can be given back.

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

inline void PreferLargePages(void* data, std::size_t size) {
#ifdef __linux__
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto from = (begin + kLarge - 1) & ~(kLarge - 1);
  const auto to = (begin + size) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Gives the whole pages of a block's unused end back to the system (they read
// as zeros if touched again).
inline void ReleasePages(void* data, std::size_t size) {
#ifdef __linux__
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto from = (begin + kPage - 1) & ~(kPage - 1);
  const auto to = (begin + size) & ~(kPage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)data;
  (void)size;
#endif
}

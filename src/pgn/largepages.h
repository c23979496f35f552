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

namespace large_pages {

enum class Advice { Large, Unneeded };

// Gives the advice for the whole units it concerns (2 MB, 4 KB) inside the block.
inline void Advise(void* data, std::size_t size, Advice advice) {
#ifdef __linux__
  const std::uintptr_t unit = advice == Advice::Large ? std::uintptr_t{2} << 20 : 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto from = (begin + unit - 1) & ~(unit - 1);
  const auto to = (begin + size) & ~(unit - 1);
  if (to > from) {
    madvise(reinterpret_cast<void*>(from), to - from,
            advice == Advice::Large ? MADV_HUGEPAGE : MADV_DONTNEED);
  }
#else
  (void)data;
  (void)size;
  (void)advice;
#endif
}

}  // namespace large_pages

inline void PreferLargePages(void* data, std::size_t size) {
  large_pages::Advise(data, size, large_pages::Advice::Large);
}

// Gives the whole pages of a block's unused end back to the system (they read
// as zeros if touched again).
inline void ReleasePages(void* data, std::size_t size) {
  large_pages::Advise(data, size, large_pages::Advice::Unneeded);
}

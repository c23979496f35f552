/*
 * Draws a one-line text progress bar on standard error and wipes it when the object is destroyed.
 * Redraws are throttled to one per 100 ms, but the first draw and any draw with done at or past
 * total always go through.
 */
#include "cli/progressbar.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define QUORVEL_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define QUORVEL_ISATTY(fd) isatty(fd)
#endif

namespace quorvel {

namespace {
constexpr int kWidth = 30;
constexpr auto kInterval = std::chrono::milliseconds(100);
}  // namespace

ProgressBar::ProgressBar(std::size_t total)
    : total_(total), enabled_(total > 0 && QUORVEL_ISATTY(2) != 0) {}

ProgressBar::~ProgressBar() {
  // Only a bar that was drawn is wiped, by overwriting kWidth + 40 columns with spaces and
  // returning to the line start.
  if (drawn_) std::fprintf(stderr, "\r%*s\r", kWidth + 40, "");
}

void ProgressBar::Update(std::size_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && done < total_ && now - lastDraw_ < kInterval) return;
  lastDraw_ = now;
  drawn_ = true;
  // Integer scaling: done 15 of total 60 gives 15*30/60 = 7 filled cells and 15*100/60 = 25
  // percent.
  const auto filled = static_cast<int>(done * kWidth / total_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r[%s] %3d%%  game %zu/%zu", bar.c_str(),
               static_cast<int>(done * 100 / total_), done, total_);
  std::fflush(stderr);
}

}  // namespace quorvel

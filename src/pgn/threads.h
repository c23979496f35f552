#pragma once
// Work split into parts that run side by side: work(0) on the calling thread,
// every other part on a thread of its own (or on the calling thread too when no
// thread can be made). Returns when all have ended; what a part threw (out of
// memory) is thrown then.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

template <typename Work>
void RunOnThreads(std::size_t parts, Work work) {
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&work, &failures](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(run, part);
    } catch (const std::system_error&) {
      run(part);
    }
  }
  if (parts > 0) run(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Runs work(first, last) over [0, count) in up to `jobs` contiguous ranges side by side.
template <typename Work>
void RunInRanges(std::size_t count, std::size_t jobs, Work work) {
  const std::size_t parts = std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1));
  RunOnThreads(parts,
               [&](std::size_t part) { work(count * part / parts, count * (part + 1) / parts); });
}

// A text is read or split on several threads when each gets at least this much.
inline constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;

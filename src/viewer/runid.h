#pragma once
// The id of one run of the program: it names the run's temporary folder
// "tmp_<RunId>", so two copies running side by side never share one.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace quorvel {

// Milliseconds of a steady clock, wrapping at 2^32.
std::uint32_t TickCount();

// The sum of two random draws in [0, 2147483646], wrapping at 2^32.
std::uint32_t DrawRunRandom();

// Days since 30 December 1899 of the local date, "_", the tick count, "_",
// the random sum; each in lowercase hexadecimal without leading zeros.
QString FormRunId(const QDateTime& now, std::uint32_t ticks, std::uint32_t runRandom);

}  // namespace quorvel

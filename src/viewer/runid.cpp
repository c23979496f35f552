/*
 * Builds the parts of a run id: a steady millisecond tick, a sum of two secure random draws, and
 * the hexadecimal string that joins them with the day number.
 */
#include "viewer/runid.h"

#include <QRandomGenerator>
#include <chrono>

namespace quorvel {

std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t DrawRunRandom() {
  QRandomGenerator generator = QRandomGenerator::securelySeeded();
  const auto a = static_cast<std::uint32_t>(generator.bounded(2147483647));
  const auto b = static_cast<std::uint32_t>(generator.bounded(2147483647));
  return a + b;
}

// For example, 45000 days, 255 ticks and a random sum of 16 give "afc8_ff_10".
QString FormRunId(const QDateTime& now, std::uint32_t ticks, std::uint32_t runRandom) {
  const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
  return QString::number(days, 16) + QLatin1Char('_') + QString::number(ticks, 16) +
         QLatin1Char('_') + QString::number(runRandom, 16);
}

}  // namespace quorvel

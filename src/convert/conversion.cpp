#include "convert/conversion.h"

#include <algorithm>

namespace quorvel {

int GamesPerFileFor(std::size_t games) {
  const std::size_t perFile = games / 50 + 1;
  return static_cast<int>(std::clamp<std::size_t>(perFile, 5, 30));
}

}  // namespace quorvel

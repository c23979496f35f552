// Any bytes, read as a PGN file: line joining, splitting into games, tags, the
// catalogue, the movetext reader and the game data writer. Every output must be
// UTF-8 that XML accepts; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chess/gamedata.h"
#include "convert/conversion.h"
#include "pgn/pgncategorizer.h"
#include "pgn/pgnparser.h"
#include "pgn/xmltext.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// No byte of a control character other than tab, LF and CR.
bool FreeOfForbiddenControls(std::string_view xml) {
  for (const char c : xml) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Split the input in two chunks to exercise a CR LF across a chunk boundary.
  quorvel::PgnLineJoiner joiner(size);
  joiner.Append(bytes.substr(0, size / 2));
  joiner.Append(bytes.substr(size / 2));

  quorvel::Conversion conversion;
  conversion.LoadText(joiner.Finish());
  const std::string headers = conversion.Categorizer().HeadersXml(5);
  Check(IsValidUtf8(headers) && FreeOfForbiddenControls(headers));

  TLList<TPGNGame>& games = conversion.Parser().Games();
  for (TPGNGame* game = games.GetFirst(); game != nullptr; game = games.GetNext(game)) {
    game->ParseTags(true);
    const std::string element = GameDataXml(*game);
    Check(IsValidUtf8(element) && FreeOfForbiddenControls(element));
    game->FreeMainLine();
  }
  return 0;
}

#include "convert/incremental.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "chess/gamedata.h"
#include "convert/catalogue_files.h"
#include "convert/conversion.h"
#include "convert/folders.h"
#include "convert/pgnfile.h"
#include "convert/product.h"
#include "pgn/cataloguepages.h"
#include "pgn/pgncategorizer.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"
#include "pgn/xmltext.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace quorvel {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// A hash of a byte stream that can be saved midway and carried on later: the
// state at the resume point is kept, and the next update compares the state
// it reaches over the same bytes. Eight independent lanes of 8-byte words
// keep it near memory speed. Not cryptographic: it guards against accidental
// change, like the file hashes beside it (the file's author decides what the
// site shows in any case).
class StreamHash {
 public:
  void Add(std::string_view bytes) {
    length_ += bytes.size();
    if (!pending_.empty()) {
      const std::size_t take = std::min(bytes.size(), kBlock - pending_.size());
      pending_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (pending_.size() < kBlock) return;
      Block(pending_.data());
      pending_.clear();
    }
    for (; bytes.size() >= kBlock; bytes.remove_prefix(kBlock)) Block(bytes.data());
    pending_.assign(bytes);
  }

  std::uint64_t Length() const { return length_; }

  // Blank-separated words: the length, the lanes, the pending bytes in hex.
  std::string Save() const {
    std::string text = std::to_string(length_);
    for (const std::uint64_t lane : lanes_) text += " " + Hex(lane);
    text += " x";  // the pending bytes may be none
    for (const char c : pending_) {
      text += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
      text += "0123456789abcdef"[static_cast<unsigned char>(c) & 15];
    }
    return text;
  }

  bool operator==(const StreamHash& other) const {
    return length_ == other.length_ && lanes_ == other.lanes_ && pending_ == other.pending_;
  }

  static std::string Hex(std::uint64_t value) {
    char buffer[17];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return std::string(buffer, end);
  }

  friend class StateReader;

 private:
  static constexpr std::size_t kBlock = 64;

  // Each lane takes one word of the block: multiplied, added, rotated and
  // multiplied again, so every bit of the word reaches every bit of the lane.
  void Block(const char* p) {
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
      std::uint64_t word;
      std::memcpy(&word, p + 8 * i, 8);
      const std::uint64_t sum = lanes_[i] + word * 0xC2B2AE3D27D4EB4FULL;
      lanes_[i] = ((sum << 31) | (sum >> 33)) * 0x9E3779B97F4A7C15ULL;
    }
  }

  std::array<std::uint64_t, 8> lanes_{1, 2, 3, 4, 5, 6, 7, 8};
  std::uint64_t length_ = 0;
  std::string pending_;  // fewer than kBlock bytes
};

// What one game data file was made from.
struct FileState {
  std::uint64_t hash = 0;
  std::uintmax_t size = 0;
};

// An event of the catalogue with a game before the resume point. When all its
// games are before it, its part of headers.xml holds as long as no later game
// joins it (one that does sends the update the whole way). Otherwise the part
// is rendered again, and its games before the resume point are kept as the
// catalogue needs them: for each a tag section holding only the tags the
// catalogue reads, which parses to the same values.
struct SavedTourney {
  std::string key;            // the event key, ASCII case folded
  std::size_t xmlOffset = 0;  // its part of headers.xml
  std::size_t xmlLength = 0;
  bool kept = false;  // all its games are before the resume point; none below
  std::vector<std::pair<std::int32_t, std::size_t>> games;  // id, tag section length; file order
  std::string tags;                                         // the tag sections one after another
};

struct FolderState {
  int gamesPerFile = 0;
  bool utf8 = true;
  std::vector<FileState> files;
  // Per game after the first gamesFrom: a hash of its text and the size of
  // its element (0: not known), so that a file written again copies the
  // elements of games that did not change.
  std::int32_t gamesFrom = 0;
  std::vector<FileState> games;
  // headers.xml as written: an update copies parts of it.
  std::uintmax_t headersSize = 0;
  std::int64_t headersTime = 0;
  // Where the next update may resume (see ResumeGames): the first game of a
  // game data file near the end, as game number resumeGames + 1.
  bool resumable = false;
  std::int32_t resumeGames = 0;
  bool prefixUtf8 = true;  // the text before the resume point
  StreamHash prefix;       // of the file's bytes before the resume point
  std::vector<SavedTourney> tourneys;
};

std::string StateHeader() {
  return std::string("quorvel-games-state 2 ") + ProductVersion;
}

// FNV-1a, 64 bits: fast and stable across builds, which std::hash is not.
void Mix(std::uint64_t& hash, std::string_view bytes) {
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
}

std::uint64_t GameHash(const TPGNGame& game) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // The lengths keep "ab"+"c" apart from "a"+"bc".
  Mix(hash, std::to_string(game.TagText().size()) + ":");
  Mix(hash, game.TagText());
  Mix(hash, std::to_string(game.MoveText().size()) + ":");
  Mix(hash, game.MoveText());
  return hash;
}

// The tags of a game that the catalogue reads, as a tag section of their own.
// A value holds no double quote, so writing it between quotes keeps it whole.
void AppendCatalogueTags(std::string& text, TPGNGame& game) {
  game.ParseTags(false);
  const std::pair<const char*, TPGNGame::Tag> tags[] = {
      {"Event", game.EventTag()}, {"Round", game.RoundTag()},   {"White", game.WhiteTag()},
      {"Black", game.BlackTag()}, {"Result", game.ResultTag()},
  };
  for (const auto& [name, value] : tags) {
    if (value) text.append("[").append(name).append(" \"").append(*value).append("\"]\r\n");
  }
}

// Reads the state file's words (separated by one blank or line feed) and the
// tag sections that follow their length.
class StateReader {
 public:
  explicit StateReader(std::string_view text) : rest_(text) {}

  bool Word(std::string_view& word) {
    const std::size_t end = rest_.find_first_of(" \n");
    if (end == std::string_view::npos || end == 0) return false;
    word = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return true;
  }

  bool Expect(std::string_view expected) {
    std::string_view word;
    return Word(word) && word == expected;
  }

  template <typename T>
  bool Number(T& value, int base = 10) {
    std::string_view word;
    if (!Word(word)) return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return ec == std::errc() && end == word.data() + word.size();
  }

  // A number of entries that follow, each of at least two bytes: a garbled
  // count is refused before anything is made room for.
  bool Count(std::size_t& count) { return Number(count) && count <= rest_.size() / 2; }

  bool Bytes(std::size_t count, std::string& bytes) {
    if (rest_.size() < count) return false;
    bytes.assign(rest_.substr(0, count));
    rest_.remove_prefix(count);
    return true;
  }

  bool Hash(StreamHash& hash) {
    std::string_view pending;
    if (!Number(hash.length_)) return false;
    for (std::uint64_t& lane : hash.lanes_) {
      if (!Number(lane, 16)) return false;
    }
    if (!Word(pending) || pending[0] != 'x' || pending.size() % 2 == 0 ||
        pending.size() > 2 * StreamHash::kBlock) {
      return false;
    }
    hash.pending_.clear();
    for (std::size_t i = 1; i < pending.size(); i += 2) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(pending.data() + i, pending.data() + i + 2, value, 16);
      if (ec != std::errc() || end != pending.data() + i + 2) return false;
      hash.pending_ += static_cast<char>(value);
    }
    return hash.pending_.size() == hash.length_ % StreamHash::kBlock;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

bool ReadState(const fs::path& file, FolderState& state) {
  std::string text;
  if (!ReadSmallFile(file, text)) return false;
  const std::size_t headerEnd = text.find('\n');
  if (headerEnd == std::string::npos || text.compare(0, headerEnd, StateHeader()) != 0) {
    return false;
  }
  StateReader read(std::string_view(text).substr(headerEnd + 1));
  int utf8 = 0;
  std::size_t count = 0;
  if (!read.Expect("gamesperfile") || !read.Number(state.gamesPerFile) || !read.Expect("utf8") ||
      !read.Number(utf8) || !read.Expect("files") || !read.Count(count)) {
    return false;
  }
  state.utf8 = utf8 != 0;
  state.files.resize(count);
  for (FileState& f : state.files) {
    if (!read.Number(f.hash, 16) || !read.Number(f.size)) return false;
  }
  if (!read.Expect("games") || !read.Number(state.gamesFrom) || !read.Count(count)) return false;
  state.games.resize(count);
  for (FileState& game : state.games) {
    if (!read.Number(game.hash, 16) || !read.Number(game.size)) return false;
  }
  if (!read.Expect("headers") || !read.Number(state.headersSize) ||
      !read.Number(state.headersTime) || !read.Expect("resume")) {
    return false;
  }
  int prefixUtf8 = 0;
  std::string_view word;
  if (!read.Word(word)) return false;
  if (word == "none") return state.gamesPerFile > 0 && read.AtEnd();
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), state.resumeGames);
  if (ec != std::errc() || end != word.data() + word.size() || state.resumeGames < 0 ||
      !read.Number(prefixUtf8) || !read.Hash(state.prefix) || !read.Expect("tourneys") ||
      !read.Count(count)) {
    return false;
  }
  state.prefixUtf8 = prefixUtf8 != 0;
  state.tourneys.resize(count);
  for (SavedTourney& tourney : state.tourneys) {
    int kept = 0;
    std::size_t games = 0;
    std::size_t keyLength = 0;
    if (!read.Number(tourney.xmlOffset) || !read.Number(tourney.xmlLength) || !read.Number(kept) ||
        !read.Count(games) || (games == 0) != (kept != 0) || !read.Number(keyLength) ||
        !read.Bytes(keyLength, tourney.key)) {
      return false;
    }
    tourney.kept = kept != 0;
    tourney.games.resize(games);
    std::size_t total = 0;
    for (auto& [id, length] : tourney.games) {
      if (!read.Number(id) || !read.Number(length) || length > text.size()) return false;
      total += length;
    }
    if (!read.Bytes(total, tourney.tags)) return false;
  }
  state.resumable = true;
  return state.gamesPerFile > 0 && read.AtEnd();
}

std::string StateText(const FolderState& state) {
  std::string out = StateHeader();
  out += "\ngamesperfile " + std::to_string(state.gamesPerFile) + "\nutf8 " +
         (state.utf8 ? "1" : "0") + "\nfiles " + std::to_string(state.files.size()) + "\n";
  for (const FileState& file : state.files) {
    out += StreamHash::Hex(file.hash) + " " + std::to_string(file.size) + "\n";
  }
  out +=
      "games " + std::to_string(state.gamesFrom) + " " + std::to_string(state.games.size()) + "\n";
  for (const FileState& game : state.games) {
    out += StreamHash::Hex(game.hash) + " " + std::to_string(game.size) + "\n";
  }
  out += "headers " + std::to_string(state.headersSize) + " " + std::to_string(state.headersTime) +
         "\nresume ";
  if (!state.resumable) return out + "none\n";
  out += std::to_string(state.resumeGames) + " " + (state.prefixUtf8 ? "1 " : "0 ") +
         state.prefix.Save() + "\ntourneys " + std::to_string(state.tourneys.size()) + "\n";
  char number[24];
  const auto append = [&](std::size_t value, char separator) {
    out.append(number, std::to_chars(number, number + sizeof number, value).ptr) += separator;
  };
  std::size_t size = out.size();
  for (const SavedTourney& tourney : state.tourneys) {
    size += tourney.key.size() + tourney.tags.size() + 24 * tourney.games.size() + 64;
  }
  out.reserve(size);
  for (const SavedTourney& tourney : state.tourneys) {
    append(tourney.xmlOffset, ' ');
    append(tourney.xmlLength, ' ');
    append(tourney.kept ? 1 : 0, ' ');
    append(tourney.games.size(), ' ');
    append(tourney.key.size(), '\n');
    out += tourney.key;
    for (const auto& [id, length] : tourney.games) {
      append(static_cast<std::size_t>(id), ' ');
      append(length, '\n');
    }
    out += tourney.tags;
  }
  return out;
}

std::string GameDataName(int index) {
  return "gamedata" + std::to_string(index) + ".xml";
}

// The bytes of the PGN file: an open file, or a text in memory.
class ByteSource {
 public:
  ByteSource(std::FILE* file, fs::path name) : file_(file), name_(std::move(name)) {}
  explicit ByteSource(std::string_view text) : text_(text) {}

  // Replaces out with up to `size` bytes from `offset` (fewer at the end).
  bool Read(std::uint64_t offset, std::size_t size, std::string& out, std::string& error) const {
    if (file_ == nullptr) {
      out.assign(offset < text_.size() ? text_.substr(offset, size) : std::string_view());
      return true;
    }
    out.resize(size);
    errno = 0;
    const bool sought = offset == position_ || SeekTo(file_, offset);
    const std::size_t got = sought ? std::fread(out.data(), 1, size, file_) : 0;
    out.resize(got);
    position_ = offset + got;
    if (sought && !std::ferror(file_)) return true;
    position_ = UINT64_MAX;
    error = "cannot read " + PathText(name_) + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }

  // Replaces out with everything from `offset` to the end.
  bool ReadRest(std::uint64_t offset, std::string& out, std::string& error) const {
    out.clear();
    std::string chunk;
    for (;;) {
      if (!Read(offset, kReadChunk, chunk, error)) return false;
      out.append(chunk);
      offset += chunk.size();
      if (chunk.size() < kReadChunk) return true;
    }
  }

  // Feeds the first `length` bytes to the hash; false when there are fewer.
  bool HashPrefix(std::uint64_t length, StreamHash& hash, bool& complete,
                  std::string& error) const {
    std::string chunk;
    for (std::uint64_t offset = 0; offset < length; offset += chunk.size()) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, length - offset));
      if (!Read(offset, want, chunk, error)) return false;
      hash.Add(chunk);
      if (chunk.size() < want) break;
    }
    complete = hash.Length() == length;
    return true;
  }

 private:
  std::FILE* file_ = nullptr;
  fs::path name_;
  std::string_view text_;
  mutable std::uint64_t position_ = UINT64_MAX;  // of file_, when known
};

std::string JoinLines(std::string_view raw) {
  PgnLineJoiner joiner(raw.size());
  joiner.Append(raw);
  return joiner.Finish();
}

// The offset in the raw bytes of what is at `joined` in their joined text (a
// '[', where a game starts); npos when there is none. Every line break becomes
// CR LF: a lone CR or LF grows by one byte, CR LF stays.
std::size_t RawOffset(std::string_view raw, std::size_t joined) {
  std::size_t at = 0;
  bool afterCr = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (at == joined && c == '[') return i;
    if (c == '\r') {
      at += 2;
    } else if (c != '\n') {
      at += 1;
    } else if (!afterCr) {
      at += 2;
    }
    afterCr = c == '\r';
    if (at > joined) return std::string_view::npos;
  }
  return std::string_view::npos;
}

// Where the game starts in the text its parser holds.
std::size_t GameOffset(const TPGNGame& game) {
  return static_cast<std::size_t>(game.TagText().data() - game.Parser()->Text().data());
}

// The events file of the catalogue in pages, and its number of events.
struct CatalogueEvents {
  std::string xml;
  std::size_t count = 0;
};

// A run of bytes of the new headers.xml: from the earlier file, or from the
// text rendered now.
struct HeadersPart {
  bool earlier = false;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// headers.xml made of the events kept from the earlier catalogue (their parts
// copied from its file) and those rendered again into `xml` from `rendered`,
// whose events are the earlier ones not kept, in their order, then the new
// ones; the games after `resumed` are new. Fills `next` with the catalogue of
// the games up to nextResume. Returns false when the two do not agree (the
// caller then takes the whole text).
// The events file is made alike: the lines of the kept events from
// `earlierEvents` (the earlier events file's lines, whose first events are
// those of `earlier`), the others rendered into `events`.
bool AssembleHeaders(std::vector<SavedTourney>& earlier, TPGNCategorizer& rendered,
                     int gamesPerFile, bool utf8, std::int32_t resumed, std::int32_t nextResume,
                     std::string& xml, std::vector<HeadersPart>& parts,
                     std::vector<SavedTourney>& next,
                     const std::vector<std::string_view>& earlierEvents, CatalogueEvents& events) {
  std::size_t size = 0;  // of the new file so far
  const auto add = [&](bool fromEarlier, std::size_t offset, std::size_t length) {
    if (!parts.empty() && parts.back().earlier == fromEarlier &&
        parts.back().offset + parts.back().length == offset) {
      parts.back().length += length;
    } else {
      parts.push_back({fromEarlier, offset, length});
    }
    size += length;
  };
  const auto append = [&](std::string_view text) {
    const std::size_t from = xml.size();
    xml.append(text);
    add(false, from, text.size());
  };
  xml.clear();
  parts.clear();
  append(HeadersXmlHead(gamesPerFile));
  events.xml.assign(CatalogueEventsHead());
  events.count = 0;
  next.clear();
  next.reserve(earlier.size());
  TLList<TPGNTourney>& tourneys = *rendered.GetTourneys();
  TPGNTourney* tourney = tourneys.GetFirst();
  // Renders the next event; its new games up to nextResume join `saved`.
  // Returns whether it has a game up to nextResume.
  const auto render = [&](SavedTourney& saved) {
    const std::size_t from = xml.size();
    TourneyXml(xml, *tourney, " ");
    MakeXmlUtf8(xml, from, utf8);
    AppendEventLine(events.xml, *tourney, utf8);
    ++events.count;
    saved.xmlOffset = size;
    saved.xmlLength = xml.size() - from;
    add(false, from, saved.xmlLength);
    saved.kept = true;
    bool early = !saved.games.empty();
    std::vector<TPGNGame*> added;  // by round: back into file order below
    TLList<TPGNRound>& rounds = tourney->Rounds();
    for (TPGNRound* round = rounds.GetFirst(); round != nullptr; round = rounds.GetNext(round)) {
      TLList<TPGNGame>& games = round->Games();
      for (TPGNGame* game = games.GetFirst(); game != nullptr; game = games.GetNext(game)) {
        if (game->Id() > nextResume) {
          saved.kept = false;
        } else {
          early = true;
          if (game->Id() > resumed) added.push_back(game);
        }
      }
    }
    tourney = tourneys.GetNext(tourney);
    if (saved.kept) {
      saved.games.clear();
      saved.tags.clear();
      return early;
    }
    std::sort(added.begin(), added.end(),
              [](const TPGNGame* a, const TPGNGame* b) { return a->Id() < b->Id(); });
    for (TPGNGame* game : added) {
      const std::size_t before = saved.tags.size();
      AppendCatalogueTags(saved.tags, *game);
      saved.games.emplace_back(game->Id(), saved.tags.size() - before);
    }
    return early;
  };

  for (SavedTourney& old : earlier) {
    SavedTourney& saved = next.emplace_back();
    saved.key = std::move(old.key);
    saved.games = std::move(old.games);
    saved.tags = old.tags;  // copied: earlier games' tag texts view the old one
    if (old.kept) {
      if (events.count >= earlierEvents.size()) return false;
      events.xml.append(earlierEvents[events.count++]);
      saved.xmlOffset = size;
      saved.xmlLength = old.xmlLength;
      saved.kept = true;
      add(true, old.xmlOffset, old.xmlLength);
      continue;
    }
    if (tourney == nullptr || TourneyKey(tourney->Name()) != saved.key) return false;
    render(saved);
  }
  while (tourney != nullptr) {
    SavedTourney saved;
    saved.key = TourneyKey(tourney->Name());
    if (render(saved)) next.push_back(std::move(saved));
  }
  append(kHeadersXmlTail);
  events.xml.append(kCatalogueEventsTail);
  return true;
}

// The earlier elements of the games of one game data file, where the state
// knows them and the file is as it was left.
class EarlierElements {
 public:
  EarlierElements() = default;
  EarlierElements(const fs::path& file, const FolderState& earlier, int index, std::int32_t firstId,
                  std::size_t count) {
    const auto at = static_cast<std::size_t>(index);
    if (at >= earlier.files.size() || firstId <= earlier.gamesFrom || !ReadSmallFile(file, text_) ||
        text_.size() != earlier.files[at].size) {
      return;
    }
    std::size_t offset = GameDataFilePrefix(index).size();
    for (std::size_t i = 0; i < count; ++i) {
      const auto known = static_cast<std::size_t>(firstId - earlier.gamesFrom - 1) + i;
      if (known >= earlier.games.size() || earlier.games[known].size == 0) return;
      elements_.push_back({earlier.games[known].hash, offset, earlier.games[known].size});
      offset += earlier.games[known].size;
    }
  }

  // The earlier element of the file's i-th game when its text is unchanged.
  std::optional<std::string_view> Find(std::size_t i, std::uint64_t hash, std::int32_t id) const {
    if (i >= elements_.size() || elements_[i].hash != hash) return std::nullopt;
    const std::string head = "<game id=\"" + std::to_string(id) + "\">";
    const std::string_view element =
        std::string_view(text_).substr(elements_[i].offset, elements_[i].size);
    if (element.size() != elements_[i].size || element.substr(0, head.size()) != head ||
        element.substr(element.size() - std::min<std::size_t>(7, element.size())) != "</game>") {
      return std::nullopt;
    }
    return element;
  }

 private:
  struct Element {
    std::uint64_t hash;
    std::size_t offset;
    std::size_t size;
  };
  std::string text_;
  std::vector<Element> elements_;
};

// The game data files from file `first` on, which hold `games` (from that
// file's first game on), written into the writer's staging folder. A file is
// written when its games changed, or it is not as it was left in the folder;
// `earlier` null writes every one. The element of a game whose text did not
// change is copied from the earlier file.
bool WriteGameFiles(const GamesFolderWriter& writer, const std::vector<TPGNGame*>& games, int first,
                    const FolderState* earlier, FolderState& next, UpdateResult& result,
                    std::string& error) {
  const fs::path& folder = writer.Folder();
  const auto perFile = static_cast<std::size_t>(next.gamesPerFile);
  const auto firstId = static_cast<std::int32_t>(static_cast<std::size_t>(first) * perFile + 1);
  next.gamesFrom = std::max(next.resumeGames, firstId - 1);
  next.games.assign(games.size() - static_cast<std::size_t>(next.gamesFrom - firstId + 1), {});
  std::vector<std::uint64_t> hashes;
  std::string xml;
  for (std::size_t begin = 0; begin < games.size(); begin += perFile) {
    const int file = first + static_cast<int>(begin / perFile);
    const auto at = static_cast<std::size_t>(file);
    const std::size_t end = std::min(games.size(), begin + perFile);
    const std::int32_t fileFirstId = firstId + static_cast<std::int32_t>(begin);
    FileState& state = next.files[at];
    state.hash = 0xcbf29ce484222325ULL;
    hashes.clear();
    for (std::size_t i = begin; i < end; ++i) {
      hashes.push_back(GameHash(*games[i]));
      Mix(state.hash, std::string_view(reinterpret_cast<const char*>(&hashes.back()), 8));
    }
    // Where the file's games are in next.games (negative: before them).
    const std::ptrdiff_t known = fileFirstId - next.gamesFrom - 1;
    const auto remember = [&](std::size_t i, std::size_t size) {
      if (known + static_cast<std::ptrdiff_t>(i) < 0) return;
      next.games[static_cast<std::size_t>(known) + i] = {hashes[i], size};
    };
    const std::string name = GameDataName(file);
    if (earlier != nullptr && at < earlier->files.size() && earlier->files[at].hash == state.hash) {
      std::error_code ec;
      const auto size = fs::file_size(folder / name, ec);
      if (!ec && size == earlier->files[at].size) {
        state.size = size;
        // The sizes of its elements, where the earlier state knew them.
        for (std::size_t i = 0; i < hashes.size(); ++i) {
          const std::ptrdiff_t old =
              fileFirstId + static_cast<std::ptrdiff_t>(i) - earlier->gamesFrom - 1;
          if (old >= 0 && static_cast<std::size_t>(old) < earlier->games.size()) {
            remember(i, earlier->games[static_cast<std::size_t>(old)].size);
          }
        }
        continue;
      }
    }
    const EarlierElements elements =
        earlier == nullptr
            ? EarlierElements()
            : EarlierElements(folder / name, *earlier, file, fileFirstId, end - begin);
    xml.assign(GameDataFilePrefix(file));
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t from = xml.size();
      if (const auto element = elements.Find(i - begin, hashes[i - begin], games[i]->Id())) {
        xml.append(*element);
      } else {
        AppendGameDataXml(xml, *games[i], nullptr, &result.problems);
        games[i]->FreeMainLine();
      }
      remember(i - begin, xml.size() - from);
    }
    xml.append(GameDataFileSuffix());
    if (!WriteTextFile(writer.Staging() / name, xml, error)) return false;
    state.size = xml.size();
    result.written.push_back(name);
  }
  return true;
}

// Copies what it can of [offset, offset + length) of `in` to the end of `out`
// within the kernel, and returns how much: nothing passes through this
// process. Where the system offers no such call, nothing.
std::size_t CopyInKernel(std::FILE* in, std::FILE* out, std::size_t offset, std::size_t length) {
#ifdef __linux__
  if (std::fflush(out) != 0) return 0;
  auto from = static_cast<loff_t>(offset);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = copy_file_range(fileno(in), &from, fileno(out), nullptr, length - done, 0);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
#else
  (void)in;
  (void)out;
  (void)offset;
  (void)length;
  return 0;
#endif
}

// Writes headers.xml from its parts to `temporary`; the parts of the earlier
// file are read from `file`.
bool WriteHeaders(const fs::path& file, const fs::path& temporary,
                  const std::vector<HeadersPart>& parts, std::string_view xml, std::string& error) {
  errno = 0;
  File out(OpenFile(temporary, "wb"));
  File in;
  std::string chunk;
  bool ok = out != nullptr;
  for (auto part = parts.begin(); ok && part != parts.end(); ++part) {
    if (!part->earlier) {
      ok = std::fwrite(xml.data() + part->offset, 1, part->length, out.get()) == part->length;
      continue;
    }
    if (!in) in.reset(OpenFile(file, "rb"));
    const ByteSource earlier(in.get(), file);
    const std::size_t copied =
        in == nullptr ? 0 : CopyInKernel(in.get(), out.get(), part->offset, part->length);
    for (std::size_t done = copied; ok && done < part->length; done += chunk.size()) {
      ok = in != nullptr &&
           earlier.Read(part->offset + done, std::min(kReadChunk, part->length - done), chunk,
                        error) &&
           !chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), out.get()) == chunk.size();
    }
  }
  // A full disk may show only when the buffered rest is written at the close.
  if (out != nullptr && std::fclose(out.release()) != 0) ok = false;
  if (ok) return true;
  const int reason = errno != 0 ? errno : EIO;
  error = "cannot write " + PathText(temporary) + ": " + std::strerror(reason);
  std::error_code ec;
  RemovePath(temporary, ec);
  return false;
}

// The last steps both ways share once the game data files are staged:
// headers.xml and the new state are staged too, and everything is switched
// into the folder with the stale game data files removed.
bool Finish(GamesFolderWriter& writer, const std::vector<std::string>& gameData,
            const std::vector<HeadersPart>& parts, std::string_view xml,
            const CatalogueEvents& events, FolderState& next, std::size_t games,
            UpdateResult& result, std::string& error) {
  const CatalogueTarget target{writer.Staging(), writer.Folder(), &result.written};
  if (!WriteCatalogueIndex(target, events.xml, events.count, games, next.gamesPerFile, error)) {
    return false;
  }
  const fs::path headers = writer.Staging() / "headers.xml";
  if (!WriteHeaders(writer.Folder() / "headers.xml", headers, parts, xml, error)) return false;
  result.written.push_back("headers.xml");
  std::error_code ec;
  next.headersSize = fs::file_size(headers, ec);
  next.headersTime = fs::last_write_time(headers, ec).time_since_epoch().count();

  const auto fileCount = static_cast<long>(next.files.size());
  for (const std::string& name : gameData) {
    const long number = GameDataNumber(name);
    if (number >= fileCount || number < 0) result.removed.push_back(name);
  }
  for (std::string& name : StaleCataloguePages(writer.Folder(), CataloguePagesFor(games))) {
    result.removed.push_back(std::move(name));
  }
  std::sort(result.removed.begin(), result.removed.end());
  result.games = games;
  result.gamesPerFile = next.gamesPerFile;
  result.files = static_cast<int>(fileCount);
  return WriteTextFile(writer.Staging() / kUpdateStateFile, StateText(next), error) &&
         writer.Commit(result.removed, error);
}

// Where the next update resumes, as the number of games before it: the first
// game of a game data file, early enough that the games a live event is still
// playing (a round's boards, often more than one file) usually come after it.
std::int32_t ResumeGames(std::int32_t games, int gamesPerFile) {
  constexpr std::int32_t kWindow = 32;  // games
  const std::int32_t lastFile = games == 0 ? 0 : (games - 1) / gamesPerFile;
  const std::int32_t windowFiles = (kWindow + gamesPerFile - 1) / gamesPerFile;
  return std::max(0, lastFile - windowFiles + 1) * gamesPerFile;
}

enum class Outcome : std::uint8_t { kDone, kFailed, kWhole };

// The update that reads only the text from the resume point on. kWhole when
// anything disagrees with the state; nothing is changed before that is known.
Outcome UpdateTail(const ByteSource& source, GamesFolderWriter& writer,
                   const std::vector<std::string>& gameData, int gamesPerFile, FolderState& earlier,
                   const std::function<bool()>& intact, UpdateResult& result, std::string& error) {
  if (!earlier.resumable || (gamesPerFile > 0 && gamesPerFile != earlier.gamesPerFile)) {
    return Outcome::kWhole;
  }
  const int perFile = earlier.gamesPerFile;
  const std::int32_t resumed = earlier.resumeGames;
  const int first = resumed / perFile;
  if (resumed % perFile != 0 || static_cast<std::size_t>(first) > earlier.files.size()) {
    return Outcome::kWhole;
  }
  // The files before the resume point stay as they are: they must be there
  // (their sizes are not looked at, which would cost more than the rest).
  std::error_code ec;
  if (std::count_if(gameData.begin(), gameData.end(), [first](const std::string& name) {
        const long number = GameDataNumber(name);
        return number >= 0 && number < first;
      }) != first) {
    return Outcome::kWhole;
  }
  // So must headers.xml, whose parts are copied.
  const fs::path headers = writer.Folder() / "headers.xml";
  const auto headersSize = fs::file_size(headers, ec);
  if (ec || headersSize != earlier.headersSize ||
      fs::last_write_time(headers, ec).time_since_epoch().count() != earlier.headersTime || ec) {
    return Outcome::kWhole;
  }
  for (const SavedTourney& tourney : earlier.tourneys) {
    if (tourney.kept &&
        (tourney.xmlOffset > headersSize || tourney.xmlLength > headersSize - tourney.xmlOffset)) {
      return Outcome::kWhole;
    }
  }
  StreamHash prefix;
  bool complete = false;
  if (!source.HashPrefix(earlier.prefix.Length(), prefix, complete, error)) return Outcome::kFailed;
  if (!complete || !(prefix == earlier.prefix)) return Outcome::kWhole;
  std::string raw;
  if (!source.ReadRest(prefix.Length(), raw, error)) return Outcome::kFailed;
  if (raw.empty() || raw[0] != '[') return Outcome::kWhole;
  if (intact && !intact()) {
    result.torn = true;
    return Outcome::kDone;
  }

  // The text before the resume point ends where a character does: the whole
  // text is UTF-8 when both parts are.
  std::string tail = JoinLines(raw);
  const bool utf8 = earlier.prefixUtf8 && IsValidUtf8(tail);
  if (utf8 != earlier.utf8) return Outcome::kWhole;
  // The parser takes the encoding of the whole text, not that of this part.
  TPGNText part(std::move(tail));
  part.SetUtf8(utf8);
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  parser.Parse(std::move(part));
  TLList<TPGNGame>& parsed = parser.Games();
  const std::int32_t count = resumed + parsed.Count();
  // An explicit figure is the state's (checked above); a chosen one must stay.
  if (parsed.Count() == 0 ||
      (gamesPerFile == 0 && GamesPerFileFor(static_cast<std::size_t>(count)) != perFile)) {
    return Outcome::kWhole;
  }

  // The games from the resume point on, numbered on from the games before it.
  std::vector<std::unique_ptr<TPGNGame>> renumbered;
  renumbered.reserve(static_cast<std::size_t>(parsed.Count()));
  std::unordered_map<std::string, std::size_t> keys;  // earlier event -> index
  for (std::size_t i = 0; i < earlier.tourneys.size(); ++i)
    keys.emplace(earlier.tourneys[i].key, i);
  for (TPGNGame* game = parsed.GetFirst(); game != nullptr; game = parsed.GetNext(game)) {
    auto& copy = renumbered.emplace_back(std::make_unique<TPGNGame>(&parser, resumed + game->Id()));
    copy->SetTextViews(game->TagText(), game->MoveText());
    copy->ParseTags(false);
    const auto found = keys.find(TourneyKeyOf(*copy));
    if (found != keys.end() && earlier.tourneys[found->second].kept) return Outcome::kWhole;
  }

  // The catalogue's games: those before the resume point of the events that
  // are rendered again, then the new ones.
  std::vector<std::unique_ptr<TPGNGame>> earlierGames;
  TPGNCategorizer categorizer(nullptr);
  for (const SavedTourney& tourney : earlier.tourneys) {
    if (tourney.kept) continue;
    std::size_t at = 0;
    for (const auto& [id, length] : tourney.games) {
      auto& game = earlierGames.emplace_back(std::make_unique<TPGNGame>(&parser, id));
      game->SetTextViews(std::string_view(tourney.tags).substr(at, length), "*");
      categorizer.AddGame(game.get());
      at += length;
    }
  }
  std::vector<TPGNGame*> games;
  games.reserve(renumbered.size());
  for (auto& game : renumbered) {
    games.push_back(game.get());
    categorizer.AddGame(game.get());
  }

  FolderState next;
  next.gamesPerFile = perFile;
  next.utf8 = utf8;
  const int fileCount = (count + perFile - 1) / perFile;
  next.files.assign(earlier.files.begin(), earlier.files.begin() + first);
  next.files.resize(static_cast<std::size_t>(fileCount));
  // Never before this update's resume point, whose bytes are the last known.
  next.resumeGames = std::max(resumed, ResumeGames(count, perFile));
  // The catalogue in pages: the events kept and the rows of the first page
  // before the resume point are copied from the folder's files, and the
  // search index of the full pages before that page.
  std::string earlierEventsXml, earlierRows;
  SearchIndex search;
  if (!ReadSmallFile(writer.Folder() / std::string(kCatalogueEventsName), earlierEventsXml) ||
      !EarlierPageRows(writer.Folder(), resumed + 1, earlierRows) ||
      !search.Read(writer.Folder(), resumed / kPageGames * kPageGames)) {
    return Outcome::kWhole;
  }
  std::string xml;
  std::vector<HeadersPart> parts;
  CatalogueEvents events;
  if (!AssembleHeaders(earlier.tourneys, categorizer, perFile, utf8, resumed, next.resumeGames, xml,
                       parts, next.tourneys, CatalogueEventLines(earlierEventsXml), events)) {
    return Outcome::kWhole;
  }
  // Where the next update resumes, in this update's bytes.
  const std::size_t at = GameOffset(*games[static_cast<std::size_t>(next.resumeGames - resumed)]);
  const std::size_t rawAt = RawOffset(raw, at);
  next.resumable = rawAt != std::string_view::npos;
  next.prefix = prefix;
  next.prefix.Add(std::string_view(raw).substr(0, rawAt));
  next.prefixUtf8 = earlier.prefixUtf8 && IsValidUtf8(parser.Text().substr(0, at));

  if (!WriteGameFiles(writer, games, first, &earlier, next, result, error) ||
      !WriteCataloguePages({writer.Staging(), writer.Folder(), &result.written}, categorizer, games,
                           earlierRows, utf8, error, &search) ||
      !search.Write({writer.Staging(), writer.Folder(), &result.written}, writer.Folder(),
                    result.removed, error)) {
    return Outcome::kFailed;
  }
  result.tail = true;
  return Finish(writer, gameData, parts, xml, events, next, static_cast<std::size_t>(count), result,
                error)
             ? Outcome::kDone
             : Outcome::kFailed;
}

// The update that splits the whole text, `raw` the file's bytes.
bool UpdateWhole(std::string raw, GamesFolderWriter& writer,
                 const std::vector<std::string>& gameData, int gamesPerFile,
                 const FolderState* state, bool allowEmpty, UpdateResult& result,
                 std::string& error) {
  Conversion conversion;
  conversion.LoadText(JoinLines(raw));
  TPGNParser& parser = conversion.Parser();
  std::vector<TPGNGame*> games;
  games.reserve(static_cast<std::size_t>(parser.Games().Count()));
  for (TPGNGame* game = parser.Games().GetFirst(); game != nullptr;
       game = parser.Games().GetNext(game)) {
    games.push_back(game);
  }
  const auto count = static_cast<std::int32_t>(games.size());
  if (count == 0 && !allowEmpty && !gameData.empty()) {
    result.refusedEmpty = true;
    error = NoGamesMessage(writer.Folder());
    return false;
  }

  FolderState next;
  next.gamesPerFile = gamesPerFile > 0 ? gamesPerFile : GamesPerFileFor(games.size());
  next.utf8 = parser.TextIsUtf8();
  const int perFile = next.gamesPerFile;
  next.files.resize(static_cast<std::size_t>((count + perFile - 1) / perFile));
  const bool usable =
      state != nullptr && state->gamesPerFile == perFile && state->utf8 == next.utf8;
  result.full = !usable;

  next.resumeGames = ResumeGames(count, perFile);
  std::vector<SavedTourney> none;
  std::string xml;
  std::vector<HeadersPart> parts;
  CatalogueEvents events;
  AssembleHeaders(none, conversion.Categorizer(), perFile, next.utf8, 0, next.resumeGames, xml,
                  parts, next.tourneys, {}, events);
  if (count > 0) {
    const std::size_t at = GameOffset(*games[static_cast<std::size_t>(next.resumeGames)]);
    const std::size_t rawAt = RawOffset(raw, at);
    next.resumable = rawAt != std::string_view::npos;
    next.prefix.Add(std::string_view(raw).substr(0, rawAt));
    next.prefixUtf8 = next.utf8 || IsValidUtf8(parser.Text().substr(0, at));
  }
  std::string().swap(raw);

  SearchIndex search;
  return WriteGameFiles(writer, games, 0, usable ? state : nullptr, next, result, error) &&
         WriteCataloguePages({writer.Staging(), writer.Folder(), &result.written},
                             conversion.Categorizer(), games, {}, next.utf8, error, &search) &&
         search.Write({writer.Staging(), writer.Folder(), &result.written}, writer.Folder(),
                      result.removed, error) &&
         Finish(writer, gameData, parts, xml, events, next, games.size(), result, error);
}

bool Update(const ByteSource& source, const fs::path& folder, int gamesPerFile, bool allowEmpty,
            UpdateResult& result, std::string& error, const std::function<bool()>& intact) {
  result = UpdateResult{};
  GamesFolderWriter writer(folder);
  if (!writer.Begin(error)) return false;
  std::error_code ec;
  std::vector<std::string> gameData;  // the game data files there now
  for (std::string& name : NamesIn(folder, ec)) {
    if (IsGameDataName(name)) gameData.push_back(std::move(name));
  }
  FolderState earlier;
  const bool known = ReadState(folder / kUpdateStateFile, earlier);
  if (known) {
    const Outcome outcome =
        UpdateTail(source, writer, gameData, gamesPerFile, earlier, intact, result, error);
    if (outcome != Outcome::kWhole) return outcome == Outcome::kDone;
    result = UpdateResult{};
  }
  std::string raw;
  if (!source.ReadRest(0, raw, error)) return false;
  if (intact && !intact()) {
    result.torn = true;
    return true;
  }
  return UpdateWhole(std::move(raw), writer, gameData, gamesPerFile, known ? &earlier : nullptr,
                     allowEmpty, result, error);
}

}  // namespace

bool UpdateGamesFolderFromFile(const fs::path& pgnFile, const fs::path& folder, int gamesPerFile,
                               UpdateResult& result, std::string& error,
                               const std::function<bool()>& intact, bool allowEmpty) {
  const auto cannotRead = [&](const std::string& reason) {
    error = "cannot read " + PathText(pgnFile) + ": " + reason;
    return false;
  };
  std::string reason;
  const File file = OpenPgnFile(pgnFile, reason);
  if (!file) return cannotRead(reason);
  const ByteSource source(file.get(), pgnFile);
  // Read as it was when opened, and as the caller knows it.
  const FileIdentity opened = FileIdentity::Of(file.get());
  const auto unchanged = [&] {
    return FileIdentity::Of(file.get()).SameState(opened) && (!intact || intact());
  };
  try {
    return Update(source, folder, gamesPerFile, allowEmpty, result, error, unchanged);
  } catch (const std::bad_alloc&) {
    return cannotRead(kTooLarge);
  }
}

bool UpdateGamesFolder(std::string text, const fs::path& folder, int gamesPerFile,
                       UpdateResult& result, std::string& error, bool allowEmpty) {
  const ByteSource source(text);
  return Update(source, folder, gamesPerFile, allowEmpty, result, error, nullptr);
}

}  // namespace quorvel

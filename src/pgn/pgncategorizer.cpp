/*
 * Groups the parser's games into tourneys by Event tag and rounds by Round tag, matching names
 * ignoring ASCII case, and writes that grouping as headers.xml. LoadText has the parser split a
 * new text and drops the previous grouping, and GetTourneys builds a new grouping on demand
 * through Categorize, which hands each game in list order to AddGame. AddGame looks tourneys up in
 * a case-folded index, and rounds in each tourney's own index, and keeps the last round joined as
 * a shortcut. The writers nest tourney, round and game elements; each parent either encloses its
 * children or hands its attributes down to be repeated on each of them.
 */
#include "pgn/pgncategorizer.h"

#include <charconv>

#include "pgn/largepages.h"
#include "pgn/pgnparser.h"
#include "pgn/xmltext.h"

namespace {

// Used in place of a missing or empty Event or Round tag, both as the grouping key and as the
// name.
constexpr std::string_view kDefaultEvent = "Event";
constexpr std::string_view kDefaultRound = "0";

// Only A–Z are lowered; every other byte passes unchanged, so non-ASCII names that differ only in
// case get different keys.
std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A tag never seen, or empty (a "?" value reads as empty), gives the fallback.
std::string_view KeyOr(const TPGNGame::Tag& tag, std::string_view fallback) {
  return tag && !tag->empty() ? *tag : fallback;
}

// `name="value" extra`, the attribute text an element hands down to its children.
std::string Attributes(std::string_view name, std::string_view value, std::string_view extra) {
  // Only the value goes through AppendEscaped; name and extra go in as they are, after the blank
  // that follows the closing quote.
  std::string text;
  text.append(name).append("=\"");
  AppendEscaped(text, value);
  text.append("\" ").append(extra);
  return text;
}

// An element encloses its children when that is shorter than repeating its
// attributes on each of them: emptyLength + |attributes| < children × |attributes|.
bool Encloses(std::size_t emptyLength, const std::string& attributes, std::int32_t children) {
  // With extra " ", the attributes `roundname="1"  ` are 15 characters: two games give 16 + 15 <
  // 30, which is false, so the attributes are repeated; three give 31 < 45, so the element
  // encloses. With no children it never encloses.
  const auto length = static_cast<long long>(attributes.size());
  return static_cast<long long>(emptyLength) + length < children * length;
}

}  // namespace

std::string TourneyKey(std::string_view eventName) {
  return FoldCase(eventName);
}

// Uses the same fallback and folding as AddGame, so the key matches the one the tourney index
// holds.
std::string TourneyKeyOf(const TPGNGame& game) {
  return FoldCase(KeyOr(game.EventTag(), kDefaultEvent));
}

std::string HeadersXmlHead(int gamesPerFile) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<chessgames gamesperfile=\"" +
         std::to_string(gamesPerFile) + "\">";
}

TPGNRound::TPGNRound(std::string_view name) : name_(name.empty() ? kDefaultRound : name) {}

TPGNTourney::TPGNTourney(std::string_view name) : name_(name.empty() ? kDefaultEvent : name) {}

// The key is folded first, so the look-up matches entries made by AddRound.
TPGNRound* TPGNTourney::FindRound(std::string_view key) const {
  const auto found = roundIndex_.find(FoldCase(key));
  return found == roundIndex_.end() ? nullptr : found->second;
}

// The round is indexed by its folded Name(), not by the key, so an empty key is indexed under "0".
// Callers check FindRound first; emplace leaves an existing entry of the same folded name in
// place.
TPGNRound* TPGNTourney::AddRound(std::string_view key) {
  auto* round = new TPGNRound(key);
  rounds_.Add(round);
  roundIndex_.emplace(FoldCase(round->Name()), round);
  return round;
}

TPGNCategorizer::TPGNCategorizer(TPGNParser* parser) : parser_(parser) {}

TPGNCategorizer::~TPGNCategorizer() = default;

// Reset comes first, so no grouping or cached list pointer outlives the games the parser replaces;
// categorized_ false makes the next GetTourneys group again.
void TPGNCategorizer::LoadText(TPGNText text, int threads) {
  Reset();
  if (parser_ == nullptr) return;
  parser_->Parse(std::move(text), threads);
  categorized_ = false;
}

// The last keys are not cleared: with lastRound_ null, AddGame never takes its shortcut, so stale
// keys cannot match.
void TPGNCategorizer::Reset() {
  games_ = nullptr;
  tourneys_.reset();
  tourneyIndex_.clear();
  lastRound_ = nullptr;
}

TLList<TPGNGame>* TPGNCategorizer::GetGames() {
  if (games_ == nullptr && parser_ != nullptr) games_ = &parser_->Games();
  return games_;
}

// A list made here, as after Reset, counts as not grouped yet, so Categorize runs on it.
TLList<TPGNTourney>* TPGNCategorizer::GetTourneys() {
  if (!tourneys_) {
    tourneys_ = std::make_unique<TLList<TPGNTourney>>(true);
    categorized_ = false;
  }
  if (!categorized_) Categorize();
  return tourneys_.get();
}

void TPGNCategorizer::Categorize() {
  TLList<TPGNGame>* games = GetGames();
  // With no games, categorized_ stays false and the next request tries again.
  if (categorized_ || games == nullptr) return;
  for (TPGNGame* game = games->GetFirst(); game != nullptr; game = games->GetNext(game)) {
    AddGame(game);
  }
  categorized_ = true;
}

// Tourney and round names are unique ignoring ASCII case, so the index finds the
// same one as a search from the first would. Games of a round mostly follow one
// another: a game with the very keys of the game before joins its round at once.
void TPGNCategorizer::AddGame(TPGNGame* game) {
  // AddGame can also be called without GetTourneys, so the list is made here too.
  if (!tourneys_) tourneys_ = std::make_unique<TLList<TPGNTourney>>(true);
  game->ParseTags(false);
  const std::string_view eventKey = KeyOr(game->EventTag(), kDefaultEvent);
  const std::string_view roundKey = KeyOr(game->RoundTag(), kDefaultRound);
  // The shortcut compares the keys exactly; keys that differ only in case take the index path and
  // still reach the same round.
  if (lastRound_ != nullptr && eventKey == lastEventKey_ && roundKey == lastRoundKey_) {
    lastRound_->Games().Add(game);
    return;
  }

  std::string folded = FoldCase(eventKey);
  const auto found = tourneyIndex_.find(folded);
  TPGNTourney* tourney = found == tourneyIndex_.end() ? nullptr : found->second;
  if (tourney == nullptr) {
    // The tourney keeps the first spelling seen; later spellings that differ in case join it.
    tourney = new TPGNTourney(eventKey);
    tourneys_->Add(tourney);
    tourneyIndex_.emplace(std::move(folded), tourney);
  }
  TPGNRound* round = tourney->FindRound(roundKey);
  if (round == nullptr) round = tourney->AddRound(roundKey);
  round->Games().Add(game);
  lastRound_ = round;
  // Copies of the keys, which the next game's shortcut compares against.
  lastEventKey_ = eventKey;
  lastRoundKey_ = roundKey;
}

// Room for a usual entry of every game is reserved first: a long catalogue then
// seldom moves as it grows.
std::string TPGNCategorizer::HeadersXml(int gamesPerFile) {
  std::string xml;
  if (TLList<TPGNGame>* games = GetGames()) {
    // 96 bytes per game plus 4096 for the rest: 10,000 games reserve 964,096 bytes.
    const std::size_t room = static_cast<std::size_t>(games->Count()) * 96 + 4096;
    xml.reserve(room);
    PreferLargePages(xml.data(), room);
  }
  // This writer never fails, so every piece is appended and the whole text is returned.
  WriteHeadersXml(gamesPerFile, [&xml](std::string_view piece) {
    xml.append(piece);
    return true;
  });
  return xml;
}

bool TPGNCategorizer::WriteHeadersXml(int gamesPerFile,
                                      const std::function<bool(std::string_view)>& write) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const bool utf8 = parser_ == nullptr || parser_->TextIsUtf8();
  bool ok = true;
  std::string xml;
  xml.reserve(kPiece + 4096);
  // After a failed write ok stays false and later pieces are cleared without being written.
  const auto flush = [&](std::string& out) {
    MakeXmlUtf8(out, 0, utf8);  // a piece ends with an element: no character is cut
    ok = ok && write(out);
    out.clear();
  };
  // RoundXml calls this after each game entry, so a piece always ends with an entry, and a buffer
  // past 1 MiB is sent at once.
  const XmlSpill spill = [&](std::string& out) {
    if (out.size() >= kPiece) flush(out);
  };
  xml.append(HeadersXmlHead(gamesPerFile));
  TLList<TPGNTourney>& tourneys = *GetTourneys();
  // A failed write stops the loop only before the next tourney; the rest of the current one is
  // still built, and flush drops it.
  for (TPGNTourney* t = tourneys.GetFirst(); ok && t != nullptr; t = tourneys.GetNext(t)) {
    TourneyXml(xml, *t, " ", spill);
  }
  xml.append(kHeadersXmlTail);
  // The last piece, head and tail included, goes out whatever its size.
  flush(xml);
  return ok;
}

void TourneyXml(std::string& out, TPGNTourney& tourney, std::string_view extra,
                const XmlSpill& spill) {
  const std::string a = Attributes("event", tourney.Name(), extra);
  TLList<TPGNRound>& rounds = tourney.Rounds();
  const bool encloses = Encloses(20, a, rounds.Count());  // 20: <tourney ></tourney>
  if (encloses) out.append("<tourney ").append(a).append(">\n");
  for (TPGNRound* r = rounds.GetFirst(); r != nullptr; r = rounds.GetNext(r)) {
    // When the tourney does not enclose, each round carries event="..." in its extra, so it
    // reaches every game entry: a tourney of one round never encloses, since 20 + n < n is false.
    RoundXml(out, *r, encloses ? std::string_view(" ") : std::string_view(a), spill);
  }
  if (encloses) out.append("</tourney>\n");
}

void RoundXml(std::string& out, TPGNRound& round, std::string_view extra, const XmlSpill& spill) {
  const std::string b = Attributes("roundname", round.Name(), extra);
  TLList<TPGNGame>& games = round.Games();
  const bool encloses = Encloses(16, b, games.Count());  // 16: <round ></round>
  if (encloses) out.append("<round ").append(b).append(">\n");
  for (TPGNGame* g = games.GetFirst(); g != nullptr; g = games.GetNext(g)) {
    GameEntryXml(out, *g, encloses ? std::string_view(" ") : std::string_view(b));
    // Called only after a whole entry, so out can be taken away between entries.
    if (spill) spill(out);
  }
  if (encloses) out.append("</round>\n");
}

// Tags are parsed here if still pending. A tag never seen writes "(null)", an empty one an empty
// attribute. An int32 id needs at most 11 characters of the 16.
void GameEntryXml(std::string& out, TPGNGame& game, std::string_view extra) {
  static constexpr std::string_view kMissing = "(null)";
  game.ParseTags(false);
  char id[16];
  const auto idEnd = std::to_chars(id, id + sizeof id, game.Id()).ptr;
  out.append("<game id=\"").append(id, idEnd).append("\" whiteplayer=\"");
  AppendEscaped(out, game.WhiteTag().value_or(kMissing));
  out.append("\" blackplayer=\"");
  AppendEscaped(out, game.BlackTag().value_or(kMissing));
  out.append("\" result=\"");
  AppendEscaped(out, game.ResultTag().value_or(kMissing));
  out.append("\" ").append(extra).append(" />\n");
}

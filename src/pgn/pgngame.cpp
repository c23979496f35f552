/*
 * Holds one game's tag section and movetext as views, either into the parser's text or into a copy
 * the game owns. The ten known tags are read on demand into slots of offset and length within the
 * tag section, not into strings. ParseTags walks the section through ForEachTag, which uses the
 * parser's scanner and tag readers. Setting a new text drops the slots, the move tree and any old
 * copy, so all are read again from the new text.
 */
#include "pgn/pgngame.h"

#include <algorithm>

#include "chess/vyrchesstree.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

// Tag names in the order they are compared; the index is the TagField.
constexpr std::string_view kTagNames[] = {"EVENT", "SITE",   "DATE",  "ROUND", "WHITE",
                                          "BLACK", "RESULT", "BOARD", "INPUT", "FEN"};

// A tag section is walked only over '[' tag lines and ';' comment lines; anything else ends it.
constexpr CharSet kTagOrComment("[;");

// Whether the name equals the upper-case name, ignoring ASCII case.
bool SameName(std::string_view name, std::string_view upper) {
  // Only name is upper-cased, so upper must already be in upper case, as every entry of kTagNames
  // is.
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
  }
  return true;
}
constexpr CharSet kTagClose("]");
constexpr CharSet kLineFeed("\n");
constexpr CharSet kBlanks(" \n\r");

}  // namespace

TPGNGame::TPGNGame(TPGNParser* parser, std::int32_t id) : parser_(parser), id_(id) {
  ForgetTags();
}

TPGNGame::~TPGNGame() = default;

const TQuickParser& TPGNGame::Scanner() const {
  return parser_->Scanner();
}

// The views are taken into the new string before SetTextViews frees the old copy; owned is stored
// after, so the copy backing them stays alive.
void TPGNGame::SetText(std::string_view tagText, std::string_view moveText) {
  auto owned = std::make_unique<std::string>();
  owned->reserve(tagText.size() + moveText.size());
  owned->append(tagText).append(moveText);
  const std::string_view all(*owned);
  SetTextViews(all.substr(0, tagText.size()), all.substr(tagText.size()));
  ownedText_ = std::move(owned);
}

void TPGNGame::SetTextViews(std::string_view tagText, std::string_view moveText) {
  tagText_ = tagText;
  moveText_ = moveText;
  ownedText_.reset();
  mainLine_.reset();
  ForgetTags();
}

void TPGNGame::ForgetTags() {
  std::fill(std::begin(tags_), std::end(tags_), Slot{kMissing, 0});
  tagsPending_ = true;
}

TPGNGame::Tag TPGNGame::Field(TagField field) const {
  const Slot& slot = tags_[field];
  // The slot is an offset into the current tag section, so the view is valid only while that text
  // is set.
  if (slot.Offset == kMissing) return std::nullopt;
  return tagText_.substr(slot.Offset, slot.Length);
}

void TPGNGame::ParseTags(bool force) {
  if (!tagsPending_ && !force) return;
  tagsPending_ = false;
  const char* const begin = tagText_.data();
  const auto find = [](std::string_view name) {
    return std::find_if(std::begin(kTagNames), std::end(kTagNames),
                        [name](std::string_view tag) { return SameName(name, tag); });
  };
  const auto known = [&](std::string_view name) { return find(name) != std::end(kTagNames); };
  ForEachTag(known, [&](std::string_view name, std::string_view value) {
    const auto* field = find(name);
    // A repeated tag overwrites the earlier slot, so the last one wins. In `[Event "X"]` the
    // value's slot is offset 8, length 1.
    const auto offset = value.data() == nullptr ? 0 : value.data() - begin;
    tags_[field - std::begin(kTagNames)] = {static_cast<std::uint32_t>(offset),
                                            static_cast<std::uint32_t>(value.size())};
  });
}

void TPGNGame::ForEachTag(
    const std::function<bool(std::string_view name)>& wanted,
    const std::function<void(std::string_view name, std::string_view value)>& visit) const {
  if (tagText_.data() == nullptr) return;
  const TQuickParser& scan = Scanner();
  const char* const begin = tagText_.data();
  // Values are stored as 32-bit offsets: a tag section is read up to 4 GiB.
  const char* const end = begin + std::min<std::size_t>(tagText_.size(), kMissing - 1);
  std::string_view name;
  std::string_view value;
  // Blanks after each tag or comment are skipped below, so any other character, such as the
  // movetext's first, ends the walk.
  const char* pos = scan.FindAny(kTagOrComment, begin, end);
  while (pos != nullptr && pos < end) {
    if (*pos == '[') {
      pos = parser_->ReadTagName(name, pos, end);
      // Tags not wanted have no value read; the scan goes straight to the next ']'.
      if (!name.empty() && wanted(name)) {
        pos = parser_->ReadTagValue(value, pos, end);
        visit(name, value);
      }
      pos = scan.FindAny(kTagClose, pos, end);
      if (pos == nullptr) return;
      ++pos;
    } else if (*pos == ';') {
      // A ';' comment runs to the line feed; with none left, the section ends.
      pos = scan.FindAny(kLineFeed, pos, end);
      if (pos == nullptr) return;
    } else {
      return;
    }
    pos = scan.SkipAny(kBlanks, pos, end);
  }
}

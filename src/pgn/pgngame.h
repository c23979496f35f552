#pragma once
// TPGNGame: one game of a PGN file. The scanner gives it two raw texts, the tag
// section and the movetext; the tags are parsed into fields, and the movetext
// into a move tree, on first need.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TPGNParser;
class TQuickParser;
class TVYRChessTree;

class TPGNGame {
 public:
  // A tag field: no value until the tag has been seen; "?" is read as empty.
  using Tag = std::optional<std::string_view>;

  TPGNGame(TPGNParser* parser, std::int32_t id);
  ~TPGNGame();
  TPGNGame(const TPGNGame&) = delete;
  TPGNGame& operator=(const TPGNGame&) = delete;

  std::int32_t Id() const { return id_; }
  TPGNParser* Parser() const { return parser_; }
  const TQuickParser& Scanner() const;

  // Replaces both texts with copies; tags and tree are read again on the next need.
  void SetText(std::string_view tagText, std::string_view moveText);
  // The scanner's form: views into its text, which outlives every game it made.
  void SetTextViews(std::string_view tagText, std::string_view moveText);
  // Null views (data() == nullptr) until a text is set.
  std::string_view TagText() const { return tagText_; }
  std::string_view MoveText() const { return moveText_; }

  // Fills the tag fields from the tag section, once unless forced.
  void ParseTags(bool force);
  bool TagsPending() const { return tagsPending_; }
  // The tag pairs of the tag section whose names are `wanted`, in order: the
  // name as written and the value as the fields read it ("?" is empty). The
  // values of other tags are not read, as ParseTags reads the section.
  void ForEachTag(
      const std::function<bool(std::string_view name)>& wanted,
      const std::function<void(std::string_view name, std::string_view value)>& visit) const;

  Tag EventTag() const { return Field(kEvent); }
  Tag SiteTag() const { return Field(kSite); }
  Tag DateTag() const { return Field(kDate); }
  Tag RoundTag() const { return Field(kRound); }
  Tag WhiteTag() const { return Field(kWhite); }
  Tag BlackTag() const { return Field(kBlack); }
  Tag ResultTag() const { return Field(kResult); }
  Tag BoardTag() const { return Field(kBoard); }
  Tag InputTag() const { return Field(kInput); }
  Tag FenTag() const { return Field(kFen); }

  // The move tree, read from the movetext on the first call: its first node
  // carries the tag section as its first comment and the start position.
  TVYRChessTree* GetMainLine();
  // Drops the tree (it is read again if asked for again); the conversion frees
  // each game's tree as soon as the game is written.
  void FreeMainLine();

 private:
  enum TagField : std::uint8_t {
    kEvent,
    kSite,
    kDate,
    kRound,
    kWhite,
    kBlack,
    kResult,
    kBoard,
    kInput,
    kFen,
    kTagCount
  };
  // A value is kept as its place in the tag section (games are many; this keeps
  // each one small). kMissing marks a tag not seen.
  struct Slot {
    std::uint32_t Offset;
    std::uint32_t Length;
  };
  static constexpr std::uint32_t kMissing = UINT32_MAX;

  Tag Field(TagField field) const;
  void ForgetTags();
  void ReadMoveText();

  TPGNParser* parser_;
  std::string_view tagText_;
  std::string_view moveText_;
  std::unique_ptr<std::string> ownedText_;  // backs the views after SetText
  std::unique_ptr<TVYRChessTree> mainLine_;
  Slot tags_[kTagCount];
  std::int32_t id_;
  bool tagsPending_ = true;
};

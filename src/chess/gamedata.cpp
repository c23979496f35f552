#include "chess/gamedata.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chess/resolve.h"
#include "chess/vyrchesstree.h"
#include "pgn/movetext.h"
#include "pgn/pgngame.h"
#include "pgn/pgnparser.h"
#include "pgn/xmltext.h"

namespace {

constexpr std::string_view kOpenPlies = "<plies type=\"ffenu\">";
constexpr std::string_view kClosePlies = "</plies>";
constexpr std::string_view kOpenComment = "</plies><comment>";
constexpr std::string_view kCloseComment = "</comment><plies type=\"ffenu\">";

// A ply's update code in a plies element: followed by a space; an empty code
// writes nothing. code has room for one more character.
void AppendCode(std::string& out, char* code, std::size_t length) {
  if (length == 0) return;
  code[length] = ' ';
  out.append(code, length + 1);
}

// Writes lines and nodes with an explicit stack, so that variations nested to
// any depth need no deeper call stack.
class PliesWriter {
 public:
  explicit PliesWriter(std::string& out) : out_(out) {}

  // Comments are written as XML-clean UTF-8 (input decoded as UTF-8 or, when
  // not, as Windows-1252); the rest of the output is ASCII anyway.
  void CleanComments(bool inputIsUtf8) {
    cleanComments_ = true;
    inputIsUtf8_ = inputIsUtf8;
  }

  void Line(TVYRChessTree& line) {
    out_.append(kOpenPlies);
    stack_.push_back({&line, line.Nodes().GetFirst()});
    Run();
  }

  void Node(TVYRChessTreeNode& node) {
    stack_.push_back({nullptr, &node});
    Run();
  }

  std::size_t Plies() const { return plies_; }

 private:
  // A line being written (line null: a single node); node is the node at hand,
  // variation the next of its variations to write.
  struct Frame {
    TVYRChessTree* line;
    TVYRChessTreeNode* node;
    TLList<TVYRChessTree>* variations = nullptr;
    TVYRChessTree* variation = nullptr;
    bool headWritten = false;
  };

  void Run() {
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.node == nullptr) {
        FinishLine();
        continue;
      }
      if (!frame.headWritten) {
        WriteHead(*frame.node);
        frame.headWritten = true;
        frame.variations = frame.node->Variations();
        frame.variation = frame.variations != nullptr ? frame.variations->GetFirst() : nullptr;
      }
      if (frame.variation != nullptr) {
        TVYRChessTree& variation = *frame.variation;
        TVYRChessTreeNode* start = variation.StartNode();
        out_.append("</plies><variation ffen=\"");
        if (start != nullptr) out_.append(start->GetFfen());
        out_.append("\">").append(kOpenPlies);
        stack_.push_back({&variation, variation.Nodes().GetFirst()});  // frame is stale now
        continue;
      }
      frame.node = frame.line != nullptr ? frame.line->Nodes().GetNext(frame.node) : nullptr;
      frame.headWritten = false;
    }
  }

  // The node's update code and comments.
  void WriteHead(TVYRChessTreeNode& node) {
    if (node.HasSan()) ++plies_;
    char code[MaxCodeLength + 1];
    AppendCode(out_, code, node.WriteFfenu(code));
    if (TLList<TCommentary>* comments = node.Comments()) {
      for (TCommentary* c = comments->GetFirst(); c != nullptr; c = comments->GetNext(c)) {
        out_.append(kOpenComment);
        if (cleanComments_) {
          AppendXmlText(out_, c->Text(), inputIsUtf8_);
        } else {
          AppendEscaped(out_, c->Text());
        }
        out_.append(kCloseComment);
      }
    }
  }

  // The line at the top is complete; back in the line it branches from, go on
  // with the next variation of the same node.
  void FinishLine() {
    if (stack_.back().line != nullptr) out_.append(kClosePlies);
    stack_.pop_back();
    if (stack_.empty()) return;
    out_.append("</variation>").append(kOpenPlies);
    Frame& parent = stack_.back();
    parent.variation = parent.variations->GetNext(parent.variation);
  }

  std::string& out_;
  std::vector<Frame> stack_;
  std::size_t plies_ = 0;
  bool cleanComments_ = false;
  bool inputIsUtf8_ = true;
};

// A position as a line reaches it.
struct LinePosition {
  TBoard board{};
  TPositionFlags flags;         // the kings; White: the side to move
  std::int32_t moveNumber = 1;  // of the next move
};

// The move number in a FEN's last field; 1 when it has none.
std::int32_t FenMoveNumber(std::string_view fen) {
  fen = fen.substr(0, fen.find_last_not_of(" \t\r\n") + 1);
  const std::size_t blank = fen.find_last_of(" \t");
  if (blank == std::string_view::npos) return 1;  // a board field alone
  const std::string_view field = fen.substr(blank + 1);
  if (field.empty() || field.size() > 6 || field.find_first_not_of("0123456789") != field.npos) {
    return 1;
  }
  return std::max(1, std::stoi(std::string(field)));
}

// Writes a game element while its movetext is read, without a move tree. Each
// open line (the main line and the variations the reading is in) is a frame
// holding its position before and after its last node. A node's code and
// comments are written at once; its variations are held apart until the node
// is complete, since a comment after them still goes before them. So memory
// follows the variations open and held, never the length of a line.
class GameWriter final : public TMoveTextSink {
 public:
  GameWriter(std::string& out, TPGNGame& game, bool utf8, std::vector<TReadProblem>* problems)
      : out_(out), game_(game), utf8_(utf8), problems_(problems) {
    game.ParseTags(false);
    Frame& main = frames_.emplace_back();
    if (const TPGNGame::Tag fen = game.FenTag()) {
      const TPosition position = ReadPositionCode(*fen);
      main.after = {position.Board, position.Flags, FenMoveNumber(*fen)};
    } else {
      main.after = {InitialBoard, InitialFlags, 1};
    }
    // The game's first node: the whole start position, then the tag section.
    out_.append(kOpenPlies);
    char code[MaxCodeLength + 1];
    AppendCode(out_, code, EncodeFfenu(main.after.board, nullptr, code));
    WriteComment(out_, game.TagText());
    main.hasNode = true;
    main.hasBefore = false;
  }

  void Move(std::string_view token) override {
    const std::size_t top = frames_.size() - 1;
    Frame& f = frames_[top];
    std::string& text = Text(top);
    text.append(f.variations);  // the last node is complete
    f.variations.clear();
    f.before = f.after;
    f.hasBefore = true;
    f.hasNode = true;
    LinePosition& after = f.after;
    const bool white = after.flags.White;
    const bool nullMove = token == kNullMove;
    const TChessMove move = PlayMove(after.board, after.flags, white, token);
    after.flags.White = !white;
    if (!white) ++after.moveNumber;
    char code[MaxCodeLength + 1];
    const std::size_t length =
        nullMove ? EncodeNullMove(after.board,
                                  white ? after.flags.WhiteKing : after.flags.BlackKing, code)
                 : EncodeFfenu(after.board, &f.before.board, code);
    AppendCode(text, code, length);
    // The moves after one that cannot be played fail with it: the first says it.
    if (!nullMove && !MovePlayed(move) && !f.reported) {
      f.reported = true;
      Report(TReadProblem::CannotPlay, token, f.before);
    }
    current_ = {top, kEnd};
    ++plies_;
  }

  void Comment(std::string_view text) override {
    const std::size_t top = frames_.size() - 1;
    Frame& f = frames_[top];
    if (!f.hasNode) {  // a node without a move: it writes no code
      f.before = f.after;
      f.hasNode = true;
    }
    WriteComment(Text(top), text);
    current_ = {top, kEnd};
  }

  void Rest(std::string_view text) override {
    if (current_.offset == kEnd) return WriteComment(Text(current_.frame), text);
    std::string xml;
    WriteComment(xml, text);
    frames_[current_.frame].variations.insert(current_.offset, xml);
  }

  bool OpenVariation() override {
    Frame& f = frames_.back();
    if (!f.hasNode) return false;
    const LinePosition start = f.hasBefore ? f.before : f.after;
    Frame variation;
    variation.after = start;
    char code[MaxCodeLength];
    variation.text.append("</plies><variation ffen=\"")
        .append(code, EncodeFfenu(start.board, nullptr, code))
        .append("\">")
        .append(kOpenPlies);
    frames_.push_back(std::move(variation));
    return true;
  }

  // The variation at the top is complete: it joins the variations of the node
  // it replaces. A current node inside it keeps its place.
  void CloseVariation() override {
    const std::size_t top = frames_.size() - 1;
    if (top == 0) return;
    Frame& line = frames_[top];
    Frame& parent = frames_[top - 1];
    if (current_.frame == top) {
      current_.offset = line.text.size() + (current_.offset == kEnd ? 0 : current_.offset);
    }
    line.text.append(line.variations).append(kClosePlies).append("</variation>").append(kOpenPlies);
    if (current_.frame == top) {
      current_.frame = top - 1;
      current_.offset += parent.variations.size();
    }
    if (parent.variations.empty()) {
      parent.variations.swap(line.text);  // no copy of a long variation
    } else {
      parent.variations.append(line.text);
    }
    frames_.pop_back();
  }

  void NotRead(TReadProblem::TKind kind, std::string_view token) override {
    Report(kind, token, frames_.back().after);
  }

  // Closes the variations still open and the main line.
  void Finish() {
    while (frames_.size() > 1) CloseVariation();
    out_.append(frames_[0].variations).append(kClosePlies);
  }

  std::size_t Plies() const { return plies_; }

 private:
  static constexpr std::size_t kEnd = std::string::npos;

  struct Frame {
    std::string text;        // a variation's output so far (the main line's is out_)
    std::string variations;  // the variations of the line's last node, written
    LinePosition before;     // where the last node's move is played from
    LinePosition after;      // after the last node; before any, where the line starts
    bool hasNode = false;
    bool hasBefore = true;  // false for the game's first node alone
    bool reported = false;  // a move of the line that cannot be played was reported
  };

  // Where the current node's comments go: the end of its frame's text while it
  // is that frame's last node (offset kEnd), else a place in the variations of
  // a frame it was closed into.
  struct Place {
    std::size_t frame = 0;
    std::size_t offset = kEnd;
  };

  std::string& Text(std::size_t frame) { return frame == 0 ? out_ : frames_[frame].text; }

  // A comment, every CR LF pair as a single LF, as XML-clean UTF-8.
  void WriteComment(std::string& out, std::string_view text) const {
    out.append(kOpenComment);
    for (std::size_t crlf = text.find("\r\n"); crlf != std::string_view::npos;
         crlf = text.find("\r\n")) {
      AppendXmlText(out, text.substr(0, crlf), utf8_);
      text.remove_prefix(crlf + 1);
    }
    AppendXmlText(out, text, utf8_);
    out.append(kCloseComment);
  }

  std::string Utf8(std::optional<std::string_view> text) const {
    return text ? ToXmlUtf8(std::string(*text), utf8_) : std::string();
  }

  void Report(TReadProblem::TKind kind, std::string_view token, const LinePosition& at) {
    if (problems_ == nullptr || reported_ == kMaxProblemsPerGame) return;
    ++reported_;
    TReadProblem& p = problems_->emplace_back();
    p.Game = game_.Id();
    p.White = Utf8(game_.WhiteTag());
    p.Black = Utf8(game_.BlackTag());
    p.MoveNumber = at.moveNumber;
    p.BlackMoves = !at.flags.White;
    p.Token = Utf8(token);
    p.Kind = kind;
  }

  std::string& out_;
  TPGNGame& game_;
  const bool utf8_;
  std::vector<TReadProblem>* problems_;
  std::size_t reported_ = 0;
  std::vector<Frame> frames_;
  Place current_;
  std::size_t plies_ = 0;
};

}  // namespace

std::string PliesXml(TVYRChessTree& line) {
  std::string text;
  PliesWriter(text).Line(line);
  return text;
}

void WritePly(TVYRChessTreeNode& node, std::string& text) {
  PliesWriter(text).Node(node);
}

void AppendGameDataXml(std::string& out, TPGNGame& game, std::size_t* plies,
                       std::vector<TReadProblem>* problems) {
  // An element is seldom more than twice its game's text: room for that up
  // front spares a long game the copies of a growing string (each of which
  // holds the old and the new buffer at once). Room not written takes no memory.
  const std::size_t text = game.TagText().size() + game.MoveText().size();
  if (out.capacity() - out.size() < 2 * text + 64) out.reserve(out.size() + 2 * text + 64);
  out.append("<game id=\"").append(std::to_string(game.Id())).append("\">");
  const bool utf8 = game.Parser() == nullptr || game.Parser()->TextIsUtf8();
  GameWriter writer(out, game, utf8, problems);
  ReadMoveText(game.MoveText(), utf8, writer);
  writer.Finish();
  out.append("</game>");
  if (plies != nullptr) *plies += writer.Plies();
}

std::string GameDataXml(TPGNGame& game, std::size_t* plies, std::vector<TReadProblem>* problems) {
  std::string xml;
  AppendGameDataXml(xml, game, plies, problems);
  return xml;
}

#include "chess/gamedata.h"

#include <string_view>
#include <vector>

#include "chess/vyrchesstree.h"
#include "pgn/pgngame.h"
#include "pgn/pgnparser.h"
#include "pgn/xmltext.h"

namespace {

constexpr std::string_view kOpenPlies = "<plies type=\"ffenu\">";
constexpr std::string_view kClosePlies = "</plies>";
constexpr std::string_view kOpenComment = "</plies><comment>";
constexpr std::string_view kCloseComment = "</comment><plies type=\"ffenu\">";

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
    if (const std::size_t length = node.WriteFfenu(code); length != 0) {
      code[length] = ' ';
      out_.append(code, length + 1);
    }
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

}  // namespace

std::string PliesXml(TVYRChessTree& line) {
  std::string text;
  PliesWriter(text).Line(line);
  return text;
}

void WritePly(TVYRChessTreeNode& node, std::string& text) {
  PliesWriter(text).Node(node);
}

void AppendGameDataXml(std::string& out, TPGNGame& game, std::size_t* plies) {
  out.append("<game id=\"").append(std::to_string(game.Id())).append("\">");
  PliesWriter writer(out);
  writer.CleanComments(game.Parser() == nullptr || game.Parser()->TextIsUtf8());
  writer.Line(*game.GetMainLine());
  out.append("</game>");
  if (plies != nullptr) *plies += writer.Plies();
}

std::string GameDataXml(TPGNGame& game, std::size_t* plies) {
  std::string xml;
  AppendGameDataXml(xml, game, plies);
  return xml;
}

#include "chess/vyrchesstree.h"

#include <utility>
#include <vector>

#include "chess/resolve.h"

namespace {

enum TNodeState : std::uint8_t {
  Computed = 1,    // move, board, flags and side are known
  HasBoard = 2,    // board_ holds the position after the move
  BoardGiven = 4,  // board_ was set with SetBoard
  White = 8,       // white makes this node's move
  HasFfenu = 16,   // ffenu_ holds the update code
};

const TBoard EmptyBoard{};

using TVariations = TLList<TVYRChessTree>;

}  // namespace

// Node storage of one game: a chain of small blocks of node-sized slots, all
// freed when the main line goes. A block stays under 1 KiB, the size the
// allocator serves from its fast per-thread caches.
class TNodeArena {
 public:
  TNodeArena() = default;
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;
  ~TNodeArena() {
    while (blocks_ != nullptr) delete std::exchange(blocks_, blocks_->Next);
  }

  void* Allocate() {
    if (blocks_ == nullptr || used_ == kSlots) {
      auto* block = new TBlock;  // slots left uninitialised
      block->Next = blocks_;
      blocks_ = block;
      used_ = 0;
    }
    return blocks_->Slots[used_++].Bytes;
  }

 private:
  static constexpr int kSlots = 7;
  struct TSlot {
    alignas(TVYRChessTreeNode) unsigned char Bytes[sizeof(TVYRChessTreeNode)];
  };
  struct TBlock {
    TBlock* Next;
    TSlot Slots[kSlots];
  };
  TBlock* blocks_ = nullptr;
  int used_ = 0;
};

void* TVYRChessTreeNode::operator new(std::size_t, TNodeArena& arena) {
  return arena.Allocate();
}

// What few nodes carry.
struct TVYRChessTreeNode::TExtras {
  std::unique_ptr<TVariations> Variations;
  std::unique_ptr<TLList<TCommentary>> Comments;
  TShortText PositionCode;
  TShortText Ffen;
};

TCommentary::TCommentary(std::string_view text) {
  text_.reserve(text.size());
  std::size_t start = 0;
  for (auto pair = text.find("\r\n"); pair != text.npos; pair = text.find("\r\n", start)) {
    text_.append(text.substr(start, pair - start));
    start = pair + 1;  // drop the CR, keep the LF
  }
  text_.append(text.substr(start));
}

TVYRChessTreeNode::TVYRChessTreeNode(TVYRChessTree* tree, TVYRChessTreeNode* previous)
    : tree_(tree), previous_(previous) {}

TVYRChessTreeNode::~TVYRChessTreeNode() = default;

TVYRChessTreeNode::TExtras& TVYRChessTreeNode::Extras() {
  if (!extras_) extras_ = std::make_unique<TExtras>();
  return *extras_;
}

TLList<TCommentary>* TVYRChessTreeNode::Comments() {
  return extras_ ? extras_->Comments.get() : nullptr;
}

TLList<TVYRChessTree>* TVYRChessTreeNode::Variations() {
  return extras_ ? extras_->Variations.get() : nullptr;
}

std::unique_ptr<TLList<TVYRChessTree>> TVYRChessTreeNode::TakeVariations() {
  return extras_ ? std::move(extras_->Variations) : nullptr;
}

void TVYRChessTreeNode::SetSan(std::string_view token) {
  san_.Assign(token);
}

void TVYRChessTreeNode::SetBoard(const TBoard& board) {
  if (extras_) {
    extras_->PositionCode.Reset();
    extras_->Ffen.Reset();
  }
  board_ = board;
  state_ = HasBoard | BoardGiven;
}

void TVYRChessTreeNode::SetFlags(const TPositionFlags& flags) {
  flags_ = flags;
  state_ &= ~Computed;
}

void TVYRChessTreeNode::SetPositionCode(std::string_view fen) {
  Extras().PositionCode.Assign(fen);
  extras_->Ffen.Reset();
  state_ = 0;
}

TCommentary* TVYRChessTreeNode::AddComment(std::string_view text) {
  auto& comments = Extras().Comments;
  if (!comments) comments = std::make_unique<TLList<TCommentary>>(true);
  auto* comment = new TCommentary(text);
  comments->Add(comment);
  return comment;
}

TVYRChessTree* TVYRChessTreeNode::AddVariation() {
  auto& variations = Extras().Variations;
  if (!variations) variations = std::make_unique<TVariations>(true);
  auto* line = new TVYRChessTree(tree_, this);
  variations->Add(line);
  tree_->hasVariations_ = true;
  return line;
}

const TChessMove& TVYRChessTreeNode::GetMove() {
  Compute();
  return move_;
}

const TBoard* TVYRChessTreeNode::GetBoard() {
  Compute();
  return (state_ & HasBoard) ? &board_ : nullptr;
}

TPositionFlags TVYRChessTreeNode::GetFlags() {
  Compute();
  return flags_;
}

bool TVYRChessTreeNode::WhiteMoves() {
  Compute();
  return (state_ & White) != 0;
}

std::string_view TVYRChessTreeNode::GetFfen() {
  TShortText& ffen = Extras().Ffen;
  if (ffen.IsNull()) {
    const TBoard* board = GetBoard();
    char text[MaxCodeLength];
    ffen.Assign({text, EncodeFfenu(board ? *board : EmptyBoard, nullptr, text)});
  }
  return ffen.View();
}

std::string_view TVYRChessTreeNode::GetFfenu() {
  if (!(state_ & HasFfenu)) {
    const TBoard* board = GetBoard();
    const TBoard* before = nullptr;
    if (previous_ != nullptr) {
      before = previous_->GetBoard();
      if (before == nullptr) before = &EmptyBoard;
    }
    char text[MaxCodeLength];
    ffenu_.Assign({text, EncodeFfenu(board ? *board : EmptyBoard, before, text)});
    state_ |= HasFfenu;
  }
  return ffenu_.View();
}

// Computes this node and every node before it that is not yet computed, oldest
// first, without recursion.
void TVYRChessTreeNode::Compute() {
  if (state_ & Computed) return;
  if (previous_ == nullptr) return ComputeFirst();
  if (previous_->state_ & Computed) return ComputeFromPrevious();
  std::vector<TVYRChessTreeNode*> pending;
  TVYRChessTreeNode* node = this;
  for (; node->previous_ != nullptr && !(node->state_ & Computed); node = node->previous_) {
    pending.push_back(node);
  }
  if (!(node->state_ & Computed)) node->ComputeFirst();
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) (*it)->ComputeFromPrevious();
}

void TVYRChessTreeNode::ComputeFirst() {
  move_ = TChessMove{};
  const TShortText* code = extras_ ? &extras_->PositionCode : nullptr;
  if (code != nullptr && !code->IsNull()) {
    const TPosition position = ReadPositionCode(code->View());
    board_ = position.Board;
    flags_ = position.Flags;
    state_ |= HasBoard;
  }
  state_ = static_cast<std::uint8_t>((state_ & ~White) | (flags_.White ? White : 0) | Computed);
}

// The previous node is computed: its board, flags and side are known.
void TVYRChessTreeNode::ComputeFromPrevious() {
  const TVYRChessTreeNode& previous = *previous_;
  const bool white = ((previous.state_ & White) != 0) != previous.HasSan();
  const TBoard* before = (previous.state_ & HasBoard) ? &previous.board_ : nullptr;
  flags_ = previous.flags_;
  move_ = TChessMove{};
  if (HasSan()) {
    const int king = white ? flags_.WhiteKing : flags_.BlackKing;
    ResolveMove(before, san_.View(), white, king, move_);
  }
  std::uint8_t state = state_ & (BoardGiven | HasFfenu);
  if (state & BoardGiven) {
    state |= HasBoard;
  } else if (before != nullptr) {
    board_ = *before;
    if (move_.From >= 0) ApplyMove(board_, move_);
    state |= HasBoard;
  }
  if (before != nullptr && move_.From >= 0) {
    const std::uint8_t piece = (*before)[move_.From];
    if (piece == WhiteKing) flags_.WhiteKing = move_.To;
    if (piece == BlackKing) flags_.BlackKing = move_.To;
  }
  state_ = static_cast<std::uint8_t>(state | (white ? White : 0) | Computed);
}

TVYRChessTree::TVYRChessTree()
    : ownArena_(std::make_unique<TNodeArena>()),
      arena_(ownArena_.get()),
      parent_(nullptr),
      start_(nullptr) {}

TVYRChessTree::TVYRChessTree(TVYRChessTree* parent, TVYRChessTreeNode* replaced)
    : arena_(parent->arena_),
      parent_(parent),
      start_(replaced->Previous() != nullptr ? replaced->Previous() : replaced) {}

// Variations nested to any depth are taken out of their nodes and deleted from
// a work list, so that no destructor runs inside another more than once.
TVYRChessTree::~TVYRChessTree() {
  std::vector<std::unique_ptr<TVariations>> pending;
  auto takeFrom = [&pending](TVYRChessTree& line) {
    if (!line.hasVariations_) return;
    line.hasVariations_ = false;
    for (auto* node = line.nodes_.GetFirst(); node != nullptr; node = line.nodes_.GetNext(node)) {
      if (auto variations = node->TakeVariations()) pending.push_back(std::move(variations));
    }
  };
  takeFrom(*this);
  while (!pending.empty()) {
    std::unique_ptr<TVariations> variations = std::move(pending.back());
    pending.pop_back();
    for (auto* line = variations->GetFirst(); line != nullptr; line = variations->GetNext(line)) {
      takeFrom(*line);
    }
  }
}

TVYRChessTreeNode* TVYRChessTree::AppendNode() {
  TVYRChessTreeNode* previous = last_ != nullptr ? last_ : start_;
  auto* node = new (*arena_) TVYRChessTreeNode(this, previous);
  nodes_.Add(node);
  last_ = node;
  return node;
}

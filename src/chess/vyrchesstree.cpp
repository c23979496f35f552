#include "chess/vyrchesstree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "chess/resolve.h"
#include "pgn/movetext.h"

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

// Memory of one game's tree: nodes, comments and their texts are carved from
// a chain of blocks, all freed when the main line goes. Blocks grow from 4 KiB
// to 64 KiB (below the size the allocator maps from the system each time); a
// request larger than a quarter of that gets a block of its own.
class TTreeArena {
 public:
  TTreeArena() = default;
  TTreeArena(const TTreeArena&) = delete;
  TTreeArena& operator=(const TTreeArena&) = delete;
  ~TTreeArena() {
    while (blocks_ != nullptr) ::operator delete(std::exchange(blocks_, blocks_->Next));
  }

  void* Allocate(std::size_t size, std::size_t align) {
    auto at = (reinterpret_cast<std::uintptr_t>(free_) + align - 1) & ~(align - 1);
    if (free_ == nullptr || at + size > reinterpret_cast<std::uintptr_t>(limit_)) {
      if (size > kMaxBlock / 4) return NewBlock(size, false);
      at = reinterpret_cast<std::uintptr_t>(NewBlock(std::max(nextBlock_, size), true));
      nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock);
    }
    free_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }

  template <typename T, typename... Args>
  T* Make(Args&&... args) {
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of the text with every CR LF pair turned into a single LF.
  std::string_view CopyFoldingCrLf(std::string_view text) {
    char* const start = static_cast<char*>(Allocate(text.size(), 1));
    char* out = start;
    const char* from = text.data();
    const char* const end = from + text.size();
    while (from < end) {
      const auto* cr = static_cast<const char*>(std::memchr(from, '\r', end - from));
      if (cr == nullptr) cr = end;
      out = std::copy(from, cr, out);
      from = cr;
      if (cr == end) break;
      if (cr + 1 < end && cr[1] == '\n') {
        ++from;  // the CR of a CR LF is dropped
      } else {
        *out++ = *from++;  // a lone CR stays
      }
    }
    return {start, static_cast<std::size_t>(out - start)};
  }

 private:
  static constexpr std::size_t kMaxBlock = 64 * 1024;
  struct alignas(std::max_align_t) TBlock {
    TBlock* Next;
  };

  // A new block of at least `size` usable bytes: the one to carve from next,
  // unless `current` is false (a block for one large request).
  void* NewBlock(std::size_t size, bool current) {
    auto* block = static_cast<TBlock*>(::operator new(sizeof(TBlock) + size));
    block->Next = blocks_;
    blocks_ = block;
    char* const memory = reinterpret_cast<char*>(block + 1);
    if (current) {
      free_ = memory;
      limit_ = memory + size;
    }
    return memory;
  }

  TBlock* blocks_ = nullptr;
  char* free_ = nullptr;
  char* limit_ = nullptr;
  std::size_t nextBlock_ = 4 * 1024;
};

void* TVYRChessTreeNode::operator new(std::size_t size, TTreeArena& arena) {
  return arena.Allocate(size, alignof(TVYRChessTreeNode));
}

// What few nodes carry. Comments live in the tree memory: the list does not
// own them.
struct TVYRChessTreeNode::TExtras {
  std::unique_ptr<TVariations> Variations;
  TLList<TCommentary> Comments{false};
  TShortText PositionCode;
  TShortText Ffen;
};

TVYRChessTreeNode::TVYRChessTreeNode(TVYRChessTree* tree, TVYRChessTreeNode* previous)
    : tree_(tree), previous_(previous) {}

TVYRChessTreeNode::~TVYRChessTreeNode() {
  if (extras_ != nullptr) extras_->~TExtras();
}

TVYRChessTreeNode::TExtras& TVYRChessTreeNode::Extras() {
  if (extras_ == nullptr) extras_ = tree_->arena_->Make<TExtras>();
  return *extras_;
}

TLList<TCommentary>* TVYRChessTreeNode::Comments() {
  return extras_ != nullptr && extras_->Comments.Count() > 0 ? &extras_->Comments : nullptr;
}

TLList<TVYRChessTree>* TVYRChessTreeNode::Variations() {
  return extras_ != nullptr ? extras_->Variations.get() : nullptr;
}

std::unique_ptr<TLList<TVYRChessTree>> TVYRChessTreeNode::TakeVariations() {
  return extras_ != nullptr ? std::move(extras_->Variations) : nullptr;
}

void TVYRChessTreeNode::SetSan(std::string_view token) {
  san_.Assign(token);
}

void TVYRChessTreeNode::SetBoard(const TBoard& board) {
  if (extras_ != nullptr) {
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
  TTreeArena& arena = *tree_->arena_;
  auto* comment = arena.Make<TCommentary>(arena.CopyFoldingCrLf(text));
  Extras().Comments.Add(comment);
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
    char text[MaxCodeLength];
    ffenu_.Assign({text, WriteFfenu(text)});
    state_ |= HasFfenu;
  }
  return ffenu_.View();
}

std::size_t TVYRChessTreeNode::WriteFfenu(char* out) {
  if (state_ & HasFfenu) {
    const std::string_view code = ffenu_.View();
    std::memcpy(out, code.data(), code.size());
    return code.size();
  }
  const TBoard* board = GetBoard();
  if (HasSan() && San() == kNullMove && board != nullptr) {
    const TPositionFlags flags = GetFlags();
    return EncodeNullMove(*board, WhiteMoves() ? flags.WhiteKing : flags.BlackKing, out);
  }
  const TBoard* before = nullptr;
  if (previous_ != nullptr) {
    before = previous_->GetBoard();
    if (before == nullptr) before = &EmptyBoard;
  }
  return EncodeFfenu(board ? *board : EmptyBoard, before, out);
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
  const TShortText* code = extras_ != nullptr ? &extras_->PositionCode : nullptr;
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
  flags_ = previous.flags_;
  move_ = TChessMove{};
  std::uint8_t state = state_ & (BoardGiven | HasFfenu);
  if (previous.state_ & HasBoard) {
    TBoard after = previous.board_;
    if (HasSan()) move_ = PlayMove(after, flags_, white, san_.View());
    if (!(state & BoardGiven)) board_ = after;
    state |= HasBoard;
  } else if (state & BoardGiven) {
    state |= HasBoard;
  }
  state_ = static_cast<std::uint8_t>(state | (white ? White : 0) | Computed);
}

TVYRChessTree::TVYRChessTree()
    : ownArena_(std::make_unique<TTreeArena>()),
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

#pragma once
// A game's move tree: lines (TVYRChessTree), plies (TVYRChessTreeNode) and
// comments (TCommentary). The movetext reader builds it without any chess; each
// node works out its move, board and codes on first request, from its Previous
// node, and keeps them until the tree is destroyed.
//
// Building a game: make the main line, AppendNode its first node and set that
// up with SetBoard(InitialBoard) and SetFlags(InitialFlags), or with
// SetPositionCode(fen); then per move token AppendNode and SetSan, comments
// with AddComment on the line's LastNode, "(" with AddVariation on LastNode and
// ")" back to the variation's Parent. A variation's starting position is
// StartNode()->GetFfen().
//
// Every walk is iterative: a line of any length or variations nested to any
// depth are computed and destroyed without deep recursion.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chess/board.h"
#include "chess/shorttext.h"
#include "pgn/llist.h"

class TVYRChessTree;
class TTreeArena;

// A comment, with every CR LF pair turned into a single LF. Made only by
// TVYRChessTreeNode::AddComment; it and its text live in the game's tree memory.
class TCommentary {
 public:
  TCommentary(const TCommentary&) = delete;
  TCommentary& operator=(const TCommentary&) = delete;

  std::string_view Text() const { return text_; }

 private:
  friend class TTreeArena;
  explicit TCommentary(std::string_view text) : text_(text) {}

  std::string_view text_;
};

// One ply: the move token as written, the comments after it, and the variations
// that replace it. Made only by TVYRChessTree::AppendNode; owned by its line.
class TVYRChessTreeNode {
 public:
  ~TVYRChessTreeNode();
  // A node lives in its game's tree memory (see TVYRChessTree): deleting it
  // runs the destructor and leaves the memory to the main line.
  static void operator delete(void*) {}
  TVYRChessTreeNode(const TVYRChessTreeNode&) = delete;
  TVYRChessTreeNode& operator=(const TVYRChessTreeNode&) = delete;

  // The line holding this node.
  TVYRChessTree* Tree() const { return tree_; }
  // The node whose position this node's move is played from; null for a
  // game's first node.
  TVYRChessTreeNode* Previous() const { return previous_; }
  // The move token; absent for a node without a move.
  bool HasSan() const { return !san_.IsNull(); }
  std::string_view San() const { return san_.View(); }
  // Null until the first AddComment / AddVariation.
  TLList<TCommentary>* Comments();
  TLList<TVYRChessTree>* Variations();

  void SetSan(std::string_view token);
  // Set-up of a game's first node: a board with its flags, or a FEN text. Each
  // replaces the other and discards what was computed from the earlier one.
  void SetBoard(const TBoard& board);
  void SetFlags(const TPositionFlags& flags);
  void SetPositionCode(std::string_view fen);

  TCommentary* AddComment(std::string_view text);
  // A new variation replacing this node's move; its Parent is this node's line.
  TVYRChessTree* AddVariation();

  // Computed on first request, then cached.
  const TChessMove& GetMove();
  const TBoard* GetBoard();  // null when the node has no position
  TPositionFlags GetFlags();
  // Whether white makes this node's move (for a node without a move: whether
  // white is to move in its position).
  bool WhiteMoves();
  std::string_view GetFfen();
  std::string_view GetFfenu();
  // The update code written into out (MaxCodeLength bytes), without keeping it
  // in the node; returns its length.
  std::size_t WriteFfenu(char* out);

 private:
  friend class TVYRChessTree;
  struct TExtras;

  static void* operator new(std::size_t size, TTreeArena& arena);
  static void operator delete(void*, TTreeArena&) {}
  TVYRChessTreeNode(TVYRChessTree* tree, TVYRChessTreeNode* previous);
  TExtras& Extras();
  std::unique_ptr<TLList<TVYRChessTree>> TakeVariations();
  void Compute();
  void ComputeFromPrevious();
  void ComputeFirst();

  TVYRChessTree* tree_;
  TVYRChessTreeNode* previous_;
  TExtras* extras_ = nullptr;  // comments, variations, FEN text, ffen; in the tree memory
  TShortText san_;
  TShortText ffenu_;
  TBoard board_;
  TChessMove move_;
  TPositionFlags flags_;
  std::uint8_t state_ = 0;
};

// A line: a game's main line or one variation. The main line owns the whole
// tree, and the memory of every node and comment in it: they are carved from
// blocks that are freed all at once with the main line, which spares the
// allocator a request per ply and per comment.
class TVYRChessTree {
 public:
  // A game's main line. Variations are made with TVYRChessTreeNode::AddVariation.
  TVYRChessTree();
  ~TVYRChessTree();
  TVYRChessTree(const TVYRChessTree&) = delete;
  TVYRChessTree& operator=(const TVYRChessTree&) = delete;

  // Appends a node. Its Previous is the line's last node; in an empty
  // variation, StartNode().
  TVYRChessTreeNode* AppendNode();
  TVYRChessTreeNode* LastNode() const { return last_; }
  TLList<TVYRChessTreeNode>& Nodes() { return nodes_; }
  TVYRChessTree* Parent() const { return parent_; }
  // The node whose position a variation starts from: the Previous of the node
  // it replaces, or, for a variation on a game's first node (which has no
  // Previous), that first node itself. Null for a main line.
  TVYRChessTreeNode* StartNode() const { return start_; }

 private:
  friend class TVYRChessTreeNode;
  TVYRChessTree(TVYRChessTree* parent, TVYRChessTreeNode* replaced);

  std::unique_ptr<TTreeArena> ownArena_;  // main line only; outlives nodes_
  TTreeArena* arena_;
  TLList<TVYRChessTreeNode> nodes_{true};
  TVYRChessTree* parent_;
  TVYRChessTreeNode* start_;
  TVYRChessTreeNode* last_ = nullptr;
  bool hasVariations_ = false;  // some node of the line has variations
};

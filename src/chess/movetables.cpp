/*
 * Builds the ray tables described in movetables.h and answers attack questions with them.
 * InitializeMoveTables first points every link at its own origin, so any link left unwritten ends
 * a walk. Then, for each origin and ray type, CollectDirections lists the reachable squares by
 * direction, and ChainPawn or ChainRays links them into NextSquare and NextRay. The Reach and
 * Between square sets are derived last. MoveTables builds one shared copy on first call, and
 * SquareAttacked walks it outwards from the target square.
 */
#include "chess/movetables.h"

// clang-format off
const std::int8_t MailboxIndex[120] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1,  0,  1,  2,  3,  4,  5,  6,  7, -1,
    -1,  8,  9, 10, 11, 12, 13, 14, 15, -1,
    -1, 16, 17, 18, 19, 20, 21, 22, 23, -1,
    -1, 24, 25, 26, 27, 28, 29, 30, 31, -1,
    -1, 32, 33, 34, 35, 36, 37, 38, 39, -1,
    -1, 40, 41, 42, 43, 44, 45, 46, 47, -1,
    -1, 48, 49, 50, 51, 52, 53, 54, 55, -1,
    -1, 56, 57, 58, 59, 60, 61, 62, 63, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// Pawn rows list the forward step first and the two capture steps after it, which ChainPawn relies
// on; row 0 (NoRay) has no directions.
const std::int8_t DirectionOffsets[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {-10, -9, -11, 0, 0, 0, 0, 0},
    {8, -8, 12, -12, 19, -19, 21, -21},
    {9, 11, -9, -11, 0, 0, 0, 0},
    {1, 10, -1, -10, 0, 0, 0, 0},
    {1, 10, -1, -10, 9, 11, -9, -11},
    {1, 10, -1, -10, 9, 11, -9, -11},
    {10, 9, 11, 0, 0, 0, 0, 0},
};

// Pawns get 2 for the double step, which CollectDirections allows only forward and only from a
// start-rank square.
const std::int8_t MaxSteps[8] = {0, 2, 1, 7, 7, 7, 1, 2};

const std::int8_t StartRayTypes[64] = {
    4, 2, 3, 5, 6, 3, 2, 4,
    1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1,
    4, 2, 3, 5, 6, 3, 2, 4,
};
// clang-format on

namespace {

bool IsPawnRay(int type) {
  return type == WhitePawnRay || type == BlackPawnRay;
}

// The squares of one origin's walk for one ray type, by direction.
struct TDirections {
  std::int8_t Dest[8][8];
  int Steps[8];
  int Order[8];  // directions with squares in table order, then the others
};

// Every Dest[d][0] starts as the origin, so a direction with no squares leads back to the origin
// when ChainPawn or ChainRays reads its first square.
TDirections CollectDirections(int type, int frame) {
  TDirections dirs{};
  const std::int8_t origin = MailboxIndex[frame];
  for (int d = 0; d < 8; ++d) {
    dirs.Dest[d][0] = origin;
    const int offset = DirectionOffsets[type][d];
    if (offset != 0) {
      for (int step = 0, p = frame; step < MaxSteps[type]; ++step) {
        p += offset;
        // The two border rows and the border columns of the frame catch every step off the board,
        // including a knight's ±21, before the index can leave the 120 entries.
        if (MailboxIndex[p] < 0) break;
        // Both start ranks hold WhitePawnRay in StartRayTypes, so this test serves either pawn
        // type; capture directions (d > 0) never take a second step.
        if (IsPawnRay(type) && step > 0 && (d > 0 || StartRayTypes[origin] != WhitePawnRay)) break;
        dirs.Dest[d][step] = MailboxIndex[p];
        dirs.Steps[d] = step + 1;
      }
    }
    // Insertion keeps directions that have squares ahead of those that have none, each group in
    // table order. Example: a rook on a1 (frame 91) reaches squares only rightwards (d 0) and
    // upwards (d 3), giving Order {0, 3, 1, 2, 4, 5, 6, 7}.
    int position = d;
    while (dirs.Steps[d] > 0 && position > 0 && dirs.Steps[dirs.Order[position - 1]] == 0) {
      dirs.Order[position] = dirs.Order[position - 1];
      --position;
    }
    dirs.Order[position] = d;
  }
  return dirs;
}

// The last link of each chain keeps the origin from initialisation. If the first capture square is
// off the board, captures[origin] is written with the origin and then overwritten with the second
// capture square.
void ChainPawn(TMoveTables& tables, int type, int origin, const TDirections& dirs) {
  std::int8_t* forward = tables.NextSquare[type][origin];
  std::int8_t* captures = tables.NextRay[type][origin];
  int p = origin;
  for (int step = 0; step < dirs.Steps[0]; ++step) {
    forward[p] = dirs.Dest[0][step];
    p = dirs.Dest[0][step];
  }
  p = origin;
  for (int d = 1; d <= 2; ++d) {
    captures[p] = dirs.Dest[d][0];
    p = dirs.Dest[d][0];
  }
}

// All directions form one NextSquare chain in Order, so a walk on an empty board visits every
// reachable square. Each square's NextRay jumps to the first square of the following direction. In
// the rook-on-a1 example, b1 to h1 jump to a2, and a2 to a8 jump back to a1, ending the walk.
void ChainRays(TMoveTables& tables, int type, int origin, const TDirections& dirs) {
  std::int8_t* nextSquare = tables.NextSquare[type][origin];
  std::int8_t* nextRay = tables.NextRay[type][origin];
  nextRay[origin] = dirs.Dest[dirs.Order[0]][0];
  int p = origin;
  for (int k = 0; k < 8; ++k) {
    const int d = dirs.Order[k];
    for (int step = 0; step < dirs.Steps[d]; ++step) {
      const std::int8_t q = dirs.Dest[d][step];
      nextSquare[p] = q;
      p = q;
      if (k < 7) nextRay[q] = dirs.Dest[dirs.Order[k + 1]][0];
    }
  }
}

// Only the knight to king types get a set; the pawn rows and the NoRay row keep the zeros written
// before.
void FillReach(TMoveTables& tables) {
  for (int type = KnightRay; type <= KingRay; ++type) {
    for (int origin = 0; origin < 64; ++origin) {
      const std::int8_t* chain = tables.NextSquare[type][origin];
      std::uint64_t reach = 0;
      for (int u = chain[origin]; u != origin; u = chain[u]) reach |= std::uint64_t{1} << u;
      tables.Reach[type][origin] = reach;
    }
  }
}

// For each square met along a queen direction, this stores the squares already passed, so adjacent
// squares get an empty set.
void FillBetween(TMoveTables& tables) {
  for (int frame = 21; frame <= 98; ++frame) {
    const int origin = MailboxIndex[frame];
    if (origin < 0) continue;
    for (const std::int8_t offset : DirectionOffsets[QueenRay]) {
      std::uint64_t passed = 0;
      for (int p = frame + offset; MailboxIndex[p] >= 0; p += offset) {
        tables.Between[origin][MailboxIndex[p]] = passed;
        passed |= std::uint64_t{1} << MailboxIndex[p];
      }
    }
  }
}

TMoveTables BuildMoveTables() {
  TMoveTables tables;
  InitializeMoveTables(tables);
  return tables;
}

// Walks a chain of one table (no blocking) looking for the piece.
bool ChainHolds(const std::int8_t* chain, const TBoard& board, int square, std::uint8_t piece) {
  for (int u = chain[square]; u != square; u = chain[u]) {
    if (board[u] == piece) return true;
  }
  return false;
}

// A ray walk around the square: true when the first piece on some ray is a or b.
bool RayHolds(const TMoveTables& tables, int type, const TBoard& board, int square, std::uint8_t a,
              std::uint8_t b) {
  const std::int8_t* nextSquare = tables.NextSquare[type][square];
  const std::int8_t* nextRay = tables.NextRay[type][square];
  // An occupied square ends its direction: after it is checked, the walk jumps via NextRay, so
  // pieces behind a blocker are never seen.
  for (int u = nextSquare[square]; u != square;) {
    const std::uint8_t piece = board[u];
    if (piece == Empty) {
      u = nextSquare[u];
    } else {
      if (piece == a || piece == b) return true;
      u = nextRay[u];
    }
  }
  return false;
}

// pawnRay is the pawn type whose capture squares are the attackers' origins.
bool SquareAttacked(const TBoard& board, int square, int pawnRay, std::uint8_t colourBase) {
  const TMoveTables& tables = MoveTables();
  const std::uint8_t pawn = colourBase + WhitePawn, rook = colourBase + WhiteRook;
  const std::uint8_t knight = colourBase + WhiteKnight, bishop = colourBase + WhiteBishop;
  const std::uint8_t king = colourBase + WhiteKing, queen = colourBase + WhiteQueen;
  return ChainHolds(tables.NextRay[pawnRay][square], board, square, pawn) ||
         ChainHolds(tables.NextSquare[KnightRay][square], board, square, knight) ||
         RayHolds(tables, BishopRay, board, square, bishop, queen) ||
         RayHolds(tables, RookRay, board, square, rook, queen) ||
         ChainHolds(tables.NextSquare[KingRay][square], board, square, king);
}

}  // namespace

void InitializeMoveTables(TMoveTables& tables) {
  // The NoRay row keeps only these origin links, so a type 0 walk ends at once.
  for (int type = 0; type < 8; ++type) {
    for (int origin = 0; origin < 64; ++origin) {
      for (int square = 0; square < 64; ++square) {
        tables.NextSquare[type][origin][square] = static_cast<std::int8_t>(origin);
        tables.NextRay[type][origin][square] = static_cast<std::int8_t>(origin);
      }
    }
  }
  for (int type = WhitePawnRay; type <= BlackPawnRay; ++type) {
    for (int frame = 21; frame <= 98; ++frame) {
      const int origin = MailboxIndex[frame];
      if (origin < 0) continue;
      const TDirections dirs = CollectDirections(type, frame);
      if (IsPawnRay(type)) {
        ChainPawn(tables, type, origin, dirs);
      } else {
        ChainRays(tables, type, origin, dirs);
      }
    }
  }
  // These are cleared because FillReach skips the pawn types and FillBetween writes only squares
  // that are in line.
  for (auto& row : tables.Reach) {
    for (std::uint64_t& reach : row) reach = 0;
  }
  for (auto& row : tables.Between) {
    for (std::uint64_t& between : row) between = 0;
  }
  FillReach(tables);
  FillBetween(tables);
}

const TMoveTables& MoveTables() {
  // The function-local static is built once, and since C++11 that initialisation is thread-safe.
  static const TMoveTables tables = BuildMoveTables();
  return tables;
}

bool SquareAttackedByBlack(const TBoard& board, int square) {
  return SquareAttacked(board, square, WhitePawnRay, BlackPawn - WhitePawn);
}

bool SquareAttackedByWhite(const TBoard& board, int square) {
  return SquareAttacked(board, square, BlackPawnRay, 0);
}

// Resolving, playing and encoding plies: the chess work of every converted game.
// Reported per ply (time_per_ply), with the memory a game's move tree takes
// (bytes_per_ply) and a check that every ply of the sample games resolved.

#include <benchmark/benchmark.h>
#include <malloc.h>  // malloc_usable_size

#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "chess/resolve.h"
#include "chess/vyrchesstree.h"

// Heap bytes in use, counted as the allocator's chunks (usable size plus its
// header) while counting is on.
namespace {
bool counting = false;
std::size_t liveBytes = 0;
std::size_t ChunkSize(void* p) {
  return malloc_usable_size(p) + sizeof(std::size_t);
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (counting) liveBytes += ChunkSize(p);
  return p;
}
namespace {
void Release(void* p) {
  if (p != nullptr && counting) liveBytes -= ChunkSize(p);
  std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}

namespace {

// Two 19th-century games, as move tokens.
const char* const kGames[] = {
    "e4 e5 f4 exf4 Bc4 Qh4+ Kf1 b5 Bxb5 Nf6 Nf3 Qh6 d3 Nh5 Nh4 Qg5 Nf5 c6 g4 Nf6 Rg1 cxb5 h4 "
    "Qg6 h5 Qg5 Qf3 Ng8 Bxf4 Qf6 Nc3 Bc5 Nd5 Qxb2 Bd6 Bxg1 e5 Qxa1+ Ke2 Na6 Nxg7+ Kd8 Qf6+ "
    "Nxf6 Be7#",
    "e4 e5 Nf3 d6 d4 Bg4 dxe5 Bxf3 Qxf3 dxe5 Bc4 Nf6 Qb3 Qe7 Nc3 c6 Bg5 b5 Nxb5 cxb5 Bxb5+ "
    "Nbd7 O-O-O Rd8 Rxd7 Rxd7 Rd1 Qe6 Bxd7+ Nxd7 Qb8+ Nxb8 Rd8#",
};

std::vector<std::vector<std::string>> SampleGames() {
  std::vector<std::vector<std::string>> games;
  for (const char* text : kGames) {
    std::istringstream in(text);
    games.emplace_back();
    for (std::string token; in >> token;) games.back().push_back(token);
  }
  return games;
}

std::int64_t PliesOf(const std::vector<std::vector<std::string>>& games) {
  std::int64_t plies = 0;
  for (const auto& game : games) plies += static_cast<std::int64_t>(game.size());
  return plies;
}

void SetPerPly(benchmark::State& state, std::int64_t pliesPerIteration) {
  state.SetItemsProcessed(state.iterations() * pliesPerIteration);
  // Seconds per ply, printed with an SI prefix ("61.2n" is 61.2 ns).
  state.counters["time_per_ply"] = benchmark::Counter(
      static_cast<double>(pliesPerIteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The bare functions: resolve a token, play it, encode the update code.
void BM_ResolvePlayEncode(benchmark::State& state) {
  const auto games = SampleGames();
  std::int64_t unresolved = 0;
  for (auto _ : state) {
    for (const auto& game : games) {
      TBoard board = InitialBoard;
      TPositionFlags flags = InitialFlags;
      bool white = true;
      for (const std::string& token : game) {
        TChessMove move;
        ResolveMove(&board, token, white, white ? flags.WhiteKing : flags.BlackKing, move);
        const TBoard before = board;
        if (move.From >= 0) {
          if (board[move.From] == WhiteKing) flags.WhiteKing = move.To;
          if (board[move.From] == BlackKing) flags.BlackKing = move.To;
          ApplyMove(board, move);
        } else {
          ++unresolved;
        }
        char code[MaxCodeLength];
        benchmark::DoNotOptimize(EncodeFfenu(board, &before, code));
        white = !white;
      }
    }
  }
  SetPerPly(state, PliesOf(games));
  state.counters["unresolved"] = static_cast<double>(unresolved);
}
BENCHMARK(BM_ResolvePlayEncode);

// A whole tree per game: build it, ask every node for its update code, release it.
void BM_TreeBuildEncodeRelease(benchmark::State& state) {
  const auto games = SampleGames();
  for (auto _ : state) {
    for (const auto& game : games) {
      TVYRChessTree line;
      TVYRChessTreeNode* first = line.AppendNode();
      first->SetBoard(InitialBoard);
      first->SetFlags(InitialFlags);
      for (const std::string& token : game) line.AppendNode()->SetSan(token);
      for (auto* node = line.Nodes().GetFirst(); node != nullptr;
           node = line.Nodes().GetNext(node)) {
        benchmark::DoNotOptimize(node->GetFfenu().size());
      }
    }
  }
  SetPerPly(state, PliesOf(games));
}
BENCHMARK(BM_TreeBuildEncodeRelease);

// Heap bytes per ply of a 300-ply line with every code computed.
void BM_TreeBytesPerPly(benchmark::State& state) {
  constexpr int kPlies = 300;
  const char* cycle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  double bytesPerPly = 0;
  for (auto _ : state) {
    counting = true;
    const std::size_t before = liveBytes;
    auto line = std::make_unique<TVYRChessTree>();
    TVYRChessTreeNode* first = line->AppendNode();
    first->SetBoard(InitialBoard);
    first->SetFlags(InitialFlags);
    for (int ply = 0; ply < kPlies; ++ply) line->AppendNode()->SetSan(cycle[ply % 4]);
    for (auto* node = line->Nodes().GetFirst(); node != nullptr;
         node = line->Nodes().GetNext(node)) {
      benchmark::DoNotOptimize(node->GetFfenu().size());
    }
    bytesPerPly = static_cast<double>(liveBytes - before) / kPlies;
    line.reset();
    counting = false;
  }
  state.counters["bytes_per_ply"] = bytesPerPly;
  state.counters["node_size"] = sizeof(TVYRChessTreeNode);
}
BENCHMARK(BM_TreeBytesPerPly);

}  // namespace

BENCHMARK_MAIN();

// A live site as visitors see it: while its PGN file grows from 240 to 520
// games (the games-per-file figure a fresh conversion would choose grows from
// 5 to 11 on the way), the published catalogue is sampled every 10 ms with the
// game files it names, on a server and in a folder. No sample may show a
// game missing from the file the catalogue names.

#include "site/live_site.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/product.h"
#include "publish/ftp_test_server.h"
#include "publish_dialog/site_check.h"

namespace fs = std::filesystem;

namespace {

// Reads the catalogue and the game files it names every 10 ms, as a visitor
// of the site would, and notes every game it finds missing.
class Sampler {
 public:
  explicit Sampler(fs::path games) : Games(std::move(games)), Thread([this] { Run(); }) {}
  ~Sampler() { Stop(); }
  void Stop() {
    Stopping = true;
    if (Thread.joinable()) Thread.join();
  }
  int Samples = 0;
  std::vector<std::string> Problems;

 private:
  void Run() {
    while (!Stopping) {
      Sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void Sample() {
    std::vector<std::string> missing = MissingGames(Games);
    if (missing.size() == 1 && missing.front() == "no catalogue" && !Seen) return;  // not yet
    Seen = true;
    Problems.insert(Problems.end(), missing.begin(), missing.end());
    ++Samples;
  }

  fs::path Games;
  std::atomic<bool> Stopping{false};
  bool Seen = false;
  std::thread Thread;
};

void AppendGames(const fs::path& pgn, int from, int to) {
  std::ofstream out(pgn, std::ios::app);
  for (int i = from; i < to; ++i)
    out << "[Event \"Live open\"]\n[Round \"" << i / 8 << "\"]\n[White \"W" << i << "\"]\n"
        << "[Black \"B" << i << "\"]\n[Result \"*\"]\n\n1. e4 e5 2. Nf3 *\n\n";
}

// Grows the file in steps of 20 games, a live cycle after each, while the
// published games folder is sampled.
void GrowsWithoutEverBeingMixed(const quorvel::LiveDestination& destination,
                                const fs::path& publishedGames) {
  QTemporaryDir work;
  const fs::path root = work.path().toStdString();
  const fs::path pgn = root / "live.pgn";
  const QString site = QString::fromStdString((root / "site").string());
  const QString state = QString::fromStdString((root / "state").string());
  AppendGames(pgn, 0, 240);
  std::unique_ptr<TFtpClient> connection;
  Sampler sampler(publishedGames);
  int cycles = 0;
  for (int games = 240; games <= 520; games += 20) {
    if (games > 240) AppendGames(pgn, games - 20, games);
    const quorvel::LiveCycle cycle =
        quorvel::RunLiveCycle(QString::fromStdString(pgn.string()), site, destination, state,
                              connection, [] { return true; });
    ASSERT_TRUE(cycle.Ok) << cycle.Error.toStdString();
    EXPECT_EQ(cycle.Games, static_cast<std::size_t>(games));
    ++cycles;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a sample or more between
  }
  sampler.Stop();
  EXPECT_EQ(cycles, 15);
  EXPECT_GT(sampler.Samples, 30);
  EXPECT_TRUE(sampler.Problems.empty())
      << sampler.Problems.size() << " problems in " << sampler.Samples
      << " samples, the first: " << sampler.Problems.front();
  // The site kept the figure it was first published with.
  EXPECT_NE(ReadOrEmpty(publishedGames / "headers.xml").find("gamesperfile=\"5\""),
            std::string::npos);
  EXPECT_TRUE(fs::exists(publishedGames / "gamedata103.xml"));
}

}  // namespace

TEST(LiveSite, NeverSeenMixedOnAServer) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  quorvel::LiveDestination destination;
  destination.Login.Host = "127.0.0.1";
  destination.Login.Port = static_cast<std::uint16_t>(server.Port);
  destination.Login.User = TFtpTestServer::kUser;
  destination.Login.Password = TFtpTestServer::kPassword;
  destination.Login.Passive = true;
  destination.RemoteDir = "/";
  GrowsWithoutEverBeingMixed(destination, server.Home() / quorvel::GamesFolderName);
}

TEST(LiveSite, NeverSeenMixedInAFolder) {
  QTemporaryDir folder;
  quorvel::LiveDestination destination;
  destination.Folder = folder.path();
  GrowsWithoutEverBeingMixed(destination,
                             fs::path(folder.path().toStdString()) / quorvel::GamesFolderName);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

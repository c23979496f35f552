// quorvel-publish --to and --watch as a user runs them: the options they take,
// a site written into a folder (and a second run that finds nothing to send),
// and a watch whose login is refused, which ends instead of retrying forever.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "publish/ftp_test_server.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int Status = -1;
  std::string Out;
};

// Runs quorvel-publish with stdout and stderr merged into Out. The folder is static, so it lives
// across calls and every run in this program shares one XDG_DATA_HOME; a later run therefore finds
// what an earlier one stored there.
RunResult Publish(const QStringList& args, const char* password = nullptr) {
  static QTemporaryDir home;  // manifests and live sites of these runs
  QProcess process;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  // Drops any inherited password, so the program sees one only when the caller passes it; a null
  // password leaves it unset.
  env.remove("QUORVEL_FTP_PASSWORD");
  if (password) env.insert("QUORVEL_FTP_PASSWORD", password);
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QUORVEL_BIN_DIR "/quorvel-publish", args);
  // Gives the child's stdin end of input, so a read from it returns at once instead of waiting
  // until the time limit.
  process.closeWriteChannel();
  // A run still going after 60 s is killed and reported as -2, which tells a hang apart from a
  // crash (-1).
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(5000);
    return {-2, process.readAll().toStdString()};
  }
  // The exit code holds only for a normal exit; a run ended by a signal or a crash gives -1.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

}  // namespace

TEST(PublishLiveCli, UsageErrors) {
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {{"--to", "/tmp/x", "--host", "h", "--user", "u", "F"}, "--to and --host exclude each other"},
      {{"--to", "", "F"}, "--to needs a folder"},
      {{"--site", "/tmp/s", "--to", "/tmp/x", "F"}, "--site goes with --watch"},
      {{"--to", "/tmp/x", "--watch", "g.pgn", "F"}, "--watch takes no FOLDER"},
      {{"--watch", "g.pgn"}, "--host is required (or --to DIR)"},
      {{"--to", "/tmp/x", "--protocol", "sftp", "F"}, "--protocol goes with --host"},
  };
  // Each case must end with status 2 and print its message; no password is given to any of them.
  for (const auto& c : cases) {
    const RunResult run = Publish(c.args);
    EXPECT_EQ(run.Status, 2) << run.Out;
    EXPECT_NE(run.Out.find(c.says), std::string::npos) << run.Out;
  }
}

TEST(PublishLiveCli, SiteIntoAFolderThenOnlyChanges) {
  TLocalFiles converted;
  converted.WriteText("headers.xml", "<?xml version=\"1.0\"?>\n<headers/>\n");
  converted.Write("gamedata0.xml", 5000);
  TLocalFiles target;
  const QString to = QString::fromStdString((target.Root() / "site").string());
  const QString from = QString::fromStdString(converted.Root().string());

  // The first run into an empty target sends everything: the two converted files plus the pages, 4
  // in all.
  RunResult run = Publish({"--to", to, from});
  ASSERT_EQ(run.Status, 0) << run.Out;
  EXPECT_NE(run.Out.find("4 files sent, 0 deleted"), std::string::npos) << run.Out;
  for (const char* name : {"headers.xml", "gamedata0.xml"}) {
    EXPECT_EQ(ReadFile(target.Root() / "site" / "vyr_quorvel_games" / name),
              ReadFile(converted.Root() / name));
  }
  EXPECT_TRUE(fs::exists(target.Root() / "site" / "vyr_quorvel.htm"));

  // gamedata0.xml is rewritten with other content, so the second run finds only that file changed
  // and sends just 1.
  converted.Write("gamedata0.xml", 6000);
  run = Publish({"--to", to, from});
  ASSERT_EQ(run.Status, 0) << run.Out;
  EXPECT_NE(run.Out.find("1 files sent, 0 deleted"), std::string::npos) << run.Out;

  // A folder that does not exist is a failed run (1), not a usage error (2).
  run = Publish({"--to", to, from + "/missing"});
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_NE(run.Out.find("no games"), std::string::npos) << run.Out;
}

TEST(PublishLiveCli, WatchWithARefusedLoginEnds) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles files;
  const std::string pgn = files.WriteText("g.pgn", "[White \"A\"]\n\n1. e4 *\n");
  const RunResult run =
      Publish({"--host", QString::fromStdString(server.HostName()), "--user", TFtpTestServer::kUser,
               "--no-tls", "--passive", "--watch", QString::fromStdString(pgn), "--site",
               QString::fromStdString((files.Root() / "site").string())},
              "wrong-password");
  // The 530 reply must end the watch with status 1; a watch that kept retrying would instead run
  // into the 60 s limit and give -2.
  EXPECT_EQ(run.Status, 1) << run.Out;
  EXPECT_NE(run.Out.find("cannot log in: 530"), std::string::npos) << run.Out;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// quorvel-publish against a real FTP server: where the files go, where the
// password comes from, how each failure ends the run, and a second run that
// sends only what changed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "publish/ftp_test_server.h"

namespace fs = std::filesystem;

namespace {

// Status holds the exit code, or -1 when the process did not exit normally, so a crash can never
// pass as a success of 0.
struct RunResult {
  int Status = -1;
  std::string Out, Err;
};

// Runs quorvel-publish; password goes to standard input unless envPassword is set.
RunResult Publish(const QStringList& args, const std::string& stdinText,
                  const char* envPassword = nullptr) {
  // It is static, so every run in this test program shares one data home, apart from the user's
  // own. A later run sees what an earlier one recorded, which the "unchanged" step below needs in
  // order to send nothing.
  static QTemporaryDir data;  // what these runs know of their destinations
  QProcess process;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data.path());
  // The inherited variable is dropped first, so a password from the tester's own environment never
  // reaches the program; only envPassword, when given, is set.
  env.remove("QUORVEL_FTP_PASSWORD");
  if (envPassword) env.insert("QUORVEL_FTP_PASSWORD", envPassword);
  process.setProcessEnvironment(env);
  process.start(QUORVEL_BIN_DIR "/quorvel-publish", args);
  // Closing standard input right after writing lets a program that reads the password see end of
  // input instead of waiting for more.
  process.write(stdinText.c_str());
  process.closeWriteChannel();
  process.waitForFinished(120000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

// A folder as quorvel-convert writes it: the games directly in it, no pages.
class ConvertedFolder {
 public:
  // There is one 70000-byte game file beside headers.xml and no pages, so the pages must come from
  // the program folder.
  ConvertedFolder() {
    Files.WriteText("headers.xml", "<?xml version=\"1.0\"?>\n<headers/>\n");
    Files.Write("gamedata0.xml", 70000);
  }
  QString Path() const { return QString::fromStdString(Files.Root().string()); }
  TLocalFiles Files;
};

TEST(PublishCli, ConvertedFolderWithPasswordFromStandardInput) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  ConvertedFolder folder;
  // Typed as an address.
  const QString host = "ftp://" + QString::fromStdString(server.HostName()) + "/";
  // With --dir htdocs/site, the game files are expected under htdocs/site/vyr_quorvel_games and
  // the pages one level up, in htdocs/site itself.
  const RunResult run = Publish({"--host", host, "--user", TFtpTestServer::kUser, "--dir",
                                 "htdocs/site", "--no-tls", "--passive", folder.Path()},
                                std::string(TFtpTestServer::kPassword) + "\n");
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  const fs::path site = server.Home() / "htdocs" / "site";
  for (const char* name : {"headers.xml", "gamedata0.xml"}) {
    EXPECT_EQ(ReadFile(site / "vyr_quorvel_games" / name), ReadFile(folder.Files.Root() / name))
        << name;
  }
  // The pages come from the program folder when the folder lacks them.
  for (const char* page : {"quorvel_gui.html", "vyr_quorvel.htm"}) {
    EXPECT_EQ(ReadFile(site / page), ReadFile(fs::path(QUORVEL_BIN_DIR) / page)) << page;
  }
  EXPECT_NE(run.Out.find("Completed ("), std::string::npos) << run.Out;
  // The printed address is expected to leave out htdocs and begin at site.
  EXPECT_NE(run.Out.find("http://127.0.0.1/site/vyr_quorvel.htm"), std::string::npos) << run.Out;
}

// The STOR commands the server received so far.
long Stores(const TFtpTestServer& server) {
  // Each STOR is one uploaded file, so the difference between two counts is what a single run
  // sent.
  const auto commands = server.Commands();
  return std::count_if(commands.begin(), commands.end(),
                       [](const std::string& line) { return line.rfind("STOR ", 0) == 0; });
}

TEST(PublishCli, AgainSendsOnlyChangesAndADisagreeingServerGetsEverything) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  ConvertedFolder folder;
  folder.Files.Write("gamedata1.xml", 3000);
  // No --dir is passed below, yet the files are expected in this pre-made www/vyr_quorvel_games.
  const fs::path site = server.Home() / "www" / "vyr_quorvel_games";
  fs::create_directories(site);
  auto publish = [&] {
    return Publish({"--host", QString::fromStdString(server.HostName()), "--user",
                    TFtpTestServer::kUser, "--no-tls", "--passive", folder.Path()},
                   {}, TFtpTestServer::kPassword);
  };
  auto expectSame = [&] {
    for (const auto& entry : fs::directory_iterator(folder.Files.Root())) {
      EXPECT_EQ(ReadFile(site / entry.path().filename()), ReadFile(entry.path())) << entry.path();
    }
  };
  const std::string port = std::to_string(server.Port);
  // Each step makes a change, runs once, and expects a phrase and a number of uploads. First run:
  // 3 folder files plus 2 pages make 5. Rewriting gamedata1.xml to 3100 bytes sends 1 file, shown
  // as 3 Kb. Removing it sends only the rewritten headers.xml. Corrupting gamedata0.xml on the
  // server resends all 4 remaining files, not just that one.
  const struct {
    const char* name;
    std::function<void()> change;
    std::string says;
    long stores;
  } steps[] = {
      {"first", [] {}, "Publishing 5 files", 5},
      {"unchanged", [] {}, "Publishing 0 files (0 Kb) to 127.0.0.1:" + port + "; 5 unchanged", 0},
      {"one game file changed", [&] { folder.Files.Write("gamedata1.xml", 3100); },
       "Publishing 1 files (3 Kb) to 127.0.0.1:" + port + "; 4 unchanged", 1},
      {"a game file fewer",
       [&] {
         fs::remove(folder.Files.Root() / "gamedata1.xml");
         folder.Files.WriteText("headers.xml", "<?xml version=\"1.0\"?>\n<headers n=\"1\"/>\n");
       },
       "Publishing 1 files", 1},
      {"the server changed behind our back",
       [&] { std::ofstream(site / "gamedata0.xml") << "short"; }, "Publishing 4 files", 4},
  };
  // SCOPED_TRACE names the step in any failure. Stores are counted before and after each run, so
  // step.stores is per run.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const long before = Stores(server);
    const RunResult run = publish();
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find(step.says), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Completed ("), std::string::npos) << run.Out;
    EXPECT_EQ(Stores(server) - before, step.stores);
    expectSame();
  }
  // After the "a game file fewer" step, the removed game file must also be gone from the server.
  EXPECT_FALSE(fs::exists(site / "gamedata1.xml")) << "a stale game file stayed";
}

TEST(PublishCli, FailuresStopWithTheirText) {
  TFtpTestServer server;
  // At this rate, the 70000-byte game file would take 140 s, far beyond the 2 s limit that the
  // time limit case gives.
  TFtpTestServer slow({0, 0, 500, {}});  // 500 bytes a second: never done in time
  ASSERT_TRUE(server.Running() && slow.Running());
  ConvertedFolder folder;
  const QString user = TFtpTestServer::kUser;
  // Status 1 is for failures met while running: login, connection, TLS, time or a missing folder.
  // Status 2 is for bad arguments, rejected before any connection.
  struct Case {
    const char* name;
    QStringList args;
    const char* password;
    int status;
    const char* error;
  } cases[] = {
      {"wrong password",
       {"--host", QString::fromStdString(server.HostName()), "--user", user, "--no-tls"},
       "Wr0ng-pass",
       1,
       "Invalid username or password."},
      {"nothing listening",
       {"--host", "127.0.0.1:1", "--user", user, "--no-tls"},
       "Pw-Unused-7",
       1,
       "Could not connect to 127.0.0.1:1: the connection was refused"},
      {"a name not found",
       {"--host", "nosuch.invalid", "--user", user, "--no-tls"},
       "Pw-Unused-7",
       1,
       "Could not connect to nosuch.invalid: the host name nosuch.invalid was not found"},
      {"server without TLS",
       {"--host", QString::fromStdString(server.HostName()), "--user", user},
       "Pw-Plain-8",
       1,
       "pass --no-tls"},
      {"time limit",
       {"--host", QString::fromStdString(slow.HostName()), "--user", user, "--no-tls", "--passive",
        "--timeout", "2", "--dir", "site"},
       TFtpTestServer::kPassword,
       1,
       "Time limit of 2 s reached"},
      {"no host", {"--user", user}, "Pw-Usage-9", 2, "--host is required"},
      {"time limit beyond the clock",
       {"--host", "h", "--user", user, "--timeout", "2147484"},
       "Pw-Usage-9",
       2,
       "--timeout takes a number of seconds from 0 to 2147483"},
      {"ftps address without TLS",
       {"--host", "ftps://h:2121/", "--user", user, "--no-tls"},
       "Pw-Usage-9",
       2,
       "needs TLS"},
      {"bad fingerprint",
       {"--host", "h", "--user", user, "--fingerprint", "12:34"},
       "Pw-Usage-9",
       2,
       "--fingerprint"},
  };
  for (const Case& c : cases) {
    const RunResult run = Publish(c.args + QStringList{folder.Path()}, "", c.password);
    EXPECT_EQ(run.Status, c.status) << c.name << "\n" << run.Out << run.Err;
    EXPECT_NE(run.Err.find(c.error), std::string::npos) << c.name << "\n" << run.Err;
    // Each case's password, passed through the environment, must not appear in either stream, even
    // when the run fails.
    EXPECT_EQ((run.Out + run.Err).find(c.password), std::string::npos)
        << c.name << ": password shown";
  }
  // This is run apart from the cases because its folder argument replaces folder.Path(); a missing
  // folder gives status 1, not the usage status 2.
  const RunResult missing =
      Publish({"--host", "h", "--user", user, "/nonexistent/folder"}, "", "Pw-Usage-9");
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("/nonexistent/folder: no such folder"), std::string::npos)
      << missing.Err;
}

}  // namespace

// The QCoreApplication is created before any test runs, so the Qt objects used in the tests have
// an application instance.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

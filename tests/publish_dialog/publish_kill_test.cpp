// quorvel-publish killed (SIGKILL) in the middle of an upload and run again,
// over FTP, FTPS and SFTP, on both ways of publishing: a one-off publication
// of a folder (the upload engine), here with another games-per-file figure
// than the site's, and --watch (live cycles). While the killed run is dead the
// site on the server is whole (no game missing from the file its catalogue
// names); after the rerun it is exactly the new one, with nothing left of the
// killed run.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "convert/product.h"
#include "publish/ftp_test_server.h"
#include "publish_dialog/site_check.h"
#include "publish_dialog/ssh_test_server.h"

namespace fs = std::filesystem;

namespace {

enum class Protocol { Ftp, Ftps, Sftp };
enum class Way { OneOff, Watch };

const char* Name(Protocol protocol) {
  return protocol == Protocol::Ftp ? "Ftp" : protocol == Protocol::Ftps ? "Ftps" : "Sftp";
}

// The files below a folder by relative name, without the local state file.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_regular_file() && name.find(".quorvel-games-state") == std::string::npos)
      files[name] = ReadFile(entry.path());
  }
  return files;
}

// Every name below a folder, folders too.
std::vector<std::string> Names(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(entry.path(), root).generic_string());
  return names;
}

void WriteGames(const fs::path& pgn, int games) {
  std::ofstream out(pgn, std::ios::trunc);
  for (int i = 0; i < games; ++i)
    out << "[Event \"Open\"]\n[Round \"" << i / 10 << "\"]\n[White \"W" << i << "\"]\n[Black \"B"
        << i << "\"]\n[Result \"*\"]\n\n1. d4 d5 2. c4 *\n\n";
}

class PublishKill : public ::testing::TestWithParam<std::tuple<Protocol, Way>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Work.isValid());
    Root = Work.path().toStdString();
    Env.insert("HOME", Work.filePath("home"));
    Env.insert("XDG_DATA_HOME", Work.filePath("home/data"));
    Env.remove("QUORVEL_KEY_PASSPHRASE");
    Env.remove("SSH_AUTH_SOCK");
    fs::create_directories(Root / "home/.ssh");
    switch (std::get<0>(GetParam())) {
      case Protocol::Ftp:
      case Protocol::Ftps: {
        TFtpServerOptions options;
        if (std::get<0>(GetParam()) == Protocol::Ftps) {
          Cert = MakeCertificate(Work);
          options.CertFile = Cert.Pem;
        }
        Ftp = std::make_unique<TFtpTestServer>(options);
        ASSERT_TRUE(Ftp->Running());
        Env.insert("QUORVEL_FTP_PASSWORD", TFtpTestServer::kPassword);
        Login = {"--host", QString::fromStdString(Ftp->HostName()), "--user",
                 TFtpTestServer::kUser};
        Login << (Cert.Pem.empty()
                      ? QStringList{"--no-tls"}
                      : QStringList{"--fingerprint", QString::fromStdString(Cert.Sha256)});
        Site = Ftp->Home() / "site";
        break;
      }
      case Protocol::Sftp: {
        const TKeyPair key = MakeKey(Root / "id_kill");
        Sshd = std::make_unique<TSshd>(std::vector<std::string>{key.PublicLine});
        ASSERT_TRUE(Sshd->Started) << Sshd->Process.readAllStandardError().toStdString();
        Login = {"--protocol", "sftp",
                 "--host",     Sshd->HostName(),
                 "--user",     QString::fromStdString(CurrentUser()),
                 "--key",      QString::fromStdString(key.Private),
                 "--host-key", QString::fromStdString(Sshd->HostKey.Fingerprint)};
        Site = Sshd->Home() / "site";
        break;
      }
    }
    Login << "--dir"
          << "site";
  }

  void TearDown() override {
    if (Running && Running->state() != QProcess::NotRunning) {
      Running->kill();
      Running->waitForFinished(5000);
    }
  }

  QProcess& Start(const QStringList& args) {
    Running = std::make_unique<QProcess>();
    Running->setProcessEnvironment(Env);
    Running->setProcessChannelMode(QProcess::MergedChannels);
    Running->start(QUORVEL_BIN_DIR "/quorvel-publish", Login + args);
    Running->waitForStarted(10000);
    return *Running;
  }

  // Runs quorvel-publish to its end; its exit status, output in Output.
  int Run(const QStringList& args) {
    QProcess& process = Start(args);
    process.waitForFinished(60000);
    Output = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  // Waits (boundedly) until ready() holds, then kills the run at once.
  bool KillWhen(const std::function<bool()>& ready) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
      if (clock.elapsed() > 30000 || Running->state() == QProcess::NotRunning) return false;
      QThread::msleep(2);
    }
    ::kill(static_cast<pid_t>(Running->processId()), SIGKILL);
    Running->waitForFinished(5000);
    return true;
  }

  // A --watch run until its first cycle's line, then ended with Ctrl+C.
  void WatchOneCycle(const QStringList& args) {
    QProcess& watch = Start(args);
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (!out.contains(" files sent") && !out.contains("failed") && clock.elapsed() < 60000) {
      watch.waitForReadyRead(200);
      out += watch.readAll();
    }
    ASSERT_TRUE(out.contains(" files sent")) << out.toStdString();
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(15000));
  }

  static int Count(const fs::path& folder) {
    std::error_code error;
    int count = 0;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
      ++count;
    return count;
  }

  // The server's site holds exactly the pages and the games of `games` (a
  // games folder), nothing of any run besides.
  void ExpectExactly(const fs::path& games) {
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : Tree(games))
      expected[std::string(quorvel::GamesFolderName) + "/" + name] = bytes;
    for (const char* page : {quorvel::GuiPage, quorvel::WebPage})
      expected[page] = ReadFile(fs::path(QUORVEL_BIN_DIR) / page);
    EXPECT_EQ(Tree(Site), expected);
    for (const std::string& name : Names(Site))
      EXPECT_EQ(name.find(".part"), std::string::npos) << "left behind: " << name;
  }

  void OneOff();
  void Watch();

  QTemporaryDir Work;
  fs::path Root;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  TSelfSigned Cert;
  std::unique_ptr<TFtpTestServer> Ftp;
  std::unique_ptr<TSshd> Sshd;
  QStringList Login;
  fs::path Site;  // the site's folder on the server
  std::unique_ptr<QProcess> Running;
  std::string Output;
};

// Old games with 5 a file, then 200 with one a file: the killed run had
// staged the new games beside the old ones, which stayed whole.
void PublishKill::OneOff() {
  const fs::path oldGames = Root / "old", newGames = Root / "new";
  WriteGames(Root / "old.pgn", 60);
  WriteGames(Root / "new.pgn", 200);
  ASSERT_EQ(RunProgram(QUORVEL_BIN_DIR "/quorvel-convert",
                       {QString::fromStdString((Root / "old.pgn").string()),
                        QString::fromStdString(oldGames.string())})
                .Status,
            0);
  ASSERT_EQ(
      RunProgram(QUORVEL_BIN_DIR "/quorvel-convert",
                 {"--games-per-file", "1", QString::fromStdString((Root / "new.pgn").string()),
                  QString::fromStdString(newGames.string())})
          .Status,
      0);
  ASSERT_EQ(Run({QString::fromStdString(oldGames.string())}), 0) << Output;

  const fs::path staging = Site / (std::string(quorvel::GamesFolderName) + ".part");
  Start({QString::fromStdString(newGames.string())});
  ASSERT_TRUE(KillWhen([&] { return Count(staging) >= 10; })) << Running->readAll().toStdString();
  EXPECT_EQ(MissingGames(Site / quorvel::GamesFolderName), std::vector<std::string>{});
  EXPECT_EQ(Tree(Site / quorvel::GamesFolderName), Tree(oldGames)) << "the old games, whole";

  ASSERT_EQ(Run({QString::fromStdString(newGames.string())}), 0) << Output;
  ExpectExactly(newGames);
}

// A live event of 60 games grows to 200: the killed cycle had stored some of
// the new game files, the catalogue on the server still names only games its
// files hold.
void PublishKill::Watch() {
  const fs::path pgn = Root / "live.pgn", local = Root / "local-site";
  const QStringList watch{"--watch", QString::fromStdString(pgn.string()), "--site",
                          QString::fromStdString(local.string())};
  WriteGames(pgn, 60);
  WatchOneCycle(watch);
  const fs::path games = Site / quorvel::GamesFolderName;
  const int before = Count(games);

  WriteGames(pgn, 200);
  Start(watch);
  ASSERT_TRUE(KillWhen([&] { return Count(games) >= before + 5; }))
      << Running->readAll().toStdString();
  EXPECT_EQ(MissingGames(games), std::vector<std::string>{});

  WatchOneCycle(watch);
  ExpectExactly(local / quorvel::GamesFolderName);
}

TEST_P(PublishKill, RerunLeavesExactlyTheNewSite) {
  if (std::get<1>(GetParam()) == Way::OneOff)
    OneOff();
  else
    Watch();
}

INSTANTIATE_TEST_SUITE_P(Protocols, PublishKill,
                         ::testing::Combine(::testing::Values(Protocol::Ftp, Protocol::Ftps,
                                                              Protocol::Sftp),
                                            ::testing::Values(Way::OneOff, Way::Watch)),
                         [](const auto& info) {
                           return std::string(Name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) == Way::OneOff ? "OneOff" : "Watch");
                         });

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

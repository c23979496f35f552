// quorvel-publish over SFTP against real servers: OpenSSH's sshd with key
// logins (a temporary configuration, host key and login folder) and a
// python3-paramiko server with a password login. Runs with HOME in a
// temporary folder, so ~/.ssh/known_hosts is the test's own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "publish/ftp_test_server.h"
#include "publish_dialog/ssh_test_server.h"

namespace fs = std::filesystem;

namespace {

class PublishSftp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Work.isValid());
    Env.insert("HOME", Work.filePath("home"));
    Env.insert("XDG_DATA_HOME", Work.filePath("home/data"));
    Env.remove("QUORVEL_FTP_PASSWORD");
    Env.remove("QUORVEL_KEY_PASSPHRASE");
    Env.remove("SSH_AUTH_SOCK");
    Env.remove("DISPLAY");  // the publisher needs none
    Env.remove("WAYLAND_DISPLAY");
    QDir().mkpath(Work.filePath("home/.ssh"));
    Games = Work.filePath("games");
    // A converted corpus file; the repository's fixture when the corpus is absent.
    QString pgn = QStringLiteral(QUORVEL_CORPUS_DIR "/real/bhlangonijr__chesslib/linares_2002.pgn");
    if (!QFile::exists(pgn)) pgn = QStringLiteral(QUORVEL_FIXTURES_DIR "/awkward.pgn");
    const RunResult converted = RunProgram(QUORVEL_BIN_DIR "/quorvel-convert", {pgn, Games});
    ASSERT_EQ(converted.Status, 0) << converted.Err;
  }

  RunResult Publish(const QStringList& args, const std::string& input = {}) {
    return RunProgram(
        QUORVEL_BIN_DIR "/quorvel-publish",
        QStringList{"--protocol", "sftp", "--timeout", "60"} + args + QStringList{Games}, Env,
        input, 90000);
  }

  // Every file published into site: the two pages and the converted games.
  void ExpectPublished(const fs::path& site) {
    for (const char* page : {"quorvel_gui.html", "vyr_quorvel.htm"})
      EXPECT_EQ(ReadFile(site / page), ReadFile(fs::path(QUORVEL_BIN_DIR) / page)) << page;
    int games = 0;
    for (const auto& entry : fs::directory_iterator(Games.toStdString())) {
      ++games;
      EXPECT_EQ(ReadFile(site / "vyr_quorvel_games" / entry.path().filename()),
                ReadFile(entry.path()))
          << entry.path();
    }
    EXPECT_GE(games, 2);
    for (const auto& entry : fs::recursive_directory_iterator(site))
      EXPECT_NE(entry.path().extension(), ".part") << "left behind: " << entry.path();
  }

  void TrustInKnownHosts(const QString& hostName, const std::string& publicLine) {
    const QString host = hostName.section(':', 0, 0), port = hostName.section(':', 1);
    const std::string line = "[" + host.toStdString() + "]:" + port.toStdString() + " " +
                             publicLine.substr(0, publicLine.rfind(' '));  // without the comment
    WriteText(Work.filePath("home/.ssh/known_hosts").toStdString(), line + "\n");
  }

  QTemporaryDir Work;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  QString Games;
};

TEST_F(PublishSftp, KeyLoginsHostKeysKnownPinnedUnknownAndChanged) {
  const fs::path work = Work.path().toStdString();
  const TKeyPair plain = MakeKey(work / "id_plain");
  const TKeyPair locked = MakeKey(work / "id_locked", "pass-phrase-9");
  TSshd sshd({plain.PublicLine, locked.PublicLine});
  ASSERT_TRUE(sshd.Started) << sshd.Process.readAllStandardError().toStdString();
  ASSERT_FALSE(sshd.HostKey.Fingerprint.empty());
  const QStringList login{"--host", sshd.HostName(), "--user",
                          QString::fromStdString(CurrentUser())};
  const QString plainKey = QString::fromStdString(plain.Private);

  // Unknown: refused, with the fingerprint to pin.
  RunResult run = Publish(login + QStringList{"--key", plainKey});
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("--host-key " + sshd.HostKey.Fingerprint), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(sshd.Home() / "public_html" / "vyr_quorvel.htm"));

  // Pinned: accepted; "auto" finds public_html.
  run = Publish(login + QStringList{"--key", plainKey, "--host-key",
                                    QString::fromStdString(sshd.HostKey.Fingerprint)});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  ExpectPublished(sshd.Home() / "public_html");

  // Known to known_hosts: accepted; the passphrase of a locked key from the
  // environment; the files of the first run are replaced.
  TrustInKnownHosts(sshd.HostName(), sshd.HostKey.PublicLine);
  fs::remove(sshd.Home() / "public_html" / "vyr_quorvel_games" / "headers.xml");
  WriteText(sshd.Home() / "public_html" / "vyr_quorvel.htm", "stale");
  Env.insert("QUORVEL_KEY_PASSPHRASE", "pass-phrase-9");
  run = Publish(login + QStringList{"--key", QString::fromStdString(locked.Private)});
  Env.remove("QUORVEL_KEY_PASSPHRASE");
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  ExpectPublished(sshd.Home() / "public_html");

  // A wrong passphrase: the key cannot be opened, which no retry mends and
  // no password is to blame for.
  Env.insert("QUORVEL_KEY_PASSPHRASE", "not-the-phrase");
  run = Publish(login + QStringList{"--key", QString::fromStdString(locked.Private)});
  Env.remove("QUORVEL_KEY_PASSPHRASE");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Cannot use the private key file " + locked.Private +
                         ": a wrong passphrase, or not a private key."),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Err.find("Invalid username or password"), std::string::npos) << run.Err;
  EXPECT_EQ((run.Out + run.Err).find("not-the-phrase"), std::string::npos) << "passphrase shown";

  // A key that is not authorized: a refused login, headed as one.
  const TKeyPair stranger = MakeKey(work / "id_stranger");
  run = Publish(login + QStringList{"--key", QString::fromStdString(stranger.Private)});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("The server did not accept the private key " + stranger.Private),
            std::string::npos)
      << run.Err;

  // Changed: known_hosts holds another key, or the pin names another one.
  const TKeyPair other = MakeKey(work / "other_host");
  TrustInKnownHosts(sshd.HostName(), other.PublicLine);
  run = Publish(login + QStringList{"--key", plainKey});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("differs from the one known_hosts holds"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(sshd.HostKey.Fingerprint), std::string::npos) << run.Err;
  fs::remove(Work.filePath("home/.ssh/known_hosts").toStdString());
  run = Publish(login + QStringList{"--key", plainKey, "--host-key",
                                    QString::fromStdString(other.Fingerprint)});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("differs from the pinned one"), std::string::npos) << run.Err;
}

TEST_F(PublishSftp, PasswordLoginAndAWrongPassword) {
  TPasswordServer server;
  ASSERT_GT(server.Port, 0) << server.Process.readAllStandardError().toStdString();
  const QStringList login{"--host",     server.HostName(),
                          "--user",     TPasswordServer::kUser,
                          "--host-key", QString::fromStdString(server.HostKeyFingerprint)};

  RunResult run = Publish(login, std::string(TPasswordServer::kPassword) + "\n");
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  ExpectPublished(server.Home() / "public_html");
  // Again with a changed game file: only it goes, and the plain rename cannot
  // replace, so the old copy goes first.
  const fs::path changed = fs::path(Games.toStdString()) / "gamedata0.xml";
  WriteText(changed, ReadFile(changed) + "\n");
  run = Publish(login, std::string(TPasswordServer::kPassword) + "\n");
  EXPECT_NE(run.Out.find("Publishing 1 files"), std::string::npos) << run.Out;
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  ExpectPublished(server.Home() / "public_html");

  // A wrong password ends the run with its own error, not the time limit.
  run = Publish(login, "Wr0ng-sftp\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("Invalid username or password."), std::string::npos) << run.Err;
  EXPECT_EQ((run.Out + run.Err).find("Wr0ng-sftp"), std::string::npos) << "password shown";

  // Usage errors.
  for (const QStringList& args :
       {QStringList{"--host", "h", "--user", "u", "--host-key", "SHA256:short"},
        QStringList{"--host", "h", "--user", "u", "--key", "k", "--agent"}}) {
    run = Publish(args);
    EXPECT_EQ(run.Status, 2) << args.join(' ').toStdString() << run.Err;
  }
}

// A server whose only key exchange method this program does not offer: a
// final error at once that names both sides' methods.
TEST_F(PublishSftp, NoKeyExchangeInCommonSaysWhich) {
  TPasswordServer server("diffie-hellman-group1-sha1");
  ASSERT_GT(server.Port, 0) << server.Process.readAllStandardError().toStdString();
  QElapsedTimer clock;
  clock.start();
  const RunResult run = Publish({"--host", server.HostName(), "--user", TPasswordServer::kUser,
                                 "--host-key", QString::fromStdString(server.HostKeyFingerprint)},
                                std::string(TPasswordServer::kPassword) + "\n");
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_LT(clock.elapsed(), 15000);
  for (const char* part : {"No secure connection: the server and this program have no SSH key "
                           "exchange method in common: ours are curve25519-sha256",
                           "the server's are diffie-hellman-group1-sha1"})
    EXPECT_NE(run.Err.find(part), std::string::npos) << part << "\n" << run.Err;
  EXPECT_EQ(run.Err.find("Could not connect to host"), std::string::npos) << run.Err;
}

// --watch over SFTP: the first cycle publishes the site, a game appended to
// the file sends only the changed files, Ctrl+C (or SIGTERM) ends the watch.
TEST_F(PublishSftp, WatchKeepsTheSiteUpToDate) {
  const fs::path work = Work.path().toStdString();
  const TKeyPair key = MakeKey(work / "id_watch");
  TSshd sshd({key.PublicLine});
  ASSERT_TRUE(sshd.Started) << sshd.Process.readAllStandardError().toStdString();
  const fs::path pgn = work / "event.pgn";
  WriteText(pgn, "[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 e5 *\n\n");
  const fs::path site = work / "site";

  QProcess watch;
  watch.setProcessEnvironment(Env);
  watch.start(
      QUORVEL_BIN_DIR "/quorvel-publish",
      {"--protocol", "sftp", "--host", sshd.HostName(), "--user",
       QString::fromStdString(CurrentUser()), "--key", QString::fromStdString(key.Private),
       "--host-key", QString::fromStdString(sshd.HostKey.Fingerprint), "--watch",
       QString::fromStdString(pgn.string()), "--site", QString::fromStdString(site.string())});
  watch.closeWriteChannel();
  QString out;
  // Waits for the next cycle's line (at most 30 s) and returns it.
  auto nextCycle = [&]() -> QString {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
      watch.waitForReadyRead(200);
      out += QString::fromLocal8Bit(watch.readAll());
      const int end = out.indexOf(" s\n");
      if (end >= 0 && (out.contains(" files sent") || out.contains("failed"))) {
        const QString line = out.left(end + 2);
        out.remove(0, end + 3);
        return line;
      }
    }
    return QStringLiteral("no cycle within 30 s: ") + out + watch.readAllStandardError();
  };
  auto expectMirror = [&] {
    const fs::path remote = sshd.Home() / "public_html";
    for (const char* name : {"vyr_quorvel.htm", "quorvel_gui.html", "vyr_quorvel_games/headers.xml",
                             "vyr_quorvel_games/gamedata0.xml"}) {
      EXPECT_EQ(ReadFile(remote / name), ReadFile(site / name)) << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(remote))
      EXPECT_NE(entry.path().extension(), ".part") << "left behind: " << entry.path();
  };

  QString line = nextCycle();
  EXPECT_TRUE(line.contains("1 games, 7 files sent")) << line.toStdString();
  expectMirror();

  std::ofstream(pgn, std::ios::app)
      << "[White \"C\"]\n[Black \"D\"]\n[Result \"1-0\"]\n\n1. d4 1-0\n";
  line = nextCycle();
  // Its game file, headers.xml, the index, events and the last page.
  EXPECT_TRUE(line.contains("2 games, 5 files sent")) << line.toStdString();
  expectMirror();

  watch.terminate();
  ASSERT_TRUE(watch.waitForFinished(10000));
  EXPECT_EQ(watch.exitCode(), 0);
  EXPECT_TRUE((out + watch.readAll()).contains("Stopped watching.")) << out.toStdString();
}

// A server that takes the connection and never says a word: a final error
// that says so once the reply time-out has passed a few times, or the run's
// time limit, not a hang.
TEST_F(PublishSftp, ASilentServerIsAFinalError) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QElapsedTimer clock;
  clock.start();
  const RunResult run =
      Publish({"--host", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), "--user", "u",
               "--host-key", "SHA256:" + QString(43, 'A'), "--reply-timeout", "1"},
              "password\n");
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  EXPECT_LT(clock.elapsed(), 15000);
  EXPECT_NE(run.Err.find(QStringLiteral("Could not connect to 127.0.0.1:%1: the server sent no SSH "
                                        "greeting within 1 s.")
                             .arg(silent.serverPort())
                             .toStdString()),
            std::string::npos)
      << run.Err;

  // A time limit shorter than that cuts the waiting call off.
  const RunResult cut =
      Publish({"--host", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), "--user", "u",
               "--host-key", "SHA256:" + QString(43, 'A'), "--timeout", "1"},
              "password\n");
  EXPECT_EQ(cut.Status, 1) << cut.Out << cut.Err;
  EXPECT_NE(cut.Err.find("Time limit of 1 s reached"), std::string::npos) << cut.Err;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

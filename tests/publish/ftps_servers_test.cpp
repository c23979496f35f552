// quorvel-publish over explicit TLS against two real servers, ProFTPD (TLS
// session reuse required on data connections) and pyftpdlib: a converted
// games folder arrives whole with TLS 1.2, 1.3 or both, every data connection
// is TLS and ends with close_notify; a server without a TLS version in common,
// one that shows another certificate on data connections and one that
// refuses PROT P each end the run with exit 1 and a text a user can act on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "publish/ftp_test_server.h"

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Exit = -1;  // -1: did not end in time
  std::string Output;
  qint64 Ms = 0;
};

TRun RunProgram(const std::string& name, const QStringList& args, int timeoutMs) {
  TRun run;
  QProcess process;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORVEL_FTP_PASSWORD", TFtpTestServer::kPassword);
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  process.start(QString::fromStdString((fs::path(QUORVEL_BIN_DIR) / name).string()), args);
  if (process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit)
    run.Exit = process.exitCode();
  else {
    process.kill();
    process.waitForFinished(5000);
  }
  run.Ms = clock.elapsed();
  run.Output = process.readAll().toStdString();
  return run;
}

// The games folder to publish: a real tournament converted once per run of
// this program (a fixture of ours when the corpus is absent).
const fs::path& Games() {
  static QTemporaryDir dir;
  static fs::path folder = [] {
    fs::path pgn = fs::path(QUORVEL_CORPUS_DIR) / "real/bhlangonijr__chesslib/linares_2002.pgn";
    if (!fs::exists(pgn)) pgn = fs::path(QUORVEL_PUBLISH_TEST_DIR) / "../fixtures/awkward.pgn";
    fs::path out = fs::path(dir.path().toStdString()) / "games";
    TRun run = RunProgram(
        "quorvel-convert",
        {QString::fromStdString(pgn.string()), QString::fromStdString(out.string())}, 120000);
    EXPECT_EQ(run.Exit, 0) << run.Output;
    return out;
  }();
  return folder;
}

TRun Publish(const std::string& host, const std::string& fingerprint) {
  return RunProgram(
      "quorvel-publish",
      {"--host", QString::fromStdString(host), "--user", TFtpTestServer::kUser, "--dir", "site",
       "--passive", "--fingerprint", QString::fromStdString(fingerprint), "--timeout", "100",
       QString::fromStdString(Games().string())},
      120000);
}

// Names of the files that did not arrive byte for byte in home's "site".
std::vector<std::string> Differences(const fs::path& home) {
  std::vector<std::string> wrong;
  std::size_t games = 0;
  for (const auto& entry : fs::directory_iterator(Games())) {
    ++games;
    const auto name = entry.path().filename();
    if (ReadFile(home / "site/vyr_quorvel_games" / name) != ReadFile(entry.path()))
      wrong.push_back(name.string());
  }
  for (const char* page : {"quorvel_gui.html", "vyr_quorvel.htm"})
    if (ReadFile(home / "site" / page) != ReadFile(fs::path(QUORVEL_BIN_DIR) / page))
      wrong.push_back(page);
  if (games < 2) wrong.push_back("(no games converted)");
  return wrong;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  }));
}

// No advice to give up on encryption: such a server refuses plain FTP anyway,
// or it would see the password.
void ExpectNoPlainFtpAdvice(const std::string& output) {
  for (const char* advice : {"--no-tls", "lain FTP", "unencrypted"})
    EXPECT_EQ(output.find(advice), std::string::npos) << advice << " in:\n" << output;
}

struct TProtocolCase {
  const char* Name;
  const char* Protocols;  // as ProFTPD's TLSProtocol takes them
  const char* Expected;   // the version the data connections use
};

void PrintTo(const TProtocolCase& c, std::ostream* out) {
  *out << c.Protocols;
}

class ProftpdPublish : public testing::TestWithParam<TProtocolCase> {};

TEST_P(ProftpdPublish, EveryFileWholeAndEveryDataConnectionClosedCleanly) {
  QTemporaryDir dir;
  TSelfSigned cert = MakeCertificate(dir);
  TProftpdServer server(cert, GetParam().Protocols);
  ASSERT_TRUE(server.Running());

  TRun run = Publish(server.HostName(), cert.Sha256);
  ASSERT_EQ(run.Exit, 0) << run.Output << server.TlsLog();
  EXPECT_EQ(Differences(server.Home()), std::vector<std::string>{});
  const std::string log = server.TlsLog();
  EXPECT_EQ(Count(log, "unexpected eof"), 0) << log;
  // One reused session per data connection: each file (the games and two
  // pages) and the listing that looks for stale game files; all in the
  // version expected.
  const int files = static_cast<int>(std::distance(fs::directory_iterator(Games()), {})) + 2;
  EXPECT_EQ(Count(log, "client reused TLS session for data connection"), files + 1) << log;
  const std::string version = GetParam().Expected;
  EXPECT_EQ(Count(log, "connection accepted"),
            Count(log, version + " connection accepted") +
                Count(log, version + " data connection accepted"))
      << log;
}

INSTANTIATE_TEST_SUITE_P(Tls, ProftpdPublish,
                         testing::Values(TProtocolCase{"Tls12Only", "TLSv1.2", "TLSv1.2"},
                                         TProtocolCase{"Tls13Only", "TLSv1.3", "TLSv1.3"},
                                         TProtocolCase{"Both", "TLSv1.2 TLSv1.3", "TLSv1.3"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ProftpdPublishRefused, NoTlsVersionInCommonIsFinalAndSaysSo) {
  QTemporaryDir dir;
  TSelfSigned cert = MakeCertificate(dir);
  TProftpdServer server(cert, "TLSv1.1");
  ASSERT_TRUE(server.Running());

  TRun run = Publish(server.HostName(), cert.Sha256);
  EXPECT_EQ(run.Exit, 1) << run.Output;
  EXPECT_LT(run.Ms, 30000);
  EXPECT_NE(run.Output.find("TLS 1.2 nor TLS 1.3"), std::string::npos) << run.Output;
  ExpectNoPlainFtpAdvice(run.Output);
  EXPECT_FALSE(fs::exists(server.Home() / "site"));
}

TEST(PyftpdlibPublish, Tls13TwentyTimesEveryFileWholeOverTls) {
  QTemporaryDir dir;
  TSelfSigned cert = MakeCertificate(dir);
  TFtpServerOptions options;
  options.CertFile = cert.Pem;
  options.Tls13Only = true;
  TFtpTestServer server(options);
  ASSERT_TRUE(server.Running());

  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(server.Home() / "site");
    TRun run = Publish(server.HostName(), cert.Sha256);
    ASSERT_EQ(run.Exit, 0) << run.Output;
    ASSERT_EQ(Differences(server.Home()), std::vector<std::string>{});
  }
  // The server saw every data connection under TLS.
  auto commands = server.Commands();
  EXPECT_GE(CountLines(commands, "STOR "), 20 * 4);
  // Each STOR and each LIST (the look for stale game files) had its own.
  EXPECT_EQ(CountLines(commands, "-- data tls"),
            CountLines(commands, "STOR ") + CountLines(commands, "LIST"));
  EXPECT_EQ(CountLines(commands, "-- data clear"), 0);
}

TEST(HostileFtpsServers, DataConnectionThatIsNotTheControlsPeerIsRefused) {
  QTemporaryDir dir;
  TSelfSigned cert = MakeCertificate(dir);
  TSelfSigned other = MakeCertificate(dir, "other");
  struct Case {
    const char* name;
    std::string dataCert;
    bool refuseProt;
    const char* expected;
  } cases[] = {
      {"another certificate on data connections", other.Pem, false,
       "another certificate than the control connection"},
      {"PROT P refused", "", true, "refuses to encrypt data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFtpServerOptions options;
    options.CertFile = cert.Pem;
    options.DataCertFile = c.dataCert;
    options.RefuseProt = c.refuseProt;
    TFtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    TRun run = Publish(server.HostName(), cert.Sha256);
    EXPECT_EQ(run.Exit, 1) << run.Output;
    EXPECT_LT(run.Ms, 30000);
    EXPECT_NE(run.Output.find(c.expected), std::string::npos) << run.Output;
    ExpectNoPlainFtpAdvice(run.Output);
    auto commands = server.Commands();
    EXPECT_EQ(CountLines(commands, "-- data clear"), 0);
    // Nothing arrived: at most the empty files a STOR opens.
    for (const auto& entry : fs::recursive_directory_iterator(server.Home())) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(entry.file_size(), 0u) << entry.path();
      }
    }
  }
}

}  // namespace

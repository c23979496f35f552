// Explicit TLS (FTPS) against a real server with a self-signed certificate
// made by openssl: the trust question with the fingerprint, a refused
// certificate, and a server without TLS, where the password must never leave.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "publish/ftp_test_server.h"
#include "publish/tls_data_socket.h"
#include "publish/upload_run.h"

namespace fs = std::filesystem;

namespace {

// True when any command the server logged starts with USER or PASS, so a false result shows no
// login was ever attempted.
bool SentCredentials(const TFtpTestServer& server) {
  auto commands = server.Commands();
  return std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
    return c.rfind("USER", 0) == 0 || c.rfind("PASS", 0) == 0;
  });
}

}  // namespace

// The server has a self-signed certificate made by openssl, so the check callback must accept it
// by comparing its SHA-256 fingerprint with the one openssl reported.
TEST(Tls, TrustedFingerprintUploadsOverTls) {
  QTemporaryDir dir;
  TSelfSigned cert = MakeCertificate(dir);
  ASSERT_FALSE(cert.Sha256.empty());
  TFtpServerOptions options;
  options.CertFile = cert.Pem;
  TFtpTestServer server(options);  // requires TLS on control and data
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  std::string page = local.WriteText("vyr_quorvel.htm", "<html>\n</html>\n");
  std::string movie = local.Write("quorvel_gui.swf", 100 * 1024);

  TUploadRun run;
  std::vector<TFtpCertificate> asked;
  // Tls and Passive are set on the collection before any job is added, so both jobs connect with
  // them.
  run.Jobs->Tls = true;
  run.Jobs->Passive = true;
  // Each call is recorded for the checks below, and returning true accepts the certificate.
  run.Jobs->CertificateCheck = [&](const TFtpCertificate& certificate) {
    asked.push_back(certificate);
    return certificate.Sha256 == cert.Sha256;
  };
  // Both jobs name the folder "site\\", and the files are expected under the server's home in
  // "site".
  run.Add(page, "site\\", server.HostName());
  run.Add(movie, "site\\", server.HostName());
  ASSERT_TRUE(run.DoneCount(2)) << run.Log();

  ASSERT_EQ(asked.size(), 1u);  // once per connection
  // A self-signed certificate is not trusted by default, so the callback sees Trusted false and a
  // non-empty Problem text.
  EXPECT_FALSE(asked[0].Trusted);
  EXPECT_FALSE(asked[0].Problem.empty());
  EXPECT_EQ(asked[0].Host, "127.0.0.1");
  EXPECT_EQ(asked[0].Sha256, cert.Sha256);
  EXPECT_EQ(ReadFile(server.Home() / "site" / "vyr_quorvel.htm"), ReadFile(page));
  EXPECT_EQ(ReadFile(server.Home() / "site" / "quorvel_gui.swf"), ReadFile(movie));
  auto commands = server.Commands();
  // PROT P asks for encrypted data connections, and EPSV shows that passive mode used the extended
  // form.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "PROT P"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "EPSV"), commands.end());
  // The server saw both data connections under TLS.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "-- data tls"), 2);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "-- data clear"), 0);
}

TEST(Tls, RefusedCertificateAndPlainServerRaise908WithoutLogin) {
  QTemporaryDir dir;
  TSelfSigned cert = MakeCertificate(dir);
  TFtpServerOptions options;
  options.CertFile = cert.Pem;
  TFtpTestServer tlsServer(options);
  TFtpTestServer plainServer;
  ASSERT_TRUE(tlsServer.Running() && plainServer.Running());
  TLocalFiles local;
  std::string file = local.Write("a.bin", 10);

  // The server is held by reference, so each case runs against one of the two servers started
  // above.
  struct Case {
    const char* name;
    TFtpTestServer& server;
    const char* expected;
  } cases[] = {
      {"untrusted certificate, nobody asked", tlsServer, "908 The server certificate was refused"},
      {"server without TLS", plainServer, "908 The server does not offer TLS"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TUploadRun run;
    // No CertificateCheck is set here, so nobody is asked and the self-signed certificate is
    // refused.
    run.Jobs->Tls = true;
    run.Add(file, "a.bin", c.server.HostName());
    // The run waits until 908 has arrived at least twice, then checks that every 908 carried the
    // expected text and that no 302 came.
    ASSERT_TRUE(run.RunUntil([&] { return run.CountPrefix("908 ") >= 2; })) << run.Log();
    EXPECT_EQ(run.CountPrefix(c.expected), run.CountPrefix("908 ")) << run.Log();
    EXPECT_EQ(run.CountPrefix("302"), 0);
    EXPECT_FALSE(SentCredentials(c.server));
    EXPECT_FALSE(fs::exists(c.server.Home() / "a.bin"));
  }
}

// A version or cipher mismatch names what this program offered.
TEST(Tls, MismatchTextsNameWhatWeOffer) {
  // A protocol-version alert in the raw exception text becomes a sentence naming TLS 1.2 and TLS
  // 1.3.
  const std::string version = quorvel::DescribeTlsFailure(
      "SSL Exception: error:0A00042E:SSL routines::tlsv1 alert "
      "protocol version");
  EXPECT_EQ(
      version.rfind("The server accepts neither TLS 1.2 nor TLS 1.3, the versions offered", 0), 0u)
      << version;
  // A fresh client context supplies the suites this program offers, and it is freed once the text
  // is copied.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(context, nullptr);
  const std::string ours = quorvel::OfferedSuites(context);
  SSL_CTX_free(context);
  EXPECT_NE(ours.find("TLS_AES_256_GCM_SHA384"), std::string::npos) << ours;
  // A handshake-failure alert, given our suite list, yields a text that names our suites, starting
  // with TLS_AES_256_GCM_SHA384.
  const std::string cipher = quorvel::DescribeTlsFailure(
      "SSL Exception: error:0A000410:SSL routines::sslv3 alert handshake failure", "connection",
      ours);
  EXPECT_EQ(cipher.rfind("The server and this program have no TLS cipher suite in common: ours "
                         "are TLS_AES_256_GCM_SHA384, ",
                         0),
            0u)
      << cipher;
}

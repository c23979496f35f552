// Test fixture: a real FTP server (pyftpdlib, see ftp_server.py) on a free port
// of 127.0.0.1, with one user whose home is a temporary folder. Stopped by its
// process id when the object goes.
#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

struct TFtpServerOptions {
  int MaxConsPerIp = 0;
  int CutAfterBytes = 0;  // drop the session once in the middle of a STOR
  int ReadLimit = 0;      // bytes per second on data connections
  std::string CertFile;   // PEM with key and certificate: explicit TLS required
  // With CertFile:
  bool Tls13Only = false;
  std::string DataCertFile = {};  // PEM shown on data connections instead of CertFile's
  bool RefuseProt = false;        // PROT P answered with 534, data taken in clear
  int ListLimit = 0;  // LIST, NLST and MLSD show at most this many entries (the first by name)
  bool Glob = false;  // NLST matches name patterns
};

// A self-signed certificate for 127.0.0.1 made by openssl.
struct TSelfSigned {
  std::string Key, Cert;  // PEM files
  std::string Pem;        // key and certificate in one file
  std::string Sha256;     // "AB:CD:..." as openssl prints it
};
TSelfSigned MakeCertificate(const QTemporaryDir& dir, const QString& name = "server");

class TFtpTestServer {
 public:
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "s3cret-Pw";

  explicit TFtpTestServer(const TFtpServerOptions& options = {});
  ~TFtpTestServer();
  TFtpTestServer(const TFtpTestServer&) = delete;
  TFtpTestServer& operator=(const TFtpTestServer&) = delete;

  bool Running() const { return Port > 0; }
  std::string HostName() const { return "127.0.0.1:" + std::to_string(Port); }
  std::filesystem::path Home() const;
  // The commands the server received so far, one per line ("PASS ***").
  std::vector<std::string> Commands() const;
  void Stop();

  int Port = 0;

 private:
  QTemporaryDir Dir;
  QProcess Process;
};

// ProFTPD (proftpd -n with a temporary configuration) on a free port of
// 127.0.0.1 only, with mod_tls: TLS required on control and data, TLS session
// reuse required on data connections, the virtual user TFtpTestServer::kUser
// from an AuthUserFile, jailed in its home. Its TLS log is kept for the test.
class TProftpdServer {
 public:
  // protocols as TLSProtocol takes them ("TLSv1.2 TLSv1.3").
  TProftpdServer(const TSelfSigned& cert, const std::string& protocols);
  ~TProftpdServer();
  TProftpdServer(const TProftpdServer&) = delete;
  TProftpdServer& operator=(const TProftpdServer&) = delete;

  bool Running() const { return Port > 0; }
  std::string HostName() const { return "127.0.0.1:" + std::to_string(Port); }
  std::filesystem::path Home() const;
  std::string TlsLog() const;

  int Port = 0;

 private:
  bool Start(const TSelfSigned& cert, const std::string& protocols, int port);
  void Stop();

  QTemporaryDir Dir;
  QProcess Process;
};

// A temporary folder with helpers to write files into it.
class TLocalFiles {
 public:
  std::filesystem::path Root() const;
  // Writes size bytes of a varied pattern (or the given text) and returns the path.
  std::string Write(const std::string& name, std::size_t size);
  std::string WriteText(const std::string& name, const std::string& text);

 private:
  QTemporaryDir Dir;
};

std::string ReadFile(const std::filesystem::path& path);

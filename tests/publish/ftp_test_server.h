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
};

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

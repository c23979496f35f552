// SSH servers for the SFTP tests, on 127.0.0.1 and free ports: OpenSSH's sshd
// with key logins, and a python3-paramiko server with a password login.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  int Status = -1;
  std::string Out, Err;
};

// Runs a program to its end (at most timeoutMs); Status is -1 when it did not
// end normally.
RunResult RunProgram(const QString& program, const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     const std::string& input = {}, int timeoutMs = 60000);

std::string CurrentUser();

// A key pair made by ssh-keygen: the private key file, the .pub line, and the
// fingerprint as "SHA256:...".
struct TKeyPair {
  std::string Private, PublicLine, Fingerprint;
};
TKeyPair MakeKey(const std::filesystem::path& file, const std::string& passphrase = {});

void WriteText(const std::filesystem::path& path, const std::string& text);

// "[host]:port key" for known_hosts, from "host:port" and a .pub line.
std::string KnownHostsLine(const QString& hostName, const std::string& publicLine);

// OpenSSH's sshd on a free port of 127.0.0.1: key logins of the current user
// only, forced into internal-sftp with Home() as the login folder.
class TSshd {
 public:
  explicit TSshd(const std::vector<std::string>& authorizedKeys);
  ~TSshd();
  std::filesystem::path Home() const;
  QString HostName() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }

  QTemporaryDir Dir;
  TKeyPair HostKey;
  QProcess Process;
  int Port = 0;
  bool Started = false;
};

// The paramiko server with a password login; its "/" is Home(). With kex,
// the only key exchange method it offers.
class TPasswordServer {
 public:
  static constexpr const char* kUser = "webmaster";
  static constexpr const char* kPassword = "S3cret-sftp";

  explicit TPasswordServer(const QString& kex = QString());
  ~TPasswordServer();
  std::filesystem::path Home() const;
  QString HostName() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }

  QTemporaryDir Dir;
  QProcess Process;
  std::string HostKeyFingerprint;
  int Port = 0;
};

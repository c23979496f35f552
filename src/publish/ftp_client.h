// The FTP client as the upload engine sees it: exactly the operations a worker
// needs, with failures as two exception types. One object per worker, used on
// that worker's thread only (Interrupt excepted).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

enum class TFtpWorkMode : std::uint8_t { Read, Write };

enum class TFtpStatus : std::uint8_t {
  Resolving,
  Connecting,
  Connected,
  Disconnecting,
  Disconnected,
  Text,  // any other status: the text stands on its own
};

enum class TFtpTransferType : std::uint8_t { Ascii, Binary };

// A negative reply of the server; Code is the reply code (421, 530, 550...),
// what() the server's message without the code.
class TFtpReplyError : public std::runtime_error {
 public:
  TFtpReplyError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
  int Code;
};

// The secure channel could not be set up: the server offers no TLS, or its
// certificate was refused. Never falls back to plain FTP.
class TFtpTlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Anything else: name resolution, refused or lost connection, time-out, a local
// file that cannot be read.
class TFtpFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server certificate of an explicit-TLS connection, for the decision
// whether to trust it.
struct TFtpCertificate {
  std::string Host;     // the host name the connection was made to
  std::string Sha256;   // fingerprint, upper-case hex pairs joined by ":"
  std::string Subject;  // distinguished names, for display
  std::string Issuer;
  bool Trusted = false;  // the chain verifies against the system's roots and names Host
  std::string Problem;   // why it is not trusted; empty when Trusted
};

// Decides whether a certificate is accepted. Without one, exactly the
// Trusted certificates are.
using TCertificateCheck = std::function<bool(const TFtpCertificate&)>;

struct TFtpLogin {
  std::string Host;
  std::uint16_t Port = 21;
  std::string User;
  std::string Password;
  bool Passive = false;
  bool Tls = false;  // explicit TLS (AUTH TLS) for control and data
};

// One entry of a directory listing.
struct TFtpListEntry {
  std::string Name;
  std::int64_t Size = -1;  // bytes; -1 when the server did not say (folders among them)
};

// Notifications, raised on the worker's thread while the client works.
class TFtpListener {
 public:
  virtual ~TFtpListener() = default;
  virtual void WorkBegin(TFtpWorkMode mode, std::int64_t expected) = 0;
  virtual void Work(TFtpWorkMode mode, std::int64_t done) = 0;
  virtual void WorkEnd(TFtpWorkMode mode) = 0;
  virtual void Status(TFtpStatus status, const std::string& text) = 0;
  virtual void Disconnected() = 0;
};

class TFtpClient {
 public:
  virtual ~TFtpClient() = default;
  TFtpClient() = default;
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  virtual void SetListener(TFtpListener* listener) = 0;
  virtual bool Connected() const = 0;
  // Connects, (with Tls) secures the channel, and logs in.
  virtual void Connect(const TFtpLogin& login) = 0;
  // Never throws.
  virtual void Disconnect() = 0;
  virtual void Noop() = 0;
  virtual void ChangeDir(const std::string& dir) = 0;
  virtual void MakeDir(const std::string& dir) = 0;
  virtual void SetTransferType(TFtpTransferType type) = 0;
  // Stores the local file under remoteName in the current directory, replacing it.
  virtual void Store(const std::string& localPath, const std::string& remoteName) = 0;
  // Renames a file of the current directory (RNFR/RNTO), replacing `to` where
  // the server allows it.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Deletes a file of the current directory (DELE).
  virtual void Delete(const std::string& name) = 0;
  // The entries of the current directory, "." and ".." left out.
  virtual std::vector<TFtpListEntry> List() = 0;
  // Callable from any thread: every blocked or later call fails at once.
  virtual void Interrupt() = 0;
};

struct TFtpClientSettings {
  int ReadTimeoutMs = 10000;
  int SendBufferSize = 2048;           // bytes written per step of a store
  int RecvBufferSize = 4096;           // receive buffer of the control connection
  TCertificateCheck CertificateCheck;  // called on the worker's thread
};

namespace quorvel {
// The Poco-based client (FTPClientSession, FTPSClientSession with Tls).
std::unique_ptr<TFtpClient> MakePocoFtpClient(const TFtpClientSettings& settings);
// A folder of this machine as the server: the root is `root`, which must
// exist; Connect ignores the login. Names never leave the root. Stores write
// straight into the target name, as an FTP server does.
std::unique_ptr<TFtpClient> MakeLocalFolderClient(const std::string& root);
}  // namespace quorvel

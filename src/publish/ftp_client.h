// The FTP client as the upload engine sees it: exactly the operations a worker
// needs, with failures as a few exception types. Implementations: FTP and
// FTPS on Poco, SFTP on libssh, S3-compatible storage and WebDAV on libcurl,
// a local folder. One object per worker, used on that worker's thread only
// (Interrupt excepted).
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

// The secure channel could not be set up or failed: the server offers no TLS,
// its certificate was refused, no TLS version or cipher in common, a data
// connection that would be in clear or shows another certificate. Never
// falls back to plain FTP.
class TFtpTlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the texts of the two TLS failures begin after which plain FTP is a
// choice a user may make knowingly: the server has no TLS at all, or the
// user did not trust its certificate. For every other one it would not help.
inline constexpr const char* kTlsNotOffered = "The server does not offer TLS";
inline constexpr const char* kCertificateRefused = "The server certificate was refused";
// How the text begins when a server refused plain FTP and asks for TLS.
inline constexpr const char* kTlsRequired = "The server accepts only encrypted connections (FTPS)";

// The SFTP server's host key was refused: unknown and not accepted, or
// (Changed) different from the key known_hosts or a pin holds for the host.
class TFtpHostKeyError : public std::runtime_error {
 public:
  TFtpHostKeyError(bool changed, const std::string& message)
      : std::runtime_error(message), Changed(changed) {}
  bool Changed;
};

// Something on this side is wrong, and retrying cannot help: a private key
// file that cannot be read or opened with the passphrase given.
class TFtpSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Anything else: name resolution, refused or lost connection, time-out, a local
// file that cannot be read.
class TFtpFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server cannot be reached at all: its name is unknown, or nothing
// listens on the port. Tried again once, not more.
class TFtpUnreachable : public TFtpFailure {
 public:
  using TFtpFailure::TFtpFailure;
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

// The host key an SFTP server presented, for the decision whether to trust it.
struct TSshHostKey {
  std::string Host;    // "host", or "host:port" when the port is not 22
  std::string Sha256;  // "SHA256:" + unpadded base64, as OpenSSH prints it
  std::string Type;    // "ssh-ed25519", "rsa-sha2-512"...
  bool Known = false;  // ~/.ssh/known_hosts holds this key for the host
};

enum class THostKeyVerdict : std::uint8_t { Accept, Refuse, Changed };

// Decides on a host key that known_hosts does not contradict (a key differing
// from the known one is refused before any check). Without a check, exactly
// the Known keys are accepted.
using THostKeyCheck = std::function<THostKeyVerdict(const TSshHostKey&)>;

struct TFtpLogin {
  std::string Host;
  std::uint16_t Port = 21;
  std::string User;
  std::string Password;
  bool Passive = false;
  bool Tls = false;  // explicit TLS (AUTH TLS) for control and data
  // SFTP only: a private key file (Password then holds its passphrase, if
  // any), else the running ssh-agent when UseAgent, else the password.
  std::string KeyFile;
  bool UseAgent = false;
};

// One entry of a directory listing.
struct TFtpListEntry {
  std::string Name;
  std::int64_t Size = -1;  // bytes; -1 when the server did not say (folders among them)
  bool Folder = false;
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
  // Removes an empty folder of the current directory (RMD).
  virtual void RemoveDir(const std::string& name) = 0;
  // The entries of the current directory, "." and ".." left out. Some FTP
  // servers cut a listing short at a limit of theirs (1,000 or 2,000 entries).
  virtual std::vector<TFtpListEntry> List() = 0;
  // Whether List may be cut short; such a client can list names by pattern.
  virtual bool ListingsMayBeCut() const { return false; }
  // Object storage: a store replaces an object whole, so files need no
  // temporary name, and folders are only name prefixes, which cannot be
  // renamed (Rename refuses).
  virtual bool WritesWhole() const { return false; }
  // The names of the current directory that match pattern ("prefix*"), as
  // the server matches them (NLST pattern); a server that does not match
  // patterns answers with a refusal or with nothing.
  virtual std::vector<std::string> ListNames(const std::string& pattern) {
    throw TFtpReplyError(502, "listing by pattern is not supported: " + pattern);
  }
  // Callable from any thread: every blocked or later call fails at once.
  virtual void Interrupt() = 0;
};

// Where an S3 or WebDAV client works; the login's User and Password are the
// access key id and secret key (S3) or the user and password (WebDAV), its
// Host and Port are not used.
enum class THttpKind : std::uint8_t { None, S3, WebDav };
struct THttpTarget {
  THttpKind Kind = THttpKind::None;
  // WebDAV: the folder's address, https://host[:port]/path (its root for the
  // client). S3: the endpoint, http(s)://host[:port].
  std::string Url;
  std::string Bucket;        // S3
  std::string Region;        // S3: the signing region ("us-east-1" when empty)
  bool VirtualHost = false;  // S3: https://bucket.host/key instead of https://host/bucket/key
  // "s3://bucket at https://host:port" or the WebDAV address: for messages and
  // as the destination's key.
  std::string Describe() const;
};

struct TFtpClientSettings {
  int ReadTimeoutMs = 10000;
  int SendBufferSize = 2048;           // bytes written per step of a store
  int RecvBufferSize = 4096;           // receive buffer of the control connection
  TCertificateCheck CertificateCheck;  // called on the worker's thread
  THostKeyCheck HostKeyCheck;          // likewise, SFTP only
};

namespace quorvel {
// The Poco-based client (FTPClientSession, FTPSClientSession with Tls).
std::unique_ptr<TFtpClient> MakePocoFtpClient(const TFtpClientSettings& settings);
// The libssh-based SFTP client: the same operations over one SFTP channel.
std::unique_ptr<TFtpClient> MakeSftpClient(const TFtpClientSettings& settings);
// Whether a private key file can be read only with a passphrase (or not at all).
bool SshKeyNeedsPassphrase(const std::string& keyFile);
// A folder of this machine as the server: the root is `root`, which must
// exist; Connect ignores the login. Names never leave the root. Stores write
// straight into the target name, as an FTP server does.
std::unique_ptr<TFtpClient> MakeLocalFolderClient(const std::string& root);
// S3-compatible object storage (Signature V4) or WebDAV, by target.Kind, on
// libcurl. Every request is bounded by the settings' time-out; replies are
// size-capped; redirects are refused, never followed.
std::unique_ptr<TFtpClient> MakeHttpClient(const TFtpClientSettings& settings,
                                           const THttpTarget& target);
// The content type and cache rule an object of this site name is stored with
// on object storage: the catalogue and other files that change while
// visitors read them stay fresh for seconds, the rest may be cached longer.
const char* ContentTypeFor(const std::string& name);
const char* CacheControlFor(const std::string& name);
}  // namespace quorvel

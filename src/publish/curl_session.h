#pragma once
// One libcurl handle as the S3 and WebDAV clients use it: one request at a
// time on the worker's thread, the connection kept between requests. Every
// request is bounded: the connection and each wait for the server by the
// client's time-out, the whole request by a limit that grows with the bytes
// sent, the reply by a size cap. Redirects are never followed. A TLS server
// certificate is decided by the client's certificate check (system trust or
// a pinned fingerprint), as for FTPS. Interrupt, from any thread, ends the
// request under way and every later one.

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "publish/ftp_client.h"

namespace quorvel {

struct THttpReply {
  long Status = 0;
  std::string Body;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Header(const std::string& name) const;
};

struct THttpRequest {
  std::string Method = "GET";
  std::string Url;
  std::vector<std::string> Headers;  // "Name: value"
  std::string Body;                  // sent when there is no UploadFile
  std::string UploadFile;            // a local file sent as the body
  std::size_t MaxReply = std::size_t(1) << 20;
};

class TCurlSession {
 public:
  explicit TCurlSession(const TFtpClientSettings& settings);
  ~TCurlSession();
  TCurlSession(const TCurlSession&) = delete;
  TCurlSession& operator=(const TCurlSession&) = delete;

  void SetListener(TFtpListener* listener) { Listener = listener; }
  // Basic authentication, or AWS Signature V4 for S3 in region.
  void UseBasicAuth(const std::string& user, const std::string& password);
  void UseSigV4(const std::string& region, const std::string& keyId, const std::string& secret);

  // Throws TFtpUnreachable, TFtpTlsError or TFtpFailure when no reply came;
  // any reply, whatever its status, is returned.
  THttpReply Perform(const THttpRequest& request);
  // Drops the connection: the next request opens a new one.
  void Close();
  void Interrupt() { Interrupted = true; }

 private:
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  static std::size_t Receive(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode PrepareTls(CURL* curl, void* sslContext, void* self);
  static int VerifyChain(void* store, void* self);

  CURL* Curl = nullptr;
  TFtpClientSettings Settings;
  TFtpListener* Listener = nullptr;
  std::string User, Password, SigV4;
  std::atomic<bool> Interrupted{false};
  // The request under way.
  THttpReply* Reply = nullptr;
  std::size_t MaxReply = 0;
  bool TooLarge = false;
  bool Uploading = false;
  std::string TlsHost;
  std::string TlsRefusal;  // why our check refused the certificate
};

// Percent-encoding as S3 and WebDAV paths take it: everything but letters,
// digits and "-._~" (and "/" when keepSlash).
std::string UriEncode(const std::string& text, bool keepSlash);
std::string UriDecode(const std::string& text);

// Lower-case hex SHA-256 of a file's bytes; throws TFtpFailure when it
// cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace quorvel

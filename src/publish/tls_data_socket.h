#pragma once
// An FTPS data connection driven with OpenSSL directly, as a Poco stream
// socket, so that it ends the way TLS and FTPS expect: after the last byte
// the client sends close_notify, reads what the server still sends (TLS 1.3
// session tickets among it) until the server's close_notify, and only then
// closes. A socket closed with unread data is reset, and a server may then
// lose the end of a file it already acknowledged.
//
// The plain connection stays owned by the object; the TLS layer shares its
// descriptor. Its receive and send time-outs bound every step.

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace quorvel {

class TTlsDataSocket : public Poco::Net::StreamSocketImpl {
 public:
  TTlsDataSocket(const Poco::Net::StreamSocket& plain, SSL_CTX* context);

  // Runs the handshake, offering session (the control connection's) for
  // reuse; host names the server for SNI when it is not an address.
  // Throws TFtpTlsError.
  void Handshake(SSL_SESSION* session, const std::string& host);
  // SHA-256 of the server certificate (the session's, when it was reused).
  std::vector<unsigned char> PeerSha256() const;
  bool SessionReused() const;

  // Sends close_notify and waits, bounded, for the server's. Returns false
  // when the server closed without it or did not answer in time (the
  // transfer's reply then tells whether the file arrived).
  bool Finish();

  int sendBytes(const void* buffer, int length, int flags = 0) override;
  int receiveBytes(void* buffer, int length, int flags = 0) override;
  int available() override;
  void close() override;
  void shutdown() override;
  void shutdownSend() override;
  bool secure() const override { return true; }

 protected:
  ~TTlsDataSocket() override;

 private:
  // The text of the OpenSSL failure behind rc (SSL_get_error and the queue).
  std::string Failure(int rc);
  void Free();

  Poco::Net::StreamSocket Plain;
  SSL* Ssl = nullptr;
  bool Finished = false;
};

// Words a user can act on for a failed TLS handshake or connection, from
// OpenSSL's text of it: a version or cipher mismatch says so (with
// ourSuites, "A, B, ...", the cipher suites this program offered).
// connection names what failed in the generic case ("data connection").
std::string DescribeTlsFailure(const std::string& detail, const char* connection = "connection",
                               const std::string& ourSuites = {});

// The cipher suites a TLS context offers, "A, B, ...".
std::string OfferedSuites(SSL_CTX* context);

}  // namespace quorvel

/*
 * Runs TLS over an FTP data connection that a plain Poco socket already holds, and turns OpenSSL
 * failures into readable messages. The class shares the plain socket's descriptor, so Poco's
 * time-outs and polls still apply, while OpenSSL reads and writes that descriptor directly. A
 * caller constructs it, calls Handshake, then sends or receives. Finish ends the session once,
 * sending close_notify and waiting a bounded time for the server's. The destructor and close both
 * run Finish, and only Plain ever closes the descriptor.
 */
#include "publish/tls_data_socket.h"

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>

#include "publish/ftp_client.h"

namespace quorvel {

namespace {

bool Contains(const std::string& text, std::initializer_list<const char*> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const char* part) { return text.find(part) != std::string::npos; });
}

// "SSL Exception: error:0A00042E:SSL routines::tlsv1 alert protocol version"
// gives "tlsv1 alert protocol version".
std::string Reason(const std::string& detail) {
  auto at = detail.find("error:");
  if (at == std::string::npos) return detail;
  auto last = detail.rfind(':');
  return last > at ? detail.substr(last + 1) : detail;
}

}  // namespace

// Sorts the reason by keywords: version mismatches first, then missing common ciphers or signature
// algorithms. Anything else gets a generic message naming the connection.
std::string DescribeTlsFailure(const std::string& detail, const char* connection,
                               const std::string& ourSuites) {
  const std::string reason = Reason(detail);
  if (Contains(reason, {"protocol version", "unsupported protocol", "no protocols available",
                        "version too low", "version too high"}))
    return "The server accepts neither TLS 1.2 nor TLS 1.3, the versions offered: its host "
           "must enable one of them (" +
           reason + ").";
  if (Contains(reason, {"no shared cipher", "no ciphers available", "handshake failure",
                        "insufficient security", "no suitable signature algorithm",
                        "no shared signature algorithms"}))
    return "The server and this program have no TLS cipher suite in common" +
           (ourSuites.empty() ? std::string() : ": ours are " + ourSuites) +
           "; its host must enable a current one (" + reason + ").";
  return std::string("The TLS ") + connection + " failed: " + reason + ".";
}

// Joins the names in the context's cipher list with ", ". A null context gives an empty string.
std::string OfferedSuites(SSL_CTX* context) {
  std::string suites;
  STACK_OF(SSL_CIPHER)* ciphers = context ? SSL_CTX_get_ciphers(context) : nullptr;
  for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i)
    suites += (suites.empty() ? "" : ", ") +
              std::string(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
  return suites;
}

TTlsDataSocket::TTlsDataSocket(const Poco::Net::StreamSocket& plain, SSL_CTX* context)
    : Plain(plain), Ssl(SSL_new(context)) {
  // SSL_set_fd below binds OpenSSL to the same descriptor, so encrypted bytes go straight to the
  // raw socket.
  reset(Plain.impl()->sockfd());  // shared: Poco's own options and polls work on it
  if (!Ssl || SSL_set_fd(Ssl, static_cast<int>(Plain.impl()->sockfd())) != 1)
    throw TFtpTlsError("The TLS connection failed: cannot set up the data connection.");
}

TTlsDataSocket::~TTlsDataSocket() {
  try {
    // Failures are swallowed here because a destructor must not throw.
    Finish();
  } catch (...) {
  }
  Free();
  reset();  // the descriptor is Plain's to close
}

// Ssl is nulled after freeing: afterwards sendBytes throws, and receiveBytes and available return
// 0.
void TTlsDataSocket::Free() {
  if (Ssl) SSL_free(Ssl);
  Ssl = nullptr;
}

std::string TTlsDataSocket::Failure(int rc) {
  // SSL_get_error is read before the loop, because it depends on the error queue that the loop
  // empties. Only the first queued reason is kept, but the whole queue is drained so later calls
  // start clean. The error class decides the text only when the queue held no reason.
  int error = SSL_get_error(Ssl, rc);
  std::string text;
  for (unsigned long code; (code = ERR_get_error()) != 0;) {
    const char* reason = ERR_reason_error_string(code);
    if (reason && text.empty()) text = reason;
  }
  if (!text.empty()) return text;
  switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return "timed out";
    case SSL_ERROR_ZERO_RETURN:
      return "closed by the server";
    default:
      return "connection lost";
  }
}

void TTlsDataSocket::Handshake(SSL_SESSION* session, const std::string& host) {
  if (session) SSL_set_session(Ssl, session);
  Poco::Net::IPAddress address;
  // The server name is sent only for host names, not for IP literals. A given session is set first
  // so that it can be resumed.
  if (!host.empty() && !Poco::Net::IPAddress::tryParse(host, address))
    SSL_set_tlsext_host_name(Ssl, host.c_str());
  // Clears stale errors, so Failure sees only this handshake's.
  ERR_clear_error();
  int rc = SSL_connect(Ssl);
  if (rc != 1) throw TFtpTlsError(DescribeTlsFailure(Failure(rc), "data connection"));
}

std::vector<unsigned char> TTlsDataSocket::PeerSha256() const {
  std::vector<unsigned char> digest;
  // The get1 call takes a reference, released by X509_free. The digest is empty when there is no
  // certificate or hashing fails.
  X509* cert = SSL_get1_peer_certificate(Ssl);
  if (!cert) return digest;
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, EVP_sha256(), bytes, &size) == 1) digest.assign(bytes, bytes + size);
  X509_free(cert);
  return digest;
}

bool TTlsDataSocket::SessionReused() const {
  return SSL_session_reused(Ssl) == 1;
}

int TTlsDataSocket::sendBytes(const void* buffer, int length, int) {
  if (!Ssl || Finished) throw TFtpFailure("The data connection is closed");
  // Nothing is written for a zero or negative length.
  if (length <= 0) return 0;
  ERR_clear_error();
  int rc = SSL_write(Ssl, buffer, length);
  if (rc > 0) return rc;
  int error = SSL_get_error(Ssl, rc);
  std::string reason = Failure(rc);
  // A TLS fault is one; a cut or silent connection is an ordinary loss.
  if (error == SSL_ERROR_SSL) throw TFtpTlsError(DescribeTlsFailure(reason, "data connection"));
  throw TFtpFailure("The data connection was lost (" + reason + ")");
}

int TTlsDataSocket::receiveBytes(void* buffer, int length, int) {
  // Unlike sendBytes, a finished or freed socket reads as end of stream (0) instead of throwing.
  if (!Ssl || Finished || length <= 0) return 0;
  ERR_clear_error();
  int rc = SSL_read(Ssl, buffer, length);
  if (rc > 0) return rc;
  int error = SSL_get_error(Ssl, rc);
  // The server's close_notify is the normal end of the data.
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  std::string reason = Failure(rc);
  if (error == SSL_ERROR_SSL) throw TFtpTlsError(DescribeTlsFailure(reason, "data connection"));
  throw TFtpFailure("The data connection was lost (" + reason + ")");
}

int TTlsDataSocket::available() {
  // Counts only bytes OpenSSL has already decrypted, not bytes still waiting on the socket.
  return Ssl ? SSL_pending(Ssl) : 0;
}

bool TTlsDataSocket::Finish() {
  if (!Ssl || Finished) return false;
  // Set before the shutdown, so a repeat call or a later send is refused even when this one fails.
  Finished = true;
  ERR_clear_error();
  int rc = SSL_shutdown(Ssl);  // 0: our close_notify is out, the server's still to come
  if (rc == 1) return true;
  // A negative result means close_notify could not go out, so there is nothing to wait for.
  if (rc < 0) return false;
  try {
    Plain.shutdownSend();  // a FIN too, for servers that wait for one
  } catch (const Poco::Exception&) {
  }
  // The server's close_notify, with whatever it sends first (session
  // tickets), each read bounded by the receive time-out, all of it by twice that.
  auto limit = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(2 * std::max<Poco::Timespan::TimeDiff>(
                                                 Plain.getReceiveTimeout().totalMilliseconds(), 1));
  char sink[4096];
  // A 30 s receive time-out gives a 60 s limit overall. Any data still arriving is discarded.
  while (std::chrono::steady_clock::now() < limit) {
    ERR_clear_error();
    rc = SSL_read(Ssl, sink, sizeof sink);
    if (rc > 0) continue;
    // Clean only when the server's close_notify arrived; any other end of the read returns false.
    bool clean = SSL_get_error(Ssl, rc) == SSL_ERROR_ZERO_RETURN;
    ERR_clear_error();
    return clean;
  }
  return false;
}

// Finish needs Ssl, so it runs before Free. reset detaches the shared descriptor so that
// Plain.close closes it only once.
void TTlsDataSocket::close() {
  Finish();
  Free();
  reset();
  Plain.close();
}

void TTlsDataSocket::shutdown() {
  Finish();
}

// A send-side shutdown ends the whole TLS session through Finish, so afterwards reads return 0 as
// well.
void TTlsDataSocket::shutdownSend() {
  Finish();
}

}  // namespace quorvel

/*
 * Runs HTTP and HTTPS requests through one libcurl easy handle, filling each reply through static
 * callbacks that get the session as their user pointer. Perform resets the handle and sets Reply,
 * MaxReply, TooLarge and TlsHost for the current request; the callbacks read or fill them during
 * curl_easy_perform. Certificates go through the session's own chain check, which hands the
 * decision to the client's CertificateCheck. Failures become typed exceptions, and after any
 * failure the handle is replaced.
 */
#include "publish/curl_session.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace quorvel {

namespace {

// Each byte sent adds the time it would take at this rate to the overall limit; 1 MiB adds 64 s.
constexpr long kMinUploadBytesPerSecond = 16 * 1024;  // slower lines get more time than the limit
// A transfer slower than this for the low-speed window is ended by curl as timed out.
constexpr long kMinReplyBytesPerSecond = 1024;        // a slower drip is a stalled reply

// Global libcurl setup runs once per process however many sessions are made; SIGPIPE is ignored so
// that writing to a closed socket gives an error rather than ending the process.
void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

// Bytes 0xAB 0x0C give "ab0c", or "AB:0C" with upperPairs, the form NormalizeFingerprint also
// produces.
std::string Hex(const unsigned char* bytes, unsigned size, bool upperPairs) {
  static const char* lower = "0123456789abcdef";
  static const char* upper = "0123456789ABCDEF";
  const char* digits = upperPairs ? upper : lower;
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    if (upperPairs && i > 0) text += ':';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string NameText(X509_NAME* name) {
  char buffer[512] = {};
  X509_NAME_oneline(name, buffer, sizeof buffer);
  return buffer;
}

// The host part of an http(s) address.
std::string HostOf(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string authority =
      url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[')
    return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string THttpReply::Header(const std::string& name) const {
  // ReceiveHeader stores names lower-cased, so the name must be given in lower case; a missing
  // header gives an empty string.
  const auto found = Headers.find(name);
  return found == Headers.end() ? std::string() : found->second;
}

// Every byte but letters, digits and "-._~" (and "/" with keepSlash) becomes upper-case hex: "a
// b/c" gives "a%20b%2Fc", or "a%20b/c" with keepSlash.
std::string UriEncode(const std::string& text, bool keepSlash) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' ||
        (keepSlash && c == '/')) {
      out += c;
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

std::string UriDecode(const std::string& text) {
  std::string out;
  // A "%" followed by two hex digits becomes that byte ("%2F" gives "/"); any other "%" is copied
  // as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TFtpFailure("Cannot read " + path);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 16);
  // The last, shorter read sets failbit but still reports its bytes through gcount, so the
  // condition keeps it in the digest.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context, digest, &size);
  EVP_MD_CTX_free(context);
  if (in.bad()) throw TFtpFailure("Cannot read " + path);
  return Hex(digest, size, false);
}

TCurlSession::TCurlSession(const TFtpClientSettings& settings) : Settings(settings) {
  InitialiseOnce();
  Curl = curl_easy_init();
  if (!Curl) throw TFtpSetupError("libcurl cannot be initialised");
}

TCurlSession::~TCurlSession() {
  curl_easy_cleanup(Curl);
}

void TCurlSession::UseBasicAuth(const std::string& user, const std::string& password) {
  User = user;
  Password = password;
  SigV4.clear();
}

// The key id and secret travel through curl's user and password options; a non-empty SigV4 makes
// Perform sign with curl's SigV4 signing for that region's s3 service instead of basic
// authentication.
void TCurlSession::UseSigV4(const std::string& region, const std::string& keyId,
                            const std::string& secret) {
  User = keyId;
  Password = secret;
  SigV4 = "aws:amz:" + region + ":s3";
}

void TCurlSession::Close() {
  // A fresh handle holds no connection; options are set anew for each request.
  curl_easy_cleanup(Curl);
  Curl = curl_easy_init();
  if (!Curl) throw TFtpSetupError("libcurl cannot be initialised");
}

int TCurlSession::Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* session = static_cast<TCurlSession*>(self);
  // Returning non-zero makes curl abort the transfer, which is how Interrupted stops a request
  // already running; only uploads report progress, as bytes sent so far.
  if (session->Interrupted) return 1;
  if (session->Uploading && session->Listener)
    session->Listener->Work(TFtpWorkMode::Write, static_cast<std::int64_t>(uploaded));
  return 0;
}

std::size_t TCurlSession::Receive(char* data, std::size_t size, std::size_t count, void* self) {
  auto* session = static_cast<TCurlSession*>(self);
  const std::size_t bytes = size * count;
  // Returning fewer bytes than given makes curl stop with CURLE_WRITE_ERROR; TooLarge lets Perform
  // tell that apart and name the limit.
  if (session->Reply->Body.size() + bytes > session->MaxReply) {
    session->TooLarge = true;
    return 0;  // ends the transfer
  }
  session->Reply->Body.append(data, bytes);
  return bytes;
}

std::size_t TCurlSession::ReceiveHeader(char* data, std::size_t size, std::size_t count,
                                        void* self) {
  auto* session = static_cast<TCurlSession*>(self);
  const std::size_t bytes = size * count;
  std::string line(data, bytes);
  // A new status line (after a "100 Continue") starts the headers again.
  if (line.rfind("HTTP/", 0) == 0) session->Reply->Headers.clear();
  const std::size_t colon = line.find(':');
  // Lines without a colon, such as the status and blank end lines, are not stored; at most 200
  // names are kept, a repeated name keeps its last value, and values are cut to 2048 bytes.
  if (colon != std::string::npos && session->Reply->Headers.size() < 200) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    // "Content-Length:  12\r\n" gives "12".
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    session->Reply->Headers[name] = value.substr(0, 2048);
  }
  return bytes;
}

// curl calls this before a TLS connection is made, so every certificate chain goes through
// VerifyChain with the session as its argument.
CURLcode TCurlSession::PrepareTls(CURL*, void* sslContext, void* self) {
  SSL_CTX_set_cert_verify_callback(
      static_cast<SSL_CTX*>(sslContext),
      [](X509_STORE_CTX* store, void* arg) { return VerifyChain(store, arg); }, self);
  return CURLE_OK;
}

// The whole chain is checked here, with the host name, and the certificate
// then given to the client's check, which may accept a pinned one.
int TCurlSession::VerifyChain(void* storeContext, void* self) {
  auto* store = static_cast<X509_STORE_CTX*>(storeContext);
  auto* session = static_cast<TCurlSession*>(self);
  const std::string& host = session->TlsHost;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
  // The host is tried as an IP address first and otherwise as a DNS name, so X509_verify_cert also
  // checks that the certificate names it.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  const bool chainOk = X509_verify_cert(store) == 1;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  // Without a leaf certificate there is nothing to describe or pin, so the chain is refused
  // outright.
  if (!leaf) return 0;
  TFtpCertificate info;
  info.Host = host;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  X509_digest(leaf, EVP_sha256(), digest, &size);
  info.Sha256 = Hex(digest, size, true);
  info.Subject = NameText(X509_get_subject_name(leaf));
  info.Issuer = NameText(X509_get_issuer_name(leaf));
  if (!chainOk) {
    const int error = X509_STORE_CTX_get_error(store);
    info.Problem = error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH
                       ? "The certificate is not issued for " + host + "."
                       : X509_verify_cert_error_string(error);
  }
  info.Trusted = chainOk;
  // Without a CertificateCheck only a chain OpenSSL verified is accepted; with one, the check
  // decides and may accept a chain that failed.
  const bool accepted =
      session->Settings.CertificateCheck ? session->Settings.CertificateCheck(info) : info.Trusted;
  if (!accepted) {
    // Kept so Perform can throw TFtpTlsError with this reason rather than curl's generic TLS text.
    session->TlsRefusal =
        kCertificateRefused + (info.Problem.empty() ? std::string(".") : ": " + info.Problem);
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

// Reply points at this call's local reply, so the callbacks may fill it only during
// curl_easy_perform and it is cleared before returning or throwing.
THttpReply TCurlSession::Perform(const THttpRequest& request) {
  if (Interrupted) throw TFtpFailure("Interrupted");
  CURL* curl = Curl;
  // Reset drops every option of the previous request, so all that this request needs is set again
  // below.
  curl_easy_reset(curl);
  THttpReply reply;
  Reply = &reply;
  MaxReply = request.MaxReply;
  TooLarge = false;
  TlsRefusal.clear();
  TlsHost = HostOf(request.Url);

  curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Only http and https are allowed and redirects are not followed, so a redirect reply comes back
  // to the caller as it is.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, as needed when sessions run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvel");
  // A 2500 ms read timeout gives a 2 s low-speed window; under 1000 ms it is still 1 s.
  const long waitS = std::max(1, Settings.ReadTimeoutMs / 1000);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Settings.ReadTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kMinReplyBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, waitS);
  // Our own chain check decides; curl's name check would refuse a pinned certificate.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TCurlSession::PrepareTls);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TCurlSession::Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TCurlSession::Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TCurlSession::ReceiveHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  if (!User.empty() || !Password.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, User.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.c_str());
    if (SigV4.empty()) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    } else {
      curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, SigV4.c_str());
    }
  }

  // No "Expect: 100-continue" wait before a body; curl 7.88 would sign the
  // empty header that removes it, so under SigV4 the wait is only shortened.
  curl_slist* headers = SigV4.empty() ? curl_slist_append(nullptr, "Expect:") : nullptr;
  curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 200L);
  for (const std::string& header : request.Headers)
    headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  std::FILE* file = nullptr;
  long long uploadBytes = 0;
  Uploading = !request.UploadFile.empty();
  if (Uploading) {
    file = std::fopen(request.UploadFile.c_str(), "rb");
    if (!file) {
      // The header list belongs to this call and is freed on each way out.
      curl_slist_free_all(headers);
      throw TFtpFailure("Cannot read " + request.UploadFile);
    }
    std::fseek(file, 0, SEEK_END);
    // Seeking to the end gives the size curl needs as the upload length, which also feeds the time
    // limit.
    uploadBytes = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadBytes));
    if (request.Method != "PUT")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    if (Listener) Listener->WorkBegin(TFtpWorkMode::Write, uploadBytes);
  } else if (request.Method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // A POST always sends its body, even an empty one; other methods send one only when there is a
    // body.
    if (!request.Body.empty() || request.Method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.Body.size()));
    }
    if (request.Method != "GET")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  }
  // The whole request: a few waits, and time for the bytes sent at a slow line's pace.
  const long long limitMs =
      3LL * Settings.ReadTimeoutMs +
      (uploadBytes + static_cast<long long>(request.Body.size())) * 1000 / kMinUploadBytesPerSecond;
  // A 10 s read timeout and a 1 MiB upload give 30000 + 64000 = 94000 ms; the cap of 2^30 ms keeps
  // the value within a long.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::min<long long>(limitMs, 1L << 30)));

  char errorText[CURL_ERROR_SIZE] = {};
  // On failure curl writes its own description here; when it stays empty, curl_easy_strerror is
  // used.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (file) std::fclose(file);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
  Reply = nullptr;
  // The listener hears that an upload finished only when the transfer succeeded.
  if (Uploading && Listener && code == CURLE_OK) Listener->WorkEnd(TFtpWorkMode::Write);
  Uploading = false;
  if (code == CURLE_OK) return reply;

  const std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
  const std::string host = TlsHost;
  Close();  // whatever the connection's state, the next request starts afresh
  // These are checked first, because curl reports them only as generic abort or TLS codes.
  if (Interrupted) throw TFtpFailure("Interrupted");
  if (!TlsRefusal.empty()) throw TFtpTlsError(TlsRefusal);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      throw TFtpUnreachable("The host name " + host + " is not known (" + detail + ")");
    case CURLE_COULDNT_CONNECT:
      throw TFtpUnreachable("Nothing answers at " + host + " (" + detail + ")");
    case CURLE_OPERATION_TIMEDOUT:
      throw TFtpFailure("The server did not answer in time (" + detail + ")");
    case CURLE_WRITE_ERROR:
      // Without TooLarge the write error falls through to the plain failure with curl's text.
      if (TooLarge)
        throw TFtpFailure("The server's answer is larger than " +
                          std::to_string(request.MaxReply >> 10) + " KB; it was cut off");
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      throw TFtpTlsError("No secure connection to " + host + ": " + detail);
    default:
      break;
  }
  throw TFtpFailure(detail);
}

}  // namespace quorvel

// TFtpClient on Poco's FTPSClientSession (which is a plain FTPClientSession
// while TLS is off). The session is set up by hand so that the connect has a
// time-out, a server without TLS is refused before the password is sent, and
// the sockets can be shut down from another thread.
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/FTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Net/X509Certificate.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "publish/ftp_client.h"
#include "publish/tls_data_socket.h"

namespace {

using Poco::Net::FTPClientSession;

// What OpenSSL found wrong with the chain of the handshake running on this
// thread; our verify callback records it and lets the handshake finish, the
// decision is taken afterwards with the whole certificate at hand.
thread_local int ChainError = X509_V_OK;

using TSocket = poco_socket_t;
constexpr long kQuitGraceMs = 200;
constexpr TSocket kNoSocket = POCO_INVALID_SOCKET;

// Breaks off whatever another thread is doing on the socket.
void ShutDown(TSocket fd) {
#ifdef _WIN32
  ::shutdown(fd, SD_BOTH);
#else
  ::shutdown(fd, SHUT_RDWR);
#endif
}

int RecordChainError(int preverifyOk, X509_STORE_CTX* store) {
  if (!preverifyOk && ChainError == X509_V_OK) ChainError = X509_STORE_CTX_get_error(store);
  return 1;
}

void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Poco::Net::initializeSSL();
#ifdef SIGPIPE
    // A write to a connection the server (or Interrupt) closed must fail, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

Poco::Net::Context::Ptr MakeTlsContext() {
  using Poco::Net::Context;
  Context::Ptr context =
      new Context(Context::TLS_CLIENT_USE, "", Context::VERIFY_RELAXED, 9, true /*system CAs*/);
  context->enableExtendedCertificateVerification(false);    // host name checked by us
  context->requireMinimumProtocol(Context::PROTO_TLSV1_2);  // 1.2 and 1.3 offered
  SSL_CTX_set_verify(context->sslContext(), SSL_VERIFY_PEER, &RecordChainError);
  return context;
}

std::string HexFingerprint(const Poco::DigestEngine::Digest& digest) {
  std::string text;
  char pair[4];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : ":%02X", byte);
    text += pair;
  }
  return text;
}

// The server's text of a failure reply ("530 Login incorrect." gives
// "Login incorrect."), from a Poco FTPException's message.
std::string ServerMessage(const Poco::Net::FTPException& error) {
  std::string message = error.message();
  std::string code = std::to_string(error.code());
  auto at = message.find(code);
  if (at == std::string::npos) return message;
  at += code.size();
  while (at < message.size() && (message[at] == ' ' || message[at] == '-')) ++at;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  return message.substr(at);
}

// One line of a LIST reply in the Unix form ("-rw-r--r-- 1 u g 120 Jan 1 10:00
// name") or the DOS form ("01-01-25 10:00AM 120 name", "<DIR>" for folders).
TFtpListEntry ParseListLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::vector<std::pair<std::size_t, std::size_t>> fields;  // start, length
  for (std::size_t at = 0; at < line.size() && fields.size() < 9;) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    std::size_t end = fields.size() == 8 ? line.size() : line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    fields.emplace_back(at, end - at);
    at = end;
  }
  auto field = [&](std::size_t i) { return line.substr(fields[i].first, fields[i].second); };
  auto number = [](const std::string& text) -> std::int64_t {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    return std::stoll(text);
  };
  TFtpListEntry entry;
  if (fields.size() == 9 && !line.empty() &&
      std::string("-dlbcps").find(line[0]) != std::string::npos) {
    entry.Name = field(8);
    if (line[0] == '-') entry.Size = number(field(4));
    entry.Folder = line[0] == 'd';
  } else if (fields.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0]))) {
    std::size_t nameAt = fields[3].first;
    entry.Name = line.substr(nameAt);
    entry.Size = number(field(2));
    entry.Folder = field(2) == "<DIR>";
  }
  return entry;
}

// Whether a refusal asks for an encrypted connection: servers that take only
// FTPS refuse plain logins with 530, 534, 550 or even 421 and say why.
bool AsksForTls(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"tls", "ssl", "encrypt", "cleartext", "secure"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string Seconds(int ms) {
  return std::to_string(std::max(1, (ms + 500) / 1000)) + " s";
}

// Exposes what the base keeps protected: the sockets and the greeting.
class TSession : public Poco::Net::FTPSClientSession {
 public:
  TSession(const Poco::Net::StreamSocket& socket, bool tls, Poco::Net::Context::Ptr context)
      : FTPSClientSession(socket, false, tls, context) {}

  // Reads the greeting; a reply other than 2xx (421 among them) fails, and so
  // does silence.
  void ReadGreeting(int timeoutMs) {
    std::string response;
    int status = 0;
    try {
      status = _pControlSocket->receiveStatusMessage(response);
    } catch (const Poco::TimeoutException&) {
      throw TFtpFailure("the server sent no greeting within " + Seconds(timeoutMs));
    }
    if (status == 0) throw TFtpFailure("the server closed the connection without a greeting");
    if (!isPositiveCompletion(status))
      throw Poco::Net::FTPException("Cannot receive status message", response, status);
  }

  TSocket ControlFd() const {
    return _pControlSocket ? _pControlSocket->impl()->sockfd() : kNoSocket;
  }

  // The descriptor of the listing's data connection, so Interrupt can cut it.
  TSocket PrepareData() {
    if (!_pDataStream) return kNoSocket;
    return _pDataStream->rdbuf()->socketImpl()->sockfd();
  }

  // Upgrades the control connection to TLS (AUTH TLS).
  Poco::Net::X509Certificate SecureControl(const std::string& host,
                                           Poco::Net::Context::Ptr context) {
    std::string response;
    int status = sendCommand("AUTH TLS", response);
    if (!isPositiveCompletion(status))
      throw TFtpTlsError(std::string(kTlsNotOffered) + " (" + response + ").");
    ChainError = X509_V_OK;
    Poco::Net::SecureStreamSocket secure =
        Poco::Net::SecureStreamSocket::attach(*_pControlSocket, host, context);
    *_pControlSocket = secure;
    Poco::Net::X509Certificate certificate = secure.peerCertificate();
    Control = secure;
    TlsHost = host;
    ControlSha256 = certificate.fingerprint("SHA256");
    return certificate;
  }

  // After login on a secure session: data connections under TLS too (PBSZ
  // 0, PROT P). A server that refuses would get the files in clear.
  void ProtectData() {
    std::string response;
    int status = sendCommand("PBSZ 0", response);
    if (isPositiveCompletion(status)) status = sendCommand("PROT P", response);
    if (!isPositiveCompletion(status))
      throw TFtpTlsError("The server refuses to encrypt data connections (" + response + ").");
  }

  // Opens the data connection of a STOR. Ended by EndStore.
  Poco::Net::StreamSocket BeginStore(const std::string& name) {
    return establishDataConnection("STOR", name);
  }

  // Ends the data connection as TLS expects, then reads the transfer's reply.
  void EndStore(Poco::Net::StreamSocket& data) {
    data.close();
    std::string response;
    int status = _pControlSocket->receiveStatusMessage(response);
    if (!isPositiveCompletion(status))
      throw Poco::Net::FTPException("Data transfer failed", response, status);
  }

 protected:
  // Every data connection of a secure session is TLS, ends properly, and
  // shows the control connection's certificate (or reuses its session);
  // anything else is refused before a byte is sent.
  Poco::Net::StreamSocket establishDataConnection(const std::string& command,
                                                  const std::string& arg) override {
    Poco::Net::StreamSocket plain = FTPClientSession::establishDataConnection(command, arg);
    plain.setNoDelay(true);  // small writes would otherwise wait for delayed ACKs
    plain.setReceiveTimeout(getTimeout());
    plain.setSendTimeout(getTimeout());
    if (!Control) return plain;
    auto* tls = new quorvel::TTlsDataSocket(plain, Control->context()->sslContext());
    Poco::Net::StreamSocket secure(tls);  // owns tls from here on
    Poco::Net::Session::Ptr session = Control->currentSession();
    tls->Handshake(session ? session->sslSession() : nullptr, TlsHost);
    if (tls->PeerSha256() != ControlSha256)
      throw TFtpTlsError(
          "The data connection showed another certificate than the control connection, as "
          "an attacker in between would; nothing was sent.");
    return secure;
  }

 private:
  std::optional<Poco::Net::SecureStreamSocket> Control;  // once secured
  std::string TlsHost;
  Poco::DigestEngine::Digest ControlSha256;
};

class TPocoFtpClient : public TFtpClient {
 public:
  explicit TPocoFtpClient(const TFtpClientSettings& settings) : Settings(settings) {
    InitialiseOnce();
  }
  ~TPocoFtpClient() override {
    Listener = nullptr;
    Disconnect();
  }

  void SetListener(TFtpListener* listener) override { Listener = listener; }

  bool Connected() const override { return Session && Session->isOpen(); }

  // A refused login leaves nothing connected, like every other failure here.
  void Connect(const TFtpLogin& login) override {
    Disconnect();
    try {
      Open(login);
    } catch (...) {
      Drop();
      throw;
    }
  }

  void Disconnect() override {
    if (!Session) return;
    Notify(TFtpStatus::Disconnecting, Peer);
    SetFd(DataSocketFd, kNoSocket);
    SetFd(ControlSocketFd, kNoSocket);
    bool interrupted;
    {
      std::lock_guard<std::mutex> lock(FdLock);
      interrupted = Interrupted;
    }
    try {
      // After Interrupt the server gets a moment for its QUIT reply, no more.
      if (interrupted) Session->setTimeout(Poco::Timespan(0, kQuitGraceMs * 1000));
      Session->close();  // QUIT; fails fast on a connection already cut
    } catch (...) {
    }
    Session.reset();
    Notify(TFtpStatus::Disconnected, Peer);
    if (Listener) Listener->Disconnected();
  }

  void Noop() override {
    Guard([&] {
      std::string response;
      int status = Live().sendCommand("NOOP", response);
      if (status != 200) throw Poco::Net::FTPException("NOOP refused", response, status);
    });
  }

  void ChangeDir(const std::string& dir) override {
    Guard([&] { Live().setWorkingDirectory(dir); });
  }

  void MakeDir(const std::string& dir) override {
    Guard([&] { Live().createDirectory(dir); });
  }

  void SetTransferType(TFtpTransferType type) override {
    Guard([&] {
      Live().setFileType(type == TFtpTransferType::Ascii ? FTPClientSession::TYPE_TEXT
                                                         : FTPClientSession::TYPE_BINARY);
    });
  }

  void Store(const std::string& localPath, const std::string& remoteName) override {
    Guard([&] {
      std::ifstream file(localPath, std::ios::binary);
      if (!file) throw TFtpFailure("Cannot read " + localPath);
      file.seekg(0, std::ios::end);
      std::int64_t size = file.tellg();
      file.seekg(0);
      Poco::Net::StreamSocket data = Live().BeginStore(remoteName);
      SetFd(DataSocketFd, data.impl()->sockfd());
      if (Listener) Listener->WorkBegin(TFtpWorkMode::Write, size);
      std::vector<char> buffer(static_cast<std::size_t>(std::max(Settings.SendBufferSize, 1)));
      std::int64_t sent = 0;
      while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
             file.gcount() > 0) {
        CheckInterrupted();
        SendAll(data, buffer.data(), static_cast<int>(file.gcount()));
        sent += file.gcount();
        if (Listener) Listener->Work(TFtpWorkMode::Write, sent);
      }
      if (file.bad()) throw TFtpFailure("Cannot read " + localPath);
      Session->EndStore(data);
      SetFd(DataSocketFd, kNoSocket);
      if (Listener) Listener->WorkEnd(TFtpWorkMode::Write);
    });
  }

  void Rename(const std::string& from, const std::string& to) override {
    Guard([&] { Live().rename(from, to); });
  }

  void Delete(const std::string& name) override {
    Guard([&] { Live().remove(name); });
  }

  void RemoveDir(const std::string& name) override {
    Guard([&] { Live().removeDirectory(name); });
  }

  bool ListingsMayBeCut() const override { return true; }

  std::vector<std::string> ListNames(const std::string& pattern) override {
    std::vector<std::string> names;
    Guard([&] {
      std::istream& in = Live().beginList(pattern, false);
      SetFd(DataSocketFd, Session->PrepareData());
      std::string line;
      while (std::getline(in, line)) {
        CheckInterrupted();
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        const auto slash = line.find_last_of('/');  // some servers answer with the path
        if (slash != std::string::npos) line.erase(0, slash + 1);
        if (!line.empty() && line != "." && line != "..") names.push_back(line);
      }
      SetFd(DataSocketFd, kNoSocket);
      Session->endList();
    });
    return names;
  }

  std::vector<TFtpListEntry> List() override {
    std::vector<TFtpListEntry> entries;
    Guard([&] {
      std::istream& in = Live().beginList(std::string(), true);
      SetFd(DataSocketFd, Session->PrepareData());
      std::string line;
      while (std::getline(in, line)) {
        CheckInterrupted();
        TFtpListEntry entry = ParseListLine(line);
        if (!entry.Name.empty() && entry.Name != "." && entry.Name != "..")
          entries.push_back(entry);
      }
      SetFd(DataSocketFd, kNoSocket);
      Session->endList();
    });
    return entries;
  }

  // A call under way is cut off at once. An idle session is left whole, so
  // that Disconnect can still end it as the server expects (QUIT, TLS
  // close_notify), bounded by the time-out like every call.
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(FdLock);
    Interrupted = true;
    if (!Busy) return;
    for (TSocket fd : {DataSocketFd, ControlSocketFd})
      if (fd != kNoSocket) ShutDown(fd);
  }

 private:
  void Open(const TFtpLogin& login) {
    Guard([&] {
      Notify(TFtpStatus::Resolving, login.Host);
      Poco::Net::SocketAddress address;
      try {
        address = Poco::Net::SocketAddress(login.Host, login.Port);
      } catch (const Poco::Net::HostNotFoundException&) {
        throw TFtpUnreachable("the host name " + login.Host + " was not found");
      } catch (const Poco::Net::NoAddressFoundException&) {
        throw TFtpUnreachable("the host name " + login.Host + " has no address");
      }
      Peer = address.toString();
      Notify(TFtpStatus::Connecting, Peer);
      Poco::Net::StreamSocket socket;
      CheckInterrupted();
      try {
        socket.connect(address, Timeout());
      } catch (const Poco::Net::ConnectionRefusedException&) {
        throw TFtpUnreachable("the connection was refused (nothing listens on port " +
                              std::to_string(login.Port) + ")");
      } catch (const Poco::TimeoutException&) {
        throw TFtpFailure("the server did not answer within " + Seconds(Settings.ReadTimeoutMs));
      }
      socket.setReceiveTimeout(Timeout());
      socket.setSendTimeout(Timeout());
      socket.setReceiveBufferSize(Settings.RecvBufferSize);  // replies are short
      if (login.Tls && !Context) Context = MakeTlsContext();
      auto session = std::make_unique<TSession>(socket, login.Tls, Context);
      session->setTimeout(Timeout());
      session->setPassive(login.Passive);
      SetFd(ControlSocketFd, session->ControlFd());
      Session = std::move(session);
      Notify(TFtpStatus::Connected, Peer);
      try {
        Session->ReadGreeting(Settings.ReadTimeoutMs);
        if (login.Tls) CheckCertificate(login.Host, Session->SecureControl(login.Host, Context));
        Session->login(login.User, login.Password);
      } catch (const Poco::Net::FTPException& error) {
        // Plain FTP refused by a server that wants TLS: no password problem.
        if (!login.Tls && AsksForTls(error.message()))
          throw TFtpTlsError(std::string(kTlsRequired) + ": " + std::to_string(error.code()) + " " +
                             ServerMessage(error));
        throw;
      }
      if (login.Tls) Session->ProtectData();
    });
  }

  // Writes all of buffer; a cut connection fails.
  static void SendAll(Poco::Net::StreamSocket& data, const char* buffer, int length) {
    while (length > 0) {
      int n = data.sendBytes(buffer, length);
      if (n <= 0) throw TFtpFailure("The data connection was lost");
      buffer += n;
      length -= n;
    }
  }

  Poco::Timespan Timeout() const {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(Settings.ReadTimeoutMs) * 1000);
  }

  TSession& Live() {
    if (!Session) throw TFtpFailure("Not connected");
    return *Session;
  }

  void Notify(TFtpStatus status, const std::string& text) {
    if (Listener) Listener->Status(status, text);
  }

  void SetFd(TSocket& slot, TSocket fd) {
    std::lock_guard<std::mutex> lock(FdLock);
    slot = fd;
    if (Interrupted && fd != kNoSocket) ShutDown(fd);
  }

  void CheckInterrupted() {
    std::lock_guard<std::mutex> lock(FdLock);
    if (Interrupted) throw TFtpFailure("Interrupted");
  }

  void CheckCertificate(const std::string& host, const Poco::Net::X509Certificate& cert) {
    TFtpCertificate info;
    info.Host = host;
    info.Sha256 = HexFingerprint(cert.fingerprint("SHA256"));
    info.Subject = cert.subjectName();
    info.Issuer = cert.issuerName();
    if (ChainError != X509_V_OK)
      info.Problem = X509_verify_cert_error_string(ChainError);
    else if (!cert.verify(host))
      info.Problem = "The certificate is not issued for " + host + ".";
    info.Trusted = info.Problem.empty();
    bool accepted = Settings.CertificateCheck ? Settings.CertificateCheck(info) : info.Trusted;
    if (!accepted)
      throw TFtpTlsError(kCertificateRefused +
                         (info.Problem.empty() ? std::string(".") : ": " + info.Problem));
  }

  // Runs a step of the session and turns every failure into ours. A session
  // whose control connection failed is dropped: the caller reconnects.
  template <typename Step>
  void Guard(Step step) {
    {
      std::lock_guard<std::mutex> lock(FdLock);
      if (Interrupted) throw TFtpFailure("Interrupted");
      Busy = true;
    }
    struct TIdleAgain {
      TPocoFtpClient& Client;
      ~TIdleAgain() {
        std::lock_guard<std::mutex> lock(Client.FdLock);
        Client.Busy = false;
      }
    } idleAgain{*this};
    try {
      step();
    } catch (const Poco::Net::FTPException& error) {
      throw TFtpReplyError(error.code(), ServerMessage(error));
    } catch (const Poco::Net::SSLException& error) {
      Drop();
      throw TFtpTlsError(quorvel::DescribeTlsFailure(
          error.displayText(), "connection",
          Context ? quorvel::OfferedSuites(Context->sslContext()) : std::string()));
    } catch (const Poco::TimeoutException&) {
      Drop();
      throw TFtpFailure("no answer from the server within " + Seconds(Settings.ReadTimeoutMs));
    } catch (const TFtpReplyError&) {
      throw;
    } catch (const TFtpTlsError&) {
      Drop();
      throw;
    } catch (const TFtpFailure&) {
      Drop();
      throw;
    } catch (const Poco::Exception& error) {
      Drop();
      throw TFtpFailure(error.displayText());
    } catch (const std::exception& error) {
      Drop();
      throw TFtpFailure(error.what());
    }
  }

  // Forgets a broken session without talking to the server again.
  void Drop() {
    if (!Session) return;
    SetFd(DataSocketFd, kNoSocket);
    SetFd(ControlSocketFd, kNoSocket);
    TSocket fd = Session->ControlFd();
    if (fd != kNoSocket) ShutDown(fd);  // so that close() cannot wait on it
    try {
      Session->close();
    } catch (...) {
    }
    Session.reset();
    Notify(TFtpStatus::Disconnected, Peer);
    if (Listener) Listener->Disconnected();
  }

  TFtpClientSettings Settings;
  TFtpListener* Listener = nullptr;
  Poco::Net::Context::Ptr Context;
  std::unique_ptr<TSession> Session;
  std::string Peer;   // address of the server, for status texts
  std::mutex FdLock;  // guards the two descriptors, Interrupted and Busy
  TSocket ControlSocketFd = kNoSocket;
  TSocket DataSocketFd = kNoSocket;
  bool Interrupted = false;
  bool Busy = false;  // a call is under way
};

}  // namespace

namespace quorvel {

std::unique_ptr<TFtpClient> MakePocoFtpClient(const TFtpClientSettings& settings) {
  return std::make_unique<TPocoFtpClient>(settings);
}

}  // namespace quorvel

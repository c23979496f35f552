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

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "publish/ftp_client.h"

namespace {

using Poco::Net::FTPClientSession;

// What OpenSSL found wrong with the chain of the handshake running on this
// thread; our verify callback records it and lets the handshake finish, the
// decision is taken afterwards with the whole certificate at hand.
thread_local int ChainError = X509_V_OK;

using TSocket = poco_socket_t;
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
  context->enableExtendedCertificateVerification(false);  // host name checked by us
  // TLS 1.3 servers send session tickets on each data connection after the
  // handshake. An upload never reads them, and closing a socket with unread
  // data resets it: the server may lose the end of the file yet report success.
  context->requireMinimumProtocol(Context::PROTO_TLSV1_2);
  context->disableProtocols(Context::PROTO_TLSV1_3);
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
  } else if (fields.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0]))) {
    std::size_t nameAt = fields[3].first;
    entry.Name = line.substr(nameAt);
    entry.Size = number(field(2));
  }
  return entry;
}

// Exposes what the base keeps protected: the sockets and the greeting.
class TSession : public Poco::Net::FTPSClientSession {
 public:
  TSession(const Poco::Net::StreamSocket& socket, bool tls, Poco::Net::Context::Ptr context)
      : FTPSClientSession(socket, false, tls, context) {}

  // Reads the greeting; a reply other than 2xx (421 among them) fails.
  void ReadGreeting() {
    std::string response;
    int status = _pControlSocket->receiveStatusMessage(response);
    if (!isPositiveCompletion(status))
      throw Poco::Net::FTPException("Cannot receive status message", response, status);
  }

  TSocket ControlFd() const {
    return _pControlSocket ? _pControlSocket->impl()->sockfd() : kNoSocket;
  }
  // The data connection of the transfer under way: its descriptor, and no
  // Nagle delay (small writes would otherwise wait for delayed ACKs).
  TSocket PrepareData() {
    if (!_pDataStream) return kNoSocket;
    Poco::Net::StreamSocketImpl* socket = _pDataStream->rdbuf()->socketImpl();
    socket->setNoDelay(true);
    return socket->sockfd();
  }

  // Upgrades the control connection to TLS (AUTH TLS).
  Poco::Net::X509Certificate SecureControl(const std::string& host,
                                           Poco::Net::Context::Ptr context) {
    std::string response;
    int status = sendCommand("AUTH TLS", response);
    if (!isPositiveCompletion(status))
      throw TFtpTlsError("The server does not offer TLS (" + response + ").");
    ChainError = X509_V_OK;
    Poco::Net::SecureStreamSocket secure =
        Poco::Net::SecureStreamSocket::attach(*_pControlSocket, host, context);
    *_pControlSocket = secure;
    return secure.peerCertificate();
  }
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
    try {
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
      std::ostream& out = Live().beginUpload(remoteName);
      SetFd(DataSocketFd, Session->PrepareData());
      if (Listener) Listener->WorkBegin(TFtpWorkMode::Write, size);
      std::vector<char> buffer(static_cast<std::size_t>(std::max(Settings.SendBufferSize, 1)));
      std::int64_t sent = 0;
      while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
             file.gcount() > 0) {
        CheckInterrupted();
        out.write(buffer.data(), file.gcount());
        out.flush();
        if (!out) throw TFtpFailure("The data connection was lost");
        sent += file.gcount();
        if (Listener) Listener->Work(TFtpWorkMode::Write, sent);
      }
      if (file.bad()) throw TFtpFailure("Cannot read " + localPath);
      SetFd(DataSocketFd, kNoSocket);
      Session->endUpload();
      if (Listener) Listener->WorkEnd(TFtpWorkMode::Write);
    });
  }

  void Rename(const std::string& from, const std::string& to) override {
    Guard([&] { Live().rename(from, to); });
  }

  void Delete(const std::string& name) override {
    Guard([&] { Live().remove(name); });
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

  void Interrupt() override {
    std::lock_guard<std::mutex> lock(FdLock);
    Interrupted = true;
    for (TSocket fd : {DataSocketFd, ControlSocketFd})
      if (fd != kNoSocket) ShutDown(fd);
  }

 private:
  void Open(const TFtpLogin& login) {
    Guard([&] {
      Notify(TFtpStatus::Resolving, login.Host);
      Poco::Net::SocketAddress address(login.Host, login.Port);
      Peer = address.toString();
      Notify(TFtpStatus::Connecting, Peer);
      Poco::Net::StreamSocket socket;
      CheckInterrupted();
      socket.connect(address, Timeout());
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
      Session->ReadGreeting();
      if (login.Tls) CheckCertificate(login.Host, Session->SecureControl(login.Host, Context));
      Session->login(login.User, login.Password);
    });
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
      throw TFtpTlsError("The server certificate was refused" +
                         (info.Problem.empty() ? std::string(".") : ": " + info.Problem));
  }

  // Runs a step of the session and turns every failure into ours. A session
  // whose control connection failed is dropped: the caller reconnects.
  template <typename Step>
  void Guard(Step step) {
    try {
      step();
    } catch (const Poco::Net::FTPException& error) {
      throw TFtpReplyError(error.code(), ServerMessage(error));
    } catch (const Poco::Net::SSLException& error) {
      Drop();
      throw TFtpTlsError(error.displayText());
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
  std::mutex FdLock;  // guards the two descriptors and Interrupted
  TSocket ControlSocketFd = kNoSocket;
  TSocket DataSocketFd = kNoSocket;
  bool Interrupted = false;
};

}  // namespace

namespace quorvel {

std::unique_ptr<TFtpClient> MakePocoFtpClient(const TFtpClientSettings& settings) {
  return std::make_unique<TPocoFtpClient>(settings);
}

}  // namespace quorvel

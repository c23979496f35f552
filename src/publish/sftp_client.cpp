// TFtpClient on libssh: one SSH session with one SFTP channel. SFTP has no
// working directory, so the client keeps one and resolves names against it.
// The client opens the TCP connection itself and hands it to libssh, so that
// Interrupt, and a watchdog that bites when a libssh call outlasts the read
// time-out, can shut the socket down under any blocked call.
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "publish/ftp_client.h"

namespace {

constexpr std::size_t kChunkBytes = 32768;  // the largest write every SFTP server takes

// "a,b,c" as "a, b, c".
std::string Listed(const std::string& commaSeparated) {
  std::string text;
  for (char c : commaSeparated) text += c == ',' ? std::string(", ") : std::string(1, c);
  return text;
}

// Why a private key file cannot be used.
std::string KeyFileProblem(const std::string& keyFile) {
  // A file that opens is reported with both possible causes, since this check cannot tell them
  // apart.
  std::ifstream in(keyFile);
  if (!in) return "Cannot read the private key file " + keyFile + ".";
  return "Cannot use the private key file " + keyFile +
         ": a wrong passphrase, or not a private key.";
}
constexpr int kMaxPromptRounds = 4;  // keyboard-interactive rounds before giving up

void InitialiseOnce() {
  static std::once_flag once;
  // call_once runs ssh_init and the SIGPIPE change once per process, even when clients are made on
  // several threads.
  std::call_once(once, [] {
    ssh_init();
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);  // a write to a cut connection fails instead
#endif
  });
}

// The user's known_hosts: from HOME, which libssh itself would look up in the
// password database instead.
std::string KnownHostsFile() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the current directory, giving "./.ssh/known_hosts".
  return std::string(home && *home ? home : ".") + "/.ssh/known_hosts";
}

// "dir" resolved against cwd, lexically: ".." climbs, "/" starts at the root.
std::string ResolvePath(const std::string& cwd, const std::string& dir) {
  std::vector<std::string> parts;
  auto split = [&parts](const std::string& path) {
    std::size_t start = 0;
    // "<=" lets the part after the final "/" be processed. Empty parts from "//" or a trailing "/"
    // are skipped.
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
  };
  // A relative dir builds on cwd's parts, while an absolute one discards cwd. For example, cwd
  // "/home/u" with dir "../www/./x" gives "/home/www/x". ".." at the root stays at the root, and
  // an empty result becomes "/".
  if (dir.empty() || dir.front() != '/') split(cwd);
  split(dir);
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

// Shuts a socket down when a call armed on it outlasts its time.
class TWatchdog {
 public:
  // The thread starts here and runs until the destructor. Bite is declared before Thread, so it is
  // set before the thread can call it.
  explicit TWatchdog(std::function<void()> bite) : Bite(std::move(bite)) {
    Thread = std::thread([this] { Run(); });
  }
  // Ending is set under the lock, so Run cannot miss the wake-up between its check and its wait.
  // join then waits for any Bite in progress to finish.
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      Ending = true;
    }
    Wake.notify_all();
    Thread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

  void Arm(int ms) {
    {
      std::lock_guard<std::mutex> lock(Lock);
      // Re-arming only moves the deadline. The notify wakes Run so it waits on the new deadline
      // instead of waiting indefinitely.
      Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      Armed = true;
    }
    Wake.notify_all();
  }
  // No notify is needed: Run rechecks Armed after every wake-up, and a timeout after a disarm does
  // nothing.
  void Disarm() {
    std::lock_guard<std::mutex> lock(Lock);
    Armed = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(Lock);
    while (!Ending) {
      if (!Armed) {
        Wake.wait(lock);
      } else if (Wake.wait_until(lock, Deadline) == std::cv_status::timeout && Armed &&
                 std::chrono::steady_clock::now() >= Deadline) {
        // Reached only when the wait timed out, the dog is still armed and the current deadline
        // has passed. A re-arm or a spurious wake-up loops back and waits on the new Deadline.
        // Armed is cleared before Bite, so each arm bites at most once.
        Armed = false;
        Bite();
      }
    }
  }

  std::function<void()> Bite;  // runs with Lock held; must not arm or disarm
  std::mutex Lock;
  std::condition_variable Wake;
  std::chrono::steady_clock::time_point Deadline;
  bool Armed = false;
  bool Ending = false;
  std::thread Thread;
};

class TSftpClient : public TFtpClient {
 public:
  explicit TSftpClient(const TFtpClientSettings& settings)
      : Settings(settings), Dog([this] {
          std::lock_guard<std::mutex> lock(FdLock);
          CutConnection(true);
        }) {
    InitialiseOnce();
  }
  ~TSftpClient() override {
    // Disconnect then runs without reporting status to any listener.
    Listener = nullptr;
    Disconnect();
  }

  void SetListener(TFtpListener* listener) override { Listener = listener; }

  // True only once the SFTP channel exists, not while just the SSH session is up.
  bool Connected() const override { return Sftp != nullptr; }

  void Connect(const TFtpLogin& login) override {
    // Any earlier session is closed first. TimedOut is reset, but nothing in this class clears
    // Interrupted, so after Interrupt every later Call keeps throwing.
    Disconnect();
    {
      std::lock_guard<std::mutex> lock(FdLock);
      TimedOut = false;
    }
    try {
      Open(login);
    } catch (...) {
      // A half-built session is dropped before the error goes on, so a failed Connect leaves no
      // session behind.
      Drop();
      throw;
    }
  }

  void Disconnect() override {
    if (!Session) return;
    Notify(TFtpStatus::Disconnecting, Peer);
    Dog.Arm(Settings.ReadTimeoutMs);  // the goodbye must not wait on a dead peer
    // The SFTP channel is freed before the session it runs on is disconnected.
    if (Sftp) sftp_free(Sftp);
    Sftp = nullptr;
    ssh_disconnect(Session);
    Dog.Disarm();
    // Free then releases the session, clears the working folder and reports Disconnected.
    Free();
  }

  void Noop() override {
    // Stats the working folder as a round trip to the server. A failure goes through Fail, which
    // drops the session if it is broken.
    sftp_attributes attributes = Call([&] { return sftp_stat(Sftp, Cwd.c_str()); });
    if (!attributes) Fail("NOOP");
    sftp_attributes_free(attributes);
  }

  void ChangeDir(const std::string& dir) override {
    // The target is checked to be a folder before Cwd changes, so a failed ChangeDir leaves the
    // working folder as it was.
    const std::string target = ResolvePath(Cwd, dir);
    sftp_attributes attributes = Call([&] { return sftp_stat(Sftp, target.c_str()); });
    if (!attributes) Fail(target);
    const bool folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(attributes);
    // Reported with FTP's 550 reply code, like the other refused file actions of this client.
    if (!folder) throw TFtpReplyError(550, target + ": not a folder");
    Cwd = target;
  }

  void MakeDir(const std::string& dir) override {
    const std::string target = ResolvePath(Cwd, dir);
    // Mode 0755 gives the owner full access and everyone else read and search access.
    if (Call([&] { return sftp_mkdir(Sftp, target.c_str(), 0755); }) != 0) Fail(target);
  }

  // SFTP sends bytes as they are.
  void SetTransferType(TFtpTransferType) override {}

  // Writes straight into remoteName, as an FTP server does: the caller stores
  // under a temporary name and renames.
  void Store(const std::string& localPath, const std::string& remoteName) override {
    std::ifstream file(localPath, std::ios::binary);
    if (!file) throw TFtpFailure("Cannot read " + localPath);
    // The size is found by seeking to the end, for WorkBegin; the stream is then rewound to the
    // start.
    file.seekg(0, std::ios::end);
    const std::int64_t size = file.tellg();
    file.seekg(0);
    const std::string target = ResolvePath(Cwd, remoteName);
    // O_TRUNC empties any existing file of that name, so a shorter upload leaves none of the old
    // bytes behind.
    sftp_file out =
        Call([&] { return sftp_open(Sftp, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); });
    if (!out) Fail(target);
    // Closes the remote file and removes what was written while the session
    // lasts, then throws.
    auto abandon = [&](std::exception_ptr error, bool broken) {
      // The close runs under the watchdog because the session may already be dead. A broken
      // session is dropped rather than asked to unlink. On a sound session the partial file is
      // unlinked, and any failure there is ignored so the first error is the one rethrown.
      Dog.Arm(Settings.ReadTimeoutMs);
      sftp_close(out);  // fails at once on a cut connection
      Dog.Disarm();
      if (broken) {
        Drop();
      } else {
        try {
          Call([&] { return sftp_unlink(Sftp, target.c_str()); });
        } catch (...) {
        }
      }
      std::rethrow_exception(error);
    };
    if (Listener) Listener->WorkBegin(TFtpWorkMode::Write, size);
    std::vector<char> buffer(kChunkBytes);
    std::int64_t sent = 0;
    // The loop also runs for a final short chunk: read fails at end of file, but gcount is still
    // above zero.
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
           file.gcount() > 0) {
      const auto count = static_cast<std::size_t>(file.gcount());
      bool broken = false;
      ssize_t written = -1;
      try {
        written = Call([&] { return sftp_write(out, buffer.data(), count); });
      } catch (...) {
        // An exception from Call itself (an interrupt, or no session) counts as a broken session.
        abandon(std::current_exception(), true);
      }
      // A short or failed write is classified, and broken decides whether abandon drops the
      // session or only removes the file.
      if (written != static_cast<ssize_t>(count)) {
        std::exception_ptr error = Classify(target, broken);
        abandon(error, broken);
      }
      // sent counts the bytes written so far. A 70000-byte file reports 32768, 65536 and then
      // 70000.
      sent += static_cast<std::int64_t>(count);
      if (Listener) Listener->Work(TFtpWorkMode::Write, sent);
    }
    // bad() tells a read error apart from the normal end of file, which sets only eof and fail.
    if (file.bad())
      abandon(std::make_exception_ptr(TFtpFailure("Cannot read " + localPath)), false);
    // A failed close is reported through Fail like any other failed call.
    if (Call([&] { return sftp_close(out); }) != 0) Fail(target);
    if (Listener) Listener->WorkEnd(TFtpWorkMode::Write);
  }

  // Renames a file of the working folder, replacing `to`.
  void Rename(const std::string& from, const std::string& to) override {
    const std::string source = ResolvePath(Cwd, from), target = ResolvePath(Cwd, to);
    // A plain rename is tried first; only if it fails is the target removed and the rename
    // repeated.
    if (Call([&] { return sftp_rename(Sftp, source.c_str(), target.c_str()); }) == 0) return;
    // A plain SFTP rename refuses to replace a file: the old copy goes first.
    Call([&] { return sftp_unlink(Sftp, target.c_str()); });
    // The unlink's result is not checked: a missing target is fine, and this second rename reports
    // any real problem.
    if (Call([&] { return sftp_rename(Sftp, source.c_str(), target.c_str()); }) != 0) Fail(target);
  }

  void Delete(const std::string& name) override {
    const std::string target = ResolvePath(Cwd, name);
    if (Call([&] { return sftp_unlink(Sftp, target.c_str()); }) != 0) Fail(target);
  }

  void RemoveDir(const std::string& name) override {
    const std::string target = ResolvePath(Cwd, name);
    if (Call([&] { return sftp_rmdir(Sftp, target.c_str()); }) != 0) Fail(target);
  }

  std::vector<TFtpListEntry> List() override {
    // Lists the working folder. ".", ".." and nameless entries are left out, non-regular files get
    // size -1, and only directories are flagged as folders.
    sftp_dir dir = Call([&] { return sftp_opendir(Sftp, Cwd.c_str()); });
    if (!dir) Fail(Cwd);
    std::vector<TFtpListEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on an error; sftp_dir_eof below tells the two
      // apart.
      sftp_attributes attributes = Call([&] { return sftp_readdir(Sftp, dir); });
      if (!attributes) break;
      const std::string name = attributes->name ? attributes->name : "";
      if (!name.empty() && name != "." && name != "..") {
        const bool file = attributes->type == SSH_FILEXFER_TYPE_REGULAR;
        entries.push_back({name, file ? static_cast<std::int64_t>(attributes->size) : -1,
                           attributes->type == SSH_FILEXFER_TYPE_DIRECTORY});
      }
      sftp_attributes_free(attributes);
    }
    // The eof state is read before the handle is closed, because closedir frees dir.
    const bool complete = sftp_dir_eof(dir) != 0;
    Call([&] { return sftp_closedir(dir); });
    // An incomplete listing is thrown as an error rather than returned as a partial result.
    if (!complete) Fail(Cwd);
    return entries;
  }

  void Interrupt() override {
    // Takes only FdLock and touches only the flag and the socket, so it can run while another
    // thread is inside a libssh call. That thread's call then fails, and its error handling drops
    // the session.
    std::lock_guard<std::mutex> lock(FdLock);
    Interrupted = true;
    CutConnection(false);
  }

 private:
  void Open(const TFtpLogin& login) {
    Notify(TFtpStatus::Resolving, login.Host);
    int fd = -1;
    try {
      // Poco resolves the host here. Its exceptions are mapped below: TFtpUnreachable when no
      // connection is possible, TFtpFailure otherwise.
      Poco::Net::SocketAddress address(login.Host, login.Port);
      Peer = address.toString();
      Notify(TFtpStatus::Connecting, Peer);
      CheckInterrupted();
      Poco::Net::StreamSocket socket;
      // Waits up to the read time-out. Milliseconds times 1000 gives the microseconds
      // Poco::Timespan counts in, so 30000 ms becomes 30,000,000.
      socket.connect(
          address,
          Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(Settings.ReadTimeoutMs) * 1000));
      // Each SFTP write waits for its answer: Nagle's delay would stall every one.
      socket.setNoDelay(true);
      // The Poco socket closes its own descriptor when it leaves this block, so only the duplicate
      // outlives it.
      fd = ::dup(socket.impl()->sockfd());  // libssh owns and closes its copy
    } catch (const Poco::Net::HostNotFoundException&) {
      throw TFtpUnreachable("the host name " + login.Host + " was not found");
    } catch (const Poco::Net::NoAddressFoundException&) {
      throw TFtpUnreachable("the host name " + login.Host + " has no address");
    } catch (const Poco::Net::ConnectionRefusedException&) {
      throw TFtpUnreachable("the connection was refused (nothing listens on port " +
                            std::to_string(login.Port) + ")");
    } catch (const Poco::TimeoutException&) {
      throw TFtpFailure("the server did not answer within " + Seconds());
    } catch (const Poco::Exception& error) {
      throw TFtpFailure(error.displayText());
    }
    // dup returns -1 on failure.
    if (fd < 0) throw TFtpFailure("Cannot take over the connection");
    Session = ssh_new();
    // Without a session nothing owns fd yet, so it is closed here.
    if (!Session) {
      ::close(fd);
      throw TFtpFailure("Cannot create an SSH session");
    }
    {
      std::lock_guard<std::mutex> lock(FdLock);
      // Fd is published under FdLock, so Interrupt and the watchdog can cut it from now on. An
      // Interrupt that came before this point takes effect at once.
      Fd = fd;
      if (Interrupted) CutConnection(false);
    }
    const unsigned int port = login.Port;
    // libssh's time-out is in whole seconds, at least 1: 2500 ms gives 2 s, and 400 ms gives 1 s.
    const long timeoutS = std::max(1, Settings.ReadTimeoutMs / 1000);
    const bool noConfig = false;
    const std::string knownHosts = KnownHostsFile();
    ssh_options_set(Session, SSH_OPTIONS_FD, &fd);
    ssh_options_set(Session, SSH_OPTIONS_HOST, login.Host.c_str());
    ssh_options_set(Session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(Session, SSH_OPTIONS_USER, login.User.c_str());
    ssh_options_set(Session, SSH_OPTIONS_TIMEOUT, &timeoutS);
    // With config processing off, the user's SSH config file cannot override the host, port and
    // user set here.
    ssh_options_set(Session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(Session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
    // The order is SSH setup, host key check, authentication, then the SFTP channel, so the host
    // key is accepted before any password or key is sent.
    if (Call([&] { return ssh_connect(Session); }) != SSH_OK) FailToConnect();
    Notify(TFtpStatus::Connected, Peer);
    CheckHostKey(login);
    Authenticate(login);
    Sftp = Call([&] { return sftp_new(Session); });
    if (!Sftp) Fail("SFTP channel");
    if (Call([&] { return sftp_init(Sftp); }) != SSH_OK) Fail("SFTP channel");
    // The server's canonical form of "." is the login folder, and it becomes the first Cwd.
    char* home = Call([&] { return sftp_canonicalize_path(Sftp, "."); });
    if (!home) Fail("login folder");
    Cwd = home;
    ssh_string_free_char(home);
  }

  void CheckHostKey(const TFtpLogin& login) {
    TSshHostKey info;
    // Ports other than 22 use the "host:port" form; port 22 uses the bare host.
    info.Host = login.Port == 22 ? login.Host : login.Host + ":" + std::to_string(login.Port);
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(Session, &key) != SSH_OK) Fail("host key");
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    // The key is freed right after its hash and type are taken. The hash result is checked only
    // afterwards, so a failure does not leave the key allocated.
    const int hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    info.Type = type ? type : "";
    ssh_key_free(key);
    if (hashed != SSH_OK) Fail("host key");
    char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (!fingerprint) Fail("host key");
    info.Sha256 = fingerprint;
    ssh_string_free_char(fingerprint);

    const ssh_known_hosts_e state = ssh_session_is_known_server(Session);
    // A changed or conflicting known_hosts entry is refused before HostKeyCheck is asked, so no
    // callback can accept it. The true flag marks a key that differs, as opposed to one that is
    // merely unknown.
    if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER)
      throw TFtpHostKeyError(true, "The host key of " + info.Host + " (" + info.Sha256 +
                                       ") differs from the one known_hosts holds for it.");
    info.Known = state == SSH_KNOWN_HOSTS_OK;
    // Without a HostKeyCheck, only hosts already in known_hosts are accepted; with one, its
    // verdict decides.
    THostKeyVerdict verdict = info.Known ? THostKeyVerdict::Accept : THostKeyVerdict::Refuse;
    if (Settings.HostKeyCheck) verdict = Settings.HostKeyCheck(info);
    // An Interrupt during a slow HostKeyCheck takes effect before authentication starts.
    CheckInterrupted();
    if (verdict == THostKeyVerdict::Changed)
      throw TFtpHostKeyError(true, "The host key of " + info.Host + " (" + info.Sha256 +
                                       ") differs from the pinned one.");
    if (verdict == THostKeyVerdict::Refuse)
      throw TFtpHostKeyError(
          false, "The host key of " + info.Host + " (" + info.Sha256 + ") is not known.");
  }

  void Authenticate(const TFtpLogin& login) {
    int result = SSH_AUTH_DENIED;
    std::string method;
    // One method per attempt, in this order of precedence: a key file, else the agent, else a
    // password, with keyboard-interactive as fallback.
    if (!login.KeyFile.empty()) {
      method = "key " + login.KeyFile;
      ssh_key key = nullptr;
      // Password doubles as the key's passphrase. An import failure is thrown as a setup error,
      // not as an authentication refusal.
      if (ssh_pki_import_privkey_file(login.KeyFile.c_str(), login.Password.c_str(), nullptr,
                                      nullptr, &key) != SSH_OK)
        throw TFtpSetupError(KeyFileProblem(login.KeyFile));
      result = Call([&] { return ssh_userauth_publickey(Session, nullptr, key); });
      ssh_key_free(key);
    } else if (login.UseAgent) {
      method = "ssh-agent";
      result = Call([&] { return ssh_userauth_agent(Session, nullptr); });
    } else {
      method = "password";
      result =
          Call([&] { return ssh_userauth_password(Session, nullptr, login.Password.c_str()); });
      // Keyboard-interactive is tried only when the password was denied and the server lists that
      // method.
      if (result == SSH_AUTH_DENIED &&
          (ssh_userauth_list(Session, nullptr) & SSH_AUTH_METHOD_INTERACTIVE))
        result = PasswordByPrompts(login.Password);
    }
    if (result == SSH_AUTH_SUCCESS) return;
    if (result == SSH_AUTH_ERROR) Fail("authentication");
    // Any other result, such as denied or partial, is a refusal with FTP's 530 code, naming the
    // method tried.
    throw TFtpReplyError(530, "Authentication refused (" + method + ")");
  }

  // Why the SSH connection could not be set up: silence, or no algorithm of
  // some kind in common (libssh names both lists), else libssh's text.
  [[noreturn]] void FailToConnect() {
    bool timedOut = false;
    {
      std::lock_guard<std::mutex> lock(FdLock);
      // A shutdown caused by Interrupt is not reported as a time-out, even if the watchdog also
      // bit.
      timedOut = TimedOut && !Interrupted;
    }
    if (timedOut) {
      Drop();
      throw TFtpFailure("the server sent no SSH greeting within " + Seconds());
    }
    const std::string error = Session ? ssh_get_error(Session) : "";
    // libssh: "... no match for method M: server [a,b], client [c,d]"
    const std::string head = "no match for method ", server = ": server [", client = "], client [";
    const auto at = error.find(head);
    // Each search starts at the previous match, so the markers must appear in order. If any piece
    // is missing, the error falls through to Fail with libssh's own text.
    const auto serverAt = error.find(server, at == std::string::npos ? 0 : at);
    const auto clientAt = error.find(client, serverAt == std::string::npos ? 0 : serverAt);
    const auto end = error.find(']', clientAt == std::string::npos ? 0 : clientAt + client.size());
    if (at != std::string::npos && serverAt != std::string::npos && clientAt != std::string::npos &&
        end != std::string::npos) {
      // "no match for method kex algos: server [a,b], client [c,d]" gives method "kex algos",
      // theirs "a,b" and ours "c,d".
      const std::string method = error.substr(at + head.size(), serverAt - at - head.size());
      // The first word found decides, tested in the order shown.
      const char* what = method.find("kex") != std::string::npos          ? "key exchange method"
                         : method.find("host key") != std::string::npos   ? "host key type"
                         : method.find("encryption") != std::string::npos ? "cipher"
                         : method.find("mac") != std::string::npos ? "message authentication code"
                                                                   : "algorithm";
      const std::string theirs =
          error.substr(serverAt + server.size(), clientAt - serverAt - server.size());
      const std::string ours =
          error.substr(clientAt + client.size(), end - clientAt - client.size());
      Drop();
      throw TFtpTlsError(std::string("The server and this program have no SSH ") + what +
                         " in common: ours are " + Listed(ours) + "; the server's are " +
                         Listed(theirs) + ". Its host must enable a current one.");
    }
    Fail("SSH connection");
  }

  std::string Seconds() const {
    // Rounded to the nearest second, at least 1: 2500 ms shows "3 s", and 400 ms shows "1 s".
    return std::to_string(std::max(1, (Settings.ReadTimeoutMs + 500) / 1000)) + " s";
  }

  // Keyboard-interactive login, as servers that ask for the password that way
  // need: every hidden prompt gets the password.
  int PasswordByPrompts(const std::string& password) {
    int result = Call([&] { return ssh_userauth_kbdint(Session, nullptr, nullptr); });
    // Each round answers every prompt and sends the answers. After kMaxPromptRounds rounds, a
    // server still asking counts as a denial.
    for (int round = 0; result == SSH_AUTH_INFO && round < kMaxPromptRounds; ++round) {
      const int prompts = ssh_userauth_kbdint_getnprompts(Session);
      for (int i = 0; i < prompts; ++i) {
        char echo = 0;
        ssh_userauth_kbdint_getprompt(Session, static_cast<unsigned int>(i), &echo);
        // A prompt that echoes gets an empty answer.
        ssh_userauth_kbdint_setanswer(Session, static_cast<unsigned int>(i),
                                      echo ? "" : password.c_str());
      }
      result = Call([&] { return ssh_userauth_kbdint(Session, nullptr, nullptr); });
    }
    return result == SSH_AUTH_INFO ? SSH_AUTH_DENIED : result;
  }

  // Runs one libssh call under the watchdog.
  template <typename Step>
  auto Call(Step step) -> decltype(step()) {
    // The interrupt flag and the session are checked before each call, so nothing is sent once
    // Interrupt ran or the session was dropped.
    CheckInterrupted();
    if (!Session) throw TFtpFailure("Not connected");
    // Each call gets the full read time-out for itself; arming replaces any earlier deadline.
    Dog.Arm(Settings.ReadTimeoutMs);
    auto result = step();
    Dog.Disarm();
    return result;
  }

  // Turns the failure of the last call into ours. Whatever left the session
  // broken drops it: the caller reconnects.
  [[noreturn]] void Fail(const std::string& what) {
    bool broken = false;
    std::exception_ptr error = Classify(what, broken);
    if (broken) Drop();
    std::rethrow_exception(error);
  }

  // The failure of the last call; broken when the session cannot go on.
  std::exception_ptr Classify(const std::string& what, bool& broken) {
    bool interrupted = false;
    bool timedOut = false;
    {
      std::lock_guard<std::mutex> lock(FdLock);
      interrupted = Interrupted;
      timedOut = TimedOut;
    }
    // broken starts true, because interrupts, time-outs and lost connections all end the session.
    // Only a server's refusal of one request on a live connection leaves it usable.
    broken = true;
    if (interrupted) return std::make_exception_ptr(TFtpFailure("Interrupted"));
    // A time-out set by the watchdog is reported ahead of whatever error libssh gives for the cut
    // socket.
    if (timedOut)
      return std::make_exception_ptr(TFtpFailure(
          what + ": no answer within " + std::to_string(Settings.ReadTimeoutMs / 1000) + " s"));
    // Without an SFTP channel, as during setup, the status counts as OK, so the error falls
    // through to libssh's session text.
    const int status = Sftp ? sftp_get_error(Sftp) : SSH_FX_OK;
    if (Sftp && ssh_is_connected(Session) && status != SSH_FX_OK &&
        status != SSH_FX_NO_CONNECTION && status != SSH_FX_CONNECTION_LOST) {
      broken = false;
      const char* reason = status == SSH_FX_NO_SUCH_FILE          ? "no such file or folder"
                           : status == SSH_FX_PERMISSION_DENIED   ? "permission denied"
                           : status == SSH_FX_FILE_ALREADY_EXISTS ? "already exists"
                                                                  : "refused by the server";
      // A missing file, for example, gives code 550 with "/www/a.htm: no such file or folder".
      return std::make_exception_ptr(TFtpReplyError(550, what + ": " + reason));
    }
    // An empty libssh error is reported as a lost connection.
    const std::string error = Session ? ssh_get_error(Session) : "";
    return std::make_exception_ptr(
        TFtpFailure(what + ": " + (error.empty() ? "the connection was lost" : error)));
  }

  void CheckInterrupted() {
    std::lock_guard<std::mutex> lock(FdLock);
    if (Interrupted) throw TFtpFailure("Interrupted");
  }

  // FdLock held.
  void CutConnection(bool timedOut) {
    // Fd is -1 outside a connection, so a late bite or Interrupt does nothing then.
    if (Fd < 0) return;
    // Only the watchdog passes true; Interrupt and Drop pass false.
    if (timedOut) TimedOut = true;
    ::shutdown(Fd, SHUT_RDWR);
  }

  // Forgets a broken session without waiting for the server again.
  void Drop() {
    // Unlike Disconnect, sends no goodbye: the socket is shut down first, so nothing below can
    // block on the server.
    if (!Session) return;
    {
      std::lock_guard<std::mutex> lock(FdLock);
      CutConnection(false);
    }
    if (Sftp) sftp_free(Sftp);
    Sftp = nullptr;
    Free();
  }

  void Free() {
    {
      std::lock_guard<std::mutex> lock(FdLock);
      // Fd is cleared under the lock before ssh_free closes the descriptor. Interrupt or the
      // watchdog therefore cannot shut down a number the system may already have reused.
      Fd = -1;  // ssh_free closes it
    }
    ssh_free(Session);
    Session = nullptr;
    Cwd.clear();
    // Disconnected is reported each time a session is released, whether by Disconnect or by Drop.
    Notify(TFtpStatus::Disconnected, Peer);
    if (Listener) Listener->Disconnected();
  }

  void Notify(TFtpStatus status, const std::string& text) {
    if (Listener) Listener->Status(status, text);
  }

  TFtpClientSettings Settings;
  TFtpListener* Listener = nullptr;
  ssh_session Session = nullptr;
  sftp_session Sftp = nullptr;
  std::string Cwd;    // absolute path of the working folder
  std::string Peer;   // address of the server, for status texts
  std::mutex FdLock;  // guards Fd, Interrupted and TimedOut
  // -1 whenever no connection is open.
  int Fd = -1;
  bool Interrupted = false;
  // Set only by watchdog bites, and cleared at each Connect.
  bool TimedOut = false;
  TWatchdog Dog;  // last: its thread ends before the rest goes
};

}  // namespace

namespace quorvel {

// TSftpClient lives in an unnamed namespace, so outside this file it is made only here and seen as
// a TFtpClient.
std::unique_ptr<TFtpClient> MakeSftpClient(const TFtpClientSettings& settings) {
  return std::make_unique<TSftpClient>(settings);
}

// If the import with an empty passphrase fails, the key is taken to need one, so an unreadable or
// invalid file also returns true.
bool SshKeyNeedsPassphrase(const std::string& keyFile) {
  InitialiseOnce();
  ssh_key key = nullptr;
  // An empty passphrase, never none: OpenSSL would prompt on the terminal.
  if (ssh_pki_import_privkey_file(keyFile.c_str(), "", nullptr, nullptr, &key) != SSH_OK)
    return true;
  ssh_key_free(key);
  return false;
}

}  // namespace quorvel

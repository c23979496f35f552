/*
 * Starts real FTP servers as child processes for tests, and makes certificates and local files for
 * them to serve. MakeCertificate runs openssl to produce the key, certificate and combined PEM
 * that the servers' TLS options take. TFtpTestServer launches ftp_server.py with flags built from
 * TFtpServerOptions and reads its port from the first line the script prints. TProftpdServer
 * writes a passwd file and a proftpd.conf into its temporary folder, then starts proftpd on a port
 * found free, retrying when the start fails. Both fixtures report Running() only once Port is set,
 * and their destructors stop the child with SIGTERM, then SIGKILL.
 */
#include "publish/ftp_test_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Does nothing when the child is not running. Otherwise it sends SIGTERM and waits up to 5 s, and
// only if the child is still alive sends SIGKILL and waits up to another 5 s.
void StopProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  if (!process.waitForFinished(5000)) {
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(5000);
  }
}

// A port of 127.0.0.1 free a moment ago (0 when none could be had).
int FreePort() {
  // sin_port stays 0 from the value initialisation, so bind lets the kernel choose a port and
  // getsockname reads it back. Closing the socket frees the port again, so another process can
  // take it before the server binds it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Standard output of a short command, trimmed; empty when it fails or hangs.
std::string Output(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  // A timeout or a nonzero exit both give "". Only standard output is read; standard error is kept
  // on its own channel and never returned.
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace

TSelfSigned MakeCertificate(const QTemporaryDir& dir, const QString& name) {
  TSelfSigned result;
  QString key = dir.filePath(name + "-key.pem"), cert = dir.filePath(name + "-cert.pem");
  // Its result is not checked here. A failure shows up later as missing files or an empty Sha256.
  Output("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                     "-days", "2", "-subj", "/CN=127.0.0.1"});
  std::string line = Output("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", cert});
  result.Key = key.toStdString();
  result.Cert = cert.toStdString();
  result.Pem = dir.filePath(name + ".pem").toStdString();
  // The key comes first, then the certificate, giving the single file that
  // TFtpServerOptions::CertFile and DataCertFile expect.
  std::ofstream(result.Pem) << ReadFile(result.Key) << ReadFile(result.Cert);
  // openssl prints a label, then '=', then the hex pairs. Only the text after the first '=' is
  // kept, and Sha256 stays empty when the line has none.
  if (line.find('=') != std::string::npos) result.Sha256 = line.substr(line.find('=') + 1);
  return result;
}

TFtpTestServer::TFtpTestServer(const TFtpServerOptions& options) {
  // The home folder is created before the server starts so it exists when the server serves it.
  std::filesystem::create_directories(Home());
  QStringList args{QUORVEL_PUBLISH_TEST_DIR "/ftp_server.py",
                   "--home",
                   QString::fromStdString(Home().string()),
                   "--user",
                   kUser,
                   "--log",
                   Dir.filePath("commands.log")};
  // An option left at zero, empty or false adds no flag, so the script uses its own default for
  // it.
  if (options.MaxConsPerIp) args << "--max-cons-per-ip" << QString::number(options.MaxConsPerIp);
  if (options.CutAfterBytes) args << "--cut-after" << QString::number(options.CutAfterBytes);
  if (options.ReadLimit) args << "--read-limit" << QString::number(options.ReadLimit);
  if (!options.CertFile.empty()) args << "--cert" << QString::fromStdString(options.CertFile);
  if (options.Tls13Only) args << "--tls13-only";
  if (!options.DataCertFile.empty())
    args << "--data-cert" << QString::fromStdString(options.DataCertFile);
  if (options.RefuseProt) args << "--refuse-prot";
  if (options.ListLimit) args << "--list-limit" << QString::number(options.ListLimit);
  if (options.Glob) args << "--glob";
  auto env = QProcessEnvironment::systemEnvironment();
  // The password goes to the script through the environment rather than as an argument.
  env.insert("FTP_TEST_PASSWORD", kPassword);
  Process.setProcessEnvironment(env);
  Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Process.start("/usr/bin/python3", args);
  // If the script does not start, Port stays 0 and Running() is false.
  if (!Process.waitForStarted(10000)) return;
  // Waits until a whole line can be read, giving up when no output arrives for 10 s.
  while (!Process.canReadLine() && Process.waitForReadyRead(10000)) {
  }
  // A line such as "2121\n" gives 2121. With no line, readLine returns empty text and toInt gives
  // 0, so the server counts as not running.
  Port = Process.readLine().trimmed().toInt();
}

TFtpTestServer::~TFtpTestServer() {
  Stop();
}

// This can be called more than once, because StopProcess returns at once when the child has
// already ended.
void TFtpTestServer::Stop() {
  StopProcess(Process);
}

std::filesystem::path TFtpTestServer::Home() const {
  return std::filesystem::path(Dir.path().toStdString()) / "home";
}

// The log is read again on each call, so the result includes everything logged up to now. A
// missing log gives an empty vector.
std::vector<std::string> TFtpTestServer::Commands() const {
  std::vector<std::string> lines;
  std::ifstream log(Dir.filePath("commands.log").toStdString());
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::filesystem::path TLocalFiles::Root() const {
  return Dir.path().toStdString();
}

std::string TLocalFiles::Write(const std::string& name, std::size_t size) {
  std::string data(size, '\0');
  // Byte i is (i*131 + i/7) mod 256. For example, i=1 gives 131 and i=2 gives 262 & 0xff = 6, so
  // neighbouring bytes differ.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return WriteText(name, data);
}

std::string TLocalFiles::WriteText(const std::string& name, const std::string& text) {
  auto path = Root() / name;
  // Parent folders are created so that name may contain subfolders.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream data;
  data << file.rdbuf();
  return data.str();
}

TProftpdServer::TProftpdServer(const TSelfSigned& cert, const std::string& protocols) {
  std::filesystem::create_directories(Home());
  // The port is free when chosen; another process may take it before the
  // server binds it, so a failed start tries another.
  for (int attempt = 0; attempt < 3 && !Running(); ++attempt) {
    int port = FreePort();
    // Port is set only after a successful Start, which also ends the loop through Running().
    if (port > 0 && Start(cert, protocols, port)) Port = port;
  }
  // The merged proftpd output is printed so the reason for the failure appears in the test log.
  if (!Running())
    std::cerr << "proftpd did not start:\n" << ReadFile(Dir.filePath("output.log").toStdString());
}

TProftpdServer::~TProftpdServer() {
  Stop();
}

void TProftpdServer::Stop() {
  StopProcess(Process);
}

std::filesystem::path TProftpdServer::Home() const {
  return std::filesystem::path(Dir.path().toStdString()) / "home";
}

std::string TProftpdServer::TlsLog() const {
  return ReadFile(Dir.filePath("tls.log").toStdString());
}

bool TProftpdServer::Start(const TSelfSigned& cert, const std::string& protocols, int port) {
  const std::string dir = Dir.path().toStdString();
  // The hash is a SHA-512 crypt of the shared test password. Without openssl the hash is empty and
  // Start fails.
  const std::string hash = Output("openssl", {"passwd", "-6", TFtpTestServer::kPassword});
  if (hash.empty()) return false;
  // The virtual user is whoever runs the test; root needs RootLogin.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const passwd* user = ::getpwuid(uid);
  const group* group = ::getgrgid(gid);
  // The names of the effective user and group are needed for the User and Group lines of the
  // configuration.
  if (!user || !group) return false;
  // This writes one line in /etc/passwd layout: name, hash, uid, gid, empty comment, home, shell.
  // /bin/false is accepted because RequireValidShell is off.
  std::ofstream(dir + "/passwd") << TFtpTestServer::kUser << ':' << hash << ':' << uid << ':' << gid
                                 << "::" << Home().string() << ":/bin/false\n";
  // Leaves the file readable and writable by its owner only.
  std::filesystem::permissions(
      dir + "/passwd", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ofstream config(dir + "/proftpd.conf");
  config << "ServerType standalone\n"
         << "ServerName \"Quorvel test\"\n"
         << "DefaultAddress 127.0.0.1\n"
         << "SocketBindTight on\n"  // listens on 127.0.0.1 only, passive ports too
         << "UseIPv6 off\n"
         << "Port " << port << "\n"
         << "User " << user->pw_name << "\nGroup " << group->gr_name << "\n"
         << (uid == 0 ? "RootLogin on\n" : "") << "PidFile " << dir << "/proftpd.pid\n"
         << "ScoreboardFile " << dir << "/scoreboard\n"
         << "DelayTable none\nWtmpLog off\nUseReverseDNS off\nTransferLog none\n"
         << "SystemLog " << dir << "/system.log\n"
         << "AuthOrder mod_auth_file.c\n"
         << "AuthUserFile " << dir << "/passwd\n"
         << "RequireValidShell off\nUseFtpUsers off\n"
         << "DefaultRoot ~\n"
         << "AllowOverwrite on\n"
         << "ModulePath /usr/lib/proftpd\n"
         << "LoadModule mod_tls.c\n"
         << "TLSEngine on\n"
         << "TLSLog " << dir << "/tls.log\n"
         << "TLSProtocol " << protocols << "\n"
         << "TLSRSACertificateFile " << cert.Cert << "\n"
         << "TLSRSACertificateKeyFile " << cert.Key << "\n"
         << "TLSRequired on\n"
         << "TLSVerifyClient off\n";
  // The file is closed so its contents are flushed before proftpd reads them.
  config.close();
  Process.setProcessChannelMode(QProcess::MergedChannels);
  // Standard output and standard error both go to output.log, which the constructor prints on
  // failure.
  Process.setStandardOutputFile(QString::fromStdString(dir + "/output.log"));
  // -n keeps proftpd in the foreground, so Process is the server itself and StopProcess can end
  // it.
  Process.start("proftpd", {"-n", "-c", QString::fromStdString(dir + "/proftpd.conf")});
  if (!Process.waitForStarted(10000)) return false;
  QDeadlineTimer deadline(10000);
  // Each pass tries a connect and then waits up to 50 ms for the child to exit. An exit makes
  // Start return false, and the constructor then tries another port.
  while (!deadline.hasExpired()) {
    if (Accepts(port)) return true;
    if (Process.waitForFinished(50)) return false;  // the port was taken, or worse
  }
  // After 10 s without a connection the child is stopped, so the next attempt starts clean.
  Stop();
  return false;
}

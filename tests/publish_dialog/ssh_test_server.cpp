/*
 * Starts throwaway SSH servers for the SFTP tests and makes the keys and files they need. Each
 * server class builds its files in its own QTemporaryDir, starts its server as a QProcess member
 * and records its port; each destructor stops that process before the folder goes. TSshd writes an
 * ed25519 host key, an authorized_keys file and an sshd_config, then runs sshd in the foreground.
 * TPasswordServer hands a host key and the login to a python3 script and learns its port from the
 * script's first output line.
 */
#include "publish_dialog/ssh_test_server.h"

#include <pwd.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <fstream>

#include "publish/ftp_test_server.h"

namespace fs = std::filesystem;

namespace {

// Binding to port 0 lets the system pick an unused local port, whose number is read before probe
// closes.
int FreePort() {
  QTcpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

// Waits (boundedly) until something accepts connections on port.
bool Listening(int port) {
  // Each attempt waits up to 500 ms to connect, then pauses 100 ms, until 15 seconds have passed
  // in all.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 15000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (socket.waitForConnected(500)) return true;
    QThread::msleep(100);
  }
  return false;
}

}  // namespace

RunResult RunProgram(const QString& program, const QStringList& args,
                     const QProcessEnvironment& env, const std::string& input, int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  // The input is written at once and the write channel closed, so a program reading standard input
  // sees its end; with the default empty input it sees end of file immediately.
  process.write(input.c_str());
  process.closeWriteChannel();
  // On timeout the process is killed and given 5 more seconds; a killed or crashed run reports
  // Status -1 through exitStatus, while the output it produced is still returned.
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

std::string CurrentUser() {
  const passwd* entry = getpwuid(getuid());
  // getpwuid returns null when the uid has no passwd entry; "root" is then assumed.
  return entry ? entry->pw_name : "root";
}

TKeyPair MakeKey(const fs::path& file, const std::string& passphrase) {
  // -N with the default empty passphrase writes an unencrypted key; -f names the private file, and
  // the public one is written beside it as file + ".pub".
  RunProgram("ssh-keygen", {"-q", "-t", "ed25519", "-N", QString::fromStdString(passphrase), "-C",
                            "test", "-f", QString::fromStdString(file.string())});
  // The .pub line loses its trailing newlines so it can go into authorized_keys or known_hosts
  // lines as is.
  TKeyPair key{file.string(), ReadFile(file.string() + ".pub"), {}};
  while (!key.PublicLine.empty() && key.PublicLine.back() == '\n') key.PublicLine.pop_back();
  const RunResult listing = RunProgram(
      "ssh-keygen", {"-l", "-E", "sha256", "-f", QString::fromStdString(file.string() + ".pub")});
  // The listing reads like "256 SHA256:abc test (ED25519)"; the fingerprint runs from "SHA256:" to
  // the next space, or to the end if none follows, and stays empty if no SHA256 field was printed.
  const auto start = listing.Out.find("SHA256:");
  if (start != std::string::npos)
    key.Fingerprint = listing.Out.substr(start, listing.Out.find(' ', start) - start);
  return key;
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string KnownHostsLine(const QString& hostName, const std::string& publicLine) {
  const QString host = hostName.section(':', 0, 0), port = hostName.section(':', 1);
  return "[" + host.toStdString() + "]:" + port.toStdString() + " " +
         publicLine.substr(0, publicLine.rfind(' '));  // without the comment
}

TSshd::TSshd(const std::vector<std::string>& authorizedKeys) {
  // Dir is a member and already exists here, so every file below goes into its folder and is
  // removed with the object.
  const fs::path root = Dir.path().toStdString();
  HostKey = MakeKey(root / "host_ed25519");
  std::string authorized;
  for (const std::string& line : authorizedKeys) authorized += line + "\n";
  WriteText(root / "authorized_keys", authorized);
  // ForceCommand in the config starts internal-sftp in Home(), so public_html is there at the
  // first login.
  fs::create_directories(Home() / "public_html");
  Port = FreePort();
  // StrictModes would refuse the keys file below the world-writable /tmp.
  WriteText(root / "sshd_config",
            "ListenAddress 127.0.0.1\nPort " + std::to_string(Port) + "\nHostKey " +
                HostKey.Private + "\nPidFile none\nAuthorizedKeysFile " +
                (root / "authorized_keys").string() +
                "\nStrictModes no\nUsePAM no\nPubkeyAuthentication yes\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PermitRootLogin prohibit-password\nAllowUsers " +
                CurrentUser() + "\nSubsystem sftp internal-sftp\nForceCommand internal-sftp -d " +
                Home().string() + "\n");
  // sshd run by root needs its privilege separation folder, which the
  // system's service would make.
  if (getuid() == 0 && !fs::exists("/run/sshd")) fs::create_directories("/run/sshd");
  Process.start("/usr/sbin/sshd",
                {"-D", "-e", "-f", QString::fromStdString((root / "sshd_config").string())});
  // Started is true only when the process started within 10 seconds and its port then accepts
  // connections.
  Started = Process.waitForStarted(10000) && Listening(Port);
}

TSshd::~TSshd() {
  // terminate sends SIGTERM; kill follows only if sshd still runs after 5 seconds.
  Process.terminate();
  if (!Process.waitForFinished(5000)) {
    Process.kill();
    Process.waitForFinished(5000);
  }
}

fs::path TSshd::Home() const {
  return fs::path(Dir.path().toStdString()) / "home";
}

TPasswordServer::TPasswordServer(const QString& kex) {
  const fs::path root = Dir.path().toStdString();
  const TKeyPair key = MakeKey(root / "host_ed25519");
  HostKeyFingerprint = key.Fingerprint;
  fs::create_directories(Home() / "public_html");
  // The script gets the home folder, user, password and host key file in that order, plus the key
  // exchange name when kex is not empty.
  QStringList args{QUORVEL_PUBLISH_DIALOG_TEST_DIR "/sftp_password_server.py",
                   QString::fromStdString(Home().string()), kUser, kPassword,
                   QString::fromStdString(key.Private)};
  if (!kex.isEmpty()) args << kex;
  Process.start("/usr/bin/python3", args);
  // If the script does not start or prints nothing within 15 seconds, Port stays 0; a first line
  // that is not a number also gives 0.
  if (Process.waitForStarted(10000) && Process.waitForReadyRead(15000))
    Port = Process.readLine().trimmed().toInt();
}

TPasswordServer::~TPasswordServer() {
  Process.closeWriteChannel();  // the server ends when its input closes
  if (!Process.waitForFinished(5000)) {
    Process.kill();
    Process.waitForFinished(5000);
  }
}

fs::path TPasswordServer::Home() const {
  return fs::path(Dir.path().toStdString()) / "home";
}

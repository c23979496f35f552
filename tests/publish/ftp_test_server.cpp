#include "publish/ftp_test_server.h"

#include <signal.h>

#include <QProcessEnvironment>
#include <fstream>
#include <sstream>

TFtpTestServer::TFtpTestServer(const TFtpServerOptions& options) {
  std::filesystem::create_directories(Home());
  QStringList args{QUORVEL_PUBLISH_TEST_DIR "/ftp_server.py",
                   "--home",
                   QString::fromStdString(Home().string()),
                   "--user",
                   kUser,
                   "--log",
                   Dir.filePath("commands.log")};
  if (options.MaxConsPerIp) args << "--max-cons-per-ip" << QString::number(options.MaxConsPerIp);
  if (options.CutAfterBytes) args << "--cut-after" << QString::number(options.CutAfterBytes);
  if (options.ReadLimit) args << "--read-limit" << QString::number(options.ReadLimit);
  if (!options.CertFile.empty()) args << "--cert" << QString::fromStdString(options.CertFile);
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("FTP_TEST_PASSWORD", kPassword);
  Process.setProcessEnvironment(env);
  Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Process.start("/usr/bin/python3", args);
  if (!Process.waitForStarted(10000)) return;
  while (!Process.canReadLine() && Process.waitForReadyRead(10000)) {
  }
  Port = Process.readLine().trimmed().toInt();
}

TFtpTestServer::~TFtpTestServer() {
  Stop();
}

void TFtpTestServer::Stop() {
  if (Process.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
  if (!Process.waitForFinished(5000)) {
    ::kill(static_cast<pid_t>(Process.processId()), SIGKILL);
    Process.waitForFinished(5000);
  }
}

std::filesystem::path TFtpTestServer::Home() const {
  return std::filesystem::path(Dir.path().toStdString()) / "home";
}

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
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return WriteText(name, data);
}

std::string TLocalFiles::WriteText(const std::string& name, const std::string& text) {
  auto path = Root() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream data;
  data << file.rdbuf();
  return data.str();
}

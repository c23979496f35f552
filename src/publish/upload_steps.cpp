// What a connected worker does on the server for its job: find and enter the
// remote directory, choose the transfer type, store the file.
#include "publish/hftp_worker.h"
#include "publish/remote_path.h"

namespace {

// Unix servers take "\" as an ordinary character; their root is "/".
std::string WireDir(const std::string& dir) {
  return dir == "\\" ? "/" : dir;
}

}  // namespace

void THFTP::GoToRemoteDir() {
  if (Terminated()) return;
  std::string path = quorvel::NormaliseRemotePath(CurrentJob.RemotePath);
  std::string key = quorvel::RemoteDirKey(path);
  if (!key.empty() && key == CurrentDirKey) return;  // already there
  CurrentDirKey = key;
  if (!path.empty() && path.front() == '\\') {
    BackPath = "\\";
    path.erase(0, 1);
  }
  if (!Terminated() && !BackPath.empty()) {
    PostEvent("CWD " + BackPath);
    try {
      Ftp->ChangeDir(WireDir(BackPath));
    } catch (const std::exception&) {
      PostEvent("905 ERROR WHILE CHANGING TO ROOT DIRECTORY");
      Pause(Timings.RetryPauseMs);
    }
  }
  BackPath.clear();
  path = quorvel::TrimBlanks(path);

  auto enter = [this](const std::string& dir) {
    try {
      Ftp->ChangeDir(dir);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };

  if (quorvel::IsAutoPath(path)) {
    PostEvent("CWD auto");
    BackPath = "..";
    if (enter("auto") || enter("www") || enter("public_html")) {
      path.erase(0, 4);
    } else {
      CurrentDirKey = "undefined";
      BackPath.clear();
    }
  }

  while (!path.empty() && path.find('\\') != std::string::npos) {
    auto separator = path.find('\\');
    std::string folder = path.substr(0, separator);
    path.erase(0, separator + 1);
    if (folder.empty()) continue;
    if (Terminated()) return;
    PostEvent("CWD " + folder);
    if (!enter(folder)) {
      PostEvent("MKDIR + CWD " + folder);
      if (Terminated()) return;
      try {
        Ftp->MakeDir(folder);
        Ftp->ChangeDir(folder);
      } catch (const std::exception&) {
        CurrentDirKey = "undefined";
        return;
      }
    }
    BackPath = BackPath.empty() ? ".." : BackPath + "/..";
  }
  // What is left names the file; navigation ignores it.
}

void THFTP::SelectTransferType(const std::string& localPath) {
  if (quorvel::IsAsciiFile(localPath)) {
    PostEvent("Type: ASCII ");
    Ftp->SetTransferType(TFtpTransferType::Ascii);
  } else {
    PostEvent("TYPE: Binary");
    Ftp->SetTransferType(TFtpTransferType::Binary);
  }
}

bool THFTP::UploadFile() {
  if (Terminated()) return false;
  try {
    SelectTransferType(CurrentJob.LocalPath);
    std::string name = quorvel::RemoteFileName(CurrentJob.RemotePath, CurrentJob.LocalPath);
    PostEvent("PUT " + name);
    Ftp->Store(CurrentJob.LocalPath, name);
    return true;
  } catch (const TFtpTlsError& error) {
    // Never in clear, never with an unverified peer: the upload stops.
    PostEvent("908 " + std::string(error.what()));
    Pause(Timings.RetryPauseMs);
    return false;
  } catch (const std::exception&) {
    PostEvent("906 ERROR WHILE UPLOADING FILE");
    Pause(Timings.RetryPauseMs);
    return false;
  }
}

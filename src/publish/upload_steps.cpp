// What a connected worker does on the server for its job: find and enter the
// remote directory, choose the transfer type, store the file under a
// temporary name and rename it into place; or list the site, or carry out
// another step of the upload's plan (site_steps.h).
#include <cctype>
#include <set>
#include <utility>

#include "publish/hftp_worker.h"
#include "publish/remote_path.h"
#include "publish/site_steps.h"

namespace {

// Unix servers take "\" as an ordinary character; their root is "/".
std::string WireDir(const std::string& dir) {
  return dir == "\\" ? "/" : dir;
}

// Where hosts keep the web site, in the order tried for "auto".
constexpr const char* kWebRoots[] = {"auto", "www", "public_html", "htdocs", "httpdocs"};

std::string ReplyText(const std::exception& error) {
  if (auto* reply = dynamic_cast<const TFtpReplyError*>(&error))
    return std::to_string(reply->Code) + " " + reply->what();
  return error.what();
}

// A refusal that the same request will meet again (5xx).
bool IsPermanent(const std::exception& error) {
  auto* reply = dynamic_cast<const TFtpReplyError*>(&error);
  return reply && reply->Code >= 500;
}

}  // namespace

void THFTP::GoToRemoteDir() {
  if (Terminated()) return;
  std::string path = quorvel::NormaliseRemotePath(CurrentJob.RemotePath);
  std::string key = quorvel::RemoteDirKey(path);
  if (!key.empty() && key == CurrentDirKey) return;  // already there
  CurrentDirKey = "undefined";
  // After a failure the connection starts afresh where the login put it.
  auto failed = [this](const std::string& text, const std::string& finalText, bool permanent) {
    Ftp->Disconnect();
    Retry(text, finalText, permanent);
  };
  if (!path.empty() && path.front() == '\\') {
    BackPath = "\\";
    path.erase(0, 1);
  }
  if (!Terminated() && !BackPath.empty()) {
    PostEvent("CWD " + BackPath);
    try {
      Ftp->ChangeDir(WireDir(BackPath));
    } catch (const std::exception& error) {
      return failed("905 ERROR WHILE CHANGING TO ROOT DIRECTORY",
                    "Cannot change to the top folder: " + ReplyText(error), IsPermanent(error));
    }
  }
  BackPath.clear();
  path = quorvel::TrimBlanks(path);

  if (quorvel::IsAutoPath(path)) {
    PostEvent("CWD auto");
    bool found = false;
    bool permanent = true;
    for (const char* root : kWebRoots) {
      try {
        Ftp->ChangeDir(root);
        found = true;
        break;
      } catch (const std::exception& error) {
        if (!IsPermanent(error)) permanent = false;
        if (!Ftp->Connected()) break;
      }
    }
    if (!found)
      return failed("905 ERROR WHILE CHANGING TO ROOT DIRECTORY",
                    "No web root found: tried the folders auto, www, public_html, htdocs and "
                    "httpdocs. Enter your web site's folder as the remote directory instead of "
                    "\"auto\" (for example \"www\", or \"/\" for the top folder).",
                    permanent);
    BackPath = "..";
    path.erase(0, 4);
  }

  while (!path.empty() && path.find('\\') != std::string::npos) {
    auto separator = path.find('\\');
    std::string folder = path.substr(0, separator);
    path.erase(0, separator + 1);
    if (folder.empty()) continue;
    if (Terminated()) return;
    PostEvent("CWD " + folder);
    try {
      Ftp->ChangeDir(folder);
    } catch (const std::exception&) {
      if (!Ftp->Connected())
        return failed("905 ERROR WHILE CHANGING TO ROOT DIRECTORY (connection lost)",
                      "The connection to " + Host + " was lost.", false);
      PostEvent("MKDIR + CWD " + folder);
      if (Terminated()) return;
      try {
        Ftp->MakeDir(folder);
        Ftp->ChangeDir(folder);
      } catch (const std::exception& error) {
        return failed("905 CANNOT CREATE FOLDER " + folder + " (" + ReplyText(error) + ")",
                      "Cannot create the folder " + folder + ": " + ReplyText(error),
                      IsPermanent(error));
      }
    }
    BackPath = BackPath.empty() ? ".." : BackPath + "/..";
  }
  // What is left names the file; navigation ignores it.
  CurrentDirKey = key;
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

void THFTP::RemovePart() {
  const std::string name = std::exchange(PartName, std::string());
  if (name.empty() || Terminated() || !Ftp->Connected()) return;
  PostEvent("DELE " + name);
  try {
    Ftp->Delete(name);
  } catch (const std::exception&) {
    // best effort: the next upload stores over it
  }
}

bool THFTP::UploadFile() {
  if (Terminated()) return false;
  std::string name = quorvel::RemoteFileName(CurrentJob.RemotePath, CurrentJob.LocalPath);
  try {
    SelectTransferType(CurrentJob.LocalPath);
    PostEvent("PUT " + name);
    quorvel::StoreReplacing(*Ftp, CurrentJob.LocalPath, name, CanRename, PartName,
                            [this](const std::string& text) { PostEvent(text); });
    return true;
  } catch (const TFtpTlsError& error) {
    Retry(std::string("908 ") + error.what(), error.what(), true);
  } catch (const std::exception& error) {
    // Unless the server refused with a reply of its own, the connection is
    // in doubt: the next try starts on a new one.
    auto* reply = dynamic_cast<const TFtpReplyError*>(&error);
    if (!reply || reply->Code < 400) Ftp->Disconnect();
    if (LastTry(IsPermanent(error))) RemovePart();
    Retry("906 ERROR WHILE UPLOADING FILE (" + ReplyText(error) + ")",
          "The upload of " + name + " failed: " + ReplyText(error), IsPermanent(error));
  }
  return false;
}

bool THFTP::RunSiteJob() {
  if (Terminated()) return false;
  const bool list = CurrentJob.Kind == THFTPJobKind::List;
  const quorvel::SiteStepKind kind = CurrentJob.Step.Kind;
  // What is being done, for the event and for the final text.
  const char* doing = list                                    ? "listing the site"
                      : kind == quorvel::SiteStepKind::Switch ? "switching to the new games folder"
                      : kind == quorvel::SiteStepKind::RemoveFolder ? "removing an old folder"
                                                                    : "removing old files";
  try {
    if (!list) {
      quorvel::RunStep(*Ftp, CurrentJob.Step, [this](const std::string& text) { PostEvent(text); });
      return true;
    }
    PostEvent("LIST");
    const std::set<std::string> expected(CurrentJob.Step.Names.begin(),
                                         CurrentJob.Step.Names.end());
    try {
      CurrentJob.Listing =
          std::make_shared<quorvel::SiteListing>(quorvel::ListSite(*Ftp, expected));
    } catch (const TFtpReplyError& error) {
      if (error.Code < 500) throw;  // tried again
      // A server that refuses to list: the upload goes on without knowing.
      PostEvent("The site could not be listed (" + ReplyText(error) + ")");
      CurrentDirKey = "undefined";
      CurrentJob.Listing = std::make_shared<quorvel::SiteListing>(quorvel::SiteListing::Unknown());
    }
    return true;
  } catch (const std::exception& error) {
    CurrentDirKey = "undefined";  // the step may have left the connection anywhere
    auto* reply = dynamic_cast<const TFtpReplyError*>(&error);
    if (!reply || reply->Code < 400) Ftp->Disconnect();
    std::string shout = doing;
    for (char& c : shout) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Retry("906 ERROR WHILE " + shout + " (" + ReplyText(error) + ")",
          std::string("Error while ") + doing + ": " + ReplyText(error), IsPermanent(error));
  }
  return false;
}

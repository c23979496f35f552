// TFtpClient on a folder of this machine, so that a site can be published into
// a folder (for static hosts synced by git or rsync) with the same steps as
// onto a server: temporary names, renames, deletions. Its listings are never
// cut short.
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "publish/ftp_client.h"

namespace fs = std::filesystem;

namespace {

// A name of one file or folder: no separator, no control character, not "."
// or "..".
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

class TLocalFolderClient : public TFtpClient {
 public:
  explicit TLocalFolderClient(const std::string& root) : Root(root) {}

  void SetListener(TFtpListener* listener) override { Listener = listener; }
  bool Connected() const override { return Open; }

  void Connect(const TFtpLogin&) override {
    std::error_code ec;
    // The login is ignored; only the root has to exist, and each connect starts again at the root.
    if (!fs::is_directory(Root, ec)) throw TFtpFailure(Root.string() + ": no such folder");
    Open = true;
    Current.clear();
  }
  void Disconnect() override { Open = false; }
  // Here throws when not connected, so Noop only checks the connection.
  void Noop() override { Here(); }

  // "/" is the root; ".." goes up (never above the root); else one folder name.
  void ChangeDir(const std::string& dir) override {
    Here();
    if (dir == "/" || dir == "\\") {
      Current.clear();
    } else if (dir == "..") {
      // ".." at the root does nothing rather than failing.
      if (!Current.empty()) Current.pop_back();
    } else {
      std::error_code ec;
      // Only plain names are ever pushed, so Here always builds a path below Root from single
      // folder names.
      if (!PlainName(dir) || !fs::is_directory(Here() / dir, ec))
        throw TFtpReplyError(550, dir + ": no such folder");
      Current.push_back(dir);
    }
  }

  void MakeDir(const std::string& dir) override {
    std::error_code ec;
    // create_directory returns false with no error code when the folder already exists, so an
    // existing folder fails here with no reason text.
    if (!PlainName(dir) || !fs::create_directory(Here() / dir, ec))
      throw TFtpReplyError(550, dir + ": cannot create folder" + Reason(ec));
  }

  void SetTransferType(TFtpTransferType) override { Here(); }

  void Store(const std::string& localPath, const std::string& remoteName) override {
    // The name and the connection are checked before the local file is opened, so a refused name
    // fails with 553.
    const fs::path target = Target(remoteName);
    std::ifstream in(localPath, std::ios::binary);
    if (!in) throw TFtpFailure("Cannot read " + localPath);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw TFtpReplyError(553, remoteName + ": cannot write");
    std::vector<char> buffer(1 << 16);
    std::int64_t done = 0;
    // The total is passed as 0 because the size is not measured; Work then gets the running byte
    // count.
    if (Listener) Listener->WorkBegin(TFtpWorkMode::Write, 0);
    // The last, partial read fails read() but leaves gcount above zero, so the tail is still
    // written: a 70000-byte file goes as 65536 then 4464 bytes.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      out.write(buffer.data(), in.gcount());
      done += in.gcount();
      if (Listener) Listener->Work(TFtpWorkMode::Write, done);
    }
    out.close();
    // The stream is closed before it is checked, so a failed final flush is caught; the target
    // keeps whatever was written.
    if (in.bad() || !out) throw TFtpReplyError(452, remoteName + ": cannot write");
    if (Listener) Listener->WorkEnd(TFtpWorkMode::Write);
  }

  std::vector<TFtpListEntry> List() override {
    std::vector<TFtpListEntry> entries;
    std::error_code ec;
    // With the error-code form, a folder that cannot be opened gives an empty loop, and ec is
    // reported after it.
    for (const auto& entry : fs::directory_iterator(Here(), ec)) {
      std::error_code sizeError;
      if (entry.is_directory(sizeError)) {
        entries.push_back({entry.path().filename().string(), -1, true});
        continue;
      }
      // Entries that are neither folders nor regular files are left out of the listing.
      if (!entry.is_regular_file(sizeError)) continue;
      const auto size = entry.file_size(sizeError);
      entries.push_back({entry.path().filename().string(),
                         sizeError ? -1 : static_cast<std::int64_t>(size), false});
    }
    if (ec) throw TFtpReplyError(550, "cannot list the folder" + Reason(ec));
    return entries;
  }

  void Rename(const std::string& from, const std::string& to) override {
    std::error_code ec;
    fs::rename(Target(from), Target(to), ec);
    if (ec) throw TFtpReplyError(550, from + ": cannot rename" + Reason(ec));
  }

  void Delete(const std::string& name) override {
    std::error_code ec;
    // fs::remove returns false without an error when nothing of that name exists, so a missing
    // name fails too; it also removes an empty folder.
    if (!fs::remove(Target(name), ec))
      throw TFtpReplyError(550, name + ": cannot delete" + Reason(ec));
  }

  void RemoveDir(const std::string& name) override {
    std::error_code ec;
    // The is_directory check makes RemoveDir refuse files; a folder that is not empty fails in
    // remove.
    if (!fs::is_directory(Target(name), ec) || !fs::remove(Target(name), ec))
      throw TFtpReplyError(550, name + ": cannot remove the folder" + Reason(ec));
  }

  // Every call here runs to its end on the calling thread, so there is nothing to cut off.
  void Interrupt() override {}

 private:
  static std::string Reason(const std::error_code& ec) {
    return ec ? " (" + ec.message() + ")" : "";
  }

  fs::path Here() const {
    if (!Open) throw TFtpFailure("Not connected");
    fs::path path = Root;
    for (const auto& part : Current) path /= part;
    return path;
  }

  fs::path Target(const std::string& name) const {
    if (!PlainName(name)) throw TFtpReplyError(553, "refused file name");
    return Here() / name;
  }

  fs::path Root;
  std::vector<std::string> Current;  // folders entered below the root
  TFtpListener* Listener = nullptr;
  bool Open = false;
};

}  // namespace

namespace quorvel {

// The root is not checked here; Connect fails if it is not a folder.
std::unique_ptr<TFtpClient> MakeLocalFolderClient(const std::string& root) {
  return std::make_unique<TLocalFolderClient>(root);
}

}  // namespace quorvel

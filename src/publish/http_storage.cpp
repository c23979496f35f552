// TFtpClient on S3-compatible object storage and on WebDAV, both over
// libcurl (curl_session.h). Neither has a working folder: the client keeps
// one, as a list of folder names below its root (the key prefix or the
// WebDAV address), and every name is checked before it becomes part of an
// address. Replies are read as the engine expects FTP replies: a refusal is a
// TFtpReplyError whose code tells whether trying again can help (4xx) or not
// (5xx; 530 for refused credentials).
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <set>
#include <string>
#include <vector>

#include "publish/curl_session.h"
#include "publish/ftp_client.h"

namespace quorvel {

namespace {

constexpr std::size_t kMaxListingReply = std::size_t(32) << 20;  // one page or one PROPFIND
constexpr int kMaxListingPages = 1000;  // a million keys: far beyond any site folder

// Names whose files change while visitors read them: kept fresh in caches.
constexpr const char* kLiveNames[] = {"headers.xml", "catalogue.xml", "events.xml"};
constexpr const char* kLiveCache = "public, max-age=5";
constexpr const char* kGamesCache = "public, max-age=60";
constexpr const char* kPageCache = "public, max-age=300";

// A name of one file or folder: no separator, no control character, not "."
// or "..".
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The S3 error of a reply body: its Code and Message, empty when none.
void S3Error(const std::string& body, std::string& code, std::string& message) {
  QXmlStreamReader xml(QByteArray::fromStdString(body));
  while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("Code")) code = xml.readElementText().left(100).toStdString();
    if (xml.name() == QLatin1String("Message"))
      message = xml.readElementText().left(300).toStdString();
  }
}

// A listing read to its end must have been well-formed XML with its root.
void CheckListingRead(const QXmlStreamReader& xml, bool root) {
  if (xml.hasError())
    throw TFtpFailure("The server's listing is not valid XML (line " +
                      std::to_string(xml.lineNumber()) + ": " + xml.errorString().toStdString() +
                      ")");
  if (!root) throw TFtpFailure("The server's listing is empty");
}

// The client's part shared by both protocols: the folder kept, the session.
class THttpClientBase : public TFtpClient {
 public:
  THttpClientBase(const TFtpClientSettings& settings, THttpTarget target)
      : Session(settings), Target(std::move(target)) {}

  void SetListener(TFtpListener* listener) override {
    Listener = listener;
    Session.SetListener(listener);
  }
  bool Connected() const override { return Open; }
  void Disconnect() override {
    if (!Open) return;
    Open = false;
    if (Listener) Listener->Status(TFtpStatus::Disconnected, "Disconnected");
  }
  void SetTransferType(TFtpTransferType) override { CheckOpen(); }
  void Interrupt() override { Session.Interrupt(); }

  // A path of folder names and "..", from the root when it begins with "/".
  void ChangeDir(const std::string& dir) override {
    CheckOpen();
    std::vector<std::string> path = Current;
    if (!dir.empty() && (dir.front() == '/' || dir.front() == '\\')) path.clear();
    std::size_t start = 0;
    while (start <= dir.size()) {
      std::size_t end = dir.find_first_of("/\\", start);
      if (end == std::string::npos) end = dir.size();
      const std::string part = dir.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!path.empty()) path.pop_back();
        continue;
      }
      std::swap(Current, path);  // the check runs in the folder reached so far
      const bool exists = PlainName(part) && FolderExists(part);
      std::swap(Current, path);
      if (!exists) throw TFtpReplyError(550, dir + ": no such folder");
      path.push_back(part);
    }
    Current = path;
  }

 protected:
  virtual bool FolderExists(const std::string& dir) = 0;

  void CheckOpen() const {
    if (!Open) throw TFtpFailure("Not connected");
  }
  static void CheckName(const std::string& name) {
    if (!PlainName(name)) throw TFtpReplyError(553, "refused file name");
  }
  // The current folder's path below the root: "a/b/" ("" at the root).
  std::string Folder() const {
    std::string path;
    for (const std::string& part : Current) path += part + "/";
    return path;
  }
  // A refusal at connection time that may pass (a busy server, 451) is a
  // failure to connect, tried again; the others refuse the login.
  template <typename Step>
  void Connecting(const std::string& where, Step step) {
    if (Listener) Listener->Status(TFtpStatus::Connecting, "Connecting to " + where);
    try {
      step();
    } catch (const TFtpReplyError& error) {
      if (error.Code == 451) throw TFtpFailure(error.what());
      throw;
    }
    MarkConnected(where);
  }
  void MarkConnected(const std::string& where) {
    Open = true;
    Current.clear();
    if (Listener) Listener->Status(TFtpStatus::Connected, "Connected to " + where);
  }
  // A reply the engine sees as its own kind of failure; statusText names the
  // request. Redirects are refused: they name the address to use instead.
  [[noreturn]] void Refuse(const THttpReply& reply, const std::string& what,
                           const std::string& detail) {
    const long status = reply.Status;
    std::string text = what + ": " + std::to_string(status);
    if (!detail.empty()) text += " " + detail;
    if (status >= 300 && status < 400) {
      const std::string location = reply.Header("location").substr(0, 300);
      throw TFtpReplyError(550, text + " (the server redirects" +
                                    (location.empty() ? std::string() : " to " + location) +
                                    "; enter the address it names)");
    }
    if (status == 401) throw TFtpReplyError(530, text);
    if (status == 408 || status == 429 || status >= 500) throw TFtpReplyError(451, text);
    throw TFtpReplyError(550, text);
  }

  TCurlSession Session;
  THttpTarget Target;
  TFtpListener* Listener = nullptr;
  std::vector<std::string> Current;
  bool Open = false;
};

// ---------------------------------------------------------------------------
// S3: objects under keys "prefix/name"; a folder exists while a key lies under
// it, or when this session made it (its first object follows).

class TS3Client : public THttpClientBase {
 public:
  using THttpClientBase::THttpClientBase;

  bool WritesWhole() const override { return true; }

  void Connect(const TFtpLogin& login) override {
    Disconnect();
    if (login.User.empty() || login.Password.empty())
      throw TFtpSetupError(
          "No S3 credentials: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, or a profile in "
          "~/.aws/credentials");
    Session.UseSigV4(Target.Region.empty() ? "us-east-1" : Target.Region, login.User,
                     login.Password);
    Made.clear();
    // One key of the bucket: the bucket, the key and the signature checked at once.
    Connecting(Target.Describe(), [this] {
      const THttpReply reply = Request("GET", BucketUrl(), ListQuery("", "", 1), "");
      if (reply.Status != 200) Fail(reply, "Listing the bucket " + Target.Bucket);
    });
  }

  void Noop() override {
    CheckOpen();
    const THttpReply reply = Request("GET", BucketUrl(), ListQuery("", "", 1), "");
    if (reply.Status != 200) Fail(reply, "Listing the bucket");
  }

  void MakeDir(const std::string& dir) override {
    CheckOpen();
    if (!PlainName(dir)) throw TFtpReplyError(550, dir + ": cannot create folder");
    Made.insert(Folder() + dir + "/");
  }

  void Store(const std::string& localPath, const std::string& remoteName) override {
    CheckOpen();
    CheckName(remoteName);
    THttpRequest request;
    request.Method = "PUT";
    request.Url = ObjectUrl(Folder() + remoteName);
    request.UploadFile = localPath;
    request.Headers = {std::string("Content-Type: ") + ContentTypeFor(remoteName),
                       std::string("Cache-Control: ") + CacheControlFor(remoteName),
                       "x-amz-content-sha256: " + FileSha256(localPath)};
    const THttpReply reply = Session.Perform(request);
    if (reply.Status != 200) Fail(reply, "Storing " + remoteName);
  }

  void Rename(const std::string& from, const std::string&) override {
    throw TFtpReplyError(502, from + ": object storage cannot rename");
  }

  void Delete(const std::string& name) override {
    CheckOpen();
    CheckName(name);
    const THttpReply reply = Request("DELETE", ObjectUrl(Folder() + name), "", "");
    if (reply.Status != 204 && reply.Status != 200) Fail(reply, "Deleting " + name);
  }

  void RemoveDir(const std::string& name) override {
    CheckOpen();
    CheckName(name);
    Made.erase(Folder() + name + "/");  // nothing stays of a folder without keys
  }

  // Every page of the listing (1,000 keys each), followed by its continuation token.
  std::vector<TFtpListEntry> List() override {
    CheckOpen();
    const std::string prefix = Folder();
    std::vector<TFtpListEntry> entries;
    std::set<std::string> tokens;
    std::string token;
    for (int page = 0;; ++page) {
      if (page == kMaxListingPages)
        throw TFtpFailure("The listing holds more than a million entries; it is not read on");
      const THttpReply reply =
          Request("GET", BucketUrl(), ListQuery(prefix, token, 1000), "", kMaxListingReply);
      if (reply.Status != 200) Fail(reply, "Listing " + (prefix.empty() ? "the bucket" : prefix));
      bool truncated = false;
      std::string next;
      ReadListing(reply.Body, prefix, entries, truncated, next);
      if (!truncated) break;
      if (next.empty() || !tokens.insert(next).second)
        throw TFtpFailure("The server's listing repeats itself or gives no continuation token");
      token = next;
    }
    return entries;
  }

 private:
  bool FolderExists(const std::string& dir) override {
    const std::string folder = Folder() + dir + "/";
    if (Made.count(folder)) return true;
    const THttpReply reply = Request("GET", BucketUrl(), ListQuery(folder, "", 1), "");
    if (reply.Status != 200) Fail(reply, "Listing " + folder);
    std::vector<TFtpListEntry> entries;
    bool truncated = false;
    std::string next;
    ReadListing(reply.Body, folder, entries, truncated, next);
    return !entries.empty();
  }

  std::string Scheme() const { return Target.Url.substr(0, Target.Url.find("://") + 3); }
  std::string Authority() const {
    std::string rest = Target.Url.substr(Target.Url.find("://") + 3);
    return rest.substr(0, rest.find('/'));
  }
  std::string BucketUrl() const {
    return Target.VirtualHost ? Scheme() + Target.Bucket + "." + Authority() + "/"
                              : Scheme() + Authority() + "/" + UriEncode(Target.Bucket, false);
  }
  std::string ObjectUrl(const std::string& key) const {
    const std::string base = BucketUrl();
    return base + (base.back() == '/' ? "" : "/") + UriEncode(key, true);
  }

  // ListObjectsV2's query, its parameters in the order they are signed.
  static std::string ListQuery(const std::string& prefix, const std::string& token, int maxKeys) {
    std::string query;
    if (!token.empty()) query += "continuation-token=" + UriEncode(token, false) + "&";
    query += "delimiter=%2F&list-type=2&max-keys=" + std::to_string(maxKeys) +
             "&prefix=" + UriEncode(prefix, false);
    return query;
  }

  THttpReply Request(const std::string& method, const std::string& url, const std::string& query,
                     const std::string& body, std::size_t maxReply = std::size_t(1) << 20) {
    THttpRequest request;
    request.Method = method;
    request.Url = query.empty() ? url : url + "?" + query;
    request.Body = body;
    request.MaxReply = maxReply;
    // The hash of an empty body, which every request but a store has.
    request.Headers = {
        "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
    return Session.Perform(request);
  }

  // The entries of one listing page below prefix; names with a separator or
  // a control character, or outside the prefix, are passed over.
  static void ReadListing(const std::string& body, const std::string& prefix,
                          std::vector<TFtpListEntry>& entries, bool& truncated, std::string& next) {
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    bool root = false;
    TFtpListEntry entry;
    std::string key;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        const auto name = xml.name();
        if (!root) {
          if (name != QLatin1String("ListBucketResult"))
            throw TFtpFailure("The server's listing is not an S3 listing");
          root = true;
        } else if (name == QLatin1String("Contents") || name == QLatin1String("CommonPrefixes")) {
          entry = TFtpListEntry{};
          entry.Folder = name == QLatin1String("CommonPrefixes");
          key.clear();
        } else if (name == QLatin1String("Key") || name == QLatin1String("Prefix")) {
          key = xml.readElementText().toStdString();
        } else if (name == QLatin1String("Size")) {
          bool ok = false;
          const qint64 size = xml.readElementText().toLongLong(&ok);
          entry.Size = ok && size >= 0 ? size : -1;
        } else if (name == QLatin1String("IsTruncated")) {
          truncated = xml.readElementText().trimmed() == QLatin1String("true");
        } else if (name == QLatin1String("NextContinuationToken")) {
          next = xml.readElementText().left(4096).toStdString();
        }
      } else if (xml.isEndElement() && (xml.name() == QLatin1String("Contents") ||
                                        xml.name() == QLatin1String("CommonPrefixes"))) {
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = key.substr(prefix.size());
        if (entry.Folder && EndsWith(rest, "/")) rest.pop_back();
        if (!PlainName(rest)) continue;
        entry.Name = rest;
        if (entry.Folder) entry.Size = -1;
        entries.push_back(entry);
      }
    }
    CheckListingRead(xml, root);
  }

  // S3's refusals by their error code: wrong keys are refused logins (530).
  [[noreturn]] void Fail(const THttpReply& reply, const std::string& what) {
    std::string code, message;
    S3Error(reply.Body, code, message);
    if (code == "SignatureDoesNotMatch")
      throw TFtpReplyError(530,
                           "The secret access key was refused (SignatureDoesNotMatch): check "
                           "AWS_SECRET_ACCESS_KEY or the profile's aws_secret_access_key");
    if (code == "InvalidAccessKeyId")
      throw TFtpReplyError(530,
                           "The access key id is not known to the server "
                           "(InvalidAccessKeyId): check AWS_ACCESS_KEY_ID");
    if (code == "NoSuchBucket")
      throw TFtpReplyError(
          550, "There is no bucket " + Target.Bucket + " at " + Target.Url + " (NoSuchBucket)");
    if (code == "AccessDenied")
      throw TFtpReplyError(550, what +
                                    ": access denied (AccessDenied): the key may not write "
                                    "to this bucket");
    if (code == "PermanentRedirect" || code == "AuthorizationHeaderMalformed")
      throw TFtpReplyError(550, what + ": " + code + " (the bucket is in another region: " +
                                    "give its endpoint or --region)");
    Refuse(reply, what, code.empty() ? message : code + (message.empty() ? "" : ": " + message));
  }

  std::set<std::string> Made;  // folders made in this session, "a/b/"
};

// ---------------------------------------------------------------------------
// WebDAV: PROPFIND lists and checks folders, MKCOL makes them, MOVE renames.

class TWebDavClient : public THttpClientBase {
 public:
  using THttpClientBase::THttpClientBase;

  void Connect(const TFtpLogin& login) override {
    Disconnect();
    if (Target.Url.rfind("https://", 0) != 0)
      throw TFtpSetupError("WebDAV needs an https:// address: the password would travel in clear");
    Session.UseBasicAuth(login.User, login.Password);
    Connecting(Target.Url, [this] {
      const THttpReply reply = Propfind(Root(), "0");
      if (reply.Status == 401)
        throw TFtpReplyError(530, "The user name or password was refused (401 Unauthorized)");
      if (reply.Status == 404)
        throw TFtpReplyError(550, "There is no WebDAV folder at " + Target.Url + " (404)");
      if (reply.Status != 207) Refuse(reply, "Reading the folder " + Target.Url, "");
    });
  }

  void Noop() override {
    CheckOpen();
    const THttpReply reply = Propfind(Root(), "0");
    if (reply.Status != 207) Refuse(reply, "Reading the folder", "");
  }

  void MakeDir(const std::string& dir) override {
    CheckOpen();
    if (!PlainName(dir)) throw TFtpReplyError(550, dir + ": cannot create folder");
    const THttpReply reply = Simple("MKCOL", Url(dir) + "/", {});
    if (reply.Status != 201) Refuse(reply, "Creating the folder " + dir, "");
  }

  void Store(const std::string& localPath, const std::string& remoteName) override {
    CheckOpen();
    CheckName(remoteName);
    THttpRequest request;
    request.Method = "PUT";
    request.Url = Url(remoteName);
    request.UploadFile = localPath;
    request.Headers = {std::string("Content-Type: ") + ContentTypeFor(remoteName)};
    const THttpReply reply = Session.Perform(request);
    if (reply.Status != 201 && reply.Status != 204 && reply.Status != 200)
      Refuse(reply, "Storing " + remoteName, "");
  }

  // MOVE onto the new name, replacing what is there; a folder is moved as
  // one (the address of a folder ends in "/").
  void Rename(const std::string& from, const std::string& to) override {
    CheckOpen();
    CheckName(from);
    CheckName(to);
    THttpReply reply = Simple("MOVE", Url(from), {"Destination: " + Url(to), "Overwrite: T"});
    if (reply.Status == 409 || reply.Status == 400 || reply.Status == 301) {
      reply = Simple("MOVE", Url(from) + "/", {"Destination: " + Url(to) + "/", "Overwrite: T"});
    }
    if (reply.Status != 201 && reply.Status != 204) Refuse(reply, "Renaming " + from, "");
  }

  void Delete(const std::string& name) override {
    CheckOpen();
    CheckName(name);
    const THttpReply reply = Simple("DELETE", Url(name), {});
    if (reply.Status != 204 && reply.Status != 200) Refuse(reply, "Deleting " + name, "");
  }

  void RemoveDir(const std::string& name) override {
    CheckOpen();
    CheckName(name);
    const THttpReply reply = Simple("DELETE", Url(name) + "/", {"Depth: infinity"});
    if (reply.Status != 204 && reply.Status != 200) Refuse(reply, "Removing " + name, "");
  }

  std::vector<TFtpListEntry> List() override {
    CheckOpen();
    const std::string here = Url("");
    const THttpReply reply = Propfind(here, "1", kMaxListingReply);
    if (reply.Status != 207)
      Refuse(reply, "Listing " + (Folder().empty() ? "the folder" : Folder()), "");
    return ReadMultiStatus(reply.Body, PathOf(here));
  }

 private:
  bool FolderExists(const std::string& dir) override {
    const THttpReply reply = Propfind(Url(dir) + "/", "0");
    if (reply.Status == 404 || reply.Status == 409) return false;
    if (reply.Status != 207) Refuse(reply, "Reading the folder " + dir, "");
    const std::vector<TFtpListEntry> self = ReadMultiStatus(reply.Body, std::string(), true);
    return !self.empty() && self.front().Folder;
  }

  std::string Root() const { return EndsWith(Target.Url, "/") ? Target.Url : Target.Url + "/"; }
  // The address of a name in the current folder ("" for the folder itself).
  std::string Url(const std::string& name) const {
    return Root() + UriEncode(Folder() + name, true);
  }
  static std::string PathOf(const std::string& url) {
    const std::size_t start = url.find('/', url.find("://") + 3);
    return start == std::string::npos ? "/" : url.substr(start);
  }

  THttpReply Simple(const std::string& method, const std::string& url,
                    std::vector<std::string> headers) {
    THttpRequest request;
    request.Method = method;
    request.Url = url;
    request.Headers = std::move(headers);
    return Session.Perform(request);
  }

  THttpReply Propfind(const std::string& url, const char* depth,
                      std::size_t maxReply = std::size_t(1) << 20) {
    THttpRequest request;
    request.Method = "PROPFIND";
    request.Url = url;
    request.Headers = {std::string("Depth: ") + depth,
                       "Content-Type: application/xml; charset=utf-8"};
    request.Body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
        "<D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>";
    request.MaxReply = maxReply;
    return Session.Perform(request);
  }

  // The entries of a multistatus reply: the folder itself (its path is
  // folderPath) left out, unless self, when only the first response counts.
  static std::vector<TFtpListEntry> ReadMultiStatus(const std::string& body,
                                                    const std::string& folderPath,
                                                    bool self = false) {
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    std::vector<TFtpListEntry> entries;
    bool root = false;
    std::string href;
    TFtpListEntry entry;
    const QLatin1String dav("DAV:");
    const std::string folder = UriDecode(EndsWith(folderPath, "/") ? folderPath : folderPath + "/");
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        if (xml.namespaceUri() != dav) continue;
        const auto name = xml.name();
        if (!root) {
          if (name != QLatin1String("multistatus"))
            throw TFtpFailure("The server's listing is not a WebDAV listing");
          root = true;
        } else if (name == QLatin1String("response")) {
          entry = TFtpListEntry{};
          href.clear();
        } else if (name == QLatin1String("href")) {
          href = xml.readElementText().left(4096).toStdString();
        } else if (name == QLatin1String("collection")) {
          entry.Folder = true;
        } else if (name == QLatin1String("getcontentlength")) {
          bool ok = false;
          const qint64 size = xml.readElementText().trimmed().toLongLong(&ok);
          entry.Size = ok && size >= 0 ? size : -1;
        }
      } else if (xml.isEndElement() && xml.namespaceUri() == dav &&
                 xml.name() == QLatin1String("response")) {
        if (self) {
          entries.push_back(entry);
          break;
        }
        std::string path = UriDecode(PathOf(href.rfind("http", 0) == 0 ? href : "x://x" + href));
        if (EndsWith(path, "/")) path.pop_back();
        if (path + "/" == folder || path.compare(0, folder.size(), folder) != 0) continue;
        const std::string name = path.substr(folder.size());
        if (!PlainName(name)) continue;  // deeper than asked, or a hostile name
        entry.Name = name;
        if (entry.Folder) entry.Size = -1;
        entries.push_back(entry);
      }
    }
    CheckListingRead(xml, root);
    return entries;
  }
};

}  // namespace

const char* ContentTypeFor(const std::string& name) {
  if (EndsWith(name, ".xml")) return "application/xml";
  if (EndsWith(name, ".htm") || EndsWith(name, ".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

const char* CacheControlFor(const std::string& name) {
  for (const char* live : kLiveNames) {
    if (name == live) return kLiveCache;
  }
  return EndsWith(name, ".xml") ? kGamesCache : kPageCache;
}

std::unique_ptr<TFtpClient> MakeHttpClient(const TFtpClientSettings& settings,
                                           const THttpTarget& target) {
  if (target.Kind == THttpKind::S3) return std::make_unique<TS3Client>(settings, target);
  return std::make_unique<TWebDavClient>(settings, target);
}

}  // namespace quorvel

std::string THttpTarget::Describe() const {
  if (Kind == THttpKind::S3) return "s3://" + Bucket + " at " + Url;
  return Url;
}

// Change-only uploads: the plan alone (what to send and delete against the
// manifest and the server's listing), then the whole road into a local folder
// and onto a real FTP server.

#include "publish/site_sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "convert/product.h"
#include "publish/ftp_client.h"
#include "publish/ftp_test_server.h"
#include "publish/site_manifest.h"

namespace fs = std::filesystem;
using quorvel::SiteFileState;
using quorvel::SiteListing;
using quorvel::SiteManifest;

namespace {

const std::string kGames = std::string(quorvel::GamesFolderName) + "/";

SiteFileState State(std::int64_t size, char digit) {
  return SiteFileState{size, std::string(64, digit)};
}

SiteListing ListingOf(const SiteManifest& manifest) {
  SiteListing listing;
  for (const auto& [name, state] : manifest) listing[name] = state.Size;
  return listing;
}

// A site of the two pages, a catalogue and `games` game data files.
SiteManifest Site(int games, char digit = 'a') {
  SiteManifest site = {{"vyr_quorvel.htm", State(100, 'p')},
                       {"quorvel_gui.html", State(200, 'q')},
                       {kGames + "headers.xml", State(50, digit)}};
  for (int i = 0; i < games; ++i)
    site[kGames + "gamedata" + std::to_string(i) + ".xml"] = State(10 + i, 'g');
  return site;
}

}  // namespace

TEST(SitePlan, SendsOnlyWhatChangedInTheSafeOrder) {
  struct Case {
    const char* name;
    SiteManifest site;
    bool withManifest;
    SiteManifest remembered;
    SiteListing listing;
    bool full;
    std::vector<std::string> send;
    std::vector<std::string> remove;
  };
  SiteManifest grown = Site(12, 'b');
  grown[kGames + "gamedata11.xml"] = State(99, 'h');
  SiteManifest stray = Site(2);
  SiteListing strayListing = ListingOf(stray);
  strayListing["index.html"] = 5;                   // the user's own page
  strayListing[kGames + "gamedata1.xml.part"] = 3;  // left by a broken upload
  SiteListing wrongSize = ListingOf(Site(2));
  wrongSize[kGames + "gamedata1.xml"] = 7;
  SiteListing unknownSizes;
  for (const auto& [name, state] : Site(2)) unknownSizes[name] = -1;
  SiteListing missing = ListingOf(Site(2));
  missing.erase(kGames + "gamedata0.xml");

  const std::vector<Case> cases = {
      {"no manifest: everything, games first, pages last",
       Site(2),
       false,
       {},
       {},
       true,
       {kGames + "gamedata0.xml", kGames + "gamedata1.xml", kGames + "headers.xml",
        "quorvel_gui.html", "vyr_quorvel.htm"},
       {}},
      {"nothing changed", Site(2), true, Site(2), ListingOf(Site(2)), false, {}, {}},
      {"a changed game file and the catalogue, in number order",
       grown,
       true,
       Site(12),
       ListingOf(Site(12)),
       false,
       {kGames + "gamedata11.xml", kGames + "headers.xml"},
       {}},
      {"fewer games: the stale files go, other names stay",
       Site(1),
       true,
       Site(3),
       ListingOf(Site(3)),
       false,
       {},
       {kGames + "gamedata1.xml", kGames + "gamedata2.xml"}},
      {"a leftover temporary file goes, the user's page stays",
       stray,
       true,
       stray,
       strayListing,
       false,
       {},
       {kGames + "gamedata1.xml.part"}},
      {"the server lacks a file the manifest names: full",
       Site(2),
       true,
       Site(2),
       missing,
       true,
       {kGames + "gamedata0.xml", kGames + "gamedata1.xml", kGames + "headers.xml",
        "quorvel_gui.html", "vyr_quorvel.htm"},
       {}},
      {"a size on the server differs: full",
       Site(2),
       true,
       Site(2),
       wrongSize,
       true,
       {kGames + "gamedata0.xml", kGames + "gamedata1.xml", kGames + "headers.xml",
        "quorvel_gui.html", "vyr_quorvel.htm"},
       {}},
      {"sizes unknown: names decide", Site(2), true, Site(2), unknownSizes, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan =
        quorvel::PlanUpload(c.site, c.withManifest ? &c.remembered : nullptr, c.listing);
    EXPECT_EQ(plan.Full, c.full);
    EXPECT_EQ(plan.Send, c.send);
    EXPECT_EQ(plan.Delete, c.remove);
  }
}

TEST(SiteManifestFile, RoundTripsAndRefusesDamage) {
  TLocalFiles files;
  const fs::path file = quorvel::ManifestFile(files.Root(), "ftp.example.org", "club", "auto");
  EXPECT_NE(file, quorvel::ManifestFile(files.Root(), "ftp.example.org", "club", "auto/live"));
  SiteManifest manifest = Site(3);
  manifest["name with blanks.htm"] = State(1, 'c');
  ASSERT_TRUE(quorvel::SaveManifest(file, manifest));
  SiteManifest read;
  ASSERT_TRUE(quorvel::LoadManifest(file, read));
  EXPECT_EQ(read, manifest);
  for (const std::string damaged : {"", "quorvel-site-manifest 1\n12 short name\n", "other\n"}) {
    files.WriteText(file.filename().string(), damaged);
    EXPECT_FALSE(quorvel::LoadManifest(file, read)) << damaged;
  }
  EXPECT_FALSE(quorvel::LoadManifest(files.Root() / "missing", read));
}

namespace {

// A site folder written as a conversion and the page copy would leave it.
class SiteFolder {
 public:
  explicit SiteFolder(int games) {
    files_.WriteText("vyr_quorvel.htm", "<html>page</html>");
    files_.WriteText("quorvel_gui.html", "<html>viewer</html>");
    SetGames(games, "v1");
  }
  void SetGames(int games, const std::string& version) {
    fs::remove_all(Root() / quorvel::GamesFolderName);
    files_.WriteText(kGames + "headers.xml", "<headers " + std::to_string(games) + version + "/>");
    for (int i = 0; i < games; ++i) {
      files_.WriteText(
          kGames + "gamedata" + std::to_string(i) + ".xml",
          "<gamedata>" + std::to_string(i) + (i + 1 == games ? version : "") + "</gamedata>");
    }
  }
  fs::path Root() const { return files_.Root(); }

 private:
  TLocalFiles files_;
};

// The files below a folder, by name relative to it.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = ReadFile(entry.path());
  }
  return files;
}

// One change-only upload, the client connected and in the target folder.
quorvel::SiteUploadResult Upload(TFtpClient& client, const SiteFolder& site,
                                 const fs::path& manifest, const std::string& dir = "") {
  quorvel::SiteUploadResult result;
  std::string error;
  EXPECT_TRUE(quorvel::EnterRemoteFolder(client, dir, error)) << error;
  EXPECT_TRUE(quorvel::UploadSiteChanges(client, site.Root(), manifest, result, error)) << error;
  client.ChangeDir("/");
  return result;
}

// The same steps against a folder and against pyftpdlib: the destination ends
// equal to the site after each upload, and each upload sends only changes.
void FollowsTheSite(TFtpClient& client, const fs::path& target, const std::string& dir) {
  TLocalFiles state;
  const fs::path manifest = state.Root() / "site.manifest";
  SiteFolder site(3);

  auto first = Upload(client, site, manifest, dir);
  EXPECT_TRUE(first.Full);
  EXPECT_EQ(first.FilesSent, 6);
  EXPECT_EQ(Tree(target), Tree(site.Root()));

  site.SetGames(4, "v2");  // the last file changes, one more game file
  auto second = Upload(client, site, manifest, dir);
  EXPECT_FALSE(second.Full);
  EXPECT_EQ(second.FilesSent, 3);  // gamedata2, gamedata3, headers.xml
  EXPECT_EQ(Tree(target), Tree(site.Root()));

  site.SetGames(2, "v3");
  auto third = Upload(client, site, manifest, dir);
  EXPECT_EQ(third.FilesDeleted, 2);
  EXPECT_EQ(Tree(target), Tree(site.Root()));

  // Someone removed a file on the destination: the manifest no longer agrees.
  fs::remove(target / kGames / "gamedata0.xml");
  auto fourth = Upload(client, site, manifest, dir);
  EXPECT_TRUE(fourth.Full);
  EXPECT_EQ(Tree(target), Tree(site.Root()));
}

}  // namespace

TEST(SiteUpload, IntoALocalFolder) {
  TLocalFiles destination;
  auto client = quorvel::MakeLocalFolderClient(destination.Root().string());
  client->Connect(TFtpLogin{});
  FollowsTheSite(*client, destination.Root() / "club/live", "club/live");
}

// A connection that fails before anything is sent (one kept open between
// cycles and dropped by the server meanwhile) leaves the manifest alone: the
// next upload sends only what changed.
TEST(SiteUpload, AFailedListingKeepsTheManifest) {
  TLocalFiles destination;
  TLocalFiles state;
  const fs::path manifest = state.Root() / "site.manifest";
  SiteFolder site(3);
  auto client = quorvel::MakeLocalFolderClient(destination.Root().string());
  client->Connect(TFtpLogin{});
  EXPECT_EQ(Upload(*client, site, manifest).FilesSent, 6);

  auto stale = quorvel::MakeLocalFolderClient(destination.Root().string());  // never connected
  quorvel::SiteUploadResult result;
  std::string error;
  EXPECT_FALSE(quorvel::UploadSiteChanges(*stale, site.Root(), manifest, result, error));
  EXPECT_NE(error.find("cannot list the site folder"), std::string::npos) << error;

  site.SetGames(3, "v2");
  const auto next = Upload(*client, site, manifest);
  EXPECT_FALSE(next.Full);
  EXPECT_EQ(next.FilesSent, 2);  // gamedata2 and headers.xml
}

TEST(SiteUpload, LocalFolderRefusesNamesLeavingIt) {
  TLocalFiles destination;
  auto client = quorvel::MakeLocalFolderClient((destination.Root() / "root").string());
  fs::create_directories(destination.Root() / "root");
  client->Connect(TFtpLogin{});
  client->ChangeDir("..");  // stays at the root
  for (const std::string name : {"../out.txt", "a/b", "..", "bad\r\nname"}) {
    EXPECT_THROW(client->Store(__FILE__, name), TFtpReplyError) << name;
  }
  std::string error;
  EXPECT_FALSE(quorvel::EnterRemoteFolder(*client, "../up", error));
  EXPECT_TRUE(fs::is_empty(destination.Root() / "root"));
  EXPECT_FALSE(fs::exists(destination.Root() / "out.txt"));
}

TEST(SiteUpload, OntoAnFtpServer) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TFtpClientSettings settings;
  auto client = quorvel::MakePocoFtpClient(settings);
  TFtpLogin login;
  login.Host = "127.0.0.1";
  login.Port = static_cast<std::uint16_t>(server.Port);
  login.User = TFtpTestServer::kUser;
  login.Password = TFtpTestServer::kPassword;
  login.Passive = true;
  client->Connect(login);
  fs::create_directories(server.Home() / "www");
  FollowsTheSite(*client, server.Home() / "www", "auto");
}

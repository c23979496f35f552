// Change-only uploads: the plan alone (what to send and delete against the
// manifest and the server's listing), then the whole road into a local folder
// and onto a real FTP server.

#include "publish/site_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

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

SiteFileState State(std::int64_t size, char digit, int gamesPerFile = 0) {
  return SiteFileState{size, std::string(64, digit), gamesPerFile};
}

SiteListing ListingOf(const SiteManifest& manifest) {
  SiteListing listing;
  for (const auto& [name, state] : manifest) listing.Files[name] = state.Size;
  return listing;
}

// A site of the two pages, a catalogue and `games` game data files.
SiteManifest Site(int games, char digit = 'a', int gamesPerFile = 5) {
  SiteManifest site = {{"vyr_quorvel.htm", State(100, 'p')},
                       {"quorvel_gui.html", State(200, 'q')},
                       {kGames + "headers.xml", State(50, digit, gamesPerFile)}};
  for (int i = 0; i < games; ++i)
    site[kGames + "gamedata" + std::to_string(i) + ".xml"] = State(10 + i, 'g');
  return site;
}

std::vector<std::string> Everything(int games) {
  std::vector<std::string> names;
  for (int i = 0; i < games; ++i) names.push_back(kGames + "gamedata" + std::to_string(i) + ".xml");
  for (const char* name : {"headers.xml"}) names.push_back(kGames + name);
  names.push_back("quorvel_gui.html");
  names.push_back("vyr_quorvel.htm");
  return names;
}

// The steps of a plan as short texts: "delete vyr_quorvel_games: a, b",
// "remove : x", "store vyr_quorvel_games.part: name", "switch".
std::vector<std::string> StepTexts(const quorvel::SitePlan& plan) {
  std::vector<std::string> texts;
  for (const auto& step : plan.Steps) {
    std::string text = step.Kind == quorvel::SiteStepKind::DeleteFiles    ? "delete "
                       : step.Kind == quorvel::SiteStepKind::RemoveFolder ? "remove "
                       : step.Kind == quorvel::SiteStepKind::Store        ? "store "
                                                                          : "switch";
    if (step.Kind != quorvel::SiteStepKind::Switch) {
      text += step.Folder + ":";
      for (const auto& name : step.Names) text += " " + name;
    }
    texts.push_back(text);
  }
  return texts;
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
    bool switched;
    std::vector<std::string> send;
    std::vector<std::string> remove;
  };
  SiteManifest grown = Site(12, 'b');
  grown[kGames + "gamedata11.xml"] = State(99, 'h');
  SiteListing wrongSize = ListingOf(Site(2));
  wrongSize.Files[kGames + "gamedata1.xml"] = 7;
  SiteListing unknownSizes;
  for (const auto& [name, state] : Site(2)) unknownSizes.Files[name] = -1;
  SiteListing missing = ListingOf(Site(2));
  missing.Files.erase(kGames + "gamedata0.xml");
  // A listing cut short: the games folder shows only its first names.
  SiteListing cut = ListingOf(Site(3));
  cut.Files.erase(kGames + "gamedata2.xml");
  cut.Partial.insert(quorvel::GamesFolderName);
  SiteManifest pages = {{"vyr_quorvel.htm", State(100, 'p')},
                        {"quorvel_gui.html", State(200, 'q')}};

  const std::vector<Case> cases = {
      {"no manifest, empty server: everything, games first, pages last",
       Site(2),
       false,
       {},
       {},
       true,
       false,
       Everything(2),
       {}},
      {"nothing changed", Site(2), true, Site(2), ListingOf(Site(2)), false, false, {}, {}},
      {"a changed game file and the catalogue, in number order",
       grown,
       true,
       Site(12),
       ListingOf(Site(12)),
       false,
       false,
       {kGames + "gamedata11.xml", kGames + "headers.xml"},
       {}},
      {"fewer games: the stale files go, by number",
       Site(1),
       true,
       Site(3),
       ListingOf(Site(3)),
       false,
       false,
       {},
       {kGames + "gamedata1.xml", kGames + "gamedata2.xml"}},
      {"the server lacks a file the manifest names: full, through the staging folder",
       Site(2),
       true,
       Site(2),
       missing,
       true,
       true,
       Everything(2),
       {}},
      {"a size on the server differs: full",
       Site(2),
       true,
       Site(2),
       wrongSize,
       true,
       true,
       Everything(2),
       {}},
      {"sizes unknown: names decide", Site(2), true, Site(2), unknownSizes, false, false, {}, {}},
      {"a cut listing lacking a remembered name: nothing to send",
       Site(3),
       true,
       Site(3),
       cut,
       false,
       false,
       {},
       {}},
      {"a cut listing: stale files go by the manifest's names, listed or not",
       Site(1),
       true,
       Site(3),
       cut,
       false,
       false,
       {},
       {kGames + "gamedata1.xml", kGames + "gamedata2.xml"}},
      {"another games-per-file figure: the games go through the staging folder",
       Site(2, 'c', 6),
       true,
       Site(2),
       ListingOf(Site(2)),
       false,
       true,
       {kGames + "gamedata0.xml", kGames + "gamedata1.xml", kGames + "headers.xml"},
       {}},
      {"no manifest over a site with games: its figure is unknown",
       Site(2),
       false,
       {},
       ListingOf(Site(2)),
       true,
       true,
       Everything(2),
       {}},
      {"a site without games yet: no staging",
       Site(2),
       true,
       pages,
       ListingOf(pages),
       false,
       false,
       {kGames + "gamedata0.xml", kGames + "gamedata1.xml", kGames + "headers.xml"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan =
        quorvel::PlanUpload(c.site, c.withManifest ? &c.remembered : nullptr, c.listing);
    EXPECT_EQ(plan.Full, c.full);
    EXPECT_EQ(plan.Switch, c.switched);
    EXPECT_EQ(plan.Send, c.send);
    EXPECT_EQ(plan.Delete, c.remove);
  }
}

// Leftovers of killed runs go before the first store, whatever their form;
// a switch stages the games, switches before the pages and removes the old
// games folder last.
// The catalogue in pages goes after the game data and before headers.xml,
// each file after those it names: pages by number, events.xml, catalogue.xml.
// Appended games send the changed game file, the last page and the index;
// pages of games gone are deleted, and their stalled stores are leftovers.
TEST(SitePlan, TheCatalogueInPagesGoesBeforeHeadersXml) {
  const auto paged = [](int pages, char last) {
    SiteManifest site = Site(3);
    for (int i = 0; i < pages; ++i) {
      site[kGames + "catalogue" + std::to_string(i) + ".xml"] =
          State(40, i + 1 == pages ? last : 'c');
    }
    site[kGames + "events.xml"] = State(30, last);
    site[kGames + "catalogue.xml"] = State(20, last);
    return site;
  };
  const auto first = quorvel::PlanUpload(paged(11, 'x'), nullptr, {});
  std::vector<std::string> order;
  for (const std::string& name : first.Send) {
    order.push_back(name.rfind(kGames, 0) == 0 ? name.substr(kGames.size()) : name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "gamedata0.xml", "gamedata1.xml", "gamedata2.xml", "catalogue0.xml",
                       "catalogue1.xml", "catalogue2.xml", "catalogue3.xml", "catalogue4.xml",
                       "catalogue5.xml", "catalogue6.xml", "catalogue7.xml", "catalogue8.xml",
                       "catalogue9.xml", "catalogue10.xml", "events.xml", "catalogue.xml",
                       "headers.xml", "quorvel_gui.html", "vyr_quorvel.htm"}));

  SiteManifest grown = paged(11, 'y');
  grown[kGames + "gamedata2.xml"] = State(77, 'h');
  grown[kGames + "headers.xml"] = State(51, 'b', 5);
  const SiteManifest before = paged(11, 'x');
  const auto append = quorvel::PlanUpload(grown, &before, ListingOf(before));
  EXPECT_EQ(append.Send,
            (std::vector<std::string>{kGames + "gamedata2.xml", kGames + "catalogue10.xml",
                                      kGames + "events.xml", kGames + "catalogue.xml",
                                      kGames + "headers.xml"}));

  SiteListing listing = ListingOf(before);
  listing.Files[kGames + "catalogue3.xml.part"] = 5;
  const auto shrunk = quorvel::PlanUpload(paged(9, 'x'), &before, listing);
  EXPECT_EQ(StepTexts(shrunk).front(), "delete vyr_quorvel_games: catalogue3.xml.part");
  EXPECT_EQ(shrunk.Delete,
            (std::vector<std::string>{kGames + "catalogue9.xml", kGames + "catalogue10.xml"}));
}

TEST(SitePlan, LeftoversFirstAndTheSwitchInItsPlace) {
  SiteListing listing = ListingOf(Site(2));
  listing.Files[kGames + "gamedata1.xml.part"] = 3;        // an FTP store cut off
  listing.Files[kGames + ".gamedata0.xml.part.part"] = 3;  // an earlier version's SFTP store
  listing.Files[kGames + "headers.xml.part"] = 0;          // a stalled store
  listing.Files["vyr_quorvel.htm.part"] = 1;
  listing.Files[kGames + "notes.part"] = 1;  // not ours
  listing.Files["index.html"] = 5;           // the user's own page
  listing.Folders = {quorvel::GamesFolderName, quorvel::StagingFolder()};
  const SiteManifest remembered = Site(2);

  const auto same = quorvel::PlanUpload(Site(2), &remembered, listing);
  EXPECT_EQ(StepTexts(same), (std::vector<std::string>{
                                 "remove : vyr_quorvel_games.part", "delete : vyr_quorvel.htm.part",
                                 "delete vyr_quorvel_games: .gamedata0.xml.part.part "
                                 "gamedata1.xml.part headers.xml.part"}));

  const auto layout = quorvel::PlanUpload(Site(1, 'n', 7), &remembered, listing);
  EXPECT_EQ(
      StepTexts(layout),
      (std::vector<std::string>{"remove : vyr_quorvel_games.part", "delete : vyr_quorvel.htm.part",
                                "store vyr_quorvel_games.part: vyr_quorvel_games/gamedata0.xml",
                                "store vyr_quorvel_games.part: vyr_quorvel_games/headers.xml",
                                "switch", "remove : vyr_quorvel_games.old.part"}))
      << "the stale game file and the games folder's leftovers go with the old folder";

  // Object storage cannot rename folders: the new layout is written in place
  // (the unchanged game file left alone), the catalogue after the game files,
  // and the stale game file deleted last.
  const auto inPlace = quorvel::PlanUpload(Site(1, 'n', 7), &remembered, listing, false);
  EXPECT_FALSE(inPlace.Switch);
  EXPECT_EQ(StepTexts(inPlace),
            (std::vector<std::string>{
                "remove : vyr_quorvel_games.part", "delete : vyr_quorvel.htm.part",
                "delete vyr_quorvel_games: .gamedata0.xml.part.part gamedata1.xml.part "
                "headers.xml.part",
                "store vyr_quorvel_games: vyr_quorvel_games/headers.xml",
                "delete vyr_quorvel_games: gamedata1.xml"}));
}

// What a run killed midway leaves in the manifest (the journal) tells the
// next run what may have changed: pending names are sent again, their
// temporary names deleted by name, a staging folder removed.
TEST(SitePlan, AKilledRunsJournalIsFollowed) {
  const SiteManifest before = Site(3);
  const SiteManifest next = Site(3, 'b');
  const auto plan = quorvel::PlanUpload(next, &before, ListingOf(before));
  ASSERT_FALSE(plan.Switch);
  EXPECT_TRUE(plan.Journal.at(kGames + "headers.xml").Pending());
  EXPECT_EQ(plan.Journal.at(kGames + "headers.xml").GamesPerFile, 5) << "either catalogue has it";
  EXPECT_FALSE(plan.Journal.at(kGames + "gamedata0.xml").Pending());

  // Killed before the catalogue was stored; the server shows a cut listing.
  SiteListing cut = ListingOf(before);
  cut.Partial = {"", quorvel::GamesFolderName};
  const auto rerun = quorvel::PlanUpload(next, &plan.Journal, cut);
  EXPECT_FALSE(rerun.Full);
  EXPECT_FALSE(rerun.Switch) << "the figure is known";
  EXPECT_EQ(rerun.Send, std::vector<std::string>{kGames + "headers.xml"});
  EXPECT_EQ(StepTexts(rerun).front(), "delete vyr_quorvel_games: headers.xml.part");

  // A switch killed midway: the games folder is the old one or the new one.
  const auto switching = quorvel::PlanUpload(Site(3, 'c', 8), &before, ListingOf(before));
  ASSERT_TRUE(switching.Switch);
  const auto afterKill = quorvel::PlanUpload(Site(3, 'c', 8), &switching.Journal, cut);
  EXPECT_TRUE(afterKill.Switch);
  EXPECT_EQ(StepTexts(afterKill).front(),
            "remove : vyr_quorvel_games.old.part vyr_quorvel_games.part");
}

TEST(SitePlan, TheManifestFollowsTheSteps) {
  const SiteManifest site = Site(1, 'n', 7);
  const SiteManifest remembered = Site(2);
  const auto plan = quorvel::PlanUpload(site, &remembered, ListingOf(remembered));
  SiteManifest held = plan.Journal, staged;
  for (const auto& step : plan.Steps) quorvel::ApplyStep(step, site, held, staged);
  EXPECT_EQ(held, site);
  for (const auto& [name, state] : held) EXPECT_FALSE(state.Pending()) << name;
}

TEST(SiteManifestFile, RoundTripsAndRefusesDamage) {
  TLocalFiles files;
  const fs::path file = quorvel::ManifestFile(files.Root(), "ftp.example.org", "club", "auto");
  EXPECT_NE(file, quorvel::ManifestFile(files.Root(), "ftp.example.org", "club", "auto/live"));
  SiteManifest manifest = Site(3);
  manifest["name with blanks.htm"] = State(1, 'c');
  manifest[kGames + "gamedata9.xml"] = SiteFileState{-1, "", 0};  // pending
  ASSERT_TRUE(quorvel::SaveManifest(file, manifest));
  SiteManifest read;
  ASSERT_TRUE(quorvel::LoadManifest(file, read));
  EXPECT_EQ(read, manifest);
  EXPECT_EQ(read.at(kGames + "headers.xml").GamesPerFile, 5);
  EXPECT_TRUE(read.at(kGames + "gamedata9.xml").Pending());
  for (const std::string& damaged :
       {std::string(), std::string("quorvel-site-manifest 2\n12 short 0 name\n"),
        "quorvel-site-manifest 2\n12 " + std::string(64, 'a') + " name\n",
        std::string("other\n")}) {
    files.WriteText(file.filename().string(), damaged);
    EXPECT_FALSE(quorvel::LoadManifest(file, read)) << damaged;
  }
  // The first form, without the figure: a catalogue's figure is unknown.
  files.WriteText(file.filename().string(), "quorvel-site-manifest 1\n50 " + std::string(64, 'a') +
                                                " vyr_quorvel_games/headers.xml\n");
  ASSERT_TRUE(quorvel::LoadManifest(file, read));
  EXPECT_EQ(read.at(kGames + "headers.xml").GamesPerFile, -1);
  EXPECT_FALSE(quorvel::LoadManifest(files.Root() / "missing", read));
}

namespace {

// A site folder written as a conversion and the page copy would leave it.
class SiteFolder {
 public:
  explicit SiteFolder(int games, int gamesPerFile = 1) : gamesPerFile_(gamesPerFile) {
    files_.WriteText("vyr_quorvel.htm", "<html>page</html>");
    files_.WriteText("quorvel_gui.html", "<html>viewer</html>");
    SetGames(games, "v1");
  }
  void SetGames(int games, const std::string& version) {
    fs::remove_all(Root() / quorvel::GamesFolderName);
    files_.WriteText(kGames + "headers.xml",
                     "<chessgames gamesperfile=\"" + std::to_string(gamesPerFile_) + "\"><!-- " +
                         std::to_string(games) + version + " --></chessgames>");
    for (int i = 0; i < games; ++i) {
      files_.WriteText(
          kGames + "gamedata" + std::to_string(i) + ".xml",
          "<gamedata>" + std::to_string(i) + (i + 1 == games ? version : "") + "</gamedata>");
    }
  }
  fs::path Root() const { return files_.Root(); }
  int gamesPerFile_;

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

namespace {

// A Poco client logged in to the test server, in its home folder.
std::unique_ptr<TFtpClient> LoggedIn(const TFtpTestServer& server) {
  auto client = quorvel::MakePocoFtpClient(TFtpClientSettings{});
  TFtpLogin login;
  login.Host = "127.0.0.1";
  login.Port = static_cast<std::uint16_t>(server.Port);
  login.User = TFtpTestServer::kUser;
  login.Password = TFtpTestServer::kPassword;
  login.Passive = true;
  client->Connect(login);
  return client;
}

}  // namespace

TEST(SiteUpload, OntoAnFtpServer) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  auto client = LoggedIn(server);
  fs::create_directories(server.Home() / "www");
  FollowsTheSite(*client, server.Home() / "www", "auto");
}

namespace {

int CountCommands(const TFtpTestServer& server, const std::string& prefix, std::size_t from = 0) {
  const auto commands = server.Commands();
  return static_cast<int>(std::count_if(
      commands.begin() + static_cast<long>(std::min(from, commands.size())), commands.end(),
      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// A server whose listings stop at 2,000 entries, with more game files than
// that: an unchanged site sends nothing, a smaller one leaves exactly its own
// game files; whether the server matches name patterns or not.
void ThroughACutListing(bool glob) {
  TFtpServerOptions options;
  options.ListLimit = 2000;
  options.Glob = glob;
  TFtpTestServer server(options);
  ASSERT_TRUE(server.Running());
  auto client = LoggedIn(server);
  TLocalFiles state;
  const fs::path manifest = state.Root() / "site.manifest";
  SiteFolder site(2008);

  EXPECT_EQ(Upload(*client, site, manifest).FilesSent, 2011);
  const std::size_t mark = server.Commands().size();
  const auto unchanged = Upload(*client, site, manifest);
  EXPECT_FALSE(unchanged.Full);
  EXPECT_EQ(unchanged.FilesSent, 0);
  EXPECT_EQ(unchanged.FilesDeleted, 0);
  EXPECT_EQ(CountCommands(server, "STOR", mark), 0);

  site.SetGames(1000, "v2");
  const auto smaller = Upload(*client, site, manifest);
  EXPECT_EQ(smaller.FilesSent, 2);  // the last game file and the catalogue
  EXPECT_EQ(smaller.FilesDeleted, 1008);
  EXPECT_EQ(Tree(server.Home()), Tree(site.Root()));
}

}  // namespace

TEST(SiteUpload, ListingsCutAtTwoThousandWithPatterns) {
  ThroughACutListing(true);
}

TEST(SiteUpload, ListingsCutAtTwoThousandWithoutPatterns) {
  ThroughACutListing(false);
}

// What killed runs left on the server goes before the first store, in every
// form: temporary files of FTP and of earlier SFTP uploads, a stalled
// catalogue's, a staging folder; nothing of the user's is touched.
TEST(SiteUpload, LeftoversOfKilledRunsAreCleared) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  auto client = LoggedIn(server);
  TLocalFiles state;
  const fs::path manifest = state.Root() / "site.manifest";
  SiteFolder site(3);
  EXPECT_EQ(Upload(*client, site, manifest).FilesSent, 6);

  const fs::path games = server.Home() / quorvel::GamesFolderName;
  for (const char* leftover :
       {"gamedata1.xml.part", ".gamedata2.xml.part.part", "headers.xml.part"})
    std::ofstream(games / leftover) << "half";
  std::ofstream(server.Home() / "vyr_quorvel.htm.part") << "half";
  fs::create_directories(server.Home() / quorvel::StagingFolder());
  std::ofstream(server.Home() / quorvel::StagingFolder() / "gamedata0.xml") << "staged";
  std::ofstream(server.Home() / "notes.part") << "the user's";
  site.SetGames(3, "v2");
  const std::size_t mark = server.Commands().size();
  Upload(*client, site, manifest);
  const auto commands = server.Commands();
  std::size_t firstStore = commands.size(), lastRemoval = 0;
  for (std::size_t i = mark; i < commands.size(); ++i) {
    if (commands[i].rfind("STOR", 0) == 0) firstStore = std::min(firstStore, i);
    if (commands[i].rfind("DELE", 0) == 0 || commands[i].rfind("RMD", 0) == 0) lastRemoval = i;
  }
  EXPECT_GT(lastRemoval, mark);
  EXPECT_LT(lastRemoval, firstStore) << "leftovers go first";
  fs::remove(server.Home() / "notes.part");
  EXPECT_EQ(Tree(server.Home()), Tree(site.Root()));
}

// A new games-per-file figure: the games go into a staging folder that then
// replaces the games folder whole; the old one is removed.
TEST(SiteUpload, ANewLayoutIsSwitchedInWhole) {
  TLocalFiles destination;
  TLocalFiles state;
  const fs::path manifest = state.Root() / "site.manifest";
  auto client = quorvel::MakeLocalFolderClient(destination.Root().string());
  client->Connect(TFtpLogin{});
  SiteFolder site(6, 5);
  EXPECT_FALSE(Upload(*client, site, manifest).Switch);
  SiteFolder relaid(3, 7);
  const auto switched = Upload(*client, relaid, manifest);
  EXPECT_TRUE(switched.Switch);
  EXPECT_EQ(Tree(destination.Root()), Tree(relaid.Root()));
  EXPECT_FALSE(fs::exists(destination.Root() / quorvel::RetiredFolder()));
  EXPECT_EQ(Upload(*client, relaid, manifest).FilesSent, 0);
}

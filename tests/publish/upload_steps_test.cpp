// The steps on the server against a real FTP server: finding the web root,
// entering and creating folders, the way back, transfer types.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "publish/ftp_test_server.h"
#include "publish/upload_run.h"

namespace fs = std::filesystem;

namespace {

// Splits text at line feeds and drops one trailing carriage return per line, so a file sent in
// ASCII mode compares equal to its local copy whichever line endings either side keeps;
// "a\r\nb\r\n" and "a\nb\n" both give {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Texts of the events of the job that raised its 301 after `from`, up to its 302.
std::vector<std::string> NavigationTexts(const TUploadRun& run, std::size_t from) {
  // Only texts starting with "CWD" or "MKDIR" are kept; `rfind(x, 0) == 0` is a prefix test. The
  // scan stops at the first "302 JOB DONE" after `from`, so events of later jobs never count.
  std::vector<std::string> texts;
  for (std::size_t i = from; i < run.Events.size(); ++i) {
    const auto& text = run.Events[i].Text;
    if (text.rfind("CWD", 0) == 0 || text.rfind("MKDIR", 0) == 0) texts.push_back(text);
    if (text == "302 JOB DONE") break;
  }
  return texts;
}

}  // namespace

// The cases show the order of preference among web roots. public_html alone is used, www wins over
// public_html, and auto wins over both.
TEST(UploadSteps, AutoFindsTheWebRoot) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;
    const char* root;
  } cases[] = {
      {"only public_html", {"public_html"}, "public_html"},
      {"www before public_html", {"public_html", "www"}, "www"},
      {"auto before www", {"public_html", "www", "auto"}, "auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server, so folders made by an earlier case cannot change which root
    // is found.
    TFtpTestServer server;
    ASSERT_TRUE(server.Running());
    for (const char* folder : c.folders) fs::create_directory(server.Home() / folder);
    TLocalFiles local;
    std::string page = local.WriteText("vyr_quorvel.htm", "<html>\n<body>page</body>\n</html>\n");
    // This file has CRLF endings and is compared by Lines at 187. game4 has LF endings and is
    // compared byte for byte at 189.
    std::string game3 =
        local.WriteText("g/gamedata3.xml", "<games>\r\n<g id=\"3\"/>\r\n</games>\r\n");
    std::string game4 = local.WriteText("g/gamedata4.xml", "<games>\n<g id=\"4\"/>\n</games>\n");
    std::string other = local.WriteText("x.txt", "other\n");
    TUploadRun run;

    // A remote path of just "auto" goes to the found web root and raises one navigation event.
    run.Add(page, "auto", server.HostName());
    ASSERT_TRUE(run.DoneCount(1)) << run.Log();
    EXPECT_EQ(NavigationTexts(run, 0), (std::vector<std::string>{"CWD auto"}));

    std::size_t mark = run.Events.size();
    // The job starts from where the last one ended. It goes back up one level, enters the root
    // again, fails to enter the games folder, and then creates and enters it.
    run.Add(game3, "auto\\vyr_quorvel_games\\", server.HostName());
    ASSERT_TRUE(run.DoneCount(2)) << run.Log();
    EXPECT_EQ(NavigationTexts(run, mark),
              (std::vector<std::string>{"CWD ..", "CWD auto", "CWD vyr_quorvel_games",
                                        "MKDIR + CWD vyr_quorvel_games"}));

    mark = run.Events.size();
    // The same folder as the previous job, so the session is already there and no navigation is
    // expected.
    run.Add(game4, "auto\\vyr_quorvel_games\\", server.HostName());
    ASSERT_TRUE(run.DoneCount(3)) << run.Log();
    EXPECT_TRUE(NavigationTexts(run, mark).empty()) << run.Log(mark);

    mark = run.Events.size();
    run.Add(other, "other\\x.txt", server.HostName());
    ASSERT_TRUE(run.DoneCount(4)) << run.Log();
    EXPECT_EQ(NavigationTexts(run, mark),
              (std::vector<std::string>{"CWD ../..", "CWD other", "MKDIR + CWD other"}));

    fs::path root = server.Home() / c.root;
    EXPECT_EQ(ReadFile(root / "vyr_quorvel.htm"), ReadFile(page));
    EXPECT_EQ(Lines(ReadFile(root / "vyr_quorvel_games" / "gamedata3.xml")),
              Lines(ReadFile(game3)));
    EXPECT_EQ(ReadFile(root / "vyr_quorvel_games" / "gamedata4.xml"), ReadFile(game4));
    EXPECT_EQ(ReadFile(server.Home() / "other" / "x.txt"), ReadFile(other));
  }
}

TEST(UploadSteps, RootPathsSeparatorRunsAndOrdinaryFolders) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  std::string page = local.Write("a.htm", 10);
  std::string movie = local.Write("quorvel_gui.swf", 3000);
  std::string deep = local.Write("b.swf", 700);
  std::string autos = local.Write("page.htm", 40);
  TUploadRun run;

  run.Add(page, "site\\a.htm", server.HostName());
  ASSERT_TRUE(run.DoneCount(1)) << run.Log();
  std::size_t mark = run.Events.size();
  run.Add(movie, "\\quorvel_gui.swf", server.HostName());
  ASSERT_TRUE(run.DoneCount(2)) << run.Log();
  EXPECT_EQ(NavigationTexts(run, mark), (std::vector<std::string>{"CWD \\"}));
  mark = run.Events.size();
  // Surrounding spaces are trimmed and runs of mixed separators count as one. That leaves deep, x
  // and y, each created because none exists yet.
  run.Add(deep, "  deep//x\\\\\\y/\\b.swf ", server.HostName());
  ASSERT_TRUE(run.DoneCount(3)) << run.Log();
  EXPECT_EQ(NavigationTexts(run, mark),
            (std::vector<std::string>{"CWD deep", "MKDIR + CWD deep", "CWD x", "MKDIR + CWD x",
                                      "CWD y", "MKDIR + CWD y"}));
  mark = run.Events.size();
  // "autos" is an ordinary folder, not the auto root. The job climbs three levels from deep/x/y
  // and creates autos at the home (225).
  run.Add(autos, "autos\\page.htm", server.HostName());
  ASSERT_TRUE(run.DoneCount(4)) << run.Log();
  EXPECT_EQ(NavigationTexts(run, mark),
            (std::vector<std::string>{"CWD ../../..", "CWD autos", "MKDIR + CWD autos"}));

  EXPECT_EQ(ReadFile(server.Home() / "site" / "a.htm"), ReadFile(page));
  EXPECT_EQ(ReadFile(server.Home() / "quorvel_gui.swf"), ReadFile(movie));
  EXPECT_EQ(ReadFile(server.Home() / "deep" / "x" / "y" / "b.swf"), ReadFile(deep));
  EXPECT_EQ(ReadFile(server.Home() / "autos" / "page.htm"), ReadFile(autos));
  auto commands = server.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "CWD /"), commands.end());
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "CWD \\"), commands.end());
}

// The transfer type follows the extension, without regard to case (notes.Txt). movie.swf holds the
// same text yet goes as binary, so content plays no part.
TEST(UploadSteps, AsciiForTextFilesBinaryOtherwise) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  const std::string text = "line one\r\nline two\r\n\r\nlast line\r\n";
  std::vector<std::string> ascii = {local.WriteText("notes.Txt", text),
                                    local.WriteText("a.htm", text), local.WriteText("b.xml", text),
                                    local.WriteText("c.html", text)};
  std::vector<std::string> binary = {local.WriteText("movie.swf", text),
                                     local.Write("noext", 5000)};
  TUploadRun run;
  for (const auto& file : ascii) run.Add(file, "types\\", server.HostName());
  for (const auto& file : binary) run.Add(file, "types\\", server.HostName());
  ASSERT_TRUE(run.DoneCount(6)) << run.Log();

  // The event texts are matched exactly as the upload code raises them, including their spacing
  // and case.
  EXPECT_EQ(run.Count("Type: ASCII "), 4);
  EXPECT_EQ(run.Count("TYPE: Binary"), 2);
  for (const auto& event : run.Events) {
    if (event.Text == "Type: ASCII ") {
      EXPECT_NE(event.File, "movie.swf");
    }
  }
  // ASCII files are compared line by line because the transfer may change line endings. Binary
  // files must arrive byte for byte.
  for (const auto& file : ascii)
    EXPECT_EQ(Lines(ReadFile(server.Home() / "types" / fs::path(file).filename())),
              Lines(ReadFile(file)))
        << file;
  for (const auto& file : binary)
    EXPECT_EQ(ReadFile(server.Home() / "types" / fs::path(file).filename()), ReadFile(file))
        << file;
  auto commands = server.Commands();
  // Exactly the four text files made the server switch to ASCII.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "TYPE A"), 4);
}

TEST(UploadSteps, NoWebRootIsFinal) {
  TFtpTestServer server;  // a home without any of the usual web root folders
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  run.Add(local.Write("gamedata0.xml", 20), "auto\\vyr_quorvel_games\\", server.HostName());
  run.Add(local.Write("vyr_quorvel.htm", 10), "auto\\", server.HostName());
  // Final: the 911 event, and the queue abandoned.
  ASSERT_TRUE(run.RunUntil([&] {
    // The wait ends on exactly one 911 event with no job left in the queue. Both jobs are dropped,
    // not just the failing one.
    return run.CountPrefix("911 ") == 1 && run.Jobs->JobCount() == 0;
  })) << run.Log();
  // Every usual folder tried once per pass, one retry: a permanent refusal.
  auto commands = server.Commands();
  // Each of the five usual root names is tried twice: once on the first pass and once on its
  // retry.
  for (const char* root : {"CWD auto", "CWD www", "CWD public_html", "CWD htdocs", "CWD httpdocs"})
    EXPECT_EQ(std::count(commands.begin(), commands.end(), root), 2) << root;
  // One 905 event per pass, two in total.
  EXPECT_EQ(run.CountPrefix("905 "), 2) << run.Log();
  const std::string& last = run.Events.back().Text;
  // The last event names httpdocs, the last of the names tried.
  EXPECT_NE(last.find("httpdocs"), std::string::npos) << last;
  EXPECT_EQ(run.CountPrefix("PUT"), 0);
  // No PUT events, and nothing created on the server: without a web root no folder is made and
  // nothing is stored.
  EXPECT_TRUE(fs::is_empty(server.Home()));
}

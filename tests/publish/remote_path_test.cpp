// The path rules of the upload steps and the engine's exclusion rule.
#include "publish/remote_path.h"

#include <gtest/gtest.h>

#include "publish/hftp.h"

using namespace quorvel;

// The normalised path has backslash separators, collapsed runs of separators and trimmed blanks
// and controls. The key is its upper-cased folder part without a trailing separator: "\\" for the
// root, and empty when there is no folder or the path is bare auto.
TEST(RemotePath, NormalisesAndKeys) {
  struct Case {
    const char* name;
    const char* remote;
    const char* normalised;
    const char* key;
  } cases[] = {
      {"mixed separators", "htdocs/site\\quorvel_gui.swf", "htdocs\\site\\quorvel_gui.swf",
       "HTDOCS\\SITE"},
      {"runs of separators", "a//b\\\\\\c/\\/d.htm", "a\\b\\c\\d.htm", "A\\B\\C"},
      {"root file", "\\quorvel_gui.swf", "\\quorvel_gui.swf", "\\"},
      {"root by slash", "/x.htm", "\\x.htm", "\\"},
      {"blanks and controls trimmed", " \t auto\\vyr_quorvel_games\\ \r\n",
       "auto\\vyr_quorvel_games\\", "AUTO\\VYR_QUORVEL_GAMES"},
      {"bare auto has no key", "auto", "auto", ""},
      {"folder path", "site\\sub\\", "site\\sub\\", "SITE\\SUB"},
      {"no directory", "page.htm", "page.htm", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormaliseRemotePath(c.remote), c.normalised);
    // The key is always computed from the normalised path, so RemoteDirKey is tested only on
    // normalised input.
    EXPECT_EQ(RemoteDirKey(NormaliseRemotePath(c.remote)), c.key);
  }
}

// auto counts only as the whole first folder and in lower case. "autos", "Auto" and a later "auto"
// are not auto paths.
TEST(RemotePath, AutoOnlyAsWholeFirstFolder) {
  EXPECT_TRUE(IsAutoPath("auto"));
  EXPECT_TRUE(IsAutoPath("auto\\vyr_quorvel_games\\"));
  EXPECT_FALSE(IsAutoPath("autos\\page.htm"));
  EXPECT_FALSE(IsAutoPath("autos"));
  EXPECT_FALSE(IsAutoPath("Auto"));
  EXPECT_FALSE(IsAutoPath("x\\auto"));
}

// The stored name is what follows the last '/', '\\' or ':'. The local file's name is used instead
// when that part is empty, as in a folder path, or is auto or autos without a dot.
TEST(RemotePath, RemoteFileName) {
  struct Case {
    const char* name;
    const char* remote;
    const char* local;
    const char* stored;
  } cases[] = {
      {"auto takes the local name", "auto", "/w/vyr_quorvel.htm", "vyr_quorvel.htm"},
      {"auto folder", "auto\\vyr_quorvel_games\\", "/w/g/gamedata3.xml", "gamedata3.xml"},
      {"autos without a dot", "autos", "/w/quorvel_gui.html", "quorvel_gui.html"},
      {"named in the path", "htdocs\\quorvel_gui.swf", "/w/other.swf", "quorvel_gui.swf"},
      {"after a slash too", "htdocs/site/quorvel_gui.swf", "/w/other.swf", "quorvel_gui.swf"},
      {"after a colon", "c:page.htm", "/w/x.htm", "page.htm"},
      {"blanks trimmed", " site\\page.htm \t", "/w/x.htm", "page.htm"},
      {"auto with a dot names the file", "auto\\renamed.htm", "/w/x.htm", "renamed.htm"},
      {"folder path takes the local name", "site\\sub\\", "/w/a.xml", "a.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoteFileName(c.remote, c.local), c.stored);
  }
}

TEST(RemotePath, RefusedNames) {
  struct {
    const char* name;
    std::string remote, local;
    const char* refusal;  // part of the reason; empty: accepted
  } cases[] = {
      {"plain", "auto\\games\\", "/l/gamedata0.xml", ""},
      {"named file", "htdocs\\page.htm", "/l/x.htm", ""},
      {"CR LF in a local name", "auto\\", "/l/a\r\nMKD injected\r\n.xml", "control character"},
      {"DEL in a local name", "auto\\", "/l/a\x7f.xml", "control character"},
      {"backslashes in a local name", "dir\\", "/l/..\\..\\evil.xml", "separator"},
      {"dot-dot as a local name", "dir\\", "/l/..", "names no file"},
      {"control character in a folder", "dir\x01x\\", "/l/a.xml", "control character"},
      {"dot-dot folder", "www\\..\\..\\", "/l/a.xml", "leaves the remote directory"},
      {"dot folder", "./www/", "/l/a.xml", "leaves the remote directory"},
  };
  for (const auto& c : cases) {
    // An empty reason means the name is accepted. Otherwise the reason must contain the expected
    // refusal text.
    const std::string reason = RefusedName(c.remote, c.local, true);
    if (*c.refusal == 0)
      EXPECT_EQ(reason, "") << c.name;
    else
      EXPECT_NE(reason.find(c.refusal), std::string::npos) << c.name << ": " << reason;
    // No reason may contain a raw CR, so an injected name appears escaped in the message.
    EXPECT_EQ(reason.find('\r'), std::string::npos) << "shown escaped";
  }
}

// The engine, the listing before an upload and the manifest's key all read
// the host field this one way.
TEST(RemotePath, HostAndPort) {
  struct Case {
    const char* written;
    const char* host;
    std::uint16_t port;
  };
  for (const Case& c :
       {Case{"example.org", "example.org", 21}, Case{"example.org:2121", "example.org", 2121},
        Case{"[::1]", "::1", 21}, Case{"[::1]:2121", "::1", 2121}, Case{"::1", "::1", 21},
        Case{"host:0", "host:0", 21}, Case{"host:99999", "host:99999", 21},
        Case{"host:x1", "host:x1", 21}}) {
    std::string host;
    std::uint16_t port = 0;
    // 21 is the default. A port that is missing, zero, above 65535 or not numeric leaves the
    // default, and in the last three cases the whole text stays the host. Brackets are removed
    // from an IPv6 address, and a bare "::1" is read as a host without a port.
    quorvel::SplitHost(c.written, 21, host, port);
    EXPECT_EQ(host, c.host) << c.written;
    EXPECT_EQ(port, c.port) << c.written;
  }
}

TEST(RemotePath, TransferTypeByExtension) {
  // The extension is taken from the last path component only and compared without regard to case,
  // so "/d.x/e.txt" is text and "/d.txt/f" is binary.
  for (const char* ascii : {"notes.Txt", "a.htm", "b.XML", "c.html", "/d.x/e.txt"})
    EXPECT_TRUE(IsAsciiFile(ascii)) << ascii;
  for (const char* binary : {"movie.swf", "noext", "a.htmx", "archive.tar.gz", "/d.txt/f"})
    EXPECT_FALSE(IsAsciiFile(binary)) << binary;
}

TEST(Engine, ExcludedExtensions) {
  // Matching ignores case, and a name that is only ".bak" is still excluded. "bak" without a dot,
  // and ".bak" in a folder name, are not.
  for (const char* never : {"a.BAK", "b.obj", "c.Tds", "d.~cpp", "e.~h", "/x/.bak"})
    EXPECT_TRUE(THFTPJobs::IsExcluded(never)) << never;
  for (const char* sent : {"f.~", "g.objx", "h.xml", "bak", "/x.bak/y"})
    EXPECT_FALSE(THFTPJobs::IsExcluded(sent)) << sent;
}

TEST(Engine, EventCode) {
  EXPECT_EQ(FtpEventCode("302 JOB DONE"), 302);
  EXPECT_EQ(FtpEventCode("917 Can't open file"), 917);
  // A code is three leading digits followed by the end or a space, so "90" and "12x" give 0.
  EXPECT_EQ(FtpEventCode("90"), 0);
  EXPECT_EQ(FtpEventCode("CWD auto"), 0);
  EXPECT_EQ(FtpEventCode("12x"), 0);
}

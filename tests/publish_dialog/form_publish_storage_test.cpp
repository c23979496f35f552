// The publish dialog with S3-compatible storage and WebDAV as destinations,
// in a real offscreen window, against the servers of tests/publish_storage on
// 127.0.0.1 (an S3 store that checks Signature V4; nginx with WebDAV, basic
// authentication and TLS): the site arrives whole, the page's address is
// shown, and the settings keep addresses and names but never a key or a
// password.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>

#include "cli/command.h"
#include "convert/conversion.h"
#include "site/publish_settings.h"
#include "site/settings.h"
#include "viewer/form_publish.h"

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::ScratchFolder;

namespace {

// These are the credentials handed to the servers and typed into the dialog. The tests search the
// settings file for them to prove that neither the key, the secret nor the password is stored.
constexpr int kUploadWaitMs = 30000;
const QString kKeyId = QStringLiteral("AKIDDIALOGTEST");
const QString kSecret = QStringLiteral("dialog-Secret/Key");
const QString kPassword = QStringLiteral("dav-Dialog-Pw");

// A server script of tests/publish_storage, alive while its standard input is open.
class Server {
 public:
  // Starts the script with python3 and gathers trimmed output lines until `lines` have come, or
  // until 20 s pass without output. Output may then hold fewer lines, which the tests assert
  // against.
  Server(const QString& script, const QStringList& arguments, int lines) {
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(QUORVEL_STORAGE_TEST_DIR "/") + script} + arguments);
    while (Output.size() < lines && process.waitForReadyRead(20000)) {
      while (process.canReadLine()) Output << QString::fromUtf8(process.readLine()).trimmed();
    }
  }
  // Closing the script's standard input asks it to end. If it has not ended within 5 s, it is
  // killed.
  ~Server() {
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(2000);
  }
  QStringList Output;

 private:
  QProcess process;
};

// Walks the folder recursively. Each regular file is keyed by its path relative to the folder,
// with '/' separators, so a bucket and a working folder compare directly.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = ReadAll(entry.path());
  }
  return files;
}

// A working folder of the window: the pages and a converted games folder.
fs::path WorkingFolder(const fs::path& root) {
  // The games come from the awkward.pgn fixture. The two pages are small stand-alone files named
  // after themselves.
  const fs::path games = root / "vyr_quorvel_games";
  fs::create_directories(games);
  std::string text, error;
  EXPECT_TRUE(quorvel::ReadPgnFile(fs::path(QUORVEL_FIXTURES_DIR) / "awkward.pgn", text, error));
  quorvel::Conversion conversion;
  conversion.LoadText(text);
  EXPECT_TRUE(conversion.Start(games, 0, error)) << error;
  while (!conversion.Finished()) conversion.ConvertSlice(std::chrono::milliseconds(100), error);
  for (const char* page : {"vyr_quorvel.htm", "quorvel_gui.html"})
    testing_support::WriteAll(root / page, std::string("<p>") + page + "</p>");
  return root;
}

// Waits until Upload is both visible and enabled again, which ends a run whatever its outcome. It
// then requires a completed status, with the error text shown on failure.
void Upload(TFormPublish& form, const char* screenshot) {
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return form.Button1->isVisible() && form.Button1->isEnabled(); }, kUploadWaitMs));
  EXPECT_EQ(form.Label2->text(), "Status:") << form.Label6->text().toStdString();
  EXPECT_TRUE(form.Label6->text().startsWith("Completed")) << form.Label6->text().toStdString();
  if (const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS"); !folder.isEmpty())
    form.grab().save(QDir(folder).filePath(screenshot));
}

// What the settings file holds, as text: no secret may be in it.
QString SettingsText() {
  // sync() first, so the file on disk holds everything the dialog wrote. A file that cannot be
  // opened reads as empty text.
  const auto settings = quorvel::OpenSettings();
  settings->sync();
  QFile file(settings->fileName());
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST(FormPublishStorage, S3BucketGetsTheSiteAndKeepsNoKeys) {
  quorvel::OpenSettings()->clear();
  ScratchFolder work;
  const fs::path shown = WorkingFolder(work.Path() / "shown");
  // The store prints one line: the port it listens on, used for the endpoint at 581.
  Server store(QStringLiteral("s3_server.py"),
               {"--bucket", "club-games", "--key-id", kKeyId, "--secret", kSecret, "--folder",
                QString::fromStdString((work.Path() / "bucket").string())},
               1);
  ASSERT_EQ(store.Output.size(), 1);
  const QString endpoint = QStringLiteral("http://127.0.0.1:") + store.Output[0];
  {
    // No status callback is given; only the dialog's own labels are checked.
    TFormPublish form(nullptr, {[&] { return QString::fromStdString(shown.string()) + "/"; }, {}});
    form.show();
    form.ComboDestination->setCurrentText("S3 storage");
    EXPECT_TRUE(form.EditBucket->isVisible());
    EXPECT_FALSE(form.EditHost->isVisible());
    form.EditEndpoint->setText(endpoint);
    form.EditBucket->setText("club-games");
    // The prefix becomes a folder path inside the bucket. The site lands under bucket/events/2026,
    // and the page address appends the same path after the bucket name.
    form.EditPrefix->setText("events/2026");
    form.EditKeyId->setText(kKeyId);
    form.EditSecret->setText(kSecret);
    Upload(form, "publish_s3.png");
    EXPECT_EQ(form.Edit1->text(), endpoint + "/club-games/events/2026/vyr_quorvel.htm");
    EXPECT_EQ(Files(work.Path() / "bucket" / "events" / "2026"), Files(shown));
  }
  // A new dialog restores the destination, endpoint and prefix from the settings. The key id and
  // secret fields come back empty.
  TFormPublish again(nullptr, {});
  again.show();
  EXPECT_EQ(again.ComboDestination->currentText(), "S3 storage");
  EXPECT_EQ(again.EditEndpoint->text(), endpoint);
  EXPECT_EQ(again.EditPrefix->text(), "events/2026");
  EXPECT_TRUE(again.EditKeyId->text().isEmpty() && again.EditSecret->text().isEmpty());
  const QString kept = SettingsText();
  EXPECT_TRUE(kept.contains("club-games"));
  EXPECT_FALSE(kept.contains(kSecret) || kept.contains(kKeyId)) << kept.toStdString();
}

TEST(FormPublishStorage, WebDavFolderGetsTheSiteOverPinnedTls) {
  quorvel::OpenSettings()->clear();
  ScratchFolder work;
  const fs::path shown = WorkingFolder(work.Path() / "shown");
  // The WebDAV server prints two lines: its port and the fingerprint of its TLS certificate.
  Server dav(QStringLiteral("webdav_server.py"),
             {"--folder", QString::fromStdString((work.Path() / "dav").string()), "--user", "club",
              "--password", kPassword},
             2);
  ASSERT_EQ(dav.Output.size(), 2);
  const QString url = QStringLiteral("https://127.0.0.1:%1/dav/").arg(dav.Output[0]);
  // Pinning ahead means the upload meets a known certificate and asks no trust question.
  quorvel::PinFingerprint("127.0.0.1", dav.Output[1]);  // as a yes to the trust question does
  {
    TFormPublish form(nullptr, {[&] { return QString::fromStdString(shown.string()) + "/"; }, {}});
    form.show();
    form.ComboDestination->setCurrentText("WebDAV");
    form.EditDavUrl->setText(url);
    form.EditDavUser->setText("club");
    form.EditDavDir->setText("chess");
    // A wrong password is tried first. The refusal must show as an error naming the 401 answer
    // before the right password is used.
    form.EditDavPassword->setText("wrong");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.Button1->isVisible() && form.Button1->isEnabled(); }, kUploadWaitMs));
    EXPECT_EQ(form.Label2->text(), "Error:");
    EXPECT_TRUE(form.Label6->text().contains("password was refused (401"))
        << form.Label6->text().toStdString();
    form.EditDavPassword->setText(kPassword);
    Upload(form, "publish_webdav.png");
    EXPECT_EQ(form.Edit1->text(), url + "chess/vyr_quorvel.htm");
    // The files are expected under the server's dav/www/dav/chess folder, where the "chess"
    // directory under the /dav/ address is served from.
    EXPECT_EQ(Files(work.Path() / "dav" / "www" / "dav" / "chess"), Files(shown));
  }
  const QString kept = SettingsText();
  // The settings keep the WebDAV address but never its password.
  EXPECT_TRUE(kept.contains(url));
  EXPECT_FALSE(kept.contains(kPassword));
}

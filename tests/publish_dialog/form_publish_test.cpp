// The publish dialog in a real (offscreen) window against a real FTP server:
// settings, uploads, failures, certificate trust, closing mid-upload.

#include "viewer/form_publish.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "publish/certificate_trust.h"
#include "publish/ftp_test_server.h"
#include "publish_dialog/ssh_test_server.h"
#include "site/change_only.h"
#include "site/publish_settings.h"
#include "site/settings.h"
#include "site/upload_set.h"
#include "viewer/form1.h"
#include "viewer/movieplayer.h"

namespace fs = std::filesystem;

namespace {

// This is the upper bound for any FTP or SFTP run in these tests to end.
constexpr int kUploadWaitMs = 60000;

// A working folder as the main window keeps it: both pages and three game files.
class WorkingFolder {
 public:
  // The two game files hold 4000 and 8000 lines, large enough that a transfer cut short would show
  // as a truncated copy.
  WorkingFolder() {
    Files.WriteText("quorvel_gui.html", "<!doctype html><title>viewer</title>\n");
    Files.WriteText("vyr_quorvel.htm", "<!doctype html><title>site</title>\n");
    Files.WriteText("vyr_quorvel_games/headers.xml", "<?xml version=\"1.0\"?>\n<headers/>\n");
    // Game files of some size: a connection closed too early loses their ends.
    for (int k = 0; k < 2; ++k) {
      std::string xml = "<gamedata>\n";
      for (int i = 0; i < 4000 * (k + 1); ++i) xml += "<game id=\"" + std::to_string(i) + "\"/>\n";
      Files.WriteText("vyr_quorvel_games/gamedata" + std::to_string(k) + ".xml",
                      xml + "</gamedata>\n");
    }
  }
  // The path ends in '/', the form in which the host callback hands the working folder to the
  // dialog.
  QString Path() const { return QString::fromStdString(Files.Root().string()) + "/"; }
  fs::path Root() const { return Files.Root(); }
  // Sums the sizes of all regular files below the root. Completed() builds the expected completion
  // text from this total.
  qint64 TotalBytes() const {
    qint64 total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Root()))
      if (entry.is_regular_file()) total += static_cast<qint64>(entry.file_size());
    return total;
  }

  TLocalFiles Files;
};

// The files of the working folder arrived unchanged under webRoot.
void ExpectPublished(const WorkingFolder& folder, const fs::path& webRoot) {
  // Every regular file of the working folder must exist under webRoot at the same relative path,
  // with identical bytes. Extra files on the server are not checked.
  for (const auto& entry : fs::recursive_directory_iterator(folder.Root())) {
    if (!entry.is_regular_file()) continue;
    const fs::path remote = webRoot / fs::relative(entry.path(), folder.Root());
    ASSERT_TRUE(fs::exists(remote)) << remote;
    EXPECT_EQ(ReadFile(remote), ReadFile(entry.path())) << remote;
  }
}

// With QUORVEL_SCREENSHOTS set to a folder, keeps a picture of the dialog there.
void Screenshot(QWidget* widget, const QString& name) {
  // Does nothing unless QUORVEL_SCREENSHOTS names a folder.
  const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  if (!folder.isEmpty()) widget->grab().save(QDir(folder).filePath(name + ".png"));
}

// A self-signed certificate for 127.0.0.1 (key and certificate in one PEM),
// made with openssl, and its SHA-256 fingerprint.
struct TestCertificate {
  QTemporaryDir Dir;
  std::string Pem;
  QString Sha256;

  // Runs openssl twice: once for a key and a two-day certificate, once for the certificate's
  // SHA-256 fingerprint. The part after '=' is normalized, so it compares with what the dialog
  // pins.
  TestCertificate() {
    const QString key = Dir.filePath("key.pem"), cert = Dir.filePath("cert.pem");
    QProcess make;
    make.setStandardErrorFile(QProcess::nullDevice());
    make.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                           cert, "-days", "2", "-subj", "/CN=127.0.0.1"});
    make.waitForFinished();
    QProcess fingerprint;
    fingerprint.start("openssl", {"x509", "-noout", "-fingerprint", "-sha256", "-in", cert});
    fingerprint.waitForFinished();
    Sha256 = quorvel::NormalizeFingerprint(
        QString::fromLatin1(fingerprint.readAllStandardOutput()).section('=', 1).trimmed());
    Pem = Dir.filePath("both.pem").toStdString();
    // Key first, then certificate, in one file, which is how TFtpTestServer takes them.
    std::ofstream(Pem) << ReadFile(key.toStdString()) << ReadFile(cert.toStdString());
  }
};

// Stands in for the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  // Registered with QDesktopServices::setUrlHandler, which calls this slot by name in place of
  // opening a browser.
  void Open(const QUrl& url) { Opened = url; }

 public:
  QUrl Opened;
};

class FormPublishTest : public ::testing::Test {
 protected:
  // Settings are cleared before the dialog is made, so the dialog reads fresh defaults.
  void SetUp() override {
    quorvel::OpenSettings()->clear();
    MakeForm();
  }

  void MakeForm() {
    // The dialog reads the working folder from Folder and reports each status into Statuses.
    Form = std::make_unique<TFormPublish>(
        nullptr, TFormPublish::Host{[this] { return Folder.Path(); },
                                    [this](const QString& text) { Statuses << text; }});
  }

  // Shows the dialog, fills it for the server and presses Upload.
  void Upload(const TFtpTestServer& server, const char* password, bool tls,
              const char* dir = "auto") {
    Form->hide();  // each showing enables Upload again
    Form->show();
    Form->EditHost->setText(QString::fromStdString(server.HostName()));
    Form->EditUser->setText(TFtpTestServer::kUser);
    Form->EditPassword->setText(password);
    Form->EditRemoteDir->setText(dir);
    // CheckBox1 is passive mode and CheckBox2 is TLS, as the checks at 810 and 811 name them.
    Form->CheckBox1->setChecked(true);
    Form->CheckBox2->setChecked(tls);
    QTest::mouseClick(Form->Button1, Qt::LeftButton);
  }

  bool WaitForLabel6(const QString& text) {
    return QTest::qWaitFor([&] { return Form->Label6->text() == text; }, kUploadWaitMs);
  }
  // The text the dialog must show once every byte of the working folder has been sent.
  QString Completed() const { return quorvel::CompletedText(Folder.TotalBytes()); }

  WorkingFolder Folder;
  QStringList Statuses;
  std::unique_ptr<TFormPublish> Form;
};

TEST_F(FormPublishTest, SettingsRoundTripWithoutPassword) {
  // Writes the defaults a first run would, which gives the "ftp host" and "ftp username" texts
  // checked below.
  quorvel::WriteFirstRunSettings("/tmp/base");
  Form->show();
  EXPECT_EQ(Form->EditHost->text(), "ftp host");
  EXPECT_EQ(Form->EditUser->text(), "ftp username");
  EXPECT_EQ(Form->EditRemoteDir->text(), "auto");
  EXPECT_TRUE(Form->CheckBox1->isChecked()) << "passive for new settings";
  EXPECT_TRUE(Form->CheckBox2->isChecked()) << "TLS is on for new settings";

  Form->EditHost->setText("127.0.0.1:1");  // nothing listens: the upload fails fast
  Form->EditUser->setText("someone");
  Form->EditPassword->setText("pa55-Word-Never-Stored");
  Form->EditRemoteDir->setText("htdocs/site");
  Form->CheckBox1->setChecked(false);
  Form->CheckBox2->setChecked(false);
  // The press stores the settings; the later dialog reads them back. Closing right away does not
  // wait for the failing connection.
  QTest::mouseClick(Form->Button1, Qt::LeftButton);
  Form->close();

  TFormPublish again(nullptr, {});
  again.show();
  EXPECT_EQ(again.EditHost->text(), "127.0.0.1:1");
  EXPECT_EQ(again.EditUser->text(), "someone");
  EXPECT_EQ(again.EditRemoteDir->text(), "htdocs/site");
  EXPECT_FALSE(again.CheckBox1->isChecked());
  EXPECT_FALSE(again.CheckBox2->isChecked());
  EXPECT_TRUE(again.EditPassword->text().isEmpty());

  // Nowhere in the settings store.
  const QString file = quorvel::OpenSettings()->fileName();
  ASSERT_FALSE(ReadFile(file.toStdString()).empty());
  // Searches every file below XDG_CONFIG_HOME, which main points at a temporary home, for any
  // trace of the password.
  QDirIterator it(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    EXPECT_EQ(ReadFile(it.next().toStdString()).find("pa55-Word"), std::string::npos)
        << it.filePath().toStdString();
  }
}

TEST_F(FormPublishTest, UploadArrivesAndShowsTheAddress) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  // public_html exists, so it is chosen as the web root and ExpectPublished looks there.
  fs::create_directories(server.Home() / "public_html");
  Upload(server, TFtpTestServer::kPassword, false);
  EXPECT_FALSE(Form->Button1->isEnabled());
  EXPECT_TRUE(Form->MoviePlayer1->isVisible());

  ASSERT_TRUE(WaitForLabel6(Completed())) << Form->Label6->text().toStdString();
  Screenshot(Form.get(), "publish_completed");
  ExpectPublished(Folder, server.Home() / "public_html");
  const QString address = "http://127.0.0.1/vyr_quorvel.htm";  // the FTP port dropped
  EXPECT_EQ(Form->Edit1->text(), address);
  EXPECT_EQ(Form->Label2->text(), "Status:");
  EXPECT_FALSE(Form->MoviePlayer1->isVisible());
  EXPECT_TRUE(Form->Button1->isEnabled()) << "ready for the next upload";
  EXPECT_EQ(Statuses.last(), "Publishing " + Completed() + " [" + address + "]");

  // The log keeps every event but only the latest progress line of a run.
  const QStringList log = Form->Memo1->toPlainText().split('\n');
  EXPECT_TRUE(log.contains("302 JOB DONE"));
  // No two adjacent log lines may both be 203 progress lines, since each replaces the one before
  // it.
  for (int i = 1; i < log.size(); ++i)
    EXPECT_FALSE(log[i].startsWith("203") && log[i - 1].startsWith("203"));

  // "Open" hands the address to the browser.
  UrlCatcher browser;
  // Routes http addresses to the catcher. The handler is removed straight after the click, so no
  // other test is affected.
  QDesktopServices::setUrlHandler("http", &browser, "Open");
  ASSERT_TRUE(Form->Label10->isVisible());
  QTest::mouseClick(Form->Label10, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler("http");
  EXPECT_EQ(browser.Opened, QUrl(address));
}

TEST_F(FormPublishTest, AgainSendsOnlyWhatChanged) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  fs::create_directories(server.Home() / "public_html");
  // Counts STOR commands the server has received so far: each is one file actually sent.
  auto stores = [&] {
    const auto commands = server.Commands();
    return std::count_if(commands.begin(), commands.end(),
                         [](const std::string& line) { return line.rfind("STOR ", 0) == 0; });
  };
  Upload(server, TFtpTestServer::kPassword, false);
  ASSERT_TRUE(WaitForLabel6(Completed())) << Form->Label6->text().toStdString();
  // Five files: the two pages, headers.xml and the two game files.
  EXPECT_EQ(stores(), 5);

  Upload(server, TFtpTestServer::kPassword, false);
  // The second run sends nothing. The completion text for 0 bytes carries the count of unchanged
  // files.
  ASSERT_TRUE(WaitForLabel6(quorvel::CompletedText(0) + "; 5 files unchanged"))
      << Form->Label6->text().toStdString();
  EXPECT_EQ(stores(), 5);
  EXPECT_TRUE(Form->Memo1->toPlainText().contains("5 unchanged files left alone"))
      << Form->Memo1->toPlainText().toStdString();
  EXPECT_TRUE(Form->Label10->isVisible()) << "the address is shown as after any upload";
  Form->setFixedSize(727, Form->height());  // with the log beside
  Screenshot(Form.get(), "publish_unchanged");

  const std::string changed = "<?xml version=\"1.0\"?>\n<headers n=\"2\"/>\n";
  // Changing one file makes the next run send just it: one more STOR, its size in bytes, and the
  // other 4 reported unchanged.
  Folder.Files.WriteText("vyr_quorvel_games/headers.xml", changed);
  Upload(server, TFtpTestServer::kPassword, false);
  ASSERT_TRUE(WaitForLabel6(quorvel::CompletedText(static_cast<qint64>(changed.size())) +
                            "; 4 files unchanged"))
      << Form->Label6->text().toStdString();
  EXPECT_EQ(stores(), 6);
  ExpectPublished(Folder, server.Home() / "public_html");
}

// The listing before an upload runs off the UI thread: against a server that
// never answers, the dialog stays responsive and Stop ends it at once.
TEST_F(FormPublishTest, StopEndsTheListingOfASilentServer) {
  // A listening socket that accepts but never answers, so the dialog's connection waits
  // indefinitely.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  TFtpLogin login;
  login.Host = "127.0.0.1";
  login.Port = silent.serverPort();
  login.User = TFtpTestServer::kUser;
  const auto manifest = quorvel::ServerManifestFile(
      quorvel::DataFolder(QStringLiteral("manifests")), login, QStringLiteral("auto"));
  ASSERT_TRUE(quorvel::SaveManifest(manifest, {{"vyr_quorvel.htm", {1, std::string(64, '0')}}}));

  Form->show();
  Form->EditHost->setText(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
  Form->EditUser->setText(TFtpTestServer::kUser);
  Form->EditPassword->setText(TFtpTestServer::kPassword);
  Form->EditRemoteDir->setText("auto");
  Form->CheckBox2->setChecked(false);
  QTest::mouseClick(Form->Button1, Qt::LeftButton);
  // Waits for the dialog to connect, then 200 ms more so the run is under way when Stop is
  // pressed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 5000));
  QTest::qWait(200);
  ASSERT_TRUE(Form->IsUploading());
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(Form->ButtonStop, Qt::LeftButton);
  // Stop must return within 2 s although the server never replied.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_FALSE(Form->IsUploading());
  EXPECT_EQ(Form->Label6->text(), "Stopped");
  EXPECT_TRUE(Form->Button1->isEnabled());
  quorvel::SiteManifest kept;
  EXPECT_TRUE(quorvel::LoadManifest(manifest, kept) && kept.size() == 1) << "what was known stays";
}

TEST_F(FormPublishTest, StoppingFailuresEnableUploadAgain) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  struct Case {
    const char* name;
    std::string host;
    const char* text;
  } cases[] = {
      {"wrong password", server.HostName(), "Invalid username or password."},
      {"nothing listening", "127.0.0.1:1",
       "Could not connect to 127.0.0.1:1: the connection was refused (nothing listens on port "
       "1)."},
  };
  for (const Case& c : cases) {
    Form->show();
    Form->EditHost->setText(QString::fromStdString(c.host));
    Form->EditUser->setText(TFtpTestServer::kUser);
    // Both cases use a wrong password. Only the host differs, so each error text is decided by
    // whether anything listens.
    Form->EditPassword->setText("wrong");
    Form->CheckBox2->setChecked(false);
    QTest::mouseClick(Form->Button1, Qt::LeftButton);
    EXPECT_TRUE(WaitForLabel6(c.text)) << c.name << ": " << Form->Label6->text().toStdString();
    EXPECT_EQ(Form->Label2->text(), "Error:") << c.name;
    EXPECT_TRUE(Form->Label6->styleSheet().contains("red")) << c.name;
    EXPECT_TRUE(Form->Button1->isEnabled()) << c.name;
    EXPECT_FALSE(Form->MoviePlayer1->isVisible()) << c.name << ": no progress left standing";
    EXPECT_FALSE(Form->HasUploads()) << c.name << ": the upload is stopped";
    // `&c - cases` is the case's index, giving each screenshot its own name.
    Screenshot(Form.get(), QString("publish_error_%1").arg(&c - cases));
  }
}

TEST_F(FormPublishTest, ProgressEventsKeepOneLogLine) {
  // One job shared by all events; its FileSize is 10.
  THFTPJob job;
  job.FileSize = 10;
  const char* texts[] = {"203 Send: 5 bytes", "203 Send: 123456 bytes", "302 JOB DONE",
                         "203 Send: 7 bytes", "301 JOB START",          "CWD auto"};
  // One by one, and delivered together by threes and all at once (More on
  // all but the last): the same log, and the latest progress shown.
  for (const std::size_t together : {1, 3, 6}) {
    MakeForm();
    Form->show();
    Statuses.clear();
    for (std::size_t i = 0; i < std::size(texts); ++i)
      Form->HandleFtpEvent({&job, texts[i], (i + 1) % together != 0});
    // The first progress line is replaced by the second, since they are adjacent. "302 JOB DONE"
    // ends that run, so "203 Send: 7 bytes" stays.
    EXPECT_EQ(Form->Memo1->toPlainText(),
              "203 Send: 123456 bytes\n302 JOB DONE\n203 Send: 7 bytes\n301 JOB START\nCWD auto")
        << together;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !Statuses.isEmpty() && Statuses.last() == quorvel::UploadingText(17, 0); },
        2000))
        << together << ": " << Statuses.join(" | ").toStdString();
    // Sent one at a time, the first status reflects the first event's 5 bytes.
    if (together == 1) {
      EXPECT_EQ(Statuses.first(), quorvel::UploadingText(5, 0));
    }
  }
}

TEST_F(FormPublishTest, StopEndsTheUploadAndTheLogKeepsTheLatestLines) {
  // The 20 KB/s limit keeps the upload running long enough to stop it partway.
  TFtpTestServer server({0, 0, 20000, {}});  // 20 KB/s: still running when stopped
  ASSERT_TRUE(server.Running());
  fs::create_directories(server.Home() / "www");
  Upload(server, TFtpTestServer::kPassword, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Memo1->toPlainText().contains("203 Send"); },
                              kUploadWaitMs));
  EXPECT_TRUE(Form->IsUploading());
  EXPECT_TRUE(Form->ButtonStop->isVisible());
  EXPECT_FALSE(Form->Button1->isVisible() || Form->Button1->isEnabled());
  Screenshot(Form.get(), "publish_stop");
  // A press on the disabled Upload button does nothing.
  Form->Timer1->stop();  // started by the press that began the upload
  // The press goes straight to the disabled button. Timer1, which a held press would start, must
  // stay stopped.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form->Button1, &press);
  EXPECT_FALSE(Form->Timer1->isActive());

  QTest::mouseClick(Form->ButtonStop, Qt::LeftButton);
  EXPECT_FALSE(Form->IsUploading());
  EXPECT_FALSE(Form->HasUploads());
  EXPECT_EQ(Form->Label6->text(), "Stopped");
  EXPECT_TRUE(Form->Button1->isVisible() && Form->Button1->isEnabled());
  EXPECT_FALSE(Form->ButtonStop->isVisible());
  Form->StopUpload();  // nothing runs: nothing happens
  EXPECT_EQ(Form->Label6->text(), "Stopped");
  // The worker threads of the stopped upload must end within 5 s.
  EXPECT_TRUE(THFTPJobs::WaitForWorkers(5000));
  EXPECT_FALSE(fs::exists(server.Home() / "www" / "vyr_quorvel.htm")) << "pages come last";

  // The log keeps the latest 1,000 lines.
  THFTPJob job;
  // 1500 lines arrive but only the latest 1000 stay: lines folder500 to folder1499.
  for (int i = 0; i < 1500; ++i) Form->HandleFtpEvent({&job, "CWD folder" + std::to_string(i)});
  EXPECT_EQ(Form->Memo1->document()->blockCount(), 1000);
  EXPECT_EQ(Form->Memo1->document()->lastBlock().text(), "CWD folder1499");
}

TEST_F(FormPublishTest, CertificatePromptThenPinnedReconnection) {
  TestCertificate certificate;
  ASSERT_FALSE(certificate.Sha256.isEmpty());
  TFtpTestServer server({0, 0, 0, certificate.Pem});
  ASSERT_TRUE(server.Running());
  fs::create_directories(server.Home() / "public_html");
  const QString host = "127.0.0.1";  // certificates are trusted per host name, any port

  // Answers the prompt when it comes, remembering what it showed.
  QStringList prompts;
  // Polls every 50 ms for a modal message box and records its text. With trust it clicks "Trust";
  // otherwise it clicks the first other button. The timer then deletes itself, so one call answers
  // one prompt.
  auto answer = [&](bool trust) {
    auto* timer = new QTimer(Form.get());
    QObject::connect(timer, &QTimer::timeout, [&prompts, timer, trust] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      prompts << box->text() + "\n" + box->informativeText();
      for (QAbstractButton* button : box->buttons()) {
        if ((button->text() == "Trust") == trust) {
          button->click();
          break;
        }
      }
      timer->deleteLater();
    });
    timer->start(50);
  };

  // Armed before Upload, since the prompt is modal and must be answered from the event loop while
  // it is shown.
  answer(true);
  Upload(server, TFtpTestServer::kPassword, true);
  ASSERT_TRUE(WaitForLabel6(Completed())) << Form->Label6->text().toStdString();
  ASSERT_EQ(prompts.size(), 1);
  EXPECT_TRUE(prompts[0].contains(certificate.Sha256)) << prompts[0].toStdString();
  EXPECT_EQ(quorvel::PinnedFingerprint(host), certificate.Sha256);
  ExpectPublished(Folder, server.Home() / "public_html");

  // Pinned: the next upload asks nothing.
  fs::remove_all(server.Home() / "public_html" / "vyr_quorvel_games");
  Upload(server, TFtpTestServer::kPassword, true);
  ASSERT_TRUE(WaitForLabel6(Completed())) << Form->Label6->text().toStdString();
  EXPECT_EQ(prompts.size(), 1);
  ExpectPublished(Folder, server.Home() / "public_html");

  // Another certificate pinned for the host: asked again; refused stops the upload.
  quorvel::PinFingerprint(host, QString(64, 'A'));
  answer(false);
  Upload(server, TFtpTestServer::kPassword, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Button1->isEnabled(); }, kUploadWaitMs));
  ASSERT_EQ(prompts.size(), 2);
  EXPECT_TRUE(prompts[1].contains("has changed")) << prompts[1].toStdString();
  EXPECT_EQ(Form->Label2->text(), "Error:");
  EXPECT_TRUE(Form->Label6->text().startsWith("No secure connection"))
      << Form->Label6->text().toStdString();
  EXPECT_EQ(quorvel::PinnedFingerprint(host), quorvel::NormalizeFingerprint(QString(64, 'A')))
      << "a refusal keeps the earlier choice";
}

TEST_F(FormPublishTest, SftpWithAKeyFileAsksForAnUnknownHostKeyAndRefusesAChangedOne) {
  QTemporaryDir keys;
  // The sshd accepts only this key pair's public key, so the login must use the key file.
  const TKeyPair key = MakeKey(fs::path(keys.path().toStdString()) / "id_site");
  TSshd sshd({key.PublicLine});
  ASSERT_TRUE(sshd.Started) << sshd.Process.readAllStandardError().toStdString();
  quorvel::FtpSettings settings;
  settings.Sftp = true;
  settings.KeyFile = QString::fromStdString(key.Private);
  // Written before the dialog is shown, so it opens in SFTP mode with the key file chosen.
  quorvel::WriteFtpSettings(settings);

  QStringList prompts;
  // This timer runs for the whole test and trusts every prompt. The prompt count proves which
  // steps asked.
  auto* timer = new QTimer(Form.get());
  QObject::connect(timer, &QTimer::timeout, [&prompts, this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    prompts << box->text() + "\n" + box->informativeText();
    Screenshot(box, "publish_sftp_host_key");
    for (QAbstractButton* button : box->buttons())
      if (button->text() == "Trust") button->click();
  });
  timer->start(50);

  Form->show();
  EXPECT_EQ(Form->ComboProtocol->currentText(), "SFTP");
  EXPECT_EQ(Form->ButtonKeyFile->text(), "id_site");
  EXPECT_EQ(Form->Label4->text(), "Key passphrase:");
  // TLS does not apply to SFTP, so its box is disabled.
  EXPECT_FALSE(Form->CheckBox2->isEnabled());
  Form->EditHost->setText(sshd.HostName());
  Form->EditUser->setText(QString::fromStdString(CurrentUser()));
  // An empty field here is the key passphrase, as Label4 says.
  Form->EditPassword->clear();
  QTest::mouseClick(Form->Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitForLabel6(Completed())) << Form->Label6->text().toStdString();
  Screenshot(Form.get(), "publish_sftp_done");
  ASSERT_EQ(prompts.size(), 1);
  EXPECT_TRUE(prompts[0].contains(QString::fromStdString(sshd.HostKey.Fingerprint)))
      << prompts[0].toStdString();
  EXPECT_EQ(quorvel::PinnedHostKey(sshd.HostName()),
            QString::fromStdString(sshd.HostKey.Fingerprint));
  ExpectPublished(Folder, sshd.Home() / "public_html");

  // Kept up to date over SFTP: the shown file's games follow it, with the
  // key pinned above.
  QTemporaryDir live;
  const fs::path pgn = fs::path(live.path().toStdString()) / "event.pgn";
  std::ofstream(pgn) << "[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 *\n";
  // The live run takes its file from this source. Hiding and showing re-enables Upload for the new
  // press.
  Form->SetPgnFileSource([&] { return QString::fromStdString(pgn.string()); });
  Form->hide();
  Form->show();
  Form->CheckBoxLive->setChecked(true);
  QTest::mouseClick(Form->Button1, Qt::LeftButton);
  const fs::path remoteGames = sshd.Home() / "public_html" / "vyr_quorvel_games";
  auto cycleShown = [&](const char* text) {
    return QTest::qWaitFor([&] { return Form->Label6->text().contains(text); }, kUploadWaitMs);
  };
  ASSERT_TRUE(cycleShown("1 games, ")) << Form->Label6->text().toStdString();
  std::ofstream(pgn, std::ios::app)
      << "\n[White \"C\"]\n[Black \"D\"]\n[Result \"*\"]\n\n1. d4 *\n";
  // Adding a second game sends 5 files over the already pinned key.
  ASSERT_TRUE(cycleShown("2 games, 5 files sent")) << Form->Label6->text().toStdString();
  EXPECT_NE(ReadFile(remoteGames / "headers.xml").find("\"C\""), std::string::npos)
      << ReadFile(remoteGames / "headers.xml");
  EXPECT_EQ(prompts.size(), 1) << "no second question";
  Form->CheckBoxLive->setChecked(false);
  EXPECT_FALSE(Form->Live());

  // Another key pinned for the host: refused without asking, with its own error.
  quorvel::PinHostKey(sshd.HostName(), "SHA256:" + QString(43, 'A'));
  Form->hide();
  Form->show();
  QTest::mouseClick(Form->Button1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Button1->isEnabled(); }, kUploadWaitMs));
  EXPECT_EQ(prompts.size(), 1);
  EXPECT_EQ(Form->Label2->text(), "Error:");
  EXPECT_TRUE(Form->Label6->text().contains("differs from the pinned one"))
      << Form->Label6->text().toStdString();
  Screenshot(Form.get(), "publish_sftp_changed");
}

TEST_F(FormPublishTest, ServerWithoutTlsIsNeverSentThePassword) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  // TLS is requested but this server offers none. The run must stop before logging in.
  Upload(server, TFtpTestServer::kPassword, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Button1->isEnabled(); }, kUploadWaitMs));
  EXPECT_TRUE(Form->Label6->text().contains("unencrypted")) << Form->Label6->text().toStdString();
  EXPECT_TRUE(Form->Label6->text().contains("Use TLS (FTPS)"));
  EXPECT_FALSE(Form->MoviePlayer1->isVisible()) << "the progress panel is cleared";
  Screenshot(Form.get(), "publish_no_tls");
  for (const std::string& command : server.Commands()) {
    EXPECT_NE(command.rfind("USER", 0), 0u) << "no login over plain FTP";
    EXPECT_NE(command.rfind("PASS", 0), 0u);
  }
}

// The program's own wiring: "Publish" in the main window runs the dialog
// modally; closing it mid-upload lets the upload finish, reported in the main
// window's status bar.
TEST(PublishFromMainWindow, ClosingMidUploadLetsTheUploadFinish) {
  quorvel::OpenSettings()->clear();
  // The 50 KB/s limit makes the upload last a few seconds, long enough to close the dialog before
  // it ends.
  TFtpTestServer server({0, 0, 50000, {}});  // 50 KB/s: a few seconds
  ASSERT_TRUE(server.Running());
  fs::create_directories(server.Home() / "www");
  // The main window loads default.pgn; the wait below lasts until its status bar reports the games
  // loaded.
  TForm1 form({QStringLiteral(QUORVEL_BIN_DIR "/default.pgn")});
  TFormPublish publish(&form, {[&form] { return form.GetWorkingFolder(); },
                               [&form](const QString& text) { form.SetStatus(text); }});
  form.SetPublishDialog(&publish);
  form.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return form.StatusBar1->currentMessage().endsWith("games loaded"); }, 60000))
      << form.StatusBar1->currentMessage().toStdString();

  // Inside the modal dialog: fill it in, press Upload, and close it once bytes flow.
  bool uploading = false;
  QTimer driver;
  // MoviePlayer1Command blocks while the modal dialog runs, so this timer drives the dialog from
  // inside its loop. The first tick fills the dialog and presses Upload. Later ticks close it
  // through Label9 once progress lines appear.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!publish.isVisible()) return;
    if (!uploading) {
      publish.EditHost->setText(QString::fromStdString(server.HostName()));
      publish.EditUser->setText(TFtpTestServer::kUser);
      publish.EditPassword->setText(TFtpTestServer::kPassword);
      publish.CheckBox1->setChecked(true);
      publish.CheckBox2->setChecked(false);
      QTest::mouseClick(publish.Button1, Qt::LeftButton);
      uploading = true;
    } else if (publish.Memo1->toPlainText().contains("203 Send")) {
      Screenshot(&publish, "publish_uploading");
      QTest::mouseClick(publish.Label9, Qt::LeftButton);  // "Close"
    }
  });
  driver.start(20);
  form.MoviePlayer1Command("buttonclick", "Publish");  // returns when the dialog closes
  driver.stop();
  ASSERT_TRUE(uploading);
  EXPECT_FALSE(publish.Label6->text().startsWith("Completed")) << "closed before the end";
  EXPECT_TRUE(form.MoviePlayer1->isVisible());

  // The upload outlives the dialog and reports completion through the main window's status bar.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return form.StatusBar1->currentMessage().startsWith("Publishing Completed"); }, 60000))
      << form.StatusBar1->currentMessage().toStdString();
  const QString address = "http://127.0.0.1/vyr_quorvel.htm";
  EXPECT_EQ(form.StatusBar1->currentMessage(),
            "Publishing " + publish.Label6->text() + " [" + address + "]");
  const fs::path working = form.GetWorkingFolder().toStdString();
  for (const auto& entry : fs::recursive_directory_iterator(working)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), working);
    // Only the games folder and the two pages count as published; other files of the working
    // folder are skipped.
    const bool published = relative.parent_path() == "vyr_quorvel_games" ||
                           relative == "quorvel_gui.html" || relative == "vyr_quorvel.htm";
    if (published) {
      EXPECT_EQ(ReadFile(server.Home() / "www" / relative), ReadFile(entry.path())) << relative;
    }
  }

  // Showing the dialog again reloads the progress page and enables Upload.
  publish.show();
  EXPECT_TRUE(publish.Button1->isEnabled());
  EXPECT_TRUE(publish.MoviePlayer1->Movie().toString().endsWith("progress.html"));
  publish.hide();
}

// The destination comes first, then only the fields it uses, then Upload,
// the address and the hint last; the hint speaks of the chosen destination.
TEST_F(FormPublishTest, DestinationFirstThenOnlyItsFields) {
  Form->show();
  // Strictly below: the upper widget's bottom edge lies above the lower widget's top edge.
  const auto below = [](QWidget* upper, QWidget* lower) {
    return upper->geometry().bottom() < lower->geometry().top();
  };
  // Returns the names of the listed widgets that are hidden, so an empty string means all are
  // visible.
  const auto shown = [this](std::initializer_list<QWidget*> widgets) {
    QStringList hidden;
    for (QWidget* w : widgets)
      if (!w->isVisibleTo(Form.get()))
        hidden << w->objectName() + "/" + w->metaObject()->className();
    return hidden.join(", ").toStdString();
  };
  const QString ftpHint =
      "Please provide the correct FTP settings and press Upload. You can get the correct FTP "
      "settings from your provider.";
  EXPECT_EQ(Form->ComboDestination->currentText(), "FTP server");
  EXPECT_EQ(Form->Label6->text(), ftpHint);
  EXPECT_EQ(shown({Form->EditHost, Form->EditUser, Form->EditPassword, Form->EditRemoteDir,
                   Form->ComboProtocol, Form->CheckBox1, Form->CheckBox2}),
            "");
  EXPECT_FALSE(Form->EditFolder->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->ButtonKeyFile->isVisibleTo(Form.get())) << "SFTP's only";
  // Each pair must sit one above the other, which fixes the order from destination down to the
  // hint.
  for (auto [upper, lower] : {std::pair<QWidget*, QWidget*>{Form->ComboDestination, Form->EditHost},
                              {Form->EditRemoteDir, Form->ComboProtocol},
                              {Form->CheckBox2, Form->Button1},
                              {Form->Button1, Form->Edit1},
                              {Form->Edit1, Form->Label6}})
    EXPECT_TRUE(below(upper, lower)) << upper->metaObject()->className();
  EXPECT_GE(Form->height(), Form->Label6->geometry().bottom());
  Screenshot(Form.get(), "publish_destination_ftp");

  // Protocol index 1 is SFTP, which shows the key file button and hides both check boxes.
  Form->ComboProtocol->setCurrentIndex(1);  // SFTP: no passive mode, no TLS choice
  EXPECT_TRUE(Form->ButtonKeyFile->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->CheckBox1->isVisibleTo(Form.get()) ||
               Form->CheckBox2->isVisibleTo(Form.get()));
  Form->ComboProtocol->setCurrentIndex(0);

  const int ftpHeight = Form->height();
  // Index 1 is the folder destination, which shows its own rows and hides every FTP row.
  Form->ComboDestination->setCurrentIndex(1);
  EXPECT_EQ(shown({Form->EditFolder, Form->ButtonFolder, Form->CheckBoxLive, Form->Button1}), "");
  for (QWidget* ftp :
       {static_cast<QWidget*>(Form->EditHost), static_cast<QWidget*>(Form->EditUser),
        static_cast<QWidget*>(Form->EditPassword), static_cast<QWidget*>(Form->EditRemoteDir),
        static_cast<QWidget*>(Form->ComboProtocol), static_cast<QWidget*>(Form->Label11),
        static_cast<QWidget*>(Form->CheckBox1), static_cast<QWidget*>(Form->CheckBox2)})
    EXPECT_FALSE(ftp->isVisibleTo(Form.get())) << ftp->metaObject()->className();
  EXPECT_TRUE(below(Form->ComboDestination, Form->EditFolder));
  EXPECT_TRUE(below(Form->EditFolder, Form->Button1));
  EXPECT_TRUE(Form->Label6->text().startsWith("Please choose the folder for the site"))
      << Form->Label6->text().toStdString();
  EXPECT_LT(Form->height(), ftpHeight) << "no room kept for the FTP rows";
  Screenshot(Form.get(), "publish_destination_folder");

  Form->ComboDestination->setCurrentIndex(0);
  EXPECT_EQ(Form->Label6->text(), ftpHint);
}

TEST_F(FormPublishTest, HeldPressWidensForTheLog) {
  Form->show();
  Form->EditHost->setText("127.0.0.1:1");  // the release clicks Upload
  // A held press widens the dialog when Timer1 fires, so a 20 ms interval makes that quick.
  Form->Timer1->setInterval(20);
  const int narrow = Form->width();
  QTest::mousePress(Form->Button1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->width() > narrow; }, 2000));
  EXPECT_GE(Form->width(), Form->Memo1->geometry().right());
  QTest::mouseRelease(Form->Button1, Qt::LeftButton);

  // Leaving the button before the time is up changes nothing.
  Form->Button1->setEnabled(true);
  Form->Timer1->setInterval(500);
  QTest::mousePress(Form->Button1, Qt::LeftButton);
  // A Leave event before the 500 ms interval is up stops Timer1, so the dialog keeps its width.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Form->Button1, &leave);
  EXPECT_FALSE(Form->Timer1->isActive());
}

}  // namespace

#include "form_publish_test.moc"

// The publish dialog keeping a site up to date: "Folder" as the destination,
// "Keep the site up to date while the file changes" on, the shown PGN file
// growing; the folder follows and the status line shows each cycle.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/command.h"
#include "convert/conversion.h"
#include "site/settings.h"
#include "viewer/form_publish.h"
#include "viewer/movieplayer.h"

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::ScratchFolder;

namespace {

// This is the upper bound for one live or one-off publishing cycle to show its status.
constexpr int kCycleWaitMs = 20000;

// A minimal one-move PGN game. Its White name carries n, so each appended game differs from the
// others.
std::string Game(int n) {
  return "[Event \"Club Live\"]\n[Round \"1\"]\n[White \"W" + std::to_string(n) +
         "\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 e5 2. Nf3 *\n\n";
}

// Maps each entry's file name to its contents, at one level only. Two folders are equal when their
// maps are.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadAll(entry.path());
  }
  return files;
}

// Reads the PGN file and converts it in 100 ms slices until the conversion reports it has
// finished. Failures show as test expectations, not exceptions.
void Convert(const fs::path& pgn, const fs::path& out) {
  std::string text, error;
  EXPECT_TRUE(quorvel::ReadPgnFile(pgn, text, error)) << error;
  quorvel::Conversion conversion;
  conversion.LoadText(text);
  EXPECT_TRUE(conversion.Start(out, 0, error)) << error;
  while (!conversion.Finished()) conversion.ConvertSlice(std::chrono::milliseconds(100), error);
}

// Converts into a scratch folder that is removed afterwards. The result is what the site's games
// folder must match.
std::map<std::string, std::string> FullConversion(const fs::path& pgn) {
  ScratchFolder out;
  Convert(pgn, out.Path());
  return Files(out.Path());
}

TEST(FormPublishLive, AFolderFollowsTheShownFile) {
  // Clears the stored settings, so no destination or folder from an earlier test applies.
  quorvel::OpenSettings()->clear();
  ScratchFolder work;
  const fs::path pgn = work.Path() / "event.pgn";
  const fs::path site = work.Path() / "site";
  testing_support::WriteAll(pgn, Game(1) + Game(2));

  QStringList statuses;
  // The working folder callback returns an empty string and each status text is collected, so
  // every live cycle can be checked.
  TFormPublish form(nullptr,
                    {[] { return QString(); }, [&](const QString& text) { statuses << text; }});
  form.SetPgnFileSource([&] { return QString::fromStdString(pgn.string()); });
  form.show();
  // Index 1 is the "Folder" destination, as the restored dialog at 449 shows by name.
  form.ComboDestination->setCurrentIndex(1);
  EXPECT_FALSE(form.EditHost->isVisibleTo(&form)) << "a folder needs no FTP host";
  form.EditFolder->setText(QString::fromStdString(site.string()));
  form.CheckBoxLive->setChecked(true);
  // With the live box checked, Upload starts keeping the site up to date. Upload stays disabled
  // for as long as that runs.
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(form.Live());
  EXPECT_FALSE(form.Button1->isEnabled());

  auto shown = [&](const char* games) {
    return QTest::qWaitFor([&] { return !statuses.isEmpty() && statuses.last().contains(games); },
                           kCycleWaitMs);
  };
  // The first cycle publishes the whole site: 2 games and 7 files.
  ASSERT_TRUE(shown(" 2 games, 7 files sent")) << statuses.join('\n').toStdString();
  EXPECT_TRUE(statuses.last().startsWith("Live: "));
  EXPECT_TRUE(fs::exists(site / "vyr_quorvel.htm"));
  EXPECT_EQ(Files(site / "vyr_quorvel_games"), FullConversion(pgn));

  // Appending a third game triggers the next cycle, which sends only the files it touched.
  std::ofstream(pgn, std::ios::app) << Game(3);
  // The game file, headers.xml, the last page, events.xml and catalogue.xml.
  ASSERT_TRUE(shown(" 3 games, 5 files sent")) << statuses.join('\n').toStdString();
  EXPECT_EQ(Files(site / "vyr_quorvel_games"), FullConversion(pgn));
  if (const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS"); !folder.isEmpty()) {
    form.grab().save(QDir(folder).filePath("publish_live.png"));
  }

  // Unchecking the box ends live mode at once, and Upload is enabled again.
  form.CheckBoxLive->setChecked(false);
  EXPECT_FALSE(form.Live());
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_EQ(form.Label6->text(), "The site is no longer kept up to date.");
}

// Publishing once into a folder: the games and files it really wrote, where
// the page is, Upload ready again; the destination is kept for next time.
TEST(FormPublishLive, AFolderPublishTellsWhatItWrote) {
  quorvel::OpenSettings()->clear();
  ScratchFolder work;
  const fs::path pgn = work.Path() / "event.pgn";
  testing_support::WriteAll(pgn, Game(1) + Game(2) + Game(3));
  // The shown working folder gets a finished conversion of three games; the host callback hands
  // out its path with a trailing slash.
  fs::create_directories(work.Path() / "shown" / "vyr_quorvel_games");
  Convert(pgn, work.Path() / "shown" / "vyr_quorvel_games");
  const QString site = QString::fromStdString((work.Path() / "site").string());

  QStringList statuses;
  {
    TFormPublish form(
        nullptr, {[&] { return QString::fromStdString((work.Path() / "shown").string()) + "/"; },
                  [&](const QString& text) { statuses << text; }});
    form.show();
    form.ComboDestination->setCurrentIndex(1);
    form.EditFolder->setText(site);
    // The expected page address uses the platform's separators, as the dialog shows it.
    const QString page = QDir::toNativeSeparators(site + "/vyr_quorvel.htm");
    // The same folder is published twice. The second press writes nothing, since every file is
    // already there unchanged.
    for (const char* done :
         {"Completed (3 games, 7 files written)", "Completed (3 games, 0 files written)"}) {
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button1->isEnabled(); }, kCycleWaitMs));
      EXPECT_EQ(form.Label2->text(), "Status:");
      EXPECT_EQ(form.Label6->text(), done);
      EXPECT_EQ(statuses.last(), QStringLiteral("Publishing %1 [%2]").arg(done, page));
      EXPECT_EQ(form.Edit1->text(), page);
      EXPECT_FALSE(form.MoviePlayer1->isVisible());
      EXPECT_FALSE(form.Live());
    }
    EXPECT_EQ(Files(work.Path() / "site" / "vyr_quorvel_games"),
              Files(work.Path() / "shown" / "vyr_quorvel_games"));
    if (const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS"); !folder.isEmpty()) {
      form.grab().save(QDir(folder).filePath("publish_folder_done.png"));
    }
  }
  // A new dialog given no host callbacks takes its state from the settings, so it shows what the
  // previous dialog kept.
  TFormPublish again(nullptr, {});
  again.show();
  EXPECT_EQ(again.ComboDestination->currentText(), "Folder");
  EXPECT_EQ(again.EditFolder->text(), site);
  EXPECT_FALSE(again.EditHost->isVisibleTo(&again));
}

TEST(FormPublishLive, WithoutAFileTheDialogSaysSo) {
  quorvel::OpenSettings()->clear();
  ScratchFolder work;
  // No PGN source is set and the working folder is empty. Live mode must refuse to start and leave
  // Upload usable.
  TFormPublish form(nullptr, {[] { return QString(); }, [](const QString&) {}});
  form.show();
  form.ComboDestination->setCurrentIndex(1);
  form.EditFolder->setText(QString::fromStdString((work.Path() / "site").string()));
  form.CheckBoxLive->setChecked(true);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_FALSE(form.Live());
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_EQ(form.Label6->text(), "Open a PGN file first: the site follows the file shown.");
}

}  // namespace

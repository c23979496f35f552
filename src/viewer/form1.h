#pragma once
// The main window: hosts the viewer pages, converts a PGN file into the games
// folder in timed slices with progress, keeps the working folders, and reacts
// to the viewer's commands.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "convert/conversion.h"
#include "viewer/foldertools.h"

class QDialog;
class QFileDialog;
class QStatusBar;
class QThread;
class QTimer;
class TMoviePlayer;
class TRightButtonFilter;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // arguments: the command line without the program name.
  explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
  ~TForm1() override;  // FormDestroy

  void SetStatus(const QString& text);
  QString GetWorkingFolder();
  // The publish dialog shown by "Publish"; not owned.
  void SetPublishDialog(QDialog* dialog) { publishDialog_ = dialog; }

  bool Busy() const { return busy_; }
  QString PgnFileName() const { return pgnFileName_; }
  QString BaseFolder() const { return baseFolder_; }
  QString RunId() const { return runId_; }

  // Components.
  QStatusBar* StatusBar1;
  TMoviePlayer* MoviePlayer1;
  QFileDialog* OpenDialog1;
  QTimer* Timer1;
  TRightButtonFilter* ApplicationEvents1;

 public slots:
  void MoviePlayer1Command(const QString& command, const QString& args);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  void FormShow();
  void FormClose();
  void UseDefaultPgn();
  bool ChooseFile();
  void ShowProgressMovie();
  void ShowProgress(const QString& caption, int amount, int total);
  void LoadPgn();
  void PgnLoaded();
  void StartConversion();
  void ConvertSlice();
  void ConversionFailed(const QString& message);
  void ShowGuiMovie();
  void Timer1Timer();
  void ShowHelp();
  void ShowPublishDialog();
  void ClearTempGames();
  void CopyBack();
  void WaitForLoader();
  void ShowError(const QString& title, const QString& text);
  QString GamesFolder();

  TFolderTools folderTools_;
  quorvel::Conversion conversion_;
  // Reads and splits the file off the UI thread; letting it go waits for it.
  struct ThreadJoiner {
    void operator()(QThread* thread) const;
  };
  std::unique_ptr<QThread, ThreadJoiner> loader_;
  bool loadOk_ = false;
  QString loadError_;
  QDialog* publishDialog_ = nullptr;
  QStringList arguments_;
  bool shown_ = false;

  int progressUpdates_ = 0;
  std::uint32_t runRandom_ = 0;
  QString runId_;
  QString baseFolder_;
  QString tempFolder_;
  bool firstRun_ = false;
  int totalGames_ = 0;
  bool conversionScheduled_ = false;
  QElapsedTimer sliceStart_;
  bool busy_ = false;
  bool copyBackPending_ = false;  // a conversion completed and none ran since
  QString pgnFileName_;
};

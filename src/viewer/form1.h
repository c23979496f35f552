#pragma once
// The main window: hosts the viewer pages, converts a PGN file into the games
// folder in timed slices with progress, and reacts to the viewer's commands.
// The data folder's lifecycle is WorkingFolder's: a conversion is staged in
// this run's folder and swapped into the base folder as soon as it completes;
// the viewer and the publisher read the base folder.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "convert/conversion.h"
#include "viewer/workingfolder.h"

class QDialog;
class QFileDialog;
class QMenu;
class QStatusBar;
class QThread;
class QTimer;
class THelpWindow;
class TMoviePlayer;
class TReadReportButton;
class TRightButtonFilter;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // arguments: the command line without the program name.
  explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
  ~TForm1() override;  // FormDestroy

  void SetStatus(const QString& text);
  // The folder the viewer shows and the publisher uploads: the base folder.
  QString GetWorkingFolder() const { return baseFolder_; }
  // The publish dialog shown by "Publish"; not owned.
  void SetPublishDialog(QDialog* dialog) { publishDialog_ = dialog; }
  // How to see and stop an upload that runs while the window closes.
  struct UploadControl {
    std::function<bool()> isUploading;
    std::function<void()> stop;
  };
  void SetUploadControl(UploadControl control) { upload_ = std::move(control); }
  // Closes without a question: logout, SIGTERM, SIGINT. A running conversion
  // is dropped, a running upload stopped.
  void CloseWithoutAsking();
  // Opens a PGN file as "Open PGN" does, unless a conversion runs.
  bool OpenFile(const QString& path);
  QStringList RecentFiles() const;

  bool Busy() const { return busy_; }
  QString PgnFileName() const { return pgnFileName_; }
  QString BaseFolder() const { return baseFolder_; }
  QString RunId() const { return runId_; }
  QString StagingFolder() const { return folder_->Temp(); }

  // Components.
  QStatusBar* StatusBar1;
  TMoviePlayer* MoviePlayer1;
  QFileDialog* OpenDialog1;
  QTimer* Timer1;
  TRightButtonFilter* ApplicationEvents1;
  QMenu* RecentMenu;
  TReadReportButton* ReadReport1;  // in the status bar: what the conversion could not read
  THelpWindow* HelpWindow1;        // the help page where no browser starts

 public slots:
  void MoviePlayer1Command(const QString& command, const QString& args);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;                // FormClose
  bool eventFilter(QObject* watched, QEvent* event) override;  // files dropped

 private:
  void FormShow();
  void FormShowPrepared();
  void FormClose();
  bool MayClose();
  void CreateMenus();
  void AddRecentFile(const QString& path);
  void FillRecentMenu();
  void OpenPgnCommand();
  void UseDefaultPgn();
  bool ChooseFile();
  void ShowProgressMovie();
  void ShowProgress(const QString& caption, int amount, int total);
  void ShowLoadingProgress();
  void LoadPgn();
  void PgnLoaded();
  void StartConversion();
  void ConvertSlice();
  void ConversionFailed(const QString& message);
  void ShowGuiMovie();
  void Timer1Timer();
  void ShowHelp();
  // The window's caption names the PGN file whose games it shows (or loads).
  void ShowFileInTitle(const QString& path);
  void PlaceOnScreen();
  void ShowPublishDialog();
  void WaitForLoader();
  void ShowError(const QString& title, const QString& text);

  std::unique_ptr<WorkingFolder> folder_;
  quorvel::Conversion conversion_;
  // Reads and splits the file off the UI thread; letting it go waits for it.
  struct ThreadJoiner {
    void operator()(QThread* thread) const;
  };
  std::unique_ptr<QThread, ThreadJoiner> loader_;
  std::unique_ptr<QThread, ThreadJoiner> preparer_;  // opens the data folder
  QString prepareError_;
  bool ready_ = false;  // the data folder is open
  bool loadOk_ = false;
  QString loadError_;
  QDialog* publishDialog_ = nullptr;
  QStringList arguments_;
  bool shown_ = false;

  int progressUpdates_ = 0;
  std::uint32_t runRandom_ = 0;
  QString runId_;
  QString baseFolder_;
  bool firstRun_ = false;
  int totalGames_ = 0;
  bool conversionScheduled_ = false;
  QElapsedTimer progressShown_;  // when the figure was last shown
  bool busy_ = false;
  bool askOnClose_ = true;
  bool asking_ = false;  // a question about closing is open
  bool closeAfterUpload_ = false;
  UploadControl upload_;
  QString pgnFileName_;
  QString shownFile_;  // the PGN file of the games the viewer shows
};

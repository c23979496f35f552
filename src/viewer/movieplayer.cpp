#include "viewer/movieplayer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The web channel's client script, run before the page's own scripts, so the
// page needs no script source beyond its own (its security policy stays strict).
QWebEngineScript ChannelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  file.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// A text as a JavaScript string literal.
QString Quoted(const QString& text) {
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A link the user followed to another site opens in the desktop's browser.
void OpenOutside(const QUrl& url, QWebEnginePage::NavigationType type) {
  const QString scheme = url.scheme();
  if (type == QWebEnginePage::NavigationTypeLinkClicked &&
      (scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
       scheme == QLatin1String("mailto")))
    QDesktopServices::openUrl(url);
}

// The page behind a link that asked for a new window: it never loads.
class TOutsidePage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
    OpenOutside(url, type);
    deleteLater();
    return false;
  }
};

// Stays on the page the program chose: only that page (with any fragment)
// loads; links elsewhere go to the browser, dropped files are the window's.
class TViewerPage : public QWebEnginePage {
 public:
  explicit TViewerPage(TMoviePlayer* player) : QWebEnginePage(player), player_(player) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (url.adjusted(QUrl::RemoveFragment) == player_->Movie().adjusted(QUrl::RemoveFragment))
      return true;
    if (isMainFrame) OpenOutside(url, type);
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return new TOutsidePage(this); }

 private:
  TMoviePlayer* player_;
};

}  // namespace

TMoviePlayer::TMoviePlayer(QWidget* parent)
    : QWidget(parent), view_(new QWebEngineView(this)), channel_(new QWebChannel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(new TViewerPage(this));
  view_->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  channel_->registerObject(QStringLiteral("bridge"), new TMovieBridge(this));
  view_->page()->setWebChannel(channel_);
  view_->page()->scripts().insert(ChannelScript());
  view_->page()->setBackgroundColor(Qt::white);
  connect(view_, &QWebEngineView::loadFinished, this, &TMoviePlayer::PageLoaded);
  connect(view_->page()->profile(), &QWebEngineProfile::downloadRequested, this,
          &TMoviePlayer::SaveDownload);
}

// A file the page offers (a game or an event as PGN): saved where the user
// chooses, nothing when the dialog is cancelled. The profile is shared, so
// only this player's page is answered.
void TMoviePlayer::SaveDownload(QWebEngineDownloadRequest* download) {
  if (download->page() != view_->page()) return;
  // Only what the page itself made (blob: or data:) is offered; anything
  // else, such as a page the engine could not show, is never a question.
  const QString scheme = download->url().scheme();
  if (scheme != QLatin1String("blob") && scheme != QLatin1String("data")) {
    download->cancel();
    return;
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Save PGN"), QDir(folder).filePath(download->downloadFileName()),
      tr("PGN files (*.pgn);;All files (*)"));
  if (path.isEmpty()) {
    download->cancel();
    return;
  }
  const QFileInfo target(path);
  download->setDownloadDirectory(target.absolutePath());
  download->setDownloadFileName(target.fileName());
  download->accept();
}

void TMoviePlayer::SetMovie(const QUrl& url) {
  movie_ = url;
  loaded_ = false;
  pending_.clear();
  values_.clear();
  view_->setUrl(url);
}

void TMoviePlayer::SetVariable(const QString& name, const QString& value) {
  values_.insert(name, value);
  if (loaded_)
    Deliver(name, value);
  else
    pending_.append({name, value});
}

void TMoviePlayer::PageLoaded(bool ok) {
  loaded_ = ok;
  if (ok) {
    for (const auto& [name, value] : std::as_const(pending_)) Deliver(name, value);
    pending_.clear();
  }
  emit MovieLoaded(ok);
}

void TMoviePlayer::Deliver(const QString& name, const QString& value) {
  view_->page()->runJavaScript(
      QStringLiteral("if (typeof setVariable === 'function') setVariable(%1, %2);")
          .arg(Quoted(name), Quoted(value)));
}

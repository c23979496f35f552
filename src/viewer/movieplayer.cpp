#include "viewer/movieplayer.h"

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

}  // namespace

TMoviePlayer::TMoviePlayer(QWidget* parent)
    : QWidget(parent), view_(new QWebEngineView(this)), channel_(new QWebChannel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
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
  view_->setUrl(url);
}

void TMoviePlayer::SetVariable(const QString& name, const QString& value) {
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

#pragma once
// The "movie player": a web view that plays one viewer page at a time. The
// page reaches the program through the web channel object "bridge"
// (bridge.command(cmd, args)); values go to the page through its global
// setVariable(name, value), held back until the page has loaded.

#include <QHash>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QWidget>

class QWebChannel;
class QWebEngineDownloadRequest;
class QWebEngineView;

class TMoviePlayer : public QWidget {
  Q_OBJECT
 public:
  explicit TMoviePlayer(QWidget* parent = nullptr);

  // Replaces the playing page; values not yet delivered to the old page are dropped.
  void SetMovie(const QUrl& url);
  QUrl Movie() const { return movie_; }
  bool Loaded() const { return loaded_; }

  void SetVariable(const QString& name, const QString& value);
  // The value last given for name since the page was set (delivered or not).
  QString Variable(const QString& name) const { return values_.value(name); }

  QWebEngineView* View() const { return view_; }

 signals:
  // A command of the page, as bridge.command sent it.
  void Command(const QString& command, const QString& args);
  void MovieLoaded(bool ok);

 private:
  void PageLoaded(bool ok);
  void SaveDownload(QWebEngineDownloadRequest* download);
  void Deliver(const QString& name, const QString& value);

  QWebEngineView* view_;
  QWebChannel* channel_;
  QUrl movie_;
  bool loaded_ = false;
  QList<QPair<QString, QString>> pending_;
  QHash<QString, QString> values_;
};

// The object the page sees as "bridge".
class TMovieBridge : public QObject {
  Q_OBJECT
 public:
  explicit TMovieBridge(TMoviePlayer* player) : QObject(player), player_(player) {}
  Q_INVOKABLE void command(const QString& cmd, const QString& args) {
    emit player_->Command(cmd, args);
  }

 private:
  TMoviePlayer* player_;
};

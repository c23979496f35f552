#pragma once
// The help page: in the desktop's web browser, or, where no browser can be
// started, in a window of our own.

#include <QUrl>
#include <QWidget>
#include <functional>

class TMoviePlayer;

// Hands url to the desktop's browser. failed runs later, on context's
// thread, when no browser took the page: on Linux xdg-open's exit status
// tells (it is watched for a while, never waited for, and never ended by
// us, so the browser outlives the program); elsewhere the system's answer.
void OpenInBrowser(const QUrl& url, QObject* context, std::function<void()> failed);

// A top-level window that shows one local page, such as the help page.
class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);
  void ShowPage(const QUrl& page);
  TMoviePlayer* Player() const { return player_; }

 private:
  TMoviePlayer* player_;
};

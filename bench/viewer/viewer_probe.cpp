// Opens a PGN file in the real window and measures how long the event loop is
// ever kept from a 10 ms probe timer, from the moment the file is opened until
// its conversion ends (reading and splitting included). With --startup, the
// window starts with no file over the games of the data folder, until it
// shows them ("Games loaded" and the viewer page loaded).
// usage: quorvel_viewer_probe FILE.pgn | --startup
//        (HOME/XDG_* should point at a scratch folder)
#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

#include "viewer/form1.h"
#include "viewer/movieplayer.h"

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvel_viewer_probe FILE.pgn | --startup\n");
    return 2;
  }
  const bool startup = QLatin1String(argv[1]) == QLatin1String("--startup");
  // Declared before the window, which still reports while it closes.
  QElapsedTimer clock, sinceTick;
  qint64 longest = 0, ticks = 0, finished = -1;
  QString during, status;
  QTimer probe;
  TForm1 form(startup ? QStringList() : QStringList{QString::fromLocal8Bit(argv[1])});
  const auto finish = [&] {
    finished = clock.elapsed();
    QTimer::singleShot(0, &app, &QApplication::quit);
  };

  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 gap = sinceTick.restart();
    ++ticks;
    if (gap > longest) {
      longest = gap;
      during = status;
    }
  });
  QObject::connect(form.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
    if (text.isEmpty()) return;
    status = text;
    if (finished < 0 && !startup && text.endsWith(QLatin1String(" games loaded"))) finish();
  });
  QObject::connect(form.MoviePlayer1, &TMoviePlayer::MovieLoaded, [&](bool ok) {
    if (finished < 0 && startup && ok && status == QLatin1String("Games loaded")) finish();
  });
  clock.start();
  sinceTick.start();
  probe.start();
  form.show();  // the file is opened as the window first shows
  QTimer::singleShot(30 * 60 * 1000, &app, &QApplication::quit);
  app.exec();
  // The gap that ends with the quit is not the window's: count ticks seen only.
  std::printf("%s: %.2f s, %lld probe ticks, longest gap %lld ms (%s; while \"%s\")\n",
              startup ? "start to games shown" : "open to converted", finished / 1000.0, ticks,
              longest, longest < 250 ? "under 250 ms" : "OVER 250 ms", qPrintable(during));
  form.close();
  return finished < 0 ? 1 : 0;
}

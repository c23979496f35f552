// Opens a PGN file in the real window and measures how long the event loop is
// ever kept from a 10 ms probe timer, from the moment the file is opened until
// its conversion ends (reading and splitting included). With --startup, the
// window starts with no file over the games of the data folder, until it
// shows them ("Games loaded" and the viewer page loaded). With --rows, the
// file is opened and the viewer watched once its conversion ends: the time
// until its first catalogue rows are drawn, then the time from the file of
// the last game (a long one) read to the game drawn.
// usage: quorvel_viewer_probe FILE.pgn | --startup | --rows FILE.pgn
//        (HOME/XDG_* should point at a scratch folder)
#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <functional>

#include "viewer/form1.h"
#include "viewer/movieplayer.h"

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const bool rows = argc == 3 && QLatin1String(argv[1]) == QLatin1String("--rows");
  if (argc != 2 && !rows) {
    std::fprintf(stderr, "usage: quorvel_viewer_probe FILE.pgn | --startup | --rows FILE.pgn\n");
    return 2;
  }
  const bool startup = QLatin1String(argv[1]) == QLatin1String("--startup");
  // Declared before the window, which still reports while it closes.
  QElapsedTimer clock, sinceTick;
  qint64 longest = 0, ticks = 0, finished = -1;
  QString during, status;
  QTimer probe;
  TForm1 form(startup ? QStringList() : QStringList{QString::fromLocal8Bit(argv[argc - 1])});
  const auto finish = [&] {
    finished = clock.elapsed();
    QTimer::singleShot(0, &app, &QApplication::quit);
  };
  // --rows: asks the page every 10 ms until `script` gives a number, then `done(number)`.
  QTimer poll;
  poll.setInterval(10);
  std::function<void(double)> then;
  bool asking = false;
  QString script;
  const auto watch = [&](const QString& js, std::function<void(double)> done) {
    script = js;
    then = std::move(done);
    poll.start();
  };
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (asking) return;
    asking = true;
    form.MoviePlayer1->View()->page()->runJavaScript(script, [&](const QVariant& value) {
      asking = false;
      if (!poll.isActive() || value.isNull() || !value.canConvert<double>()) return;
      poll.stop();
      then(value.toDouble());
    });
  });
  qint64 converted = -1;
  const auto watchRows = [&] {
    converted = clock.elapsed();
    watch(QStringLiteral("document.querySelector('.rows .row') ? 1 : null"), [&](double) {
      std::printf("conversion end to first rows: %.2f s (target <= 1 s) %s\n",
                  (clock.elapsed() - converted) / 1000.0,
                  clock.elapsed() - converted <= 1000 ? "ok" : "MISSED");
      form.MoviePlayer1->View()->page()->runJavaScript(QStringLiteral(
          "window.quorvel.timings.gameShown = undefined;"
          "window.quorvel.controller.openGame(window.quorvel.controller.state.catalogue.total)"));
      watch(QStringLiteral("window.quorvel.timings.gameShown ?? null"), [&](double ms) {
        std::printf(
            "last game (300 plies) drawn after its file was read: %.1f ms (target <= 50 ms) %s\n",
            ms, ms <= 50 ? "ok" : "MISSED");
        watch(QStringLiteral("window.quorvel.timings.gameBuilt ?? null"), [&](double built) {
          std::printf("  of which the game's moves read and replayed: %.1f ms\n", built);
          finish();
        });
      });
    });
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
    if (finished < 0 && !startup && converted < 0 &&
        text.endsWith(QLatin1String(" games loaded"))) {
      if (rows)
        watchRows();
      else
        finish();
    }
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
  if (rows) {
    form.close();
    return finished < 0 ? 1 : 0;
  }
  std::printf("%s: %.2f s, %lld probe ticks, longest gap %lld ms (%s; while \"%s\")\n",
              startup ? "start to games shown" : "open to converted", finished / 1000.0, ticks,
              longest, longest < 250 ? "under 250 ms" : "OVER 250 ms", qPrintable(during));
  form.close();
  return finished < 0 ? 1 : 0;
}

// Publishes a working folder with the real publish dialog (offscreen): fills
// it in, presses Upload and prints the seconds until "Completed", so that the
// dialog's figure stands beside quorvel-publish's, and the CPU seconds the
// process spent meanwhile (the web engine's own processes not included).
// usage: quorvel_publish_probe HOST:PORT USER DIR WORKING_FOLDER   (password in
// QUORVEL_FTP_PASSWORD; HOME/XDG_* should point at a scratch folder)
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "viewer/form_publish.h"
#include "viewer/movieplayer.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: quorvel_publish_probe HOST:PORT USER DIR WORKING_FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[4]) + QLatin1Char('/');
  TFormPublish form(nullptr, {[&] { return folder; }, {}});
  form.show();
  form.EditHost->setText(QString::fromLocal8Bit(argv[1]));
  form.EditUser->setText(QString::fromLocal8Bit(argv[2]));
  form.EditPassword->setText(qEnvironmentVariable("QUORVEL_FTP_PASSWORD"));
  form.EditRemoteDir->setText(QString::fromLocal8Bit(argv[3]));
  form.CheckBox1->setChecked(true);
  form.CheckBox2->setChecked(false);

  QElapsedTimer clock;
  double cpu = 0;
  int status = 1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (form.IsUploading()) return;
    const QString text = form.Label6->text();
    status = text.startsWith(QLatin1String("Completed")) ? 0 : 1;
    std::printf("%.3f %.3f %s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9,
                CpuSeconds() - cpu, text.toLocal8Bit().constData());
    QCoreApplication::exit(status);
  });
  // A user presses Upload once the dialog is up: its progress page loaded
  // (or after 10 s at most).
  bool pressed = false;
  auto press = [&] {
    if (std::exchange(pressed, true)) return;
    cpu = CpuSeconds();
    clock.start();
    form.Button1->click();
    watch.start(5);
  };
  if (form.MoviePlayer1->Loaded())
    QTimer::singleShot(0, press);
  else
    QObject::connect(form.MoviePlayer1, &TMoviePlayer::MovieLoaded, &form,
                     [&] { QTimer::singleShot(500, press); });
  QTimer::singleShot(10000, press);
  QTimer::singleShot(600000, [] { QCoreApplication::exit(1); });
  return QApplication::exec();
}

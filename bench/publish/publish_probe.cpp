// Publishes a working folder with the real publish dialog (offscreen): fills
// it in, presses Upload and prints the seconds until "Completed", so that the
// dialog's figure stands beside quorvel-publish's.
// usage: quorvel_publish_probe HOST:PORT USER DIR WORKING_FOLDER   (password in
// QUORVEL_FTP_PASSWORD; HOME/XDG_* should point at a scratch folder)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "viewer/form_publish.h"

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
  int status = 1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (form.IsUploading()) return;
    const QString text = form.Label6->text();
    status = text.startsWith(QLatin1String("Completed")) ? 0 : 1;
    std::printf("%.3f %s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9,
                text.toLocal8Bit().constData());
    QCoreApplication::exit(status);
  });
  QTimer::singleShot(0, [&] {
    clock.start();
    form.Button1->click();
    watch.start(5);
  });
  QTimer::singleShot(600000, [] { QCoreApplication::exit(1); });
  return QApplication::exec();
}

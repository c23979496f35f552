// The program killed at the worst moments, as logout, crashes and a full
// machine do it: the next start shows complete games and no dead run's folder
// stays. The program runs as its own process; the next start is a window here.
#include <signal.h>
#include <sys/resource.h>

#include <QDirIterator>

#include "window.h"

namespace {

const QString Program = QStringLiteral(QUORVEL_BIN_DIR "/quorvel");

// The real program with this test's home; killed at the latest when it ends.
class RunningProgram {
 public:
  explicit RunningProgram(
      const QStringList& arguments,
      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Program, arguments);
    EXPECT_TRUE(process_.waitForStarted(Patience));
  }
  ~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) Kill();
  }
  void Kill() { Signal(SIGKILL); }
  // Sends the signal and waits until the program has ended.
  bool Signal(int signal) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    return process_.waitForFinished(Patience);
  }
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
};

// Waits, with the event loop running, until the condition holds.
bool WaitFor(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, Patience);
}

// The "tmp_" entries of the base folder.
QStringList RunEntries(const QString& base) {
  return QDir(base).entryList({"tmp_*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

bool HasStagedFile(const QString& base, const QString& name) {
  for (const QString& run : QDir(base).entryList({"tmp_*"}, QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFileInfo::exists(base + run + "/vyr_quorvel_games/" + name)) return true;
  return false;
}

// Games of an earlier run, as the converter writes them.
QMap<QString, QByteArray> EarlierGames(const TestHome& home) {
  QProcess convert;
  convert.start(Converter, {Twelve, GamesOf(home.Base())});
  EXPECT_TRUE(convert.waitForFinished(Patience));
  EXPECT_EQ(convert.exitCode(), 0);
  return Snapshot(GamesOf(home.Base()));
}

// A start with no argument: the games shown are the ones expected, complete,
// and only this run's folder and lock remain.
void ExpectNextStartShows(const TestHome& home, const QMap<QString, QByteArray>& games) {
  Window next({});
  ASSERT_TRUE(next.ShowsViewer());
  EXPECT_EQ(next.Statuses(), QStringList({"Games loaded"}));
  EXPECT_EQ(Snapshot(GamesOf(home.Base())), games);
  const QString run = "tmp_" + next->RunId();
  EXPECT_EQ(RunEntries(home.Base()), QStringList({run, run + ".lock"}));
}

TEST(KillTest, MidConversionTheEarlierGamesStay) {
  TestHome home;
  const auto earlier = EarlierGames(home);
  RunningProgram program({ManyGames(home, 30000)});
  ASSERT_TRUE(WaitFor([&] { return HasStagedFile(home.Base(), "gamedata1.xml"); }));
  program.Kill();
  ExpectNextStartShows(home, earlier);
}

TEST(KillTest, AfterGamesLoadedTheNewGamesStay) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  RunningProgram program({Twelve});
  // Swapped in: the new catalogue is in place and the earlier games are gone.
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(GamesOf(home.Base()) + "headers.xml") != "earlier" &&
           QFileInfo::exists(GamesOf(home.Base()) + "gamedata2.xml") &&
           QDir(home.Base()).entryList({"tmp_*_old"}, QDir::Dirs).isEmpty();
  }));
  program.Kill();
  ExpectNextStartShows(home, ConverterOutput(home, Twelve));
}

TEST(KillTest, BetweenTheSwapsTwoRenamesTheNewGamesStay) {
  TestHome home;
  EarlierGames(home);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QUORVEL_KILL_IN_SWAP", "1");
  RunningProgram program({ManyGames(home, 100)}, environment);
  ASSERT_TRUE(program.Process().waitForFinished(Patience));
  EXPECT_EQ(program.Process().exitStatus(), QProcess::CrashExit);
  // Killed right there: no games folder, the earlier games aside.
  EXPECT_FALSE(QFileInfo::exists(GamesOf(home.Base())));
  EXPECT_EQ(QDir(home.Base()).entryList({"tmp_*_old"}, QDir::Dirs).size(), 1);
  ExpectNextStartShows(home, ConverterOutput(home, ManyGames(home, 100)));
}

TEST(KillTest, DuringStartUpTheEarlierGamesStay) {
  TestHome home;
  const auto earlier = EarlierGames(home);
  RunningProgram program({});
  ASSERT_TRUE(WaitFor([&] { return !RunEntries(home.Base()).isEmpty(); }));
  program.Kill();
  QTest::qWait(3000);  // a lock it left empty counts as dead only when a few seconds old
  ExpectNextStartShows(home, earlier);
}

TEST(KillTest, SigtermAfterCompletionClosesInOrderAndKeepsTheNewGames) {
  TestHome home;
  EarlierGames(home);
  RunningProgram program({ManyGames(home, 100)});
  ASSERT_TRUE(WaitFor([&] {
    return Snapshot(GamesOf(home.Base()))["headers.xml"].contains("Spring Open") &&
           QFileInfo::exists(GamesOf(home.Base()) + "gamedata4.xml") &&
           QDir(home.Base()).entryList({"tmp_*_old"}, QDir::Dirs).isEmpty();
  }));
  ASSERT_TRUE(program.Signal(SIGTERM));
  EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.Process().exitCode(), 0);
  EXPECT_TRUE(RunEntries(home.Base()).isEmpty()) << RunEntries(home.Base()).join(' ').toStdString();
  EXPECT_EQ(Snapshot(GamesOf(home.Base())), ConverterOutput(home, ManyGames(home, 100)));
}

TEST(KillTest, FirstRunInAThirdWindowLeavesTheRunningOnesAlone) {
  TestHome home;
  EarlierGames(home);
  RunningProgram first({}), second({});
  // Each holds its lock and its folder.
  ASSERT_TRUE(WaitFor([&] { return RunEntries(home.Base()).size() == 4; }));
  const QStringList running = RunEntries(home.Base());
  ASSERT_TRUE(WriteFile(home.Base() + running.first() + "/mark", "mine"));

  WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  Window third({"firstrun"});
  ASSERT_TRUE(third.ShowsViewer());
  const QString run = "tmp_" + third->RunId();
  QStringList expected = running + QStringList({run, run + ".lock"});
  expected.sort();
  EXPECT_EQ(RunEntries(home.Base()), expected);
  EXPECT_EQ(ReadFile(home.Base() + running.first() + "/mark"), "mine");
  EXPECT_FALSE(QFileInfo::exists(GamesOf(home.Base())));  // wiped

  for (RunningProgram* program : {&first, &second}) {
    ASSERT_TRUE(program->Signal(SIGTERM));
    EXPECT_EQ(program->Process().exitStatus(), QProcess::NormalExit);
  }
  EXPECT_EQ(RunEntries(home.Base()), QStringList({run, run + ".lock"}));
}

// A file larger than the memory the window may have: a clear message naming
// the file, and the window goes on. The window runs here, in a child of this test with the
// address space limited; the file is sparse, so it costs no disk.
TEST(KillTest, AFileTooLargeForTheMemoryEndsInAMessage) {
  if (qEnvironmentVariableIsSet("QUORVEL_LARGE_FILE")) {
    const QString file = qEnvironmentVariable("QUORVEL_LARGE_FILE");
    Window window({file});
    QMessageBox* box = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>()); }, Patience));
    EXPECT_TRUE(box->text().contains(file)) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("too large for the available memory"))
        << box->text().toStdString();
    EXPECT_TRUE(window.Statuses().last().endsWith("too large for the available memory"));
    return;
  }
  TestHome home;
  const QString big = home.Path("big.pgn");
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(24) << 30));  // 24 GiB
  file.close();
  const rlim_t limit = rlim_t(16) << 30;  // 16 GiB of address space
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QUORVEL_LARGE_FILE", big);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.setChildProcessModifier([limit] {
    const rlimit memory = {limit, limit};
    ::setrlimit(RLIMIT_AS, &memory);
    const rlimit core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
  });
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=KillTest.AFileTooLargeForTheMemoryEndsInAMessage"});
  ASSERT_TRUE(child.waitForFinished(3 * Patience));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
}

}  // namespace

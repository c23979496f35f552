/*
 * Keeps a base folder holding the live games folder, one "tmp_<run>" folder per run with its lock
 * file "tmp_<run>.lock", and a shared ".swap.lock". Open must come first. It locks this run, then
 * recovers the leftovers of dead runs under the swap lock. PrepareStaging builds new games in the
 * run's staging folder. Commit marks the staging complete and swaps it in by two renames, keeping
 * the old games as "tmp_<run>_old" until the swap succeeds. Close, also run by the destructor,
 * deletes the run's folders before releasing its lock.
 */
#include "viewer/workingfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "convert/product.h"
#include "viewer/datafolder.h"
#include "viewer/foldertools.h"

namespace {

const QString GamesName = QString::fromLatin1(quorvel::GamesFolderName);
const QString CompleteMark = QStringLiteral("complete");
constexpr int SwapLockWaitMs = 10000;

// The run that owns a "tmp_" entry: tmp_<a>_<b>_<c>[_old|.lock...] -> a_b_c;
// names of another form count as a run of their own.
QString RunIdOf(const QString& entry) {
  // "tmp_1a_2b_3c_old" and "tmp_1a_2b_3c.lock" both give "1a_2b_3c", and "tmp_x" gives "x". Names
  // not starting with "tmp_", such as the games folder, give an empty string and belong to no run.
  if (!entry.startsWith(QLatin1String("tmp_"))) return {};
  const QString rest = entry.mid(4).section(QLatin1Char('.'), 0, 0);
  const QStringList parts = rest.split(QLatin1Char('_'));
  return parts.size() >= 3 ? parts.mid(0, 3).join(QLatin1Char('_')) : rest;
}

QFileInfoList EntriesOf(const QString& folder) {
  return QDir(folder).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void Remove(const QFileInfo& entry) {
  // A symbolic link to a folder is removed as a link; the tree it points to is left alone.
  if (entry.isDir() && !entry.isSymLink())
    TFolderTools().DeleteTree(entry.filePath(), true);
  else
    QFile::remove(entry.filePath());
}

bool Rename(const QString& from, const QString& to) {
  // Games() and StagedGames() end in a separator, which cleanPath drops before the rename.
  return QDir().rename(QDir::cleanPath(from), QDir::cleanPath(to));
}

// A lock file left empty by a run killed as it created it: QLockFile cannot
// tell whose it is and would keep it for ever. Nobody holds it (a live owner
// keeps it locked), and it is old enough that no start is still writing it.
bool AbandonedLockFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.size() > 0 ||
      info.lastModified().msecsTo(QDateTime::currentDateTime()) < 3000)
    return false;
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The non-blocking flock succeeds only when no process holds the file. The lock is released
  // again by closing the descriptor.
  const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return unheld;
#else
  return true;  // a held lock file cannot be removed there
#endif
}

// Takes the lock of a run unless a live process holds it.
bool TakeLock(QLockFile& lock, const QString& path) {
  lock.setStaleLockTime(0);
  if (lock.tryLock(0)) return true;
  return AbandonedLockFile(path) && QFile::remove(path) && lock.tryLock(0);
}

// Serialises swaps and recovery between runs sharing a base folder.
class SwapLock {
 public:
  explicit SwapLock(const QString& base) : lock_(base + QStringLiteral(".swap.lock")) {
    const QString path = base + QStringLiteral(".swap.lock");
    // The lock is tried at once (breaking an abandoned empty file), then waited for up to 10000
    // ms. A last try follows, because an empty file that was too young at first may have passed
    // the 3000 ms age by then.
    locked_ = TakeLock(lock_, path) || lock_.tryLock(SwapLockWaitMs) || TakeLock(lock_, path);
  }
  bool Locked() const { return locked_; }

 private:
  QLockFile lock_;
  bool locked_ = false;
};

// A test may ask the process to die between the swap's two renames.
void FaultPointInSwap() {
#ifdef Q_OS_UNIX
  // SIGKILL cannot be caught, so the process dies with the old games moved aside and the staging
  // not yet moved in, which is the case Recover has to repair.
  if (qEnvironmentVariableIsSet("QUORVEL_KILL_IN_SWAP")) std::raise(SIGKILL);
#endif
}

}  // namespace

WorkingFolder::WorkingFolder(const QString& baseFolder, const QString& runId)
    : base_(baseFolder), runId_(runId) {}

WorkingFolder::~WorkingFolder() {
  Close();
}

QString WorkingFolder::Temp() const {
  return base_ + QStringLiteral("tmp_") + runId_ + QDir::separator();
}

QString WorkingFolder::Games() const {
  return base_ + GamesName + QDir::separator();
}

QString WorkingFolder::StagedGames() const {
  return Temp() + GamesName + QDir::separator();
}

QString WorkingFolder::LockPath(const QString& runId) const {
  return base_ + QStringLiteral("tmp_") + runId + QStringLiteral(".lock");
}

bool WorkingFolder::Open(QString& error) {
  if (lock_) return true;
  if (!QDir().mkpath(base_)) {
    error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(base_));
    return false;
  }
  // This run's lock is taken before Recover, so another start sees this run as live and leaves its
  // entries alone.
  auto lock = std::make_unique<QLockFile>(LockPath(runId_));
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    error = QStringLiteral("cannot lock %1").arg(QDir::toNativeSeparators(LockPath(runId_)));
    return false;
  }
  lock_ = std::move(lock);
  Recover();
  QDir().mkpath(Temp());
  return true;
}

QStringList WorkingFolder::RunsInBase() const {
  QStringList runs;
  for (const QFileInfo& entry : EntriesOf(base_)) {
    const QString run = RunIdOf(entry.fileName());
    if (!run.isEmpty() && !runs.contains(run)) runs << run;
  }
  return runs;
}

bool WorkingFolder::IsLive(const QString& runId) const {
  if (runId == runId_) return lock_ != nullptr;
  QLockFile probe(LockPath(runId));
  // A lock that cannot be taken for any reason counts as live, so Wipe keeps that run's entries.
  if (!TakeLock(probe, LockPath(runId))) return true;  // held, or not ours to judge
  probe.unlock();
  return false;
}

void WorkingFolder::Recover() {
  SwapLock swap(base_);
  if (!swap.Locked()) return;  // another start recovers meanwhile
  for (const QString& run : RunsInBase()) {
    if (run == runId_) continue;
    QLockFile lock(LockPath(run));
    if (!TakeLock(lock, LockPath(run))) continue;  // a live run
    const QString temp = base_ + QStringLiteral("tmp_") + run + QDir::separator();
    // A missing games folder means the run died between Commit's two renames. With the "complete"
    // mark its staging is moved in; otherwise, or if that rename fails, its "_old" folder is moved
    // back. When the games folder exists, the dead run's entries are simply removed.
    if (!QFileInfo::exists(Games())) {
      const bool complete = QFileInfo::exists(temp + CompleteMark);
      if (!(complete && Rename(temp + GamesName, Games())))
        Rename(base_ + QStringLiteral("tmp_") + run + QStringLiteral("_old"), Games());
    }
    RemoveRun(run);
    // The lock file was skipped by RemoveRun while held; unlocking a QLockFile deletes it.
    lock.unlock();
  }
}

void WorkingFolder::RemoveRun(const QString& runId) const {
  const QString ownLock = QFileInfo(LockPath(runId)).fileName();
  for (const QFileInfo& entry : EntriesOf(base_))
    if (entry.fileName() != ownLock && RunIdOf(entry.fileName()) == runId) Remove(entry);
}

bool WorkingFolder::PrepareStaging(QString& error) {
  // Any earlier staging and its mark go first, so a new conversion never mixes with old files or
  // counts as complete.
  DiscardStaging();
  if (!QDir().mkpath(StagedGames())) {
    error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(StagedGames()));
    return false;
  }
  return true;
}

void WorkingFolder::DiscardStaging() {
  QFile::remove(Temp() + CompleteMark);
  TFolderTools().DeleteTree(StagedGames(), true);
}

bool WorkingFolder::Commit(QString& error) {
  const QString games = QDir::cleanPath(Games());
  const QString old = base_ + QStringLiteral("tmp_") + runId_ + QStringLiteral("_old");
  SwapLock swap(base_);
  if (!swap.Locked()) {
    error = QStringLiteral("the data folder %1 is busy").arg(QDir::toNativeSeparators(base_));
    return false;
  }
  // The mark is written before anything moves, so a crash after the games were moved aside tells
  // Recover that the staging is whole.
  QFile mark(Temp() + CompleteMark);
  if (!mark.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("cannot write %1: %2")
                .arg(QDir::toNativeSeparators(mark.fileName()), mark.errorString());
    return false;
  }
  mark.close();
  // A "_old" left by an earlier commit is cleared so that the rename below has a free target.
  TFolderTools().DeleteTree(old, true);
  const bool hadGames = QFileInfo::exists(games);
  if (hadGames && !Rename(games, old)) {
    error = QStringLiteral("cannot move %1 aside").arg(QDir::toNativeSeparators(games));
    return false;
  }
  FaultPointInSwap();
  if (!Rename(StagedGames(), games)) {
    // On failure the previous games are moved back, leaving the base as it was before the call.
    if (hadGames) Rename(old, games);
    error =
        QStringLiteral("cannot move the new games into %1").arg(QDir::toNativeSeparators(games));
    return false;
  }
  // After the swap the mark is dropped; a crash from here on leaves a games folder, and recovery
  // only deletes the leftovers.
  mark.remove();
  TFolderTools().DeleteTree(old, true);
  return true;
}

bool WorkingFolder::Wipe(const QString& programFolder) {
  // When FirstRunWipeAllowed refuses, nothing is touched and the call returns false.
  if (!quorvel::FirstRunWipeAllowed(base_, programFolder)) return false;
  SwapLock swap(base_);
  if (!swap.Locked()) return false;
  for (const QFileInfo& entry : EntriesOf(base_)) {
    const QString name = entry.fileName();
    if (name == QLatin1String(".swap.lock")) continue;
    const QString run = RunIdOf(name);
    // Entries of live runs stay; everything else goes, including the games folder and other names
    // outside the "tmp_" form.
    if (!run.isEmpty() && IsLive(run)) continue;
    Remove(entry);
  }
  return true;
}

void WorkingFolder::Close() {
  if (!lock_) return;
  // The folders are deleted while the lock is still held, so no other start can treat this run as
  // dead and recover a half-deleted folder.
  TFolderTools().DeleteTree(Temp(), true);
  TFolderTools().DeleteTree(base_ + QStringLiteral("tmp_") + runId_ + QStringLiteral("_old"), true);
  lock_->unlock();
  lock_.reset();
}

#pragma once
// The data folder's lifecycle for one run of the program. No widgets here.
//
// Layout of the base folder (<data>/VYR Projects/Quorvel/1.00/):
//   vyr_quorvel_games/   the games of the last completed conversion; the
//                        viewer and the publisher read them here
//   tmp_<run>.lock       held (QLockFile) by a running program for its life
//   tmp_<run>/           that run's staging folder: a conversion writes its
//                        vyr_quorvel_games/ here, then "complete" into it
//   tmp_<run>_old/       the earlier games while a swap is under way
//   .swap.lock           serialises swaps and recovery between runs
//
// A completed conversion is swapped in at once by two renames: the base's
// games folder to tmp_<run>_old, the staged one into its place; then the old
// one is deleted. A conversion that does not complete never reaches the base.
//
// Recovery at start, for every run whose lock no live process holds (a run
// is named by the "tmp_" entries of the base folder; its lock is taken while
// its leftovers are handled, so two starts never recover the same run; a lock
// file left empty by a run killed as it made it counts as dead once it is a
// few seconds old and nobody holds it):
//   1. When the base has no games folder, the run was cut between the swap's
//      two renames (or before the first swap ever completed): its staged
//      games go into place if they are complete (marked "complete"), else its
//      tmp_<run>_old goes back.
//   2. Then every entry of that run is removed: the staging folder, the old
//      games, its lock.
// Folders of live runs are never touched, neither by recovery nor by the
// first-run wipe.

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

class WorkingFolder {
 public:
  // baseFolder ends with a separator; runId names this run's folders.
  WorkingFolder(const QString& baseFolder, const QString& runId);
  ~WorkingFolder();  // Close()
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // Creates the base folder, takes this run's lock and recovers the leftovers
  // of dead runs. Returns false with a reason when the base folder cannot be
  // created or locked. Safe on a worker thread.
  bool Open(QString& error);
  bool IsOpen() const { return lock_ != nullptr; }

  QString Base() const { return base_; }
  QString Temp() const;         // tmp_<run>/ with a trailing separator
  QString Games() const;        // the base's games folder, trailing separator
  QString StagedGames() const;  // the staging games folder, trailing separator

  // An empty staging games folder for a new conversion.
  bool PrepareStaging(QString& error);
  // Drops whatever a conversion left in the staging folder.
  void DiscardStaging();
  // Marks the staged games complete and swaps them into the base folder.
  // On failure the base keeps its earlier games and the reason is returned.
  bool Commit(QString& error);

  // Deletes everything in the base folder except the folders and locks of
  // live runs (this one included). Refused when guard forbids it or the
  // program folder lies in the base folder. Returns whether it wiped.
  bool Wipe(const QString& programFolder);

  // Removes this run's folders and releases its lock.
  void Close();

  // The run ids that own "tmp_" entries of the base folder.
  QStringList RunsInBase() const;
  // True when a live process holds the run's lock.
  bool IsLive(const QString& runId) const;

 private:
  void Recover();
  void RemoveRun(const QString& runId) const;
  QString LockPath(const QString& runId) const;

  QString base_;
  QString runId_;
  std::unique_ptr<QLockFile> lock_;
};

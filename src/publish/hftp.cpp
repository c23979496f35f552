// THFTPJobs: the queue, the scheduler and the hand-over to workers. Everything
// here runs on the UI thread; workers take their next job from the queue
// themselves (THFTP::EndJob) and reach the collection otherwise only through
// RunOnUiThread.
#include "publish/hftp.h"

#include <QThread>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "publish/file_lock.h"
#include "publish/hftp_worker.h"
#include "publish/remote_path.h"

namespace {

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

int FtpEventCode(const std::string& text) {
  if (text.size() < 3) return 0;
  for (int i = 0; i < 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

THFTPJobs::THFTPJobs(THFTPEventHandler onEvent, THFTPTimings timings)
    : OnEvent(std::move(onEvent)), Timings(timings), State(std::make_shared<TState>()) {}

THFTPJobs::~THFTPJobs() {
  auto state = State;
  {
    std::lock_guard<std::recursive_mutex> lock(state->JobsLock);
    state->Destroyed = true;
    state->Jobs.clear();
    state->Ended.clear();
  }
  std::lock_guard<std::recursive_mutex> lock(state->WorkersLock);
  for (auto& worker : state->Workers) worker->Terminate(true);
  state->Workers.clear();  // a started worker's thread keeps it until it ends
}

bool THFTPJobs::IsExcluded(const std::string& localPath) {
  std::string ext = quorvel::UpperExtension(localPath);
  return ext == ".OBJ" || ext == ".TDS" || ext == ".BAK" || (ext.size() > 2 && ext[1] == '~');
}

const THFTPJob* THFTPJobs::AddJob(const std::string& localPath, const std::string& remotePath,
                                  const std::string& hostName, const std::string& loginName,
                                  const std::string& loginPassword, std::int32_t fileSize) {
  auto state = State;
  if (FindActiveDuplicate(localPath, remotePath, hostName)) return nullptr;
  THFTPJob* job;
  {
    std::lock_guard<std::recursive_mutex> lock(state->JobsLock);
    auto added = std::make_unique<THFTPJob>();
    added->JobId = NextId++;
    added->FileSize = fileSize;
    added->Excluded = IsExcluded(localPath);
    added->LocalPath = localPath;
    added->RemotePath = remotePath;
    added->HostName = hostName;
    added->LoginName = loginName;
    added->LoginPassword = loginPassword;
    job = added.get();
    state->Jobs.push_back(std::move(added));
  }
  HandOut();
  return state->Destroyed ? nullptr : job;
}

const THFTPJob* THFTPJobs::AddSiteJob(THFTPJobKind kind, const std::string& remoteDir,
                                      const std::string& hostName, const std::string& loginName,
                                      const std::string& loginPassword, quorvel::SiteStep step) {
  auto state = State;
  THFTPJob* job;
  {
    std::lock_guard<std::recursive_mutex> lock(state->JobsLock);
    auto added = std::make_unique<THFTPJob>();
    added->JobId = NextId++;
    added->FileSize = 1;  // never sent, but handed out like a file
    added->RemotePath = remoteDir;
    added->HostName = hostName;
    added->LoginName = loginName;
    added->LoginPassword = loginPassword;
    added->Kind = kind;
    added->Step = std::move(step);
    job = added.get();
    state->Jobs.push_back(std::move(added));
  }
  HandOut();
  return state->Destroyed ? nullptr : job;
}

void THFTPJobs::StopGently() {
  auto state = State;
  {
    std::lock_guard<std::recursive_mutex> lock(state->JobsLock);
    state->Jobs.clear();
  }
  std::lock_guard<std::recursive_mutex> lock(state->WorkersLock);
  for (auto& worker : state->Workers) worker->Terminate(false);
}

THFTPJob* THFTPJobs::FindActiveDuplicate(const std::string& localPath,
                                         const std::string& remotePath,
                                         const std::string& hostName) {
  std::lock_guard<std::recursive_mutex> lock(State->JobsLock);
  for (auto& job : State->Jobs)
    if (job->Taken && SameText(job->LocalPath, localPath) &&
        SameText(job->RemotePath, remotePath) && SameText(job->HostName, hostName))
      return job.get();
  return nullptr;
}

// The order added is the order on the server (the listing, leftovers, game
// files, the catalogue, the pages, the clean-up). Locked files raise 917 and
// are handed out only when nothing else is left.
THFTPJob* THFTPJobs::PickNext(TState& state, bool checkLocks,
                              const std::function<bool(const THFTPJob&)>& locked) {
  int lockedCount = 0;
  for (std::size_t i = 0; i < state.Jobs.size(); ++i) {
    THFTPJob* job = state.Jobs[i].get();
    if (job->Excluded || job->Taken || job->FileSize <= 0) continue;
    if (job->Kind != THFTPJobKind::Store && lockedCount > 0)
      break;  // a step waits for the files before it
    if (checkLocks && job->Kind == THFTPJobKind::Store && quorvel::IsFileLocked(job->LocalPath)) {
      if (!locked(*job)) return nullptr;
      ++lockedCount;
      continue;
    }
    return job;
  }
  if (lockedCount > 0) return PickNext(state, false, locked);
  return nullptr;
}

void THFTPJobs::HandOut() {
  auto state = State;
  std::lock_guard<std::recursive_mutex> jobsLock(state->JobsLock);
  if (state->Jobs.empty()) return;
  std::lock_guard<std::recursive_mutex> workersLock(state->WorkersLock);
  while (static_cast<int>(state->Workers.size()) < MaxConnections)
    state->Workers.push_back(std::make_shared<THFTP>(*this, Timings));
  state->Connections = MaxConnections;
  // After a delivery the collection may be gone.
  THFTPJob* job = PickNext(*state, true, [&](const THFTPJob& locked) {
    Deliver(locked, "917 Can't open file");
    return !state->Destroyed;
  });
  if (state->Destroyed || !job) return;
  int limit = std::min<int>(MaxConnections, static_cast<int>(state->Workers.size()));
  for (int i = 0; i < limit; ++i) {
    std::shared_ptr<THFTP> worker = state->Workers[static_cast<std::size_t>(i)];
    // A worker that still holds a job is busy whatever its Idle flag says
    // (it sets Idle while it waits, possibly just after being given a job).
    bool available = (!worker->Started() || worker->Idle()) && worker->HeldJobId() < 0;
    if (!available) continue;
    job->Taken = true;
    AssignJob(*worker, *job);
    return;
  }
}

void THFTPJobs::AssignJob(THFTP& worker, THFTPJob& job) {
  auto state = State;
  if (worker.HeldJobId() >= 0) {
    THFTPJob record = job;  // a record of its own: the worker may be filling its event
    Deliver(record, "907 ERRORRRRR 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(Timings.RetryPauseMs));
    return;
  }
  worker.TakeJob(job);
  if (!worker.Started()) {
    THFTPJob record = job;
    Deliver(record, "starting job");
    if (state->Destroyed) return;
    worker.Start();
  }
}

void THFTPJobs::DecreaseConnections() {
  if (MaxConnections > 1) --MaxConnections;
  std::lock_guard<std::recursive_mutex> lock(State->JobsLock);
  State->Connections = MaxConnections;
}

void THFTPJobs::Deliver(const THFTPJob& job, const std::string& text) {
  if (!OnEvent) return;
  THFTPEventHandler handler = OnEvent;  // the handler may destroy us while it runs
  handler(THFTPEvent{&job, text});
}

int THFTPJobs::JobCount() const {
  std::lock_guard<std::recursive_mutex> lock(State->JobsLock);
  return static_cast<int>(State->Jobs.size());
}

int THFTPJobs::WorkerCount() const {
  std::lock_guard<std::recursive_mutex> lock(State->WorkersLock);
  return static_cast<int>(State->Workers.size());
}

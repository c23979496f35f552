// The job collection and its worker against a real FTP server: scheduling,
// exclusion, locked and vanished files, hosts, and the failure paths.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "publish/ftp_test_server.h"
#include "publish/upload_run.h"

namespace fs = std::filesystem;

namespace {

// The files in the order the worker started on them (one entry per first 301).
std::vector<std::string> StartOrder(const TUploadRun& run) {
  std::vector<std::string> order;
  // Consecutive starts of one file count once, so a retry right after its own start adds nothing,
  // while a file started again after another one appears twice.
  for (const auto& e : run.Events)
    if (e.Text == "301 JOB START" && (order.empty() || order.back() != e.File))
      order.push_back(e.File);
  return order;
}

// Returns Events.size() when the text is absent, so EXPECT_LT against the size checks presence,
// and a missing event sorts after every found one.
std::size_t IndexOf(const TUploadRun& run, const std::string& text, std::size_t from = 0) {
  for (std::size_t i = from; i < run.Events.size(); ++i)
    if (run.Events[i].Text == text) return i;
  return run.Events.size();
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps std::toupper away from negative char values, which it does not
  // accept.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TEST(Engine, OrderAddedExcludedAndEmptyFilesNeverSent) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  // The first job occupies the only worker while the others are queued.
  run.Add(local.Write("first.bin", 50), "up\\", server.HostName());
  // Files with these endings are never sent, whatever their case.
  for (const char* excluded : {"a.BAK", "b.obj", "c.Tds", "d.~cpp"})
    run.Add(local.Write(excluded, 10), "up\\", server.HostName());
  // A zero-byte file is not sent either.
  run.Add(local.Write("zero.bin", 0), "up\\", server.HostName());
  run.Add(local.Write("five.bin", 500), "up\\", server.HostName());
  run.Add(local.Write("hundred1.bin", 100), "up\\", server.HostName());
  run.Add(local.Write("three.bin", 300), "up\\", server.HostName());
  run.Add(local.Write("hundred2.bin", 100), "up\\", server.HostName());
  run.Add(local.Write("e.~", 1000), "up\\", server.HostName());
  // Six files are done: first.bin and five more, including "e.~", whose ending differs from the
  // excluded "d.~cpp".
  ASSERT_TRUE(run.DoneCount(6)) << run.Log();

  // After first.bin the files go in the order they were added, not by size: the 500-byte file
  // comes before the 100-byte one.
  EXPECT_EQ(StartOrder(run), (std::vector<std::string>{"first.bin", "five.bin", "hundred1.bin",
                                                       "three.bin", "hundred2.bin", "e.~"}));
  // No event at all names an excluded or empty file.
  for (const auto& e : run.Events)
    for (const char* silent : {"a.BAK", "b.obj", "c.Tds", "d.~cpp", "zero.bin"})
      EXPECT_NE(e.File, silent) << e.Text;
  for (const char* silent : {"a.BAK", "b.obj", "c.Tds", "d.~cpp", "zero.bin"})
    EXPECT_FALSE(fs::exists(server.Home() / "up" / silent)) << silent;
  for (const char* sent : {"first.bin", "five.bin", "hundred1.bin", "three.bin", "e.~"})
    EXPECT_EQ(ReadFile(server.Home() / "up" / sent), ReadFile(local.Root() / sent)) << sent;
  // The excluded and the empty file stay queued.
  EXPECT_TRUE(run.RunUntil([&] { return run.Jobs->JobCount() == 5; })) << run.Jobs->JobCount();
  // Only one worker was ever started for the whole run.
  EXPECT_EQ(run.Jobs->WorkerCount(), 1);
  // The finished job's event still carries its size.
  auto done = std::find_if(run.Events.begin(), run.Events.end(),
                           [](const auto& e) { return e.Text == "302 JOB DONE"; });
  ASSERT_NE(done, run.Events.end());
  EXPECT_EQ(done->FileSize, 50);
}

TEST(Engine, DuplicatesRefusedOnlyWhileTaken) {
  // The server takes a.bin's bytes slowly: its job is surely still taken when
  // the duplicate comes (a worker goes on by itself, however busy the test).
  TFtpServerOptions slow;
  // a.bin is three times this limit, so its store cannot be over before the duplicate is tried.
  slow.ReadLimit = 64 * 1024;
  TFtpTestServer server(slow);
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  std::string a = local.Write("a.bin", 192 * 1024);
  std::string b = local.Write("b.bin", 20);
  TUploadRun run;
  ASSERT_NE(run.Add(a, "up\\a.bin", server.HostName()), nullptr);  // taken at once
  // The same file and target in upper case is refused while a.bin's job is taken, so the
  // comparison ignores case.
  EXPECT_EQ(run.Jobs->AddJob(Upper(a), "UP\\A.BIN", server.HostName(), "tester", "x", 10), nullptr);
  // b.bin is added twice while neither copy is taken; both are accepted with consecutive ids.
  const THFTPJob* first = run.Add(b, "up\\b.bin", server.HostName());
  const THFTPJob* second = run.Add(b, "up\\b.bin", server.HostName());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->JobId, second->JobId);
  EXPECT_EQ(second->JobId, first->JobId + 1);
  // Three done: a.bin and both copies of b.bin, so a duplicate goes through when its twin is not
  // taken.
  ASSERT_TRUE(run.DoneCount(3)) << run.Log();
  // Once all are done the collection is left with no jobs.
  EXPECT_TRUE(run.RunUntil([&] { return run.Jobs->JobCount() == 0; }));
}

TEST(Engine, LockedFileRaises917AndGoesLast) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  std::string lockedPath = local.Write("locked.bin", 100);
  int fd = ::open(lockedPath.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // An exclusive flock on an open descriptor keeps the file locked while the jobs are added and
  // run.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  TUploadRun run;
  run.Add(local.Write("first.bin", 50), "up\\", server.HostName());
  run.Add(lockedPath, "up\\", server.HostName());
  run.Add(local.Write("s200.bin", 200), "up\\", server.HostName());
  run.Add(local.Write("s300.bin", 300), "up\\", server.HostName());
  // The lock is held until all four are done, so every hand-out sees locked.bin locked.
  ASSERT_TRUE(run.DoneCount(4)) << run.Log();
  ::close(fd);

  // locked.bin was added second but starts last, after the files behind it.
  EXPECT_EQ(StartOrder(run),
            (std::vector<std::string>{"first.bin", "s200.bin", "s300.bin", "locked.bin"}));
  // One 917 per hand-out while it is queued (two additions, two finished
  // jobs, the last hand-out), and one more when its own pass finds it locked.
  EXPECT_GE(run.Count("917 Can't open file"), 4);
  // Every 917 names locked.bin and no other file.
  for (const auto& e : run.Events) {
    if (e.Text == "917 Can't open file") {
      EXPECT_EQ(e.File, "locked.bin");
    }
  }
  // The lock is advisory here: the file is sent all the same.
  EXPECT_EQ(ReadFile(server.Home() / "up" / "locked.bin"), ReadFile(lockedPath));
}

TEST(Engine, VanishedFileIsAFailureNeverDone) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  run.Add(local.Write("first.bin", 50), "up\\", server.HostName());
  std::string gone = local.Write("gone.bin", 100);
  run.Add(gone, "up\\", server.HostName());
  // Removed after being queued; first.bin keeps the only worker busy, so the file is gone before
  // its job starts.
  fs::remove(gone);
  // One final 911 marks the job as given up.
  ASSERT_TRUE(run.RunUntil([&] { return run.CountPrefix("911 ") == 1; })) << run.Log();
  EXPECT_EQ(run.Count("302 JOB DONE"), 1) << run.Log();
  // Two missing-file errors: the first try and one retry before the failure is final.
  EXPECT_EQ(run.Count("906 ERROR WHILE UPLOADING FILE (gone.bin is missing)"), 2) << run.Log();
  // The final message names the full local path.
  EXPECT_NE(run.Events.back().Text.find(gone + " is missing"), std::string::npos);
  // No PUT is sent for the missing file.
  EXPECT_EQ(run.Count("PUT gone.bin"), 0);
  EXPECT_FALSE(fs::exists(server.Home() / "up" / "gone.bin"));
}

TEST(Engine, AnotherHostReconnects) {
  TFtpTestServer one, two;
  ASSERT_TRUE(one.Running() && two.Running());
  TLocalFiles local;
  TUploadRun run;
  run.Add(local.Write("a.bin", 10), "a.bin", one.HostName());
  ASSERT_TRUE(run.DoneCount(1)) << run.Log();
  run.Add(local.Write("b.bin", 10), "b.bin", two.HostName());
  ASSERT_TRUE(run.DoneCount(2)) << run.Log();
  // The worker must disconnect from the first host before connecting to the second.
  std::size_t away = IndexOf(run, "Disconnecting from " + one.HostName());
  std::size_t to = IndexOf(run, "connecting to " + two.HostName());
  EXPECT_LT(away, to) << run.Log();
  // Also shows that the connect event exists at all, as IndexOf returns the size when it does not.
  EXPECT_LT(to, run.Events.size()) << run.Log();
  EXPECT_TRUE(fs::exists(one.Home() / "a.bin"));
  EXPECT_TRUE(fs::exists(two.Home() / "b.bin"));
}

TEST(Engine, WrongPasswordIsFinalAfterOneRetry) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  const std::string wrong = "not-the-Pw-4711";
  run.Add(local.Write("a.bin", 10), "a.bin", server.HostName(), wrong);
  ASSERT_TRUE(run.RunUntil([&] { return run.CountPrefix("911 ") == 1; })) << run.Log();
  // Two 530 refusals: one try and one retry, then the failure is final.
  EXPECT_EQ(run.Count("902 530 Authentication failed."), 2) << run.Log();
  EXPECT_EQ(run.Events.back().Text, "911 The server refused the login: 530 Authentication failed.");
  // Destroying the collection ends the run; WaitForWorkers then waits for the workers to stop.
  run.Jobs.reset();
  std::size_t delivered = run.Events.size();
  ASSERT_TRUE(THFTPJobs::WaitForWorkers(5000));
  // No event arrives after the collection is gone.
  EXPECT_EQ(run.Events.size(), delivered);
  EXPECT_EQ(run.Count("301 JOB START"), 2);
  // The password never appears in any event text.
  for (const auto& e : run.Events) EXPECT_EQ(e.Text.find(wrong), std::string::npos) << e.Text;
  EXPECT_FALSE(fs::exists(server.Home() / "a.bin"));
}

TEST(Engine, TooManyConnectionsGivesTheJobBackAndRetries) {
  TFtpServerOptions options;
  // The server allows one connection per address.
  options.MaxConsPerIp = 1;
  TFtpTestServer server(options);
  ASSERT_TRUE(server.Running());
  // Another client holds the only connection the server allows us.
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.Port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  TLocalFiles local;
  TUploadRun run;
  run.Add(local.Write("a.bin", 1000), "a.bin", server.HostName());
  // Waits for at least two cancellations while the slot is still held.
  ASSERT_TRUE(run.RunUntil([&] { return run.Count("909 Upload canceled") >= 2; })) << run.Log();
  ::close(blocker);
  ASSERT_TRUE(run.DoneCount(1)) << run.Log();

  // The order must be: the limit lowered, then the job canceled, then started again for the same
  // file.
  std::size_t tooMany = IndexOf(run, "903 Decreasing maximum number of connections");
  std::size_t canceled = IndexOf(run, "909 Upload canceled", tooMany);
  std::size_t again = IndexOf(run, "301 JOB START", canceled);
  EXPECT_LT(tooMany, canceled);
  EXPECT_LT(canceled, again);
  EXPECT_LT(again, run.Events.size());
  EXPECT_EQ(run.Events[again].File, "a.bin");
  // Refused connections never show as login failures.
  EXPECT_EQ(run.CountPrefix("902"), 0);
  // The collection keeps the lowered limit of one connection.
  EXPECT_EQ(run.Jobs->MaxConnections, 1);
  EXPECT_EQ(ReadFile(server.Home() / "a.bin"), ReadFile(local.Root() / "a.bin"));
}

TEST(Engine, SessionCutDuringStoreIsRetriedToACompleteFile) {
  TFtpServerOptions options;
  // The server cuts the session after 64 KiB of a 600 KiB file, so the first store cannot finish.
  options.CutAfterBytes = 64 * 1024;
  TFtpTestServer server(options);
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  std::string big = local.Write("big.bin", 600 * 1024);
  TUploadRun run;
  run.Add(big, "site\\big.bin", server.HostName());
  ASSERT_TRUE(run.DoneCount(1)) << run.Log();
  auto commands = server.Commands();
  // The server's own command log records the cut.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "-- session cut"), commands.end());
  // One upload error and two starts: a single retry ends with the whole file stored.
  EXPECT_EQ(run.CountPrefix("906 ERROR WHILE UPLOADING FILE ("), 1) << run.Log();
  EXPECT_EQ(run.Count("301 JOB START"), 2);
  EXPECT_EQ(ReadFile(server.Home() / "site" / "big.bin"), ReadFile(big));
}

TEST(Engine, IdleConnectionIsKeptAliveWithNoop) {
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  THFTPTimings timings = FastTimings();
  timings.NoopCountdown = 2;  // NOOP on every 4th wait step
  TUploadRun run(timings);
  run.Add(local.Write("a.bin", 10), "a.bin", server.HostName());
  ASSERT_TRUE(run.DoneCount(1)) << run.Log();
  auto noops = [&] {
    auto commands = server.Commands();
    return std::count(commands.begin(), commands.end(), "NOOP");
  };
  // Waits for at least two NOOPs in the server's log while the connection is idle.
  ASSERT_TRUE(run.RunUntil([&] { return noops() >= 2; }));
  // The keep-alive commands never show in the events.
  for (const auto& e : run.Events) EXPECT_EQ(e.Text.find("NOOP"), std::string::npos);
}

TEST(Engine, FilesGoOnWhileTheUiThreadIsBusy) {
  // A worker ends its job and takes the next one without the UI thread: while
  // that thread handles no events every file is stored, and the events follow
  // in order once it does.
  TFtpTestServer server;
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    run.Add(local.Write(names.back(), 100 + i), "up\\", server.HostName());
  }
  auto stored = [&] {
    return std::all_of(names.begin(), names.end(),
                       [&](const auto& name) { return fs::exists(server.Home() / "up" / name); });
  };
  // Plain sleeping processes no Qt events, so for these 10 seconds the worker gets no help from
  // the test thread.
  QDeadlineTimer deadline(10000);
  while (!stored() && !deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(stored()) << "the worker waited for the UI thread";
  // The files are stored but no 302 has been delivered yet: events wait for the test thread.
  EXPECT_EQ(run.Count("302 JOB DONE"), 0);
  // DoneCount lets the events through; they must then be complete and in order.
  ASSERT_TRUE(run.DoneCount(5)) << run.Log();
  EXPECT_EQ(StartOrder(run), names);
  EXPECT_TRUE(run.RunUntil([&] { return run.Jobs->JobCount() == 0; }));
}

TEST(Engine, FailuresInARowAreFinalWithinTheBudget) {
  // A server that accepts the connection and never greets: every try waits
  // out the reply time-out. No try is begun that could end past the budget.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port stays 0 from the zero-initialized address, so bind takes a free port, which getsockname
  // reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  // Connections wait in the backlog and are never accepted, so no greeting is ever sent.
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  THFTPTimings timings = FastTimings();
  timings.ReadTimeoutMs = 300;
  timings.RetryPauseMs = 100;
  timings.MaxRetryPauseMs = 800;
  timings.FailureBudgetMs = 1500;
  TLocalFiles local;
  TUploadRun run(timings);
  QElapsedTimer clock;
  clock.start();
  run.Add(local.Write("a.bin", 10), "up\\", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  ASSERT_TRUE(run.RunUntil([&] { return run.CountPrefix("911 ") == 1; })) << run.Log();
  // The whole run, from adding the job to the final failure, stays within the failure budget.
  EXPECT_LE(clock.elapsed(), timings.FailureBudgetMs);
  // Exactly three connect failures fit in the 1500 ms budget at these settings before the job is
  // given up.
  EXPECT_EQ(run.CountPrefix("904 "), 3) << run.Log();
  EXPECT_EQ(run.Events.back().Text.find("911 Could not connect to 127.0.0.1:"), 0u) << run.Log();
  EXPECT_NE(run.Events.back().Text.find(": the server sent no greeting within 1 s."),
            std::string::npos)
      << run.Log();
  ::close(listener);
}

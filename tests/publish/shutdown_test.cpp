// Destroying the collection in the middle of an upload: nothing more is
// delivered, the worker breaks off its transfer and ends, nothing is touched
// after it is freed. Also built under AddressSanitizer (publish_shutdown_test_san).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <filesystem>

#include "publish/ftp_test_server.h"
#include "publish/upload_run.h"

namespace {

TFtpServerOptions Slow() {
  TFtpServerOptions options;
  options.ReadLimit = 64 * 1024;  // the transfer below takes seconds
  return options;
}

}  // namespace

TEST(Shutdown, DestroyedFromTheLoopMidTransfer) {
  TFtpTestServer server(Slow());
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  run.Add(local.Write("big.bin", 1024 * 1024), "big.bin", server.HostName());
  run.Add(local.Write("next.bin", 2 * 1024 * 1024), "next.bin", server.HostName());
  ASSERT_TRUE(run.RunUntil([&] { return run.CountPrefix("203 ") >= 3; })) << run.Log();

  QElapsedTimer clock;
  clock.start();
  run.Jobs.reset();
  std::size_t delivered = run.Events.size();
  EXPECT_TRUE(THFTPJobs::WaitForWorkers(10000));
  std::printf("worker ended %lld ms after the collection was destroyed\n",
              static_cast<long long>(clock.elapsed()));
  run.RunUntil([] { return false; }, 200);  // anything still queued would arrive now
  EXPECT_EQ(run.Events.size(), delivered) << run.Log(delivered);
  EXPECT_EQ(run.Count("302 JOB DONE"), 0);
}

TEST(Shutdown, DestroyedByTheHandlerDuringAnEvent) {
  TFtpTestServer server(Slow());
  ASSERT_TRUE(server.Running());
  TLocalFiles local;
  TUploadRun run;
  run.OnEvent = [&](const THFTPEvent& event) {
    if (event.EventText.rfind("203 ", 0) == 0) run.Jobs.reset();  // as the dialog does on 902
  };
  run.Add(local.Write("big.bin", 1024 * 1024), "big.bin", server.HostName());
  ASSERT_TRUE(run.RunUntil([&] { return !run.Jobs; })) << run.Log();
  std::size_t delivered = run.Events.size();
  EXPECT_TRUE(THFTPJobs::WaitForWorkers(10000));
  run.RunUntil([] { return false; }, 200);
  EXPECT_EQ(run.Events.size(), delivered) << run.Log(delivered);
}

TEST(Shutdown, DestroyedByTheHandlerInsideAHandOut) {
  // 917 is delivered by the collection itself while it picks the next job.
  TLocalFiles local;
  TUploadRun run;
  std::string locked = local.Write("locked.bin", 10);
  int fd = ::open(locked.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  run.OnEvent = [&](const THFTPEvent& event) {
    if (event.EventText.rfind("917", 0) == 0) run.Jobs.reset();
  };
  EXPECT_EQ(run.Jobs->AddJob(locked, "x", "127.0.0.1:1", "u", "p", 10), nullptr);
  EXPECT_FALSE(run.Jobs);
  EXPECT_EQ(run.Count("917 Can't open file"), 1);
  ::close(fd);
}

TEST(Shutdown, UnstartedWorkersAndUnreachableHosts) {
  TLocalFiles local;
  {
    // Only excluded jobs: a worker is created but never started.
    TUploadRun run;
    run.Add(local.Write("a.BAK", 10), "a.BAK", "127.0.0.1:1");
    EXPECT_EQ(run.Jobs->WorkerCount(), 1);
  }
  {
    // Nobody listens: 904, saying so, again and again until destroyed.
    TUploadRun run;
    run.Add(local.Write("a.bin", 10), "a.bin", "127.0.0.1:1");
    const std::string refused =
        "904 Could not connect to 127.0.0.1:1: the connection was refused (nothing listens on "
        "port 1).";
    ASSERT_TRUE(run.RunUntil([&] { return run.Count(refused) >= 2; })) << run.Log();
    run.Jobs.reset();
    EXPECT_TRUE(THFTPJobs::WaitForWorkers(10000));
  }
}

// The CPU time (every thread) of one update of a games folder, or of one full
// conversion, measured inside the process: what a watch cycle pays, without
// the start of a program around it. Prints the seconds.
// usage: quorvel_update_probe update|convert INPUT.pgn FOLDER
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "convert/conversion.h"
#include "convert/incremental.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// As quorvel-convert converts, into an empty folder.
bool Convert(const std::filesystem::path& input, const std::filesystem::path& folder,
             std::string& error) {
  TPGNText text;
  if (!quorvel::ReadPgnFile(input, text, error, quorvel::DefaultJobs())) return false;
  quorvel::Conversion conversion;
  conversion.LoadText(std::move(text));
  std::filesystem::create_directories(folder);
  bool ok = conversion.Start(folder, 0, error);
  while (ok && !conversion.Finished()) {
    ok = conversion.ConvertSlice(std::chrono::milliseconds(100), error);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool update = argc == 4 && std::strcmp(argv[1], "update") == 0;
  if (argc != 4 || (!update && std::strcmp(argv[1], "convert") != 0)) {
    std::fprintf(stderr, "usage: quorvel_update_probe update|convert INPUT.pgn FOLDER\n");
    return 2;
  }
  std::string error;
  quorvel::UpdateResult result;
  const double before = CpuSeconds();
  const bool ok = update ? quorvel::UpdateGamesFolderFromFile(argv[2], argv[3], 0, result, error)
                         : Convert(argv[2], argv[3], error);
  const double after = CpuSeconds();
  if (!ok) {
    std::fprintf(stderr, "quorvel_update_probe: %s\n", error.c_str());
    return 1;
  }
  std::printf("%.4f\n", after - before);
  return 0;
}

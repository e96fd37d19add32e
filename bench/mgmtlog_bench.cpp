// The chip's full event log (-f, 200 external entries) collected by the
// real harvester at log level 4 (every external entry adds 91 Verbose trace
// lines to the core log, and so to the result file) next to the same run at
// level 2. Printed: wall time per run and result-file size at each level,
// and their ratios. A benchmark never fails a run.
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFiles.h"

namespace {

typedef std::chrono::steady_clock TClock;

const char* const kCodes[] = {"00019501", "00151100", "1601", "FFFFFFFF", "I9990650"};

using tavixbench::MakeDir;
using tavixbench::RemoveTree;

// A synthetic chip machine with 200 external entries.
void WriteProfile(const std::string& dir) {
  std::ofstream p(dir + "/sp.profile");
  p << "tavix-machine-profile 1\n# synthetic\nprobe skarn true\nprobe wdnstop true\nbox-id 2\n";
  for (int i = 0; i < 200; ++i) {
    const std::string code = kCodes[i % 5];
    char head[64];
    std::snprintf(head, sizeof(head), "%s -> pass 90 00 1F AB %02X %02X E1", i == 0 ? "skarn 0x90" : "skarn 0x10",
                  (i >> 8) & 0xFF, i & 0xFF);
    p << head;
    for (unsigned char c : code) {
      char b[4];
      std::snprintf(b, sizeof(b), " %02X", c);
      p << b;
    }
    p << " 00\n";
  }
  p << "skarn 0x10 -> pass 00 00 00\n";
}

long long ResultSize(const std::string& dir) {
  long long size = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".xml.gz") == 0 && name.find("TAVIX_Output") != 0) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) == 0)
          size = st.st_size;
      }
    }
    closedir(d);
  }
  return size;
}

// One harvester run; its wall time in seconds, -1 when it failed.
double Run(const std::string& machine, int level, long long* size) {
  const std::string out = MakeDir("/tmp", "mgmtlog_bench_out");
  const std::string program = std::string(TAVIX_DIST_DIR) + "/harvester";
  const TClock::time_point start = TClock::now();
  pid_t pid = fork();
  if (pid == 0) {
    const std::string profile = "TAVIX_MACHINE_PROFILE=" + machine;
    const std::string logLevel = "TAVIX_LOGLEVEL=" + std::to_string(level);
    const char* env[] = {"PATH=/usr/bin:/bin", profile.c_str(), logLevel.c_str(),
                         "TAVIX_TEST_LOCAL_TIME=20110302070509.000000+060", nullptr};
    if (chdir(out.c_str()) != 0)
      _exit(127);
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout))
      _exit(127);
    execle(program.c_str(), program.c_str(), "-b", "-f", "-d", out.c_str(), static_cast<char*>(nullptr), env);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  *size = ResultSize(out);
  RemoveTree(out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

} // namespace

int main() {
  const std::string machine = MakeDir("/tmp", "mgmtlog_bench_machine");
  WriteProfile(machine);
  const int kRuns = 3;
  double best[2] = {1e9, 1e9};
  long long size[2] = {0, 0};
  const int levels[2] = {2, 4};
  for (int r = 0; r < kRuns; ++r)
    for (int l = 0; l < 2; ++l) {
      const double t = Run(machine, levels[l], &size[l]);
      if (t < 0) {
        std::printf("mgmtlog_bench: harvester failed at level %d\n", levels[l]);
        RemoveTree(machine);
        return 0;
      }
      if (t < best[l])
        best[l] = t;
    }
  RemoveTree(machine);
  std::printf("chip log, 200 external entries (-f), best of %d runs:\n", kRuns);
  std::printf("  level 2 (baseline): %.3f s, result %lld bytes\n", best[0], size[0]);
  std::printf("  level 4:            %.3f s, result %lld bytes\n", best[1], size[1]);
  std::printf("  ratio level 4 / level 2: time %.2f, result size %.2f\n", best[1] / best[0],
              size[0] ? static_cast<double>(size[1]) / size[0] : 0.0);
  return 0;
}

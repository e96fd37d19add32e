// Whole runs of the installed harvester, each as a child process (scrubbed
// environment, its own -d directory, stdin from /dev/null), measured in the
// same run as their baselines:
//   - the demo and demo-chip machines collected (-b -v -text) next to
//     `-b -i <that run's own result file> -v -text`: the ratio is what
//     collecting costs beyond building the model and the reports;
//     wall time and peak memory (the child's rusage) of each;
//   - growth: machine profiles with 10x, 100x and 1000x the demo's sensors,
//     event-log entries and device pages, made by make_scaled_profile.py in
//     this program's temporary directory (removed at the end): time per item
//     relative to 1x, and the cost of each added item from scale to scale,
//     which stays flat while the run is linear; and each kind grown alone
//     to 10x, 100x and 1000x, for the cost of one item of that kind and
//     whether it stays flat (the mixed machine's mix changes past 255
//     processors, where the sensors stop growing, so its cost per item
//     shifts towards the dearest kind even when every kind is linear);
//   - device economy: the service-processor requests of one demo run
//     (TAVIX_SP_REQUEST_LOG) against the distinct requests, and every
//     request sent more than once that is neither part of a "read next"
//     sequence nor a retry after a failure.
//   - counts of one demo run with the run_counts library preloaded: C++
//     exceptions thrown, and write system calls per MB written;
//   - the whole-run targets at 100x: collecting against reading its own
//     result back and the -v report's share of a -b run, each the median
//     of pairs of runs made back to back (runs minutes apart see different
//     loads on a shared machine), and the cost per item from 10x to 1000x,
//     each next to its goal;
//   - diagnostics: -b -diags next to -b of the same machine, with 100, 400
//     and 1000 tape and optical drives (copies of the demo's device set):
//     CPU time and peak memory per drive, which stay flat while the
//     diagnostics are linear in the number of drives.
// Every figure is printed as a counter or a ratio; a benchmark never fails
// a run. With --benchmark_filter only the machines of the chosen
// benchmarks are made.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>

#include "BenchFiles.h"

namespace {

typedef std::chrono::steady_clock TClock;

const int kScales[] = {1, 10, 100, 1000};
const int kBreakdownScale = 100;
// Each kind alone at these scales: the cost per added item between the
// first two and between the last two.
const int kGrowScales[] = {10, 100, 1000};
const int kTargetScale = 100;
// The whole-run targets: what collecting may cost beyond reading the same
// snapshot back, what the -v report may add to a -b run, how far the cost
// per item may drift from 10x to 1000x, and how many exceptions a demo run
// may throw (absence is answered without one).
const double kCollectGoal = 1.2;
const double kReportShareGoal = 0.25;
const double kFlatGoal = 1.2;
const long kThrowGoal = 50;
// Pairs of runs behind each of the two whole-run ratios.
const int kTargetPairs = 7;
// Copies of the demo's device set behind the diagnostics figures (5 tape
// and optical drives each), and how far the cost per drive may drift from
// the first to the last.
const int kDiagScales[] = {20, 80, 200};
const double kDiagFlatGoal = 1.2;
const char* const kGrowKinds[] = {"sensors", "log", "devices"};

using tavixbench::MakeDir;
using tavixbench::RemoveTree;

// The result file a run left in its -d directory (the one snapshot that is
// not the console log); empty when there is none.
std::string ResultFile(const std::string& dir) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".xml.gz") == 0 && name.find("TAVIX_Output") != 0)
        found = dir + "/" + name;
    }
    closedir(d);
  }
  return found;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from.c_str(), std::ios::binary);
  std::ofstream out(to.c_str(), std::ios::binary);
  out << in.rdbuf();
  return in.good() && out.good();
}

struct TRunResult {
  bool ok = false;
  double seconds = 0; // wall time
  double cpu = 0;     // the child's user + system time
  double peakMiB = 0;
};

// One harvester run in `out`: the environment holds only PATH and `env`.
TRunResult RunHarvester(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& out) {
  const std::string program = std::string(TAVIX_DIST_DIR) + "/harvester";
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  argStrings.push_back("-d");
  argStrings.push_back(out);
  std::vector<std::string> envStrings{"PATH=/usr/bin:/bin"};
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argStrings)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : envStrings)
    envp.push_back(&e[0]);
  envp.push_back(nullptr);

  TRunResult result;
  const TClock::time_point start = TClock::now();
  const pid_t pid = fork();
  if (pid < 0)
    return result;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(out.c_str()) != 0)
      _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid)
    return result;
  result.seconds = std::chrono::duration<double>(TClock::now() - start).count();
  result.cpu =
      usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  result.peakMiB = usage.ru_maxrss / 1024.0; // kilobytes on Linux
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// The count of make_scaled_profile.py that a kind of --grow makes.
const char* CountKey(const std::string& kind) {
  return kind == "sensors" ? "sensors" : kind == "log" ? "log-entries" : "device-pages";
}

// Counts of a made profile, as make_scaled_profile.py prints them.
typedef std::map<std::string, long> TCounts;

struct TMachine {
  std::string name;                  // "demo", "demo-chip", "scaled-10"
  std::string profile;               // the profile directory
  std::string result;                // a copy of its collecting run's result file
  std::vector<std::string> requests; // its service-processor request log
  TCounts counts;                    // scaled profiles only
  long items = 0;
};

struct TFigures {
  double best = 0; // the fastest run, wall seconds
  double cpu = 0;  // the least CPU time of a run
  double peakMiB = 0;
  bool measured = false;
};

struct TFixture {
  std::string dir;
  std::map<std::string, TMachine> machines;
  std::map<std::string, TFigures> figures; // by benchmark name
  std::vector<std::string> problems;
  long inputRequests = -1; // service-processor requests of the demo's -i run

  TFixture() {
    const char* tmp = std::getenv("TMPDIR");
    dir = MakeDir(tmp && *tmp ? tmp : "/tmp", "harvester_run");
  }
  ~TFixture() { RemoveTree(dir); }

  std::vector<std::string> Env(const TMachine& m, const std::string& requestLog = std::string()) const {
    std::vector<std::string> env{"TAVIX_MACHINE_PROFILE=" + m.profile};
    if (!requestLog.empty())
      env.push_back("TAVIX_SP_REQUEST_LOG=" + requestLog);
    return env;
  }

  static std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line))
      lines.push_back(line);
    return lines;
  }

  // One untimed collecting run: the result file for the -i runs and the
  // request log for the economy.
  bool Prepare(TMachine& m) {
    const std::string out = MakeDir(dir, "prepare");
    const std::string log = dir + "/" + m.name + ".requests";
    const TRunResult run = RunHarvester({"-b", "-v", "-text"}, Env(m, log), out);
    const std::string result = ResultFile(out);
    bool ok = run.ok && !result.empty();
    if (ok) {
      m.result = dir + "/" + m.name + ".xml.gz";
      ok = CopyFile(result, m.result);
    }
    m.requests = ReadLines(log);
    std::remove(log.c_str());
    RemoveTree(out);
    if (!ok)
      problems.push_back("the collecting run of " + m.name + " failed; its figures are missing");
    return ok;
  }

  bool AddDemo(const std::string& name) {
    TMachine m;
    m.name = name;
    m.profile = std::string(TAVIX_DIST_DIR) + "/data/profiles/" + name;
    if (!Prepare(m))
      return false;
    machines[name] = m;
    return true;
  }

  // A profile made by make_scaled_profile.py: `grow` names the kinds that
  // grow (all when empty).
  bool AddScaled(int scale, const std::string& grow = std::string()) {
    TMachine m;
    m.name = (grow.empty() ? "scaled-" : "grow-" + grow + "-") + std::to_string(scale);
    m.profile = dir + "/" + m.name;
    const std::string command = "python3 '" + std::string(TAVIX_BENCH_SOURCE_DIR) +
                                "/make_scaled_profile.py' --demo '" + TAVIX_DIST_DIR + "/data/profiles/demo' --scale " +
                                std::to_string(scale) + " --out '" + m.profile + "'" +
                                (grow.empty() ? std::string() : " --grow " + grow) + " </dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, p)) {
        std::istringstream words(line);
        std::string key;
        long value = 0;
        if (words >> key >> value)
          m.counts[key] = value;
      }
      if (pclose(p) != 0)
        m.counts.clear();
    }
    if (m.counts.empty()) {
      problems.push_back("make_scaled_profile.py failed at scale " + std::to_string(scale));
      RemoveTree(m.profile);
      return false;
    }
    m.items = m.counts["sensors"] + m.counts["log-entries"] + m.counts["device-pages"];
    if (!grow.empty())
      m.items = m.counts[CountKey(grow)];
    if (!Prepare(m)) {
      RemoveTree(m.profile);
      return false;
    }
    machines[m.name] = m;
    return true;
  }

  void Note(const std::string& bench, const TRunResult& run) {
    TFigures& f = figures[bench];
    if (!f.measured || run.seconds < f.best)
      f.best = run.seconds;
    if (!f.measured || run.cpu < f.cpu)
      f.cpu = run.cpu;
    f.peakMiB = std::max(f.peakMiB, run.peakMiB);
    f.measured = true;
  }
};

TFixture* gFixture = nullptr;

// How a timed run is made: collecting with the reports (-b -v -text),
// reading the machine's own result file back with the same reports,
// collecting with fewer of them, or collecting and running the
// diagnostics (-b -diags).
enum class ERun { kCollect, kInput, kPlain, kHtmlOnly, kDiags };

// The options of a run of that kind.
std::vector<std::string> RunArguments(const TMachine& m, ERun kind) {
  std::vector<std::string> args{"-b"};
  if (kind == ERun::kInput) {
    args.push_back("-i");
    args.push_back(m.result);
  }
  if (kind == ERun::kDiags) {
    args.push_back("-diags");
    return args;
  }
  if (kind != ERun::kPlain)
    args.push_back("-v");
  if (kind == ERun::kCollect || kind == ERun::kInput)
    args.push_back("-text");
  return args;
}

// Timed runs of one machine.
void BM_Run(benchmark::State& state, const std::string& bench, const std::string& machine, ERun kind) {
  TFixture& f = *gFixture;
  auto found = f.machines.find(machine);
  if (found == f.machines.end()) {
    state.SkipWithError(("no " + machine + " machine").c_str());
    return;
  }
  const TMachine& m = found->second;
  const std::vector<std::string> args = RunArguments(m, kind);
  const bool input = kind == ERun::kInput;
  double peak = 0, cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    const std::string out = MakeDir(f.dir, "run");
    const TRunResult run = RunHarvester(args, f.Env(m), out);
    RemoveTree(out);
    if (!run.ok) {
      state.SkipWithError(("harvester failed on " + machine).c_str());
      f.problems.push_back("a timed run of " + machine + (input ? " -i" : "") + " failed");
      break;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakMiB);
    cpu += run.cpu;
    ++runs;
    f.Note(bench, run);
  }
  state.counters["peak_MiB"] = peak;
  state.counters["cpu_s"] = runs ? cpu / runs : 0;
  if (m.items > 0 && runs) {
    state.counters["items"] = static_cast<double>(m.items);
    state.counters["cpu_ms_per_item"] = cpu / runs / m.items * 1e3;
  }
}

void Register(const std::string& name, const std::string& machine, ERun kind, int iterations) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, machine, kind](benchmark::State& s) { BM_Run(s, name, machine, kind); })
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(iterations);
}

const TFigures* Figures(const std::string& bench) {
  auto f = gFixture->figures.find(bench);
  return f != gFixture->figures.end() && f->second.measured ? &f->second : nullptr;
}

void PrintCollectionCost(const std::string& machine) {
  const TFigures* collect = Figures("collect/" + machine);
  const TFigures* input = Figures("input/" + machine);
  if (!collect || !input || input->best <= 0 || input->cpu <= 0) {
    std::printf("%-10s ratio not measured\n", machine.c_str());
    return;
  }
  std::printf("%-10s collect %6.3f s wall %6.3f s cpu %5.1f MiB | -i of its result %6.3f s wall %6.3f s cpu %5.1f "
              "MiB | ratio wall %.2f, cpu %.2f, memory %.2f\n",
              machine.c_str(), collect->best, collect->cpu, collect->peakMiB, input->best, input->cpu, input->peakMiB,
              collect->best / input->best, collect->cpu / input->cpu,
              input->peakMiB > 0 ? collect->peakMiB / input->peakMiB : 0.0);
}

void PrintGrowth() {
  std::printf("\ngrowth (demo machine made by make_scaled_profile.py; items = sensor readings + event-log entries "
              "+ device pages;\nLEDs do not grow: a fixed table per machine type; processors are one byte, at most "
              "255; the card log reader stops at 4096 entries;\ntimes are the child's CPU time (user + system), "
              "steadier than wall time on a shared machine; wall time beside):\n");
  std::printf("%6s %10s %8s %8s %8s %8s %8s %8s %12s %7s %13s %7s\n", "scale", "processors", "sensors", "entries",
              "pages", "items", "wall s", "cpu s", "ms per item", "vs 1x", "ms per added", "vs 10x");
  const TFigures* base = Figures("collect/scaled-1");
  auto baseMachine = gFixture->machines.find("scaled-1");
  const bool haveBase = base && baseMachine != gFixture->machines.end() && baseMachine->second.items > 0;
  double marginal10 = 0;
  for (int scale : kScales) {
    const std::string name = "scaled-" + std::to_string(scale);
    const TFigures* f = Figures("collect/" + name);
    auto m = gFixture->machines.find(name);
    if (!f || m == gFixture->machines.end() || m->second.items <= 0) {
      std::printf("%6d not measured\n", scale);
      continue;
    }
    const TMachine& machine = m->second;
    const double perItem = f->cpu / machine.items * 1e3;
    const double basePerItem = haveBase ? base->cpu / baseMachine->second.items * 1e3 : 0;
    std::printf("%6d %10ld %8ld %8ld %8ld %8ld %8.3f %8.3f %12.4f %7.3f", scale, machine.counts.at("processors"),
                machine.counts.at("sensors"), machine.counts.at("log-entries"), machine.counts.at("device-pages"),
                machine.items, f->best, f->cpu, perItem, basePerItem > 0 ? perItem / basePerItem : 0.0);
    if (scale > 1 && haveBase && machine.items > baseMachine->second.items) {
      const double marginal = (f->cpu - base->cpu) / (machine.items - baseMachine->second.items) * 1e3;
      if (scale == 10)
        marginal10 = marginal;
      std::printf(" %13.4f %7.3f\n", marginal, marginal10 > 0 ? marginal / marginal10 : 0.0);
    } else {
      std::printf(" %13s %7s\n", "-", "-");
    }
  }
}

// The CPU time of a collecting run of one kind grown alone to `scale`
// (1 is the demo-sized profile) and its count of that kind's items.
bool KindFigures(const std::string& kind, int scale, double& cpu, long& items) {
  const std::string name = scale == 1 ? "scaled-1" : "grow-" + kind + "-" + std::to_string(scale);
  const TFigures* f = Figures("collect/" + name);
  auto m = gFixture->machines.find(name);
  if (!f || m == gFixture->machines.end())
    return false;
  cpu = f->cpu;
  items = scale == 1 ? m->second.counts.at(CountKey(kind)) : m->second.items;
  return true;
}

// CPU milliseconds per item added from scale `from` to scale `to`, one
// kind grown alone; negative when not measured.
double KindCostPerAdded(const std::string& kind, int from, int to) {
  double cpuFrom = 0, cpuTo = 0;
  long itemsFrom = 0, itemsTo = 0;
  if (!KindFigures(kind, from, cpuFrom, itemsFrom) || !KindFigures(kind, to, cpuTo, itemsTo) || itemsTo <= itemsFrom)
    return -1;
  return (cpuTo - cpuFrom) / (itemsTo - itemsFrom) * 1e3;
}

// The cost per added item of each kind at its high end (100x to 1000x)
// over its low end (10x to 100x).
bool KindDrift(const std::string& kind, double& drift) {
  const double low = KindCostPerAdded(kind, kGrowScales[0], kGrowScales[1]);
  const double high = KindCostPerAdded(kind, kGrowScales[1], kGrowScales[2]);
  if (low <= 0 || high < 0)
    return false;
  drift = high / low;
  return true;
}

// One kind grown alone, next to the 1x profile: the cost of each added item
// of that kind, and how it changes from scale to scale.
void PrintBreakdown() {
  std::printf("\neach kind grown alone (the others as in the demo), CPU time per added item:\n");
  std::printf("%-9s %8s %8s %8s %8s %13s %13s %13s %7s\n", "kind", "items 1x", "10x", "100x", "1000x", "ms 1x-100x",
              "ms 10x-100x", "ms 100x-1000x", "drift");
  for (const char* kind : kGrowKinds) {
    std::printf("%-9s", kind);
    for (int scale : {1, kGrowScales[0], kGrowScales[1], kGrowScales[2]}) {
      double cpu = 0;
      long items = 0;
      if (KindFigures(kind, scale, cpu, items))
        std::printf(" %8ld", items);
      else
        std::printf(" %8s", "-");
    }
    for (const auto& segment : {std::make_pair(1, kBreakdownScale), std::make_pair(kGrowScales[0], kGrowScales[1]),
                                std::make_pair(kGrowScales[1], kGrowScales[2])}) {
      const double cost = KindCostPerAdded(kind, segment.first, segment.second);
      if (cost < 0)
        std::printf(" %13s", "-");
      else
        std::printf(" %13.4f", cost);
    }
    double drift = 0;
    if (KindDrift(kind, drift))
      std::printf(" %7.3f\n", drift);
    else
      std::printf(" %7s\n", "-");
  }
}

// A request that is sent again as part of a sequence of the protocol: the
// card's "read next" (dot command type 3) and the integrated processor's
// next-entry command (0x10).
bool ReadNext(const std::string& request) {
  std::istringstream words(request);
  std::string kind, first, second;
  words >> kind >> first >> second;
  return (kind == "dot" && second == "3") || (kind == "skarn" && first == "0x10");
}

void PrintEconomy(const std::string& machine) {
  auto m = gFixture->machines.find(machine);
  if (m == gFixture->machines.end()) {
    std::printf("\n%s: request economy not measured\n", machine.c_str());
    return;
  }
  // A component count is looked up in the list the caller holds; nothing
  // reaches the service processor, so it is counted apart.
  std::vector<std::string> lines;
  size_t lookups = 0;
  for (const std::string& line : m->second.requests)
    if (line.compare(0, 10, "component ") == 0)
      ++lookups;
    else
      lines.push_back(line);
  std::map<std::string, int> sent, afterFailure;
  std::map<std::string, bool> lastFailed;
  std::vector<std::string> order;
  for (const std::string& line : lines) {
    const size_t arrow = line.find(" -> ");
    const std::string request = line.substr(0, arrow);
    const std::string outcome = arrow == std::string::npos ? std::string() : line.substr(arrow + 4);
    if (sent[request]++ == 0)
      order.push_back(request);
    else if (lastFailed[request])
      ++afterFailure[request];
    lastFailed[request] = outcome.compare(0, 4, "fail") == 0 || outcome.compare(0, 9, "no answer") == 0 ||
                          outcome.compare(0, 8, "not sent") == 0;
  }
  int readNext = 0, retries = 0, unexplained = 0;
  std::vector<std::string> listed;
  for (const std::string& request : order) {
    const int repeats = sent[request] - 1;
    if (repeats <= 0)
      continue;
    if (ReadNext(request)) {
      readNext += repeats;
      continue;
    }
    const int retried = afterFailure[request];
    retries += retried;
    if (repeats > retried) {
      unexplained += repeats - retried;
      listed.push_back("    " + std::to_string(sent[request]) + "x " + request +
                       (retried ? " (" + std::to_string(retried) + " after a failure)" : std::string()));
    }
  }
  const size_t distinct = sent.size();
  std::printf("\n%s: %zu service-processor requests, %zu distinct: ratio %.2f (repeats: %d read next, %d after a "
              "failure, %d without either reason)\n",
              machine.c_str(), lines.size(), distinct, distinct ? static_cast<double>(lines.size()) / distinct : 0.0,
              readNext, retries, unexplained);
  std::printf("  (besides %zu component-count lookups in the caller's own list, which send nothing)\n", lookups);
  if (!listed.empty())
    std::printf("  sent more than once without either reason:\n");
  for (const std::string& l : listed)
    std::printf("%s\n", l.c_str());
}

struct TRunCounts {
  bool measured = false;
  long throws = 0;
  unsigned long long writes = 0, bytes = 0;
};

// One untimed collecting run of a demo with the counting library preloaded;
// every process of the run adds its line.
TRunCounts CountRun(const TMachine& m) {
  TRunCounts counts;
  TFixture& f = *gFixture;
  const std::string out = MakeDir(f.dir, "counts");
  const std::string file = f.dir + "/" + m.name + ".counts";
  std::vector<std::string> env = f.Env(m);
  env.push_back(std::string("LD_PRELOAD=") + TAVIX_RUN_COUNTS_LIBRARY);
  env.push_back("TAVIX_BENCH_COUNTS=" + file);
  const bool ok = RunHarvester({"-b", "-v", "-text"}, env, out).ok;
  RemoveTree(out);
  for (const std::string& line : TFixture::ReadLines(file)) {
    std::istringstream words(line);
    std::string a, b, c;
    long throws = 0;
    unsigned long long writes = 0, bytes = 0;
    if (words >> a >> throws >> b >> writes >> c >> bytes && a == "throws" && b == "writes" && c == "bytes") {
      counts.throws += throws;
      counts.writes += writes;
      counts.bytes += bytes;
      counts.measured = ok;
    }
  }
  std::remove(file.c_str());
  return counts;
}

void PrintCounts(const std::string& machine) {
  auto m = gFixture->machines.find(machine);
  const TRunCounts counts = m == gFixture->machines.end() ? TRunCounts() : CountRun(m->second);
  if (!counts.measured) {
    std::printf("%-10s counts not measured\n", machine.c_str());
    return;
  }
  const double megabytes = counts.bytes / 1048576.0;
  std::printf("%-10s exceptions thrown %ld (goal at most %ld: %s) | %llu write calls for %.2f MB: %.0f per MB\n",
              machine.c_str(), counts.throws, kThrowGoal, counts.throws <= kThrowGoal ? "met" : "NOT met",
              counts.writes, megabytes, megabytes > 0 ? counts.writes / megabytes : 0.0);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A ratio of two kinds of run of one machine, CPU time over CPU time: the
// median of `pairs` pairs made back to back (the order turned round each
// time), so that a change of load on a shared machine weighs on both sides
// alike. The medians of each side's CPU time in `cpuA` and `cpuB`; false
// when a run failed.
bool PairedRatio(const std::string& machine, ERun a, ERun b, int pairs, double& ratio, double& cpuA, double& cpuB) {
  TFixture& f = *gFixture;
  auto found = f.machines.find(machine);
  if (found == f.machines.end())
    return false;
  const TMachine& m = found->second;
  std::vector<double> ratios, timesA, timesB;
  for (int i = 0; i < pairs; ++i) {
    double cpu[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool first = (k == 0) == (i % 2 == 0);
      const std::string out = MakeDir(f.dir, "pair");
      const TRunResult run = RunHarvester(RunArguments(m, first ? a : b), f.Env(m), out);
      RemoveTree(out);
      if (!run.ok) {
        f.problems.push_back("a paired run of " + machine + " failed");
        return false;
      }
      cpu[first ? 0 : 1] = run.cpu;
    }
    if (cpu[1] <= 0)
      return false;
    ratios.push_back(cpu[0] / cpu[1]);
    timesA.push_back(cpu[0]);
    timesB.push_back(cpu[1]);
  }
  ratio = Median(ratios);
  cpuA = Median(timesA);
  cpuB = Median(timesB);
  return true;
}

void PrintTarget(const char* what, bool measured, double value, double goal, const char* unit) {
  if (!measured) {
    std::printf("  %-66s not measured\n", what);
    return;
  }
  std::printf("  %-66s %6.3f%s (goal at most %.2f%s: %s)\n", what, value, unit, goal, unit,
              value <= goal ? "met" : "NOT met");
}

// The whole-run targets: the two ratios from runs made in pairs, CPU time
// (user + system).
void PrintTargets() {
  const std::string scaled = "scaled-" + std::to_string(kTargetScale);
  std::printf("\nwhole-run targets at %dx (CPU time; the ratios the median of %d pairs of runs made back to back):\n",
              kTargetScale, kTargetPairs);
  double collectRatio = 0, collectCpu = 0, inputCpu = 0, htmlRatio = 0, htmlCpu = 0, plainCpu = 0;
  const bool collect =
      PairedRatio(scaled, ERun::kCollect, ERun::kInput, kTargetPairs, collectRatio, collectCpu, inputCpu);
  const bool html = PairedRatio(scaled, ERun::kHtmlOnly, ERun::kPlain, kTargetPairs, htmlRatio, htmlCpu, plainCpu);
  if (collect)
    std::printf("  -b -v -text %.3f s, -b -v -text -i of its result %.3f s\n", collectCpu, inputCpu);
  if (html)
    std::printf("  -b %.3f s, -b -v %.3f s\n", plainCpu, htmlCpu);
  PrintTarget("collect / -i of its own result (-b -v -text)", collect, collectRatio, kCollectGoal, "x");
  PrintTarget("what -v adds to a -b run", html, htmlRatio - 1, kReportShareGoal, "");
  // Flat: an item of a kind added near 1000x costs what one added near 10x
  // costs (each kind grown alone; the fixed cost of a run left out, which
  // would make any run look flat). The worst kind counts.
  double worst = 0;
  std::string worstKind;
  bool kinds = true;
  for (const char* kind : kGrowKinds) {
    double drift = 0;
    if (!KindDrift(kind, drift)) {
      kinds = false;
      continue;
    }
    if (worstKind.empty() || drift > worst) {
      worst = drift;
      worstKind = kind;
    }
  }
  PrintTarget(("CPU per added item near 1000x / near 10x (" + (worstKind.empty() ? std::string("-") : worstKind) +
               ", the worst kind)")
                  .c_str(),
              kinds, worst, kFlatGoal, "x");
  // The mixed machine beside it, each item added from 1x.
  const TFigures* base = Figures("collect/scaled-1");
  const TFigures* low = Figures("collect/scaled-10");
  const TFigures* high = Figures("collect/scaled-1000");
  auto baseMachine = gFixture->machines.find("scaled-1");
  auto lowMachine = gFixture->machines.find("scaled-10");
  auto highMachine = gFixture->machines.find("scaled-1000");
  const auto end = gFixture->machines.end();
  const bool flat = base && low && high && baseMachine != end && lowMachine != end && highMachine != end &&
                    lowMachine->second.items > baseMachine->second.items &&
                    highMachine->second.items > baseMachine->second.items && low->cpu > base->cpu;
  double drift = 0;
  if (flat) {
    const double lowCost = (low->cpu - base->cpu) / (lowMachine->second.items - baseMachine->second.items);
    const double highCost = (high->cpu - base->cpu) / (highMachine->second.items - baseMachine->second.items);
    drift = highCost / lowCost;
  }
  if (flat)
    std::printf("  (the mixed machine, items added from 1x, at 1000x / at 10x: %.3fx; its mix shifts to devices)\n",
                drift);
}

// The diagnostics alone: what -diags adds to a -b run of the same machine,
// per tape or optical drive, in CPU time and in peak memory.
void PrintDiagnostics() {
  std::printf("\ndiagnostics (-b -diags against -b of the same machine; tape and optical drives of copies of the "
              "demo's device set;\nleast CPU time of the timed runs, peak memory of the child):\n");
  std::printf("%7s %9s %12s %13s %8s %11s %14s\n", "drives", "-b cpu s", "-diags cpu s", "ms per drive", "-b MiB",
              "-diags MiB", "KiB per drive");
  double firstCpu = 0, lastCpu = 0, firstMemory = 0, lastMemory = 0;
  long firstDrives = 0, lastDrives = 0;
  for (int scale : kDiagScales) {
    const std::string name = "grow-devices-" + std::to_string(scale);
    const TFigures* plain = Figures("diags-baseline/" + name);
    const TFigures* diags = Figures("diags/" + name);
    auto m = gFixture->machines.find(name);
    const long drives = m == gFixture->machines.end() ? 0 : m->second.counts["diag-devices"];
    if (!plain || !diags || drives <= 0) {
      std::printf("%7s not measured (%d copies)\n", "-", scale);
      continue;
    }
    const double cpu = (diags->cpu - plain->cpu) / drives * 1e3;
    const double memory = (diags->peakMiB - plain->peakMiB) / drives * 1024;
    std::printf("%7ld %9.3f %12.3f %13.3f %8.1f %11.1f %14.1f\n", drives, plain->cpu, diags->cpu, cpu, plain->peakMiB,
                diags->peakMiB, memory);
    if (firstDrives == 0) {
      firstDrives = drives;
      firstCpu = cpu;
      firstMemory = memory;
    }
    lastDrives = drives;
    lastCpu = cpu;
    lastMemory = memory;
  }
  const bool measured = firstDrives > 0 && lastDrives > firstDrives && firstCpu > 0 && firstMemory > 0;
  const std::string span = std::to_string(lastDrives) + " drives / at " + std::to_string(firstDrives);
  PrintTarget(("CPU per drive at " + span).c_str(), measured, measured ? lastCpu / firstCpu : 0, kDiagFlatGoal, "x");
  PrintTarget(("memory per drive at " + span).c_str(), measured, measured ? lastMemory / firstMemory : 0, kDiagFlatGoal,
              "x");
}

// Whether --benchmark_filter asks for a benchmark of that name ("-" before
// the pattern asks for all others).
bool Wanted(const std::string& name) {
  std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "." || filter == "all")
    return true;
  const bool negative = filter[0] == '-';
  if (negative)
    filter.erase(0, 1);
  try {
    return std::regex_search(name, std::regex(filter)) != negative;
  } catch (const std::regex_error&) {
    return true; // the library itself says what is wrong with it
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TFixture fixture;
  gFixture = &fixture;
  if (fixture.dir.empty()) {
    std::printf("harvester_run: no temporary directory\n");
    return 0;
  }
  for (const char* demo : {"demo", "demo-chip"})
    if ((Wanted(std::string("collect/") + demo) || Wanted(std::string("input/") + demo)) && fixture.AddDemo(demo)) {
      Register(std::string("collect/") + demo, demo, ERun::kCollect, 5);
      Register(std::string("input/") + demo, demo, ERun::kInput, 5);
    }
  for (int scale : kScales) {
    const std::string name = "scaled-" + std::to_string(scale);
    if (Wanted("collect/" + name) && fixture.AddScaled(scale))
      Register("collect/" + name, name, ERun::kCollect, scale >= 1000 ? 1 : 3);
  }
  for (const char* kind : kGrowKinds)
    for (int scale : kGrowScales) {
      const std::string name = std::string("grow-") + kind + "-" + std::to_string(scale);
      if (Wanted("collect/" + name) && fixture.AddScaled(scale, kind))
        Register("collect/" + name, name, ERun::kCollect, scale >= 1000 ? 2 : scale >= 100 ? 3 : 5);
    }
  for (int scale : kDiagScales) {
    const std::string name = "grow-devices-" + std::to_string(scale);
    if ((Wanted("diags-baseline/" + name) || Wanted("diags/" + name)) && fixture.AddScaled(scale, "devices")) {
      Register("diags-baseline/" + name, name, ERun::kPlain, scale >= 200 ? 2 : 3);
      Register("diags/" + name, name, ERun::kDiags, scale >= 200 ? 2 : 3);
    }
  }

  // The input run of the demo asks the service processor nothing.
  if (fixture.machines.count("demo")) {
    const TMachine& demo = fixture.machines.at("demo");
    const std::string out = MakeDir(fixture.dir, "input-requests");
    const std::string log = fixture.dir + "/input.requests";
    if (RunHarvester({"-b", "-i", demo.result, "-v", "-text"}, fixture.Env(demo, log), out).ok)
      fixture.inputRequests = static_cast<long>(TFixture::ReadLines(log).size());
    RemoveTree(out);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\ncollection cost beyond model and reports (best of the timed runs; ratio = collect / -i):\n");
  PrintCollectionCost("demo");
  PrintCollectionCost("demo-chip");
  if (fixture.inputRequests >= 0)
    std::printf("service-processor requests of the demo's -i run: %ld\n", fixture.inputRequests);
  PrintGrowth();
  PrintBreakdown();
  PrintTargets();
  PrintDiagnostics();
  std::printf("\none collecting run of each demo (-b -v -text) with the counting library preloaded:\n");
  PrintCounts("demo");
  PrintCounts("demo-chip");
  PrintEconomy("demo");
  PrintEconomy("demo-chip");
  for (const std::string& p : fixture.problems)
    std::printf("not measured: %s\n", p.c_str());
  return 0;
}

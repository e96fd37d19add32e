// Writing and reading a result file of 1e5 instances, next to the tools that
// do only the underlying work on the same bytes, measured in the same run:
//   writer (namespace -> CIM-XML -> gzip file)  vs  gzip -6 of the document
//   reader (plain CIM-XML file -> namespace)     vs  xmlwf (expat alone)
// Throughput is in MB of uncompressed document per second. The document
// holds no control-byte references: xmlwf rejects those. The ratios are
// printed at the end; targets: writer within 1.3x of gzip, reader within
// 1.5x of expat. A benchmark never fails a run.
//
// The reader and xmlwf are measured alike: each reads the same plain file
// from the page cache in a process of its own started for that one read
// (this program again, with --read-once), and what counts is that process's
// CPU time (user + system), which other work on a shared machine disturbs
// less than wall time. Their ratio is the median of runs made in pairs, one
// of each right after the other, so a change of load between them weighs
// little. This program and its reader children set the heap policy the
// harvester's main sets (tavixcore/ModelMemory.h): the reader is measured
// as it runs there. A second line gives the same pairs with malloc on huge
// pages in both processes, which leaves out the page faults of first
// touches.
//
// Then the dense shapes a result file may take, each read (under the
// budget alone, not the share of its size: some cost more than it allows)
// and written again at N and at 2N items in the same iteration: one array
// of one-letter strings, one of empty strings, small instances, an instance
// of 2N properties half of them inherited, N qualifiers on a class and on
// one of its declarations, N empty subclasses of a class of 2,000
// declarations, and a chain of N classes of 20 declarations each. Printed:
// the ratio of the 2N processor time to the N one (doubling_ratio; 2 is
// linear, 4 quadratic). Target: under 2.5.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>
#include <cimdoc/CimDoc.h>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/ModelMemory.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>

#include "../testing/CountingStream.h"
#include "../testing/ProcessWrites.h"
#include "gzstream.h"

using namespace NQORVTAVIX20;

namespace {

typedef TCIMValue::TCIMType T;
const int kInstances = 100000;
const int kRatioPairs = 5;

struct TFixture {
  std::string dir;
  std::string plain; // the document, uncompressed
  std::string gzip;  // the writer's last output
  double bytes = 0;  // size of the uncompressed document
  boost::shared_ptr<ICIMNamespace> ns;
  bool toolsMissing = false;

  TFixture() {
    char pattern[] = "/tmp/cimdoc_bench.XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    plain = dir + "/doc.xml";
    gzip = dir + "/doc.xml.gz";
    ns = MakeNamespace();
    std::ofstream out(plain.c_str(), std::ios::binary);
    TCimDoc doc(out);
    doc.WriteNamespace(ns);
    out.close();
    bytes = static_cast<double>(std::ifstream(plain.c_str(), std::ios::binary | std::ios::ate).tellg());
  }
  ~TFixture() {
    std::remove(plain.c_str());
    std::remove(gzip.c_str());
    std::remove((dir + "/gzip6.gz").c_str());
    rmdir(dir.c_str());
  }

  static boost::shared_ptr<ICIMNamespace> MakeNamespace() {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    boost::shared_ptr<ICIMQualifierDecl> key = ns->AllocateQualifierDecl(
        "Key", TCIMValue(false), ICIMQualifierDecl::eScopeProperty, ICIMQualifierDecl::eFlavorToSubclass);
    boost::shared_ptr<ICIMClass> cls = ns->AllocateClass("Bench_Element", boost::shared_ptr<ICIMClass>());
    cls->AllocatePropertyDecl("Id", TCIMValue::Null(T::eString))
        ->AddQualifier(cls->AllocateQualifier(key, TCIMValue(true)));
    cls->AllocatePropertyDecl("Caption", TCIMValue::Null(T::eString));
    cls->AllocatePropertyDecl("Description", TCIMValue::Null(T::eString));
    cls->AllocatePropertyDecl("Status", TCIMValue::Null(T::eString));
    cls->AllocatePropertyDecl("Speed", TCIMValue::Null(T::eUint64));
    cls->AllocatePropertyDecl("Size", TCIMValue::Null(T::eUint32));
    cls->AllocatePropertyDecl("Level", TCIMValue::Null(T::eUint8));
    cls->AllocatePropertyDecl("Enabled", TCIMValue::Null(T::eBoolean));
    cls->AllocatePropertyDecl("Offset", TCIMValue::Null(T::eSint32));
    cls->AllocatePropertyDecl("Installed", TCIMValue::Null(T::eDateTime));
    cls->AllocatePropertyDecl("Flags", TCIMValue::Null(T::eUint16 | T::eArrayFlag));
    cls->AddToNamespace();
    for (int i = 0; i < kInstances; ++i) {
      boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance();
      instance->SetPropertyValue("Id", TCIMValue("element-" + std::to_string(i)));
      instance->SetPropertyValue("Caption", TCIMValue("Bench element <" + std::to_string(i % 97) + ">"));
      instance->SetPropertyValue("Description", TCIMValue("An element of the benchmark & its text"));
      instance->SetPropertyValue("Status", TCIMValue("OK"));
      instance->SetPropertyValue("Speed", TCIMValue(static_cast<unsigned long long>(i) * 1000ull));
      instance->SetPropertyValue("Size", TCIMValue(static_cast<unsigned int>(i)));
      instance->SetPropertyValue("Level", TCIMValue(static_cast<unsigned char>(i & 0xFF)));
      instance->SetPropertyValue("Enabled", TCIMValue((i & 1) != 0));
      instance->SetPropertyValue("Offset", TCIMValue(-i));
      instance->SetPropertyValue("Installed",
                                 TCIMValue(TCIMDateTime(2024, 1 + i % 12, 1 + i % 28, 12, 0, i % 60, 0, 0)));
      instance->SetPropertyValue("Flags", TCIMValue(T::eUint16, 0,
                                                    {TCIMValue(static_cast<unsigned short>(i & 7)),
                                                     TCIMValue(static_cast<unsigned short>(3))}));
      instance->AddToNamespace();
    }
    return ns;
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Fixture().bytes));
}

void RunTool(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      Fixture().toolsMissing = true;
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
  }
  Bytes(state);
}

void BM_WriterToGzip(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    gzofstream out(f.gzip.c_str(), std::ios::out | std::ios::binary);
    TCimDoc doc(out);
    doc.WriteNamespace(f.ns);
    out.close();
  }
  Bytes(state);
}

// Through the core's atomic output stream, as the reports are written; the
// write calls it makes per MB show whether the writer buffers.
void BM_WriterToPlainFile(benchmark::State& state) {
  TFixture& f = Fixture();
  const std::string path = f.dir + "/plain-out.xml";
  const TFileDescriptor dirFd(::open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const tavixtest::ProcessWrites before = tavixtest::ProcessWritesSoFar();
  for (auto _ : state) {
    TAtomicOutputStream out;
    out.OpenAt(dirFd.get(), f.dir, "plain-out.xml");
    TCimDoc doc(out);
    doc.WriteNamespace(f.ns);
    out.Commit(true);
  }
  const tavixtest::ProcessWrites after = tavixtest::ProcessWritesSoFar();
  std::remove(path.c_str());
  Bytes(state);
  const double mb = static_cast<double>(after.bytes - before.bytes) / 1e6;
  if (after.known && mb > 0)
    state.counters["write_calls_per_MB"] = static_cast<double>(after.calls - before.calls) / mb;
}

void BM_Gzip6(benchmark::State& state) {
  TFixture& f = Fixture();
  RunTool(state, "gzip -6 -c '" + f.plain + "' >'" + f.dir + "/gzip6.gz'");
}

// One run of `argv` as a process of its own, standard output and error to
// /dev/null, with `setting` (NAME=VALUE) added to its environment when
// given: its CPU seconds, or a negative figure when it failed.
double ChildCpu(const std::vector<std::string>& args, const char* setting = nullptr) {
  std::vector<char*> argv;
  std::vector<std::string> copies(args);
  for (std::string& a : copies)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
      _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (setting)
      putenv(const_cast<char*>(setting));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

std::string gSelf; // this program, for --read-once

std::vector<std::string> ReaderRun() { return {gSelf, "--read-once", Fixture().plain}; }
std::vector<std::string> XmlwfRun() { return {"xmlwf", Fixture().plain}; }

// Each iteration's time is the child's CPU time.
void RunChild(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const double cpu = ChildCpu(args);
    if (cpu < 0) {
      Fixture().toolsMissing = true;
      state.SkipWithError(("failed: " + args[0]).c_str());
      break;
    }
    state.SetIterationTime(cpu);
  }
  Bytes(state);
}

void BM_ReaderFromPlainFile(benchmark::State& state) { RunChild(state, ReaderRun()); }
void BM_Xmlwf(benchmark::State& state) { RunChild(state, XmlwfRun()); }

void BM_ReaderFromGzip(benchmark::State& state) {
  TFixture& f = Fixture();
  {
    gzofstream out(f.gzip.c_str(), std::ios::out | std::ios::binary);
    TCimDoc doc(out);
    doc.WriteNamespace(f.ns);
  }
  for (auto _ : state) {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromXMLFile(ns, f.gzip);
    state.PauseTiming();
    ns.reset();
    state.ResumeTiming();
  }
  Bytes(state);
}

// Keeps the seconds per iteration of each benchmark for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> fSeconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        fSeconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatio(const TRatioReporter& r, const char* what, const char* ours, const char* tool, double target) {
  auto a = r.fSeconds.find(ours), b = r.fSeconds.find(tool);
  if (a == r.fSeconds.end() || b == r.fSeconds.end() || b->second <= 0) {
    std::printf("%-8s ratio not measured (%s or %s missing)\n", what, ours, tool);
    return;
  }
  const double mb = Fixture().bytes / 1e6;
  const double ratio = a->second / b->second;
  std::printf("%-8s %8.1f MB/s  vs %-6s %8.1f MB/s  ratio %.2f (target <= %.1f: %s)\n", what, mb / a->second, tool + 3,
              mb / b->second, ratio, target, ratio <= target ? "met" : "MISSED");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The reader against xmlwf in pairs of fresh processes on the same file,
// both with `setting` in their environment when it is given.
void PrintReaderRatio(const char* what, int pairs, double target, const char* setting = nullptr) {
  std::vector<double> ours, tool, ratios;
  for (int i = 0; i < pairs; ++i) {
    const double a = ChildCpu(ReaderRun(), setting), b = ChildCpu(XmlwfRun(), setting);
    if (a < 0 || b <= 0) {
      std::printf("%s ratio not measured (a run of the reader or of xmlwf failed)\n", what);
      return;
    }
    ours.push_back(a);
    tool.push_back(b);
    ratios.push_back(a / b);
  }
  const double mb = Fixture().bytes / 1e6;
  const double ratio = Median(ratios);
  std::printf("%s %8.3f s cpu vs xmlwf %8.3f s cpu (medians of %d pairs: %.1f vs %.1f MB/s)  ratio %.2f "
              "(median of the pairs' ratios",
              what, Median(ours), Median(tool), pairs, mb / Median(ours), mb / Median(tool), ratio);
  if (target > 0)
    std::printf("; target <= %.1f: %s)\n", target, ratio <= target ? "met" : "MISSED");
  else
    std::printf(")\n");
}

// The reader's part of a pair: the file read once into a fresh namespace.
// The process ends with the namespace still there: taking it apart is not
// reading, and xmlwf has nothing of the kind to take apart.
int ReadOnce(const char* path) {
  try {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromXMLFile(ns, path);
    std::fflush(nullptr);
    _exit(0);
  } catch (...) {
    return 1;
  }
}

// The dense shapes, each of `n` items. Classes and instances are keyed.
const char kDenseHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
                          "<DECLARATION>\n<DECLGROUP>\n<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" "
                          "OVERRIDABLE=\"false\"><SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/><VALUE>false</VALUE>"
                          "</QUALIFIER.DECLARATION>\n";
const char kDenseTail[] = "</DECLGROUP>\n</DECLARATION>\n</CIM>\n";

std::string Repeated(int n, const std::function<std::string(int)>& item) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += item(i);
  return text;
}

std::string Declarations(const std::string& prefix, int n) {
  return Repeated(n,
                  [&](int i) { return "<PROPERTY NAME=\"" + prefix + std::to_string(i) + "\" TYPE=\"string\"/>\n"; });
}

std::string KeyedClass(const std::string& name, const std::string& body) {
  return "<VALUE.OBJECT><CLASS NAME=\"" + name +
         "\"><PROPERTY NAME=\"Id\" TYPE=\"string\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\" "
         "OVERRIDABLE=\"false\"><VALUE>true</VALUE></QUALIFIER></PROPERTY>\n" +
         body + "</CLASS></VALUE.OBJECT>\n";
}

std::string Subclass(const std::string& name, const std::string& superclass, const std::string& body) {
  return "<VALUE.OBJECT><CLASS NAME=\"" + name + "\" SUPERCLASS=\"" + superclass + "\">" + body +
         "</CLASS></VALUE.OBJECT>\n";
}

std::string Instance(const std::string& cls, const std::string& id, const std::string& body) {
  return "<VALUE.OBJECT><INSTANCE CLASSNAME=\"" + cls + "\"><PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>" + id +
         "</VALUE></PROPERTY>\n" + body + "</INSTANCE></VALUE.OBJECT>\n";
}

std::string Array(const std::string& element, int n) {
  return KeyedClass("X_Array", "<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"string\"/>\n") +
         Instance("X_Array", "a",
                  "<PROPERTY.ARRAY NAME=\"Items\" TYPE=\"string\"><VALUE.ARRAY>\n" +
                      Repeated(n, [&](int) { return element; }) + "</VALUE.ARRAY></PROPERTY.ARRAY>\n");
}

std::string OneLetterStrings(int n) { return Array("<VALUE>a</VALUE>\n", n); }
std::string EmptyStrings(int n) { return Array("<VALUE/>", n); }

std::string SmallInstances(int n) {
  return KeyedClass("X_Small", "<PROPERTY NAME=\"Count\" TYPE=\"uint32\"/>\n") + Repeated(n, [](int i) {
           return Instance("X_Small", std::to_string(i),
                           "<PROPERTY NAME=\"Count\" TYPE=\"uint32\"><VALUE>7</VALUE></PROPERTY>\n");
         });
}

std::string WideInstance(int n) {
  return KeyedClass("X_Wide", Declarations("W", n)) + Subclass("X_Wider", "X_Wide", Declarations("N", n)) +
         Instance("X_Wider", "w", Repeated(n, [](int i) {
                    const std::string k = std::to_string(i);
                    return "<PROPERTY NAME=\"W" + k + "\" TYPE=\"string\"><VALUE>w</VALUE></PROPERTY>\n" +
                           "<PROPERTY NAME=\"N" + k + "\" TYPE=\"string\"><VALUE>" + k + "</VALUE></PROPERTY>\n";
                  }));
}

std::string Qualifiers(int n) {
  const std::string qualifiers = Repeated(n, [](int i) {
    return "<QUALIFIER NAME=\"Q" + std::to_string(i) + "\" TYPE=\"string\"><VALUE>q</VALUE></QUALIFIER>\n";
  });
  return KeyedClass("X_Q", qualifiers + "<PROPERTY NAME=\"P\" TYPE=\"string\">\n" + qualifiers + "</PROPERTY>\n");
}

std::string Subclasses(int n) {
  return KeyedClass("X_Wide", Declarations("P", 2000)) +
         Repeated(n, [](int i) { return Subclass("X_Sub" + std::to_string(i), "X_Wide", ""); });
}

std::string Chain(int n) {
  return KeyedClass("X_C0", Declarations("C0_", 20)) + Repeated(n - 1, [](int i) {
           const std::string name = "X_C" + std::to_string(i + 1);
           return Subclass(name, "X_C" + std::to_string(i), Declarations(name + "_", 20));
         });
}

// The processor seconds it takes to read `text` into a fresh namespace and
// to write that again.
double ReadAndWrite(const std::string& text) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  const std::clock_t start = std::clock();
  {
    TCIMSaxReader::TOptions options;
    options.modelBase = SIZE_MAX;
    TCIMSaxReader reader(ns, options);
    reader.SetDocumentName("dense.xml");
    reader.Parse(text);
  }
  tavixtest::TCountingBuffer counted;
  std::ostream out(&counted);
  TCimDoc doc(out);
  doc.WriteNamespace(ns);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  benchmark::DoNotOptimize(counted.fCount);
  return seconds;
}

// Each iteration reads and writes the shape at N and at 2N; its time is
// the sum.
void DenseDoubling(benchmark::State& state, std::string (*shape)(int)) {
  const int n = static_cast<int>(state.range(0));
  const std::string once = kDenseHead + shape(n) + kDenseTail;
  const std::string twice = kDenseHead + shape(2 * n) + kDenseTail;
  double onceSeconds = 0, twiceSeconds = 0;
  for (auto _ : state) {
    try {
      const double a = ReadAndWrite(once), b = ReadAndWrite(twice);
      onceSeconds += a;
      twiceSeconds += b;
      state.SetIterationTime(a + b);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  if (onceSeconds > 0)
    state.counters["doubling_ratio"] = twiceSeconds / onceSeconds;
  state.counters["MB_at_2N"] = static_cast<double>(twice.size()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  ReserveModelMemory(kModelMemory);
  if (argc == 3 && std::strcmp(argv[1], "--read-once") == 0)
    return ReadOnce(argv[2]);
  gSelf = "/proc/self/exe";
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0)
    gSelf.assign(self, static_cast<size_t>(length));
  benchmark::RegisterBenchmark("BM_WriterToGzip", BM_WriterToGzip)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_Gzip6", BM_Gzip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("BM_WriterToPlainFile", BM_WriterToPlainFile)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_ReaderFromPlainFile", BM_ReaderFromPlainFile)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_Xmlwf", BM_Xmlwf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
  benchmark::RegisterBenchmark("BM_ReaderFromGzip", BM_ReaderFromGzip)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  const struct {
    const char* name;
    std::string (*shape)(int);
    int n;
  } dense[] = {
      {"BM_DenseDoubling/OneLetterStrings", OneLetterStrings, 300000},
      {"BM_DenseDoubling/EmptyStrings", EmptyStrings, 600000},
      {"BM_DenseDoubling/SmallInstances", SmallInstances, 25000},
      {"BM_DenseDoubling/WideInstance", WideInstance, 15000},
      {"BM_DenseDoubling/Qualifiers", Qualifiers, 25000},
      {"BM_DenseDoubling/Subclasses", Subclasses, 10000},
      {"BM_DenseDoubling/Chain", Chain, 1500},
  };
  for (const auto& d : dense)
    benchmark::RegisterBenchmark(d.name, DenseDoubling, d.shape)
        ->Arg(d.n)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  std::printf("document: %d instances, %.1f MB uncompressed\n", kInstances, Fixture().bytes / 1e6);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "writer", "BM_WriterToGzip", "BM_Gzip6", 1.3);
  PrintReaderRatio("reader  ", kRatioPairs, 1.5);
  // Most of what the reader costs beyond expat is first touches of the
  // model's memory: with malloc on huge pages (in both processes alike) the
  // page faults drop out and what is left is the reader's own work.
  static char hugePages[] = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
  PrintReaderRatio("reader, malloc on huge pages in both:", kRatioPairs, 0, hugePages);
  benchmark::Shutdown();
  return 0;
}

// Comparing two snapshots of N instances each, 1% of them changed, next to
// reading the same two result files in the same run: the comparison is the
// step after the reading in the collector, so its cost is told as a
// multiple of the reading's. Printed per N: time per instance of the
// comparison, of the reading, and their ratio. Targets: the time per
// instance grows no worse than log N; at 1e5 the comparison takes less than
// 3x the reading.
//
// Then the shapes whose comparison once grew faster than its documents,
// each compared at N and at 2N in the same iteration, every value changed:
// a chain of N classes (an instance of the last setting a property of
// each), N declarations with N empty subclasses, and an instance of N
// properties under a 100 KB key. Printed: the ratio of the 2N time to the N
// time (doubling_ratio; 2 is linear, 4 quadratic). Target: under 2.5. A
// benchmark never fails a run.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <benchmark/benchmark.h>
#include <delta/Comparison.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>

using namespace NQORVTAVIX20;

namespace {

typedef std::chrono::steady_clock TClock;

const char* const kSchema =
    "<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\">"
    "<SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/><VALUE>false</VALUE></QUALIFIER.DECLARATION>\n"
    "<VALUE.OBJECT><CLASS NAME=\"QORVEX_OperatingSystem\">"
    "<PROPERTY NAME=\"Name\" TYPE=\"string\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>true</VALUE>"
    "</QUALIFIER></PROPERTY><PROPERTY NAME=\"OSType\" TYPE=\"uint16\"></PROPERTY></CLASS></VALUE.OBJECT>\n"
    "<VALUE.OBJECT><CLASS NAME=\"QORVEX_BenchDisk\">"
    "<PROPERTY NAME=\"SystemName\" TYPE=\"string\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>true</VALUE>"
    "</QUALIFIER></PROPERTY>"
    "<PROPERTY NAME=\"DeviceID\" TYPE=\"string\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>true</VALUE>"
    "</QUALIFIER></PROPERTY>"
    "<PROPERTY NAME=\"Model\" TYPE=\"string\"></PROPERTY><PROPERTY NAME=\"Firmware\" TYPE=\"string\"></PROPERTY>"
    "<PROPERTY NAME=\"Size\" TYPE=\"uint64\"></PROPERTY><PROPERTY NAME=\"Bus\" TYPE=\"uint8\"></PROPERTY>"
    "<PROPERTY NAME=\"Status\" TYPE=\"string\"></PROPERTY>"
    "<PROPERTY NAME=\"DateTimeOfCollection\" TYPE=\"datetime\"></PROPERTY></CLASS></VALUE.OBJECT>\n";

// Disks are matched and compared without the host name, as the project's
// rules treat the elements of a renamed host; all their other properties
// are compared.
const char* const kRules =
    "<DifftoolSpec version=\"1.0\"><class name=\"QORVEX_BenchDisk\" default=\"include\" excludekeys=\"SystemName\">"
    "<excludelist><value>SystemName</value></excludelist></class></DifftoolSpec>";

// What a snapshot holds besides its operating system, earlier or current.
typedef std::function<void(std::ostream&, bool earlier)> TBody;

void WriteSnapshot(const std::string& path, const TBody& body, bool earlier) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
         "<DECLARATION>\n<DECLGROUP>\n"
      << kSchema
      << "<VALUE.OBJECT><INSTANCE CLASSNAME=\"QORVEX_OperatingSystem\"><PROPERTY NAME=\"Name\" TYPE=\"string\">"
         "<VALUE>Linux</VALUE></PROPERTY><PROPERTY NAME=\"OSType\" TYPE=\"uint16\"><VALUE>36</VALUE></PROPERTY>"
         "</INSTANCE></VALUE.OBJECT>\n";
  body(out, earlier);
  out << "</DECLGROUP>\n</DECLARATION>\n</CIM>\n";
}

void WriteDisks(std::ostream& out, int instances, bool earlier) {
  for (int i = 0; i < instances; ++i) {
    const bool changed = earlier && i % 100 == 0;
    out << "<VALUE.OBJECT><INSTANCE CLASSNAME=\"QORVEX_BenchDisk\">"
        << "<PROPERTY NAME=\"SystemName\" TYPE=\"string\"><VALUE>" << (earlier ? "hostB" : "hostA")
        << "</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"DeviceID\" TYPE=\"string\"><VALUE>disk" << i << "</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"Model\" TYPE=\"string\"><VALUE>ST" << (i % 17) << "00NM</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"Firmware\" TYPE=\"string\"><VALUE>" << (changed ? "B2" : "B1") << "</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"Size\" TYPE=\"uint64\"><VALUE>" << (1000000000ULL + i) << "</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"Bus\" TYPE=\"uint8\"><VALUE>" << (i % 4) << "</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"Status\" TYPE=\"string\"><VALUE>OK</VALUE></PROPERTY>"
        << "<PROPERTY NAME=\"DateTimeOfCollection\" TYPE=\"datetime\"><VALUE>"
        << (earlier ? "20240101120000.000000+000" : "20240301120000.000000+000") << "</VALUE></PROPERTY>"
        << "</INSTANCE></VALUE.OBJECT>\n";
  }
}

struct TFiles {
  std::string dir, current, earlier, rules;
  TFiles(const TBody& body, const std::string& ruleText) {
    char pattern[] = "/tmp/delta_bench.XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    current = dir + "/current.xml";
    earlier = dir + "/earlier.xml";
    rules = dir + "/deltaspec.xml";
    WriteSnapshot(current, body, false);
    WriteSnapshot(earlier, body, true);
    std::ofstream(rules.c_str()) << ruleText;
  }
  ~TFiles() {
    std::remove(current.c_str());
    std::remove(earlier.c_str());
    std::remove(rules.c_str());
    rmdir(dir.c_str());
  }
};

boost::shared_ptr<ICIMNamespace> Read(const std::string& path) {
  boost::shared_ptr<ICIMNamespace> ns =
      TNamespaceProviderManager::GetInstance()->GetProvider("scratch")->AllocateNamespace(TContextMap());
  TNamespacePopulator::PopulateFromXMLFile(ns, path);
  return ns;
}

double Seconds(TClock::time_point from, TClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The two files compared, in the namespace of the differences.
boost::shared_ptr<ICIMNamespace> Compare(const TFiles& files, boost::shared_ptr<ICIMNamespace> current,
                                         boost::shared_ptr<ICIMNamespace> earlier) {
  boost::shared_ptr<ICIMNamespace> differences =
      TNamespaceProviderManager::GetInstance()->GetProvider("delta")->AllocateNamespace(TContextMap());
  boost::shared_ptr<IDeltaComparison> delta = GetComparison(differences);
  delta->SetSpecFileName(files.rules);
  delta->AddNamespaceToCompareList(current);
  delta->AddNamespaceToCompareList(earlier);
  delta->FindDifferences();
  return differences;
}

size_t RecordsOf(const boost::shared_ptr<ICIMNamespace>& differences) {
  size_t records = 0;
  differences->GetClass("QORVEX_Delta")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance>) {
            ++records;
            return true;
          },
          false);
  return records;
}

// Each iteration reads both files (the baseline, timed apart) and compares
// them (the iteration's time).
void BM_CompareSnapshots(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  TFiles files([instances](std::ostream& out, bool earlier) { WriteDisks(out, instances, earlier); }, kRules);
  double readSeconds = 0, compareSeconds = 0;
  size_t records = 0;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    boost::shared_ptr<ICIMNamespace> current = Read(files.current);
    boost::shared_ptr<ICIMNamespace> earlier = Read(files.earlier);
    const TClock::time_point read = TClock::now();
    boost::shared_ptr<ICIMNamespace> differences = Compare(files, current, earlier);
    const TClock::time_point compared = TClock::now();
    records = RecordsOf(differences);
    readSeconds += Seconds(start, read);
    compareSeconds += Seconds(read, compared);
    state.SetIterationTime(Seconds(read, compared));
  }
  const double n = static_cast<double>(state.iterations()) * instances;
  state.counters["compare_ns_per_instance"] = compareSeconds / n * 1e9;
  state.counters["read_ns_per_instance"] = readSeconds / n * 1e9;
  state.counters["compare_to_read"] = compareSeconds / readSeconds;
  state.counters["records"] = static_cast<double>(records);
}

BENCHMARK(BM_CompareSnapshots)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

const char* const kShapeRules =
    "<DifftoolSpec version=\"1.0\"><class name=\"X_Top\" default=\"include\"/></DifftoolSpec>";

std::string Property(const std::string& name, bool earlier) {
  return "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"><VALUE>" + (earlier ? "b" : "a") + "</VALUE></PROPERTY>";
}

// The compared class every shape is below, with its key.
void WriteTop(std::ostream& out) {
  out << "<VALUE.OBJECT><CLASS NAME=\"X_Top\"><PROPERTY NAME=\"Id\" TYPE=\"string\"><QUALIFIER NAME=\"Key\" "
         "TYPE=\"boolean\"><VALUE>true</VALUE></QUALIFIER></PROPERTY></CLASS></VALUE.OBJECT>\n";
}

void WriteChain(std::ostream& out, int n, bool earlier) {
  WriteTop(out);
  for (int i = 0; i < n; ++i)
    out << "<VALUE.OBJECT><CLASS NAME=\"X_C" << i << "\" SUPERCLASS=\"" << (i ? "X_C" + std::to_string(i - 1) : "X_Top")
        << "\"><PROPERTY NAME=\"C" << i << "\" TYPE=\"string\"/></CLASS></VALUE.OBJECT>\n";
  out << "<VALUE.OBJECT><INSTANCE CLASSNAME=\"X_C" << n - 1
      << "\"><PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>c</VALUE></PROPERTY>";
  for (int i = 0; i < n; ++i)
    out << Property("C" + std::to_string(i), earlier);
  out << "</INSTANCE></VALUE.OBJECT>\n";
}

void WriteDeclarationsAndSubclasses(std::ostream& out, int n, bool earlier) {
  WriteTop(out);
  out << "<VALUE.OBJECT><CLASS NAME=\"X_Wide\" SUPERCLASS=\"X_Top\">";
  for (int i = 0; i < n; ++i)
    out << "<PROPERTY NAME=\"P" << i << "\" TYPE=\"string\"/>";
  out << "</CLASS></VALUE.OBJECT>\n";
  for (int i = 0; i < n; ++i)
    out << "<VALUE.OBJECT><CLASS NAME=\"X_Sub" << i << "\" SUPERCLASS=\"X_Wide\"></CLASS></VALUE.OBJECT>\n";
  out << "<VALUE.OBJECT><INSTANCE CLASSNAME=\"X_Sub0\"><PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>s</VALUE>"
         "</PROPERTY>"
      << Property("P0", earlier) << "</INSTANCE></VALUE.OBJECT>\n";
}

void WriteWideInstance(std::ostream& out, int n, bool earlier) {
  WriteTop(out);
  out << "<VALUE.OBJECT><CLASS NAME=\"X_Wide\" SUPERCLASS=\"X_Top\">";
  for (int i = 0; i < n; ++i)
    out << "<PROPERTY NAME=\"P" << i << "\" TYPE=\"string\"/>";
  out << "</CLASS></VALUE.OBJECT>\n<VALUE.OBJECT><INSTANCE CLASSNAME=\"X_Wide\"><PROPERTY NAME=\"Id\" "
         "TYPE=\"string\"><VALUE>"
      << std::string(100000, 'k') << "</VALUE></PROPERTY>";
  for (int i = 0; i < n; ++i)
    out << Property("P" + std::to_string(i), earlier);
  out << "</INSTANCE></VALUE.OBJECT>\n";
}

// Each iteration compares the shape at N and at 2N (the files read apart,
// untimed); the iteration's time is the sum.
void DoublingOf(benchmark::State& state, void (*write)(std::ostream&, int, bool)) {
  const int n = static_cast<int>(state.range(0));
  TFiles once([&](std::ostream& out, bool earlier) { write(out, n, earlier); }, kShapeRules);
  TFiles twice([&](std::ostream& out, bool earlier) { write(out, 2 * n, earlier); }, kShapeRules);
  double onceSeconds = 0, twiceSeconds = 0;
  size_t records = 0;
  for (auto _ : state) {
    double seconds[2];
    const TFiles* files[2] = {&once, &twice};
    for (int k = 0; k < 2; ++k) {
      boost::shared_ptr<ICIMNamespace> current = Read(files[k]->current);
      boost::shared_ptr<ICIMNamespace> earlier = Read(files[k]->earlier);
      const TClock::time_point start = TClock::now();
      boost::shared_ptr<ICIMNamespace> differences = Compare(*files[k], current, earlier);
      seconds[k] = Seconds(start, TClock::now());
      records = RecordsOf(differences);
    }
    onceSeconds += seconds[0];
    twiceSeconds += seconds[1];
    state.SetIterationTime(seconds[0] + seconds[1]);
  }
  state.counters["doubling_ratio"] = twiceSeconds / onceSeconds;
  state.counters["records_at_2N"] = static_cast<double>(records);
}

void BM_DoublingChain(benchmark::State& state) { DoublingOf(state, WriteChain); }
void BM_DoublingDeclarationsAndSubclasses(benchmark::State& state) {
  DoublingOf(state, WriteDeclarationsAndSubclasses);
}
void BM_DoublingWideInstance(benchmark::State& state) { DoublingOf(state, WriteWideInstance); }

BENCHMARK(BM_DoublingChain)->Arg(1500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoublingDeclarationsAndSubclasses)->Arg(2500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoublingWideInstance)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // The delta class file lies in the run directory's data directory, and
  // the result namespaces come from "scratch", as in the collector.
  TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR);
  if (!TOSSpecific::LoadNSPLibrary(std::string(TAVIX_DIST_DIR) + "/libscratch.nsp.so")) {
    std::fprintf(stderr, "cannot load libscratch.nsp.so from %s\n", TAVIX_DIST_DIR);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

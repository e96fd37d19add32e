// Comparing two snapshots of N instances each, 1% of them changed, next to
// reading the same two result files in the same run: the comparison is the
// step after the reading in the collector, so its cost is told as a
// multiple of the reading's. Printed per N: time per instance of the
// comparison, of the reading, and their ratio. Targets: the time per
// instance grows no worse than log N; at 1e5 the comparison takes less than
// 3x the reading. A benchmark never fails a run.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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

void WriteSnapshot(const std::string& path, int instances, bool earlier) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
         "<DECLARATION>\n<DECLGROUP>\n"
      << kSchema
      << "<VALUE.OBJECT><INSTANCE CLASSNAME=\"QORVEX_OperatingSystem\"><PROPERTY NAME=\"Name\" TYPE=\"string\">"
         "<VALUE>Linux</VALUE></PROPERTY><PROPERTY NAME=\"OSType\" TYPE=\"uint16\"><VALUE>36</VALUE></PROPERTY>"
         "</INSTANCE></VALUE.OBJECT>\n";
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
  out << "</DECLGROUP>\n</DECLARATION>\n</CIM>\n";
}

struct TFiles {
  std::string dir, current, earlier, rules;
  explicit TFiles(int instances) {
    char pattern[] = "/tmp/delta_bench.XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    current = dir + "/current.xml";
    earlier = dir + "/earlier.xml";
    rules = dir + "/deltaspec.xml";
    WriteSnapshot(current, instances, false);
    WriteSnapshot(earlier, instances, true);
    std::ofstream(rules.c_str()) << kRules;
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

// Each iteration reads both files (the baseline, timed apart) and compares
// them (the iteration's time).
void BM_CompareSnapshots(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  TFiles files(instances);
  double readSeconds = 0, compareSeconds = 0;
  size_t records = 0;
  for (auto _ : state) {
    const TClock::time_point start = TClock::now();
    boost::shared_ptr<ICIMNamespace> current = Read(files.current);
    boost::shared_ptr<ICIMNamespace> earlier = Read(files.earlier);
    const TClock::time_point read = TClock::now();
    boost::shared_ptr<ICIMNamespace> differences =
        TNamespaceProviderManager::GetInstance()->GetProvider("delta")->AllocateNamespace(TContextMap());
    boost::shared_ptr<IDeltaComparison> delta = GetComparison(differences);
    delta->SetSpecFileName(files.rules);
    delta->AddNamespaceToCompareList(current);
    delta->AddNamespaceToCompareList(earlier);
    delta->FindDifferences();
    const TClock::time_point compared = TClock::now();
    records = 0;
    differences->GetClass("QORVEX_Delta")
        ->EnumerateInstances(
            [&](boost::shared_ptr<ICIMInstance>) {
              ++records;
              return true;
            },
            false);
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

// Cost of the in-memory repository as the namespace grows: adding instances
// of a keyed class with ten properties, finding each by its reference, and
// enumerating the hierarchy deep, for 1e3 to 1e6 instances.
//
// Each figure is reported per instance ("per_instance"); with an index by
// canonical path it stays flat as N grows tenfold, a linear scan would grow
// with N. The baseline does the same work on a bare hash map of path text to
// ten values, so the ratio shows what the object model itself costs.
// "bytes_per_instance" is the heap that one stored instance takes.
#include <malloc.h>
#include <string>
#include <unordered_map>
#include <vector>
#include <benchmark/benchmark.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Repository.h>

using namespace NQORVTAVIX20;

namespace {

typedef TCIMValue::TCIMType T;

const char* const kClasses[] = {"Bench_Element", "Bench_Device", "Bench_Disk"};

std::string Id(int64_t i) { return "element-" + std::to_string(i); }

size_t HeapInUse() { return mallinfo2().uordblks; }

// Three classes, each below the previous one; the first declares ten
// properties, the first of them the key.
boost::shared_ptr<ICIMNamespace> MakeSchema() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  boost::shared_ptr<ICIMQualifierDecl> key = ns->AllocateQualifierDecl(
      "Key", TCIMValue(false), ICIMQualifierDecl::eScopeProperty, ICIMQualifierDecl::eFlavorToSubclass);
  boost::shared_ptr<ICIMClass> base = ns->AllocateClass(kClasses[0], boost::shared_ptr<ICIMClass>());
  base->AllocatePropertyDecl("Id", TCIMValue::Null(T::eString))->AddQualifier(base->AllocateQualifier(key, TCIMValue(true)));
  base->AllocatePropertyDecl("Caption", TCIMValue::Null(T::eString));
  base->AllocatePropertyDecl("Description", TCIMValue::Null(T::eString));
  base->AllocatePropertyDecl("Status", TCIMValue::Null(T::eString));
  base->AllocatePropertyDecl("Speed", TCIMValue::Null(T::eUint64));
  base->AllocatePropertyDecl("Size", TCIMValue::Null(T::eUint32));
  base->AllocatePropertyDecl("Count", TCIMValue::Null(T::eUint16));
  base->AllocatePropertyDecl("Level", TCIMValue::Null(T::eUint8));
  base->AllocatePropertyDecl("Enabled", TCIMValue::Null(T::eBoolean));
  base->AllocatePropertyDecl("Offset", TCIMValue::Null(T::eSint32));
  base->AddToNamespace();
  boost::shared_ptr<ICIMClass> super = base;
  for (size_t c = 1; c < 3; ++c) {
    boost::shared_ptr<ICIMClass> cls = ns->AllocateClass(kClasses[c], super);
    cls->AddToNamespace();
    super = cls;
  }
  return ns;
}

void Fill(ICIMInstance& instance, int64_t i) {
  instance.SetPropertyValue("Id", TCIMValue(Id(i)));
  instance.SetPropertyValue("Caption", TCIMValue("bench element"));
  instance.SetPropertyValue("Description", TCIMValue("an element of the benchmark"));
  instance.SetPropertyValue("Status", TCIMValue("OK"));
  instance.SetPropertyValue("Speed", TCIMValue(static_cast<unsigned long long>(i) * 1000ull));
  instance.SetPropertyValue("Size", TCIMValue(static_cast<unsigned int>(i)));
  instance.SetPropertyValue("Count", TCIMValue(static_cast<unsigned short>(i & 0xFFFF)));
  instance.SetPropertyValue("Level", TCIMValue(static_cast<unsigned char>(i & 0xFF)));
  instance.SetPropertyValue("Enabled", TCIMValue((i & 1) != 0));
  instance.SetPropertyValue("Offset", TCIMValue(static_cast<int>(-i)));
}

// N instances spread over the three classes in turn.
boost::shared_ptr<ICIMNamespace> Populate(int64_t n) {
  boost::shared_ptr<ICIMNamespace> ns = MakeSchema();
  boost::shared_ptr<ICIMClass> classes[3];
  for (size_t c = 0; c < 3; ++c)
    classes[c] = ns->GetClass(kClasses[c]);
  for (int64_t i = 0; i < n; ++i) {
    boost::shared_ptr<ICIMInstance> instance = classes[i % 3]->AllocateInstance();
    Fill(*instance, i);
    instance->AddToNamespace();
  }
  return ns;
}

void SetPerInstance(benchmark::State& state, int64_t n) {
  state.counters["per_instance"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AddInstances(benchmark::State& state) {
  const int64_t n = state.range(0);
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    boost::shared_ptr<ICIMNamespace> ns = Populate(n);
    bytes = static_cast<double>(HeapInUse() - before) / static_cast<double>(n);
    state.PauseTiming();
    ns.reset();
    state.ResumeTiming();
  }
  SetPerInstance(state, n);
  state.counters["bytes_per_instance"] = bytes;
}

void BM_GetInstanceByReference(benchmark::State& state) {
  const int64_t n = state.range(0);
  boost::shared_ptr<ICIMNamespace> ns = Populate(n);
  boost::shared_ptr<ICIMClass> base = ns->GetClass(kClasses[0]);
  std::vector<TCIMReference> refs;
  refs.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    TCIMReference ref(kClasses[i % 3]);
    ref.AddKeyValue("Id", TCIMValue(Id(i)));
    refs.push_back(ref);
  }
  for (auto _ : state)
    for (const TCIMReference& ref : refs)
      benchmark::DoNotOptimize(base->GetInstance(ref));
  SetPerInstance(state, n);
}

void BM_EnumerateDeep(benchmark::State& state) {
  const int64_t n = state.range(0);
  boost::shared_ptr<ICIMNamespace> ns = Populate(n);
  boost::shared_ptr<ICIMClass> base = ns->GetClass(kClasses[0]);
  for (auto _ : state) {
    int64_t seen = 0;
    base->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance>) {
          ++seen;
          return true;
        },
        true);
    benchmark::DoNotOptimize(seen);
  }
  SetPerInstance(state, n);
}

// The same data in a bare hash map of path text to ten values.
typedef std::unordered_map<std::string, std::vector<TCIMValue>> TBaselineMap;

std::string BaselinePath(int64_t i) { return std::string(kClasses[i % 3]) + ".Id=\"" + Id(i) + "\""; }

void BaselineFill(TBaselineMap& map, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    std::vector<TCIMValue> values;
    values.reserve(10);
    values.emplace_back(Id(i));
    values.emplace_back("bench element");
    values.emplace_back("an element of the benchmark");
    values.emplace_back("OK");
    values.emplace_back(static_cast<unsigned long long>(i) * 1000ull);
    values.emplace_back(static_cast<unsigned int>(i));
    values.emplace_back(static_cast<unsigned short>(i & 0xFFFF));
    values.emplace_back(static_cast<unsigned char>(i & 0xFF));
    values.emplace_back((i & 1) != 0);
    values.emplace_back(static_cast<int>(-i));
    map.emplace(BaselinePath(i), std::move(values));
  }
}

void BM_BaselineAdd(benchmark::State& state) {
  const int64_t n = state.range(0);
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    {
      TBaselineMap map;
      BaselineFill(map, n);
      bytes = static_cast<double>(HeapInUse() - before) / static_cast<double>(n);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  SetPerInstance(state, n);
  state.counters["bytes_per_instance"] = bytes;
}

void BM_BaselineLookup(benchmark::State& state) {
  const int64_t n = state.range(0);
  TBaselineMap map;
  BaselineFill(map, n);
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    paths.push_back(BaselinePath(i));
  for (auto _ : state)
    for (const std::string& path : paths)
      benchmark::DoNotOptimize(map.find(path));
  SetPerInstance(state, n);
}

#define TAVIX_SIZES ->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->MinTime(0.2)

BENCHMARK(BM_AddInstances) TAVIX_SIZES;
BENCHMARK(BM_BaselineAdd) TAVIX_SIZES;
BENCHMARK(BM_GetInstanceByReference) TAVIX_SIZES;
BENCHMARK(BM_BaselineLookup) TAVIX_SIZES;
BENCHMARK(BM_EnumerateDeep) TAVIX_SIZES;

} // namespace

BENCHMARK_MAIN();

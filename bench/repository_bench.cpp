// Cost of the in-memory repository as the namespace grows: adding instances
// of a keyed class with ten properties, finding each by its reference, and
// enumerating the hierarchy deep, for 1e3 to 1e6 instances.
//
// Each figure is reported per instance ("per_instance"). With the index by
// canonical path it rises from one N to the next only as caches stop holding
// the data, as the baseline's does; a linear scan would make it ten times
// larger at each step. The baseline does the same work on a bare hash map
// of path text to ten values, so the ratio shows what the object model
// itself costs. "bytes_per_instance" is the heap one stored instance takes.
#include <malloc.h>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>
#include <benchmark/benchmark.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Repository.h>

using namespace NQORVTAVIX20;

// Live heap bytes, counted by replacing the global allocation functions
// (they serve libtavixcore too); one thread, so a plain counter. They stay
// out of line so the compiler never pairs an inlined free() with a
// new-expression.
static size_t gLiveBytes = 0;

__attribute__((noinline)) void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  gLiveBytes += malloc_usable_size(p);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (!p)
    return;
  gLiveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

typedef TCIMValue::TCIMType T;

const char* const kClasses[] = {"Bench_Element", "Bench_Device", "Bench_Disk"};

std::string Id(int64_t i) { return "element-" + std::to_string(i); }

size_t HeapInUse() { return gLiveBytes; }

// Hands freed memory back, so that a benchmark does not inherit the free
// lists of a million instances from the one before it.
void SettleHeap() { malloc_trim(0); }

// Three classes, each below the previous one; the first declares ten
// properties, the first of them the key.
boost::shared_ptr<ICIMNamespace> MakeSchema() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  boost::shared_ptr<ICIMQualifierDecl> key = ns->AllocateQualifierDecl(
      "Key", TCIMValue(false), ICIMQualifierDecl::eScopeProperty, ICIMQualifierDecl::eFlavorToSubclass);
  boost::shared_ptr<ICIMClass> base = ns->AllocateClass(kClasses[0], boost::shared_ptr<ICIMClass>());
  base->AllocatePropertyDecl("Id", TCIMValue::Null(T::eString))
      ->AddQualifier(base->AllocateQualifier(key, TCIMValue(true)));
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
  state.counters["per_instance"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Heap taken by what `build` makes for n instances, per instance; measured
// once, outside the timed loop.
template <class Build> double BytesPerInstance(int64_t n, Build build) {
  SettleHeap();
  const size_t before = HeapInUse();
  size_t after = before;
  {
    auto made = build(n);
    after = HeapInUse();
  }
  SettleHeap();
  return static_cast<double>(after - before) / static_cast<double>(n);
}

void BM_AddInstances(benchmark::State& state) {
  const int64_t n = state.range(0);
  const double bytes = BytesPerInstance(n, Populate);
  for (auto _ : state) {
    boost::shared_ptr<ICIMNamespace> ns = Populate(n);
    state.PauseTiming();
    ns.reset();
    SettleHeap();
    state.ResumeTiming();
  }
  SetPerInstance(state, n);
  state.counters["bytes_per_instance"] = bytes;
}

void RunGetInstanceByReference(benchmark::State& state) {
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

void BM_GetInstanceByReference(benchmark::State& state) {
  RunGetInstanceByReference(state);
  SettleHeap(); // the data went with the call
}

void RunEnumerateDeep(benchmark::State& state) {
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

void BM_EnumerateDeep(benchmark::State& state) {
  RunEnumerateDeep(state);
  SettleHeap(); // the data went with the call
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
  const double bytes = BytesPerInstance(n, [](int64_t count) {
    std::unique_ptr<TBaselineMap> map(new TBaselineMap());
    BaselineFill(*map, count);
    return map;
  });
  for (auto _ : state) {
    std::unique_ptr<TBaselineMap> map(new TBaselineMap());
    BaselineFill(*map, n);
    state.PauseTiming();
    map.reset();
    SettleHeap();
    state.ResumeTiming();
  }
  SetPerInstance(state, n);
  state.counters["bytes_per_instance"] = bytes;
}

void RunBaselineLookup(benchmark::State& state) {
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

void BM_BaselineLookup(benchmark::State& state) {
  RunBaselineLookup(state);
  SettleHeap(); // the data went with the call
}

#define TAVIX_SIZES ->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->MinTime(0.2)

BENCHMARK(BM_AddInstances) TAVIX_SIZES;
BENCHMARK(BM_BaselineAdd) TAVIX_SIZES;
BENCHMARK(BM_GetInstanceByReference) TAVIX_SIZES;
BENCHMARK(BM_BaselineLookup) TAVIX_SIZES;
BENCHMARK(BM_EnumerateDeep) TAVIX_SIZES;

} // namespace

BENCHMARK_MAIN();

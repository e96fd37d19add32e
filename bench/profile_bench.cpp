// Loading a machine profile as it grows: parsing a synthetic sp.profile of
// 10,000 to 1,000,000 lines and replaying one request of each sequence, in
// lines per second ("lines_per_second"). With keyed sequences the rate falls
// from one size to the next only as caches stop holding the data; a scan of
// the earlier lines per line would make it ten times smaller at each step.
// The baseline splits the same text into lines and blank-separated tokens
// and puts every line in an ordered set, so the ratio shows what reading
// the statements and building the replies costs on top of that.
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Profile.h"
#include "testing/GeneratedProfile.h"

using namespace NQORVTAVIX20::mgmtdriver;

namespace {

void SetLinesPerSecond(benchmark::State& state, int64_t lines) {
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseProfile(benchmark::State& state) {
  const int64_t lines = state.range(0);
  const std::string text = tavixtest::GeneratedMachineProfile(static_cast<size_t>(lines));
  for (auto _ : state) {
    TMachineProfileData profile;
    std::string error;
    if (!ParseMachineProfile(text, "sp.profile", profile, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const TProfileIndex index(profile);
    for (const TProfileDot& d : profile.dots)
      benchmark::DoNotOptimize(index.FindDot(d.instance < 0 ? 0 : d.instance, d.type, d.path, d.data));
    for (const TProfileIPMI& p : profile.ipmis)
      benchmark::DoNotOptimize(index.FindIPMI(p.netFn, p.cmd, p.prefix));
  }
  SetLinesPerSecond(state, lines);
}

void BM_BaselineSplitLines(benchmark::State& state) {
  const int64_t lines = state.range(0);
  const std::string text = tavixtest::GeneratedMachineProfile(static_cast<size_t>(lines));
  for (auto _ : state) {
    std::set<std::string> seen;
    size_t tokens = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos)
        end = text.size();
      std::vector<std::string> words;
      size_t from = at;
      while (from < end) {
        const size_t blank = text.find(' ', from);
        const size_t stop = blank == std::string::npos || blank > end ? end : blank;
        if (stop > from)
          words.emplace_back(text, from, stop - from);
        from = stop + 1;
      }
      tokens += words.size();
      seen.emplace(text, at, end - at);
      at = end + 1;
    }
    benchmark::DoNotOptimize(tokens);
    benchmark::DoNotOptimize(seen.size());
  }
  SetLinesPerSecond(state, lines);
}

#define TAVIX_SIZES ->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->MinTime(0.2)

BENCHMARK(BM_ParseProfile) TAVIX_SIZES;
BENCHMARK(BM_BaselineSplitLines) TAVIX_SIZES;

} // namespace

BENCHMARK_MAIN();

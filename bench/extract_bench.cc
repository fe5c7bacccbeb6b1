// Throughput and peak memory of the text helpers and of the matcher on
// generated GBK pages, for channel 1's and channel 2's rewrites and channel 2's
// whole job.
#include <benchmark/benchmark.h>

#include <string>

#include "extract/channels.h"
#include "extract/pattern_matcher.h"
#include "extract/regexp.h"
#include "extract/text_helpers.h"
#include "fetch/response_body.h"
#include "hostile/process_memory.h"
#include "platform/shared_text.h"
#include "platform/writer.h"
#include "support/page_generator.h"

namespace qvod::bench {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr char kChannel2Pattern[] = "qvod%3A%2F%2F(.*?)%7C(.*?)%7C(.*?)%7C";

void ReportMemory(benchmark::State& state, const std::string& page) {
  state.counters["page_MiB"] = static_cast<double>(page.size()) / kMiB;
  state.counters["peak_rss_MiB"] = static_cast<double>(testing::PeakMemoryKb()) / 1024.0;
}

// Channel 2's core job, as the channel does it: rewrite the fetched page into
// a new one, search that in place, read every group of every match into the
// link line. The lines go into one text kept from run to run, each moved into
// place as the result box kept in memory (HeadlessControls) moves them, so
// that the figure is the job's, not the allocator's. Returns the number of
// lines.
std::size_t Channel2Job(const platform::SharedText& fetched, PatternMatcher& matcher,
                        std::string& lines) {
  const platform::SharedText page = ReplacePairs(fetched, "//", "%2F%2F");
  matcher.Search(kChannel2Pattern, page);
  const std::int32_t count = matcher.MatchCount();
  std::string buffer;
  std::string scratch;
  platform::Writer line(buffer);
  platform::Writer all(lines);
  for (std::int32_t i = 1; i <= count; ++i) {
    line.Restart();
    WriteFieldsLine(matcher, i, line, scratch);
    all.Put(line.view());
  }
  all.Finish();
  return static_cast<std::size_t>(count);
}

void RunChannel2(benchmark::State& state, const GeneratedPage& page) {
  RegisterRegExpComponent();
  PatternMatcher matcher;
  std::string lines;
  const platform::SharedText fetched(page.text);  // as the fetcher leaves it: shared, kept
  for (auto _ : state) {
    const std::size_t found = Channel2Job(fetched, matcher, lines);
    if (found != page.links2) {
      state.SkipWithError("wrong number of links");
      break;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.text.size()));
  state.counters["links"] = static_cast<double>(page.links2);
  ReportMemory(state, page.text);
}

// The rewrites below let go of each run's result into the spare buffer, as
// the program lets go of a page (SharedText) when the next one comes: a
// rewrite that builds a new page then writes into the memory that the run
// before used, as the program's rewrites do from their second page on.
void BM_ReplacePairsChannel1(benchmark::State& state) {
  const GeneratedPage page = MakePage(static_cast<std::size_t>(state.range(0)) * kMiB);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = page.text;
    state.ResumeTiming();
    std::string out = ReplacePairs(std::move(copy), "//", "$", ":", "%3A", "|", "%7C");
    benchmark::DoNotOptimize(out.data());
    platform::KeepSpareBuffer(std::move(out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.text.size()));
  ReportMemory(state, page.text);
}
BENCHMARK(BM_ReplacePairsChannel1)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// Channel 2's rewrite alone, which only lengthens the page. With fetched = 0
// the page has no spare room and the rewrite builds a second page; with
// fetched = 1 it has the room that the fetcher leaves in every body it
// gathers (an eighth, ResponseBody), and the rewrite widens it in place, as
// it does for a page that nobody else holds (qvodgrab-cli's). The fetcher
// gathers a large body in the spare buffer, so a page after the first is
// written into memory that the system need not hand over afresh.
void BM_ReplacePairsChannel2(benchmark::State& state) {
  const GeneratedPage page = MakePage(static_cast<std::size_t>(state.range(0)) * kMiB);
  const bool fetched = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy;
    if (fetched) {  // gathered as the fetcher gathers a body of announced length
      ResponseBody body;
      body.Reserve(page.text.size());
      body.Keep(page.text.data(), page.text.size());
      copy = body.Take();
    } else {
      copy.assign(page.text);
    }
    state.ResumeTiming();
    std::string out = ReplacePairs(std::move(copy), "//", "%2F%2F");
    benchmark::DoNotOptimize(out.data());
    platform::KeepSpareBuffer(std::move(out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.text.size()));
  ReportMemory(state, page.text);
}
BENCHMARK(BM_ReplacePairsChannel2)
    ->ArgNames({"MiB", "fetched"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond);

// Channel 2's rewrite as the channel makes it: a new page written from the
// fetched one, which stays shared and unchanged; the new page is released
// after each run, as the channel releases it when the next page comes.
void BM_ReplacePairsChannel2Shared(benchmark::State& state) {
  const GeneratedPage page = MakePage(static_cast<std::size_t>(state.range(0)) * kMiB);
  const platform::SharedText fetched(page.text);
  for (auto _ : state) {
    const platform::SharedText out = ReplacePairs(fetched, "//", "%2F%2F");
    benchmark::DoNotOptimize(out.view().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.text.size()));
  ReportMemory(state, page.text);
}
BENCHMARK(BM_ReplacePairsChannel2Shared)->ArgName("MiB")->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Channel2Job(benchmark::State& state) {
  RunChannel2(state, MakePage(static_cast<std::size_t>(state.range(0)) * kMiB));
}
BENCHMARK(BM_Channel2Job)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_Channel2JobDenseLinks(benchmark::State& state) {
  // 100,000 links in 20 MB.
  RunChannel2(state, MakePage(20 * kMiB, 20 * kMiB / 100000, LinkForms::kChannel2));
}
BENCHMARK(BM_Channel2JobDenseLinks)->Unit(benchmark::kMillisecond);

void BM_Channel2JobHostileLongLine(benchmark::State& state) {
  RunChannel2(state, MakeHostileLongLine(20 * kMiB, MakePage(2 * kMiB)));
}
BENCHMARK(BM_Channel2JobHostileLongLine)->Unit(benchmark::kMillisecond);

void BM_Channel2JobHostileDoubleByte(benchmark::State& state) {
  RunChannel2(state, MakeDoubleByteText(20 * kMiB, kMiB));
}
BENCHMARK(BM_Channel2JobHostileDoubleByte)->Unit(benchmark::kMillisecond);

// Last, so that its peak memory is the process's peak.
void BM_Channel2JobLargePage(benchmark::State& state) { RunChannel2(state, MakePage(100 * kMiB)); }
BENCHMARK(BM_Channel2JobLargePage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qvod::bench

BENCHMARK_MAIN();

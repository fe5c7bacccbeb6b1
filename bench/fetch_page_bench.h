// The fetch alone, as both window benchmarks time it beside a channel run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fetch/fetcher.h"

namespace qvod::bench {

// Fetches url over loopback on the fetcher's own worker, and checks that
// every one of its size bytes came.
inline void TimeFetchPage(benchmark::State& state, const std::string& url, std::size_t size) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = FetchUrl(url).size();
  }
  if (bytes != size) {
    state.SkipWithError("the fetch did not bring the whole page");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace qvod::bench

// SPDX-License-Identifier: MIT
// The raw line reader over a large file list, and the tally of that list.
#include <benchmark/benchmark.h>

#include <span>
#include <string_view>

#include "bench_board.h"
#include "bulletin/file_tally.h"
#include "support/files.h"
#include "support/text_input.h"

namespace irtall::bench {

namespace {

constexpr int kListFile = 4;
constexpr int kEntries = 400000;  // about 35 MB

// One big list, made once and shared by the benchmarks of this file.
struct BigList {
  TempFolder folder;
  std::size_t bytes = 0;
  std::int64_t total = 0;

  BigList() {
    std::string list = FileListBytes(kEntries, 1, &total);
    bytes = list.size();
    WriteBytes(folder / "FILES/BIG/Files.bbs", list);
  }
};

const BigList& TheBigList() {
  static BigList list;
  UseAsDriveC(list.folder.path());
  return list;
}

void BM_ReadRawLine(benchmark::State& state) {
  const BigList& list = TheBigList();
  std::string line;
  std::int64_t lines = 0;
  for (auto _ : state) {
    support::OpenForInput("FILES\\BIG\\FILES.BBS", kListFile);
    do {
      support::ReadRawLine(kListFile, line);
      benchmark::DoNotOptimize(line.data());
      ++lines;
    } while (!support::AtEndOfFile(kListFile));
    support::CloseFile(kListFile);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(list.bytes));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRawLine)->Unit(benchmark::kMillisecond);

// Every line in batches, as the tally reads them.
void BM_ReadEveryRawLine(benchmark::State& state) {
  const BigList& list = TheBigList();
  std::int64_t lines = 0;
  for (auto _ : state) {
    support::OpenForInput("FILES\\BIG\\FILES.BBS", kListFile);
    support::ReadEveryRawLine(
        kListFile,
        [](std::span<const std::string_view> batch, void* context) {
          *static_cast<std::int64_t*>(context) +=
              static_cast<std::int64_t>(batch.size());
          benchmark::DoNotOptimize(batch.data());
        },
        &lines);
    support::CloseFile(kListFile);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(list.bytes));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEveryRawLine)->Unit(benchmark::kMillisecond);

// The byte reader alone, as the field reader uses it.
void BM_ReadByte(benchmark::State& state) {
  const BigList& list = TheBigList();
  for (auto _ : state) {
    support::OpenForInput("FILES\\BIG\\FILES.BBS", kListFile);
    unsigned sum = 0;
    while (!support::AtEndOfFile(kListFile))
      sum += static_cast<unsigned char>(support::ReadByte(kListFile));
    benchmark::DoNotOptimize(sum);
    support::CloseFile(kListFile);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(list.bytes));
}
BENCHMARK(BM_ReadByte)->Unit(benchmark::kMillisecond);

// The whole per-list work of a run: probe, open, every line, every size.
void BM_TallyArea(benchmark::State& state) {
  const BigList& list = TheBigList();
  for (auto _ : state) {
    auto tally = bulletin::TallyArea("FILES\\BIG\\");
    if (!tally || tally->bytes != list.total) {
      state.SkipWithError("the tally is wrong");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(list.bytes));
}
BENCHMARK(BM_TallyArea)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace irtall::bench

// SPDX-License-Identifier: MIT
// The name lookup over thousands of area folders whose host names differ in
// case from their DOS names, as a run meets them: every cache of the lookup
// starts empty, and each area is looked up once.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_board.h"
#include "bulletin/file_tally.h"
#include "support/files.h"
#include "support/text_input.h"

namespace irtall::bench {

namespace {

constexpr int kListFile = 4;

// Area folders below FILES/, each with a list of five entries.
struct AreaFolders {
  TempFolder folder;
  std::vector<std::string> directories;  // DOS: "FILES\AR00042\"
  std::vector<std::string> listNames;    // DOS: "FILES\AR00042\FILES.BBS"

  explicit AreaFolders(int areas) {
    std::string list = FileListBytes(5, 5);
    for (int number = 1; number <= areas; ++number) {
      WriteBytes(
          folder / ("FILES/" + AreaFolder(number) + "/" + ListName(number)),
          list);
      directories.push_back(AreaDirectory(number));
      listNames.push_back(AreaDirectory(number) + "FILES.BBS");
    }
  }
};

const AreaFolders& Folders(int areas) {
  static AreaFolders folders(areas);
  return folders;
}

// Empties the lookup's caches outside the timing, as a fresh run has them.
void StartAfresh(benchmark::State& state, const AreaFolders& folders) {
  state.PauseTiming();
  UseAsDriveC(folders.folder.path());
  state.ResumeTiming();
}

void BM_EntryExists(benchmark::State& state) {
  const AreaFolders& folders = Folders(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    StartAfresh(state, folders);
    for (const std::string& name : folders.listNames)
      if (support::EntryExists(name) == 0) {
        state.SkipWithError("a list was not found");
        return;
      }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(folders.listNames.size()));
}
BENCHMARK(BM_EntryExists)->Arg(20000)->Unit(benchmark::kMillisecond);

// The probe, then the open and close that follow it for every list.
void BM_EntryExistsThenOpen(benchmark::State& state) {
  const AreaFolders& folders = Folders(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    StartAfresh(state, folders);
    for (const std::string& name : folders.listNames) {
      if (support::EntryExists(name) == 0) {
        state.SkipWithError("a list was not found");
        return;
      }
      support::OpenForInput(name, kListFile);
      support::CloseFile(kListFile);
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(folders.listNames.size()));
}
BENCHMARK(BM_EntryExistsThenOpen)->Arg(20000)->Unit(benchmark::kMillisecond);

// The whole tally of many small lists: lookup, open, five entries, close.
void BM_TallyManyAreas(benchmark::State& state) {
  const AreaFolders& folders = Folders(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    StartAfresh(state, folders);
    for (const std::string& directory : folders.directories)
      if (!bulletin::TallyArea(directory)) {
        state.SkipWithError("a list was not found");
        return;
      }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(
                                                   folders.directories.size()));
}
BENCHMARK(BM_TallyManyAreas)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace irtall::bench

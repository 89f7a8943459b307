// SPDX-License-Identifier: MIT
// The field reader over a large area list: every record's description line,
// numeric field and directory, as the record loop reads them.
#include <benchmark/benchmark.h>

#include "bench_board.h"
#include "support/field_reader.h"
#include "support/files.h"
#include "support/text_input.h"

namespace irtall::bench {

namespace {

// Times reading a generated area list record by record: a raw line, then a number and a text field
// between BeginFieldRead and EndFieldRead. Building the list and mapping the drive happen before
// the timed loop.
constexpr int kAreaListFile = 3;

void BM_ReadAreaRecords(benchmark::State& state) {
  const int areas = static_cast<int>(state.range(0));
  TempFolder folder;
  std::string list = AreaListBytes(areas);
  // Written in lower case and opened in upper case, so the open depends on the host name lookup.
  WriteBytes(folder / "AREAS/farea1.bbs", list);
  UseAsDriveC(folder.path());
  std::string description;
  for (auto _ : state) {
    support::OpenForInput("AREAS\\FAREA1.BBS", kAreaListFile);
    int records = 0;
    for (;;) {
      support::ReadRawLine(kAreaListFile, description);
      // A list that stops after a description leaves here, before the incomplete record is
      // counted; a whole list leaves at the check after the fields.
      if (support::AtEndOfFile(kAreaListFile))
        break;
      support::BeginFieldRead(kAreaListFile);
      benchmark::DoNotOptimize(support::ReadNumberField());
      benchmark::DoNotOptimize(support::ReadTextField());
      support::EndFieldRead();
      ++records;
      if (support::AtEndOfFile(kAreaListFile))
        break;
    }
    support::CloseFile(kAreaListFile);
    if (records != areas) {
      state.SkipWithError("records went missing");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(list.size()));
  state.SetItemsProcessed(state.iterations() * areas);
}
BENCHMARK(BM_ReadAreaRecords)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace irtall::bench

// SPDX-License-Identifier: MIT
#include "bulletin/run_driver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bulletin/area_list.h"
#include "bulletin/columns.h"
#include "bulletin/file_tally.h"
#include "bulletin/layout.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/text_input.h"
#include "support/text_output.h"

namespace irtall::bulletin {

namespace {

using support::LineEnd;
using support::PrintText;

constexpr std::string_view kBanner1 =
    "Item Rack TALLyworks V1.0H/082893 by Orrin Tesselbrak";
constexpr std::string_view kBanner2 =
    "Item Rack tallyworks bulletin generator for Quillnetix 1.25A";
constexpr std::string_view kMissingConfiguration =
    "ERROR!  CAN'T FIND FILE AREA CONFIGURATION FILE.";
constexpr std::string_view kProgressLead = "Working on file area";
constexpr std::string_view kProgressSeparator = "- ";
constexpr int kProgressDescriptionLength = 40;
// The width the progress line is made for.
constexpr int kUsualColumns = 80;
constexpr int kBannerColour = 14;
constexpr int kTextColour = 7;
constexpr int kMissingConfigurationStatus = 1;
constexpr int kStrictStatus = 3;

const std::string kBlankingText =
    std::string("Working on file area:") + std::string(54, ' ');
const std::string kTotalsNotice =
    std::string("Creating Totals Line.....") + std::string(48, ' ');

void ReturnToColumnOne() {
  int row = support::CursorRow();
  support::PositionCursor(row, 1);
}

void ShowProgress(std::int32_t areaNumber, std::string_view description) {
  support::BeginRowRewrite();
  const host::TerminalFacts& facts = support::ConsoleFacts();
  if (facts.outputIsTerminal && facts.columns < kUsualColumns) {
    // A narrow terminal: the line is cut to the row, and one column short of
    // it, so that it never wraps onto the next row and stays in place.
    int room = facts.columns - 1;
    std::string line(kProgressLead);
    line += support::NumberToText(areaNumber);
    line += ' ';
    line += kProgressSeparator;
    line += support::LeftPart(description, kProgressDescriptionLength);
    ReturnToColumnOne();
    PrintText(support::LeftPart(kBlankingText, room), LineEnd::No);
    ReturnToColumnOne();
    PrintText(support::LeftPart(line, room), LineEnd::No);
  } else {
    ReturnToColumnOne();
    PrintText(kBlankingText, LineEnd::No);
    ReturnToColumnOne();
    PrintText(kProgressLead, LineEnd::No);
    support::PrintNumber(areaNumber, LineEnd::No);
    PrintText(kProgressSeparator, LineEnd::No);
    PrintText(support::LeftPart(description, kProgressDescriptionLength),
              LineEnd::No);
  }
  support::EndRowRewrite();
}

std::string AreaLead(std::int32_t areaNumber, std::string_view description) {
  return "area " + std::to_string(areaNumber) + " (" +
         support::HostText(support::TrimRight(description)) + "): ";
}

// An area's findings, each led by the area; most areas have none.
void WarnOfArea(std::int32_t areaNumber, std::string_view description,
                const support::Findings& findings) {
  if (!findings.empty())
    support::WarnAll(AreaLead(areaNumber, description), findings);
}

// The record's lines in the area list, for the failure report's context.
std::string RecordDetail(std::int64_t areaNumber) {
  std::int64_t first = (areaNumber - 1) * 3 + 1;
  return "record " + std::to_string(areaNumber) + " (lines " +
         std::to_string(first) + "-" + std::to_string(first + 2) + ")";
}

std::string DescriptionDetail(std::int64_t areaNumber) {
  return RecordDetail(areaNumber) + ", at its description";
}

std::string AfterRecordDetail(std::int64_t areaNumber) {
  return RecordDetail(areaNumber) + ", after it";
}

// Reads the next record, naming it in a failure; false at the end of the
// list.
// `described` is called once the description has been read.
template <class Described>
bool ReadRecord(std::int32_t areaNumber, AreaRecord& record,
                Described described) {
  support::FailurePlaceScope place({.subject = support::Subject::AreaList,
                                    .name = kAreaListName,
                                    .describe = DescriptionDetail,
                                    .detailNumber = areaNumber});
  ReadDescription(record);
  // A description with no data after its line end is dropped.
  if (support::AtEndOfFile(kAreaListFile))
    return false;
  described();
  place.SetDetail(RecordDetail, areaNumber);
  ReadAreaFields(record);
  return true;
}

bool AtListEnd(std::int32_t areaNumber) {
  support::FailurePlaceScope place({.subject = support::Subject::AreaList,
                                    .name = kAreaListName,
                                    .describe = AfterRecordDetail,
                                    .detailNumber = areaNumber});
  return support::AtEndOfFile(kAreaListFile);
}

// A row that passes column 79 wraps on a caller's 80-column screen.
void WarnOfWideRow(std::int32_t areaNumber, std::string_view description,
                   const RowColumns& row) {
  constexpr std::size_t kWidest = 79;
  std::size_t width = row.area.size() + row.description.size() +
                      row.files.size() + row.bytes.size();
  if (width <= kWidest)
    return;
  std::size_t room = kWidest - (width - row.description.size());
  std::int64_t line = (std::int64_t{areaNumber} - 1) * 3 + 1;
  support::Warn(AreaLead(areaNumber, description) + kAreaListName + " (" +
                support::HostPathOf(kAreaListName) + ") line " +
                std::to_string(line) + ": the description makes the row " +
                std::to_string(width) +
                " columns wide, and it wraps on a caller's 80-column "
                "screen; keep it to " +
                std::to_string(room) + " characters");
}

// What the record loop gives.
struct WalkResult {
  GrandTotals totals;
  std::int64_t records = 0;
};

// The area number wraps like the 32-bit count it is.
std::int32_t NextArea(std::int32_t areaNumber) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(areaNumber) + 1u);
}

// What an area's tally gives the run: its findings said, its row written,
// its sums added.
void TakeArea(const ColourTable& colours, std::int32_t areaNumber,
              const AreaRecord& record, const AreaResult& area,
              WalkResult& walk) {
  ++walk.records;
  WarnOfArea(areaNumber, record.description, area.findings);
  if (area) {
    RowColumns row = FormatRow(areaNumber, record.description, *area);
    WarnOfWideRow(areaNumber, record.description, row);
    WriteAreaRow(colours, row);
    AddToGrandTotals(walk.totals, *area);
  }
}

// The records of file 3, one pass each, on this thread alone.
WalkResult WalkAreaRecords(const ColourTable& colours) {
  std::int32_t areaNumber = 1;
  WalkResult walk;
  AreaRecord record;
  for (;;) {
    if (!ReadRecord(areaNumber, record,
                    [&] { ShowProgress(areaNumber, record.description); }))
      break;
    TakeArea(colours, areaNumber, record, TallyArea(record.directory), walk);
    if (AtListEnd(areaNumber))
      break;
    areaNumber = NextArea(areaNumber);
  }
  return walk;
}

// ---- The record loop on worker threads ------------------------------------
//
// The threading model, all of it. This thread reads the records of file 3
// ahead of the area whose turn it is, at most kRecordsAheadPerJob for each
// worker. For the nearest kAheadPerJob a worker of them it looks their lists
// up and opens them (OpenAreaList), so that every lookup, with what it finds
// to say, happens in area order on this thread as on one thread. The open
// list is handed, detached from this thread's files, to a pool of workers,
// which count it as their own file 4 and close it (CountAreaList); a list
// that fits in the block read at its open is counted here at once, where the
// hand-over would cost more than the count. The records further ahead have
// their lists read ahead by the workers (ReadAheadAreaList): the list opened
// under its name, or else its folder listed and the list opened from there,
// for folders whose place this thread knows already; the lookup here then
// takes what the workers found instead of asking the host, and says what it
// finds as ever. The areas are then taken in area order: only now is the
// area's progress line shown, its findings made and said, its row written
// and its sums added, each on this thread, exactly as the one-thread loop
// does. Every failure met ahead (in reading a record, in a lookup, in the
// count) is kept with its area, as the exception it was, and raised when the
// area's turn comes: the first in area order is the one reported, with its
// own place and location code, and nothing of a later area has been shown or
// written. When the loop ends, as it should or by a failure, the pool drops
// the work it has not begun and waits for the work under way before
// anything else happens. The console, the bulletins, the area list, the
// lookups and their caches and the warnings belong to this thread; the
// host's table of open input files is shared, and locked, and a read-ahead
// touches nothing but its own result.
constexpr std::size_t kAheadPerJob = 2;
constexpr std::size_t kRecordsAheadPerJob = 8;
// The files a run on one thread has open at most, and what the walk holds
// open for each worker besides: the lists opened ahead, one folder and one
// list while a list is read ahead, and the lists read ahead.
constexpr int kOwnFiles = 32;
constexpr int kFilesPerJob =
    static_cast<int>(kAheadPerJob + 2 + (kRecordsAheadPerJob - kAheadPerJob));

class CountingPool {
 public:
  // The workers start as the work comes, up to `workers`: a board of one
  // area starts one.
  explicit CountingPool(int workers)
      : room_(static_cast<std::size_t>(workers)) {}

  ~CountingPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    ready_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }

  CountingPool(const CountingPool&) = delete;
  CountingPool& operator=(const CountingPool&) = delete;

  // Counts the list of `opened`, which stays where it is till the count is
  // done. When no worker can be started at all, the count is made here.
  std::future<void> Count(OpenedList& opened) {
    std::packaged_task<void()> job([&opened] { CountAreaList(opened); });
    std::future<void> done = job.get_future();
    Run(std::move(job));
    return done;
  }

  // Runs `work` on a worker, or here when no worker can be started at all.
  void Run(std::packaged_task<void()> work) {
    bool start;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      start = idle_ <= jobs_.size() && threads_.size() < room_;
    }
    if (start) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // The workers there are do the work.
      }
    }
    if (threads_.empty()) {
      work();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  void Work() {
    for (;;) {
      std::packaged_task<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (stopping_)
          return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // workers waiting for a count
  const std::size_t room_;
  std::vector<std::thread> threads_;
};

// An area read ahead of its turn.
struct AheadArea {
  std::int32_t number = 0;
  AreaRecord record;
  bool dropped = false;        // a description with no data after it: the end
  bool described = false;      // its description was read
  bool last = false;           // the list ends after it
  bool opened = false;         // its list was looked up
  std::exception_ptr failure;  // met reading the record or opening its list
  std::exception_ptr endFailure;  // met telling whether the list ends
  OpenedList list;
  std::future<void> counted;        // a count on a worker
  std::exception_ptr countFailure;  // met in a count made here
};

// Reads record `areaNumber`, keeping what fails.
std::unique_ptr<AheadArea> ReadAheadRecord(std::int32_t areaNumber) {
  auto area = std::make_unique<AheadArea>();
  area->number = areaNumber;
  try {
    area->dropped = !ReadRecord(areaNumber, area->record,
                                [&area] { area->described = true; });
    if (area->dropped)
      return area;
  } catch (...) {
    area->failure = std::current_exception();
    return area;
  }
  try {
    area->last = AtListEnd(areaNumber);
  } catch (...) {
    area->endFailure = std::current_exception();
  }
  return area;
}

// Looks the list of a record read up and opens it, keeping what fails.
void OpenAhead(AheadArea& area, CountingPool& pool) {
  area.opened = true;
  if (area.dropped || area.failure)
    return;
  try {
    area.list = OpenAreaList(area.record.directory);
  } catch (...) {
    area.failure = std::current_exception();
    return;
  }
  if (area.list.found && !area.list.small) {
    area.counted = pool.Count(area.list);
  } else if (area.list.found) {
    try {
      CountAreaList(area.list);
    } catch (...) {
      area.countFailure = std::current_exception();
    }
  }
}

// Waits for the count, keeping the last progress line on the screen.
void AwaitCount(std::future<void>& counted) {
  constexpr auto kLook = std::chrono::milliseconds(10);
  while (counted.wait_for(kLook) != std::future_status::ready)
    support::ShowHeldRewrite();
  counted.get();
}

using ReadAheadBatch = std::vector<std::function<void()>>;
constexpr std::size_t kReadAheadBatch = 8;

std::packaged_task<void()> RunAll(ReadAheadBatch&& batch) {
  auto work = [batch = std::move(batch)]() mutable {
    for (std::function<void()>& item : batch)
      item();
  };
  batch.clear();
  return std::packaged_task<void()>(std::move(work));
}

WalkResult WalkAreaRecordsOnWorkers(const ColourTable& colours, int workers) {
  WalkResult walk;
  // The areas ahead outlive the pool, which may still be counting them.
  std::deque<std::unique_ptr<AheadArea>> ahead;
  CountingPool pool(workers);
  // However the loop ends, what was read ahead for areas not taken goes.
  struct ReadAheadsForgotten {
    ~ReadAheadsForgotten() { support::ForgetReadAheads(); }
  } forgotten;
  const std::size_t room = kAheadPerJob * static_cast<std::size_t>(workers);
  const std::size_t recordRoom =
      kRecordsAheadPerJob * static_cast<std::size_t>(workers);
  support::SetReadAheadRoom(recordRoom - room);
  std::int32_t nextNumber = 1;
  bool reading = true;
  // The read-aheads go to the workers a few at a time: a worker woken for
  // each would cost more than it saves.
  ReadAheadBatch batch;
  for (;;) {
    // The records are read a batch at a time, and the batch's read-aheads
    // go out at once.
    while (reading && ahead.size() + kReadAheadBatch <= recordRoom) {
      for (std::size_t i = 0; reading && i < kReadAheadBatch; ++i) {
        std::unique_ptr<AheadArea> area = ReadAheadRecord(nextNumber);
        reading = !area->dropped && !area->failure && !area->endFailure &&
                  !area->last;
        // Beyond the areas opened now, a list is read ahead; a board of a
        // few areas reads none ahead.
        if (ahead.size() >= room && !area->dropped && !area->failure)
          if (std::function<void()> work =
                  ReadAheadAreaList(area->record.directory))
            batch.push_back(std::move(work));
        nextNumber = NextArea(nextNumber);
        ahead.push_back(std::move(area));
      }
      if (!batch.empty())
        pool.Run(RunAll(std::move(batch)));
    }
    for (std::size_t i = 0; i < std::min(room, ahead.size()); ++i)
      if (!ahead[i]->opened)
        OpenAhead(*ahead[i], pool);
    std::unique_ptr<AheadArea> area = std::move(ahead.front());
    ahead.pop_front();
    if (area->dropped)
      break;
    if (area->described)
      ShowProgress(area->number, area->record.description);
    if (area->failure)
      std::rethrow_exception(area->failure);
    if (area->counted.valid())
      AwaitCount(area->counted);
    if (area->countFailure)
      std::rethrow_exception(area->countFailure);
    TakeArea(colours, area->number, area->record, FinishAreaTally(area->list),
             walk);
    if (area->endFailure)
      std::rethrow_exception(area->endFailure);
    if (area->last)
      break;
  }
  return walk;
}

// The threads for --jobs 0: one for each processor, at most 8.
int DefaultJobs() {
  constexpr int kMostDefault = 8;
  return std::clamp(support::UsableProcessors(), 1, kMostDefault);
}

// The workers there is room for: what they hold open never takes a file
// that a run on one thread would have.
int JobsWithinFileLimit(int jobs) {
  int room = (support::OpenFileLimit() - kOwnFiles) / kFilesPerJob;
  return std::clamp(room, 1, jobs);
}

// ---- The check: the board read as a run reads it, nothing written -------

// What a check has found so far.
struct CheckReport {
  std::vector<std::string> rows;
  std::vector<std::string> failures;
  int firstFailure = 0;
};

void NoteFailure(CheckReport& report, const support::RaisedFailure& failure) {
  report.failures.push_back(support::FailureContext(failure));
  if (report.firstFailure == 0)
    report.firstFailure = static_cast<int>(failure.number());
}

std::string CheckRow(std::int32_t areaNumber, std::string_view description,
                     const AreaTally& tally, std::string_view directory) {
  std::string listName = support::Join(directory, "FILES.BBS");
  return PadLeft(Digits(areaNumber), 5) + "  " +
         support::HostText(PadRight(description, 44)) + " " +
         PadLeft(Digits(tally.files), 6) + " " +
         PadLeft(BytesColumn(tally.bytes), 14) + "  " +
         support::HostPathOf(listName);
}

// Tallies one area for the check; a failure in its list is noted and the
// check goes on.
void CheckArea(std::int32_t areaNumber, const AreaRecord& record,
               CheckReport& report) {
  try {
    AreaResult area = TallyArea(record.directory);
    WarnOfArea(areaNumber, record.description, area.findings);
    if (area) {
      RowColumns row = FormatRow(areaNumber, record.description, *area);
      WarnOfWideRow(areaNumber, record.description, row);
      report.rows.push_back(
          CheckRow(areaNumber, record.description, *area, record.directory));
    }
  } catch (const support::RaisedFailure& failure) {
    NoteFailure(report, failure);
    try {
      support::CloseFile(kFileListFile);
    } catch (const support::RaisedFailure&) {
      // Closing a list that failed tells nothing more.
    }
  }
}

// The failure that opening the bulletin `name` for output would raise, as
// far as it can be told without making anything.
void CheckBulletin(const std::string& name, CheckReport& report) {
  support::FailurePlaceScope place(
      {.subject = support::Subject::Bulletin, .name = name});
  try {
    support::ProbeOutput(name);
  } catch (const support::RaisedFailure& failure) {
    NoteFailure(report, failure);
  }
}

[[noreturn]] void CheckBoard(const RunSettings& settings) {
  support::SilenceConsole(true);
  support::Findings warnings;
  support::CollectWarnings(&warnings);
  std::string bulletinNumber = support::CommandTail(settings.tail);
  if (bulletinNumber.empty())
    bulletinNumber = "0";
  bool areaListFound = support::EntryExists(kAreaListName) != 0;
  support::WarnAll("", support::LookupFindings());
  if (!areaListFound) {
    support::PrintReportLine(std::string(kAreaListName) + " (" +
                             support::HostPathOf(kAreaListName) +
                             "): not found; this is no board's folder");
    support::EndRun(kMissingConfigurationStatus);
  }
  CheckReport report;
  {
    support::FailurePlaceScope place(
        {.subject = support::Subject::AreaList, .name = kAreaListName});
    support::OpenForInput(kAreaListName, kAreaListFile);
  }
  CheckBulletin("DISPLAY\\BULL" + bulletinNumber + ".ANS", report);
  if (report.failures.empty())
    CheckBulletin("DISPLAY\\BULL" + bulletinNumber + ".ASC", report);
  std::int32_t areaNumber = 1;
  std::int64_t records = 0;
  AreaRecord record;
  try {
    for (;;) {
      if (!ReadRecord(areaNumber, record,
                      [&] { ShowProgress(areaNumber, record.description); }))
        break;
      ++records;
      CheckArea(areaNumber, record, report);
      if (AtListEnd(areaNumber))
        break;
      areaNumber = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(areaNumber) + 1u);
    }
  } catch (const support::RaisedFailure& failure) {
    // A failure in the area list ends the check, as it ends a run.
    NoteFailure(report, failure);
  }
  if (records <= 1)
    if (std::optional<std::string> finding = support::LfLineEndFinding(
            kAreaListName, support::HeldLineEnds(kAreaListFile)))
      support::Warn(*finding);
  support::CollectWarnings(nullptr);
  support::PrintReportLine(
      " Area  Description                                   Files"
      "           Bytes  List");
  for (const std::string& row : report.rows)
    support::PrintReportLine(row);
  for (const std::string& warning : warnings)
    support::PrintReportLine("warning: " + warning);
  for (const std::string& failure : report.failures)
    support::PrintReportLine("failure: " + failure);
  if (report.firstFailure != 0)
    support::GiveUpRun(report.firstFailure);
  support::GiveUpRun(warnings.empty() ? 0 : kStrictStatus);
}

}  // namespace

void RunDriver(const RunSettings& settings) {
  if (settings.check)
    CheckBoard(settings);
  support::SilenceConsole(settings.quiet);
  support::SetTextColour(kBannerColour);
  PrintText(kBanner1, LineEnd::Yes);
  PrintText(kBanner2, LineEnd::Yes);
  support::SetTextColour(kTextColour);
  PrintText("", LineEnd::Yes);

  std::string bulletinNumber = support::CommandTail(settings.tail);
  if (bulletinNumber.empty())
    bulletinNumber = "0";
  const ColourTable colours = BuildColourTable();

  bool areaListFound = support::EntryExists(kAreaListName) != 0;
  // The board's own folders may have DOSBox short names too.
  support::WarnAll("", support::LookupFindings());
  if (!areaListFound) {
    // Not a good run: a quiet one still says what is missing.
    support::SilenceConsole(false);
    PrintText(kMissingConfiguration, LineEnd::Yes);
    support::EndRun(kMissingConfigurationStatus);
  }
  {
    support::FailurePlaceScope place(
        {.subject = support::Subject::AreaList, .name = kAreaListName});
    support::OpenForInput(kAreaListName, kAreaListFile);
  }
  const std::string colourName = "DISPLAY\\BULL" + bulletinNumber + ".ANS";
  const std::string plainName = "DISPLAY\\BULL" + bulletinNumber + ".ASC";
  support::FailurePlaceScope place(
      {.subject = support::Subject::Bulletin, .name = colourName});
  support::OpenForOutput(colourName, kColourBulletinFile);
  place.SetName(plainName);
  support::OpenForOutput(plainName, kPlainBulletinFile);
  support::WarnAll("", support::LookupFindings());
  place.SetName(colourName);
  WriteHeaderBlock(colours);

  const int jobs =
      JobsWithinFileLimit(settings.jobs > 0 ? settings.jobs : DefaultJobs());
  WalkResult walk = jobs == 1 ? WalkAreaRecords(colours)
                              : WalkAreaRecordsOnWorkers(colours, jobs);
  // An area list whose lines end in LF alone reads as one record or none.
  if (walk.records <= 1)
    if (std::optional<std::string> finding = support::LfLineEndFinding(
            kAreaListName, support::HeldLineEnds(kAreaListFile)))
      support::Warn(*finding);
  if (settings.strict && support::WarningCount() > 0) {
    support::Notice("--strict: " + std::to_string(support::WarningCount()) +
                    " warning(s), so no bulletin was written");
    support::GiveUpRun(kStrictStatus);
  }

  support::CloseFile(kAreaListFile);
  ReturnToColumnOne();
  PrintText(kTotalsNotice, LineEnd::Yes);
  WriteTotalsBlock(colours, FormatTotals(walk.totals));
  WriteFooterBlock(colours);
  support::CloseFile(kColourBulletinFile);
  support::CloseFile(kPlainBulletinFile);
  PrintText("Done!   The files BULL" + bulletinNumber + ".ANS and BULL" +
                bulletinNumber + ".ASC have been created and",
            LineEnd::Yes);
  PrintText("are in the DISPLAY\\ directory.", LineEnd::Yes);
  support::EndRun();
}

}  // namespace irtall::bulletin

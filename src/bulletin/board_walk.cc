// SPDX-License-Identifier: MIT
#include "bulletin/board_walk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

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

// Reads the description of record `areaNumber`; false when no data follows
// its line end, which drops it and ends the list.
bool ReadRecordDescription(std::int32_t areaNumber, AreaRecord& record) {
  support::FailurePlaceScope place({.subject = support::Subject::AreaList,
                                    .name = kAreaListName,
                                    .describe = DescriptionDetail,
                                    .detailNumber = areaNumber});
  ReadDescription(record);
  return !support::AtEndOfFile(kAreaListFile);
}

void ReadRecordFields(std::int32_t areaNumber, AreaRecord& record) {
  support::FailurePlaceScope place({.subject = support::Subject::AreaList,
                                    .name = kAreaListName,
                                    .describe = RecordDetail,
                                    .detailNumber = areaNumber});
  ReadAreaFields(record);
}

bool AtListEnd(std::int32_t areaNumber) {
  support::FailurePlaceScope place({.subject = support::Subject::AreaList,
                                    .name = kAreaListName,
                                    .describe = AfterRecordDetail,
                                    .detailNumber = areaNumber});
  return support::AtEndOfFile(kAreaListFile);
}

// The area number wraps like the 32-bit count it is.
std::int32_t NextArea(std::int32_t areaNumber) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(areaNumber) + 1u);
}

// Whether the list is there, and why not, without opening it.
void LookUpList(WalkedArea& area) {
  area.found = support::EntryExists(area.listName) != 0;
  area.findings = support::LookupFindings();
  if (!area.found) {
    support::Findings why = support::WhyNoEntry(area.listName);
    area.noRow = why.front().text;
    for (support::Finding& finding : why)
      area.findings.push_back(std::move(finding));
  }
}

void TallyList(WalkedArea& area) {
  AreaResult result = TallyArea(area.record.directory);
  area.found = result.found;
  area.tally = result.tally;
  area.noRow = std::move(result.noRow);
  area.findings = std::move(result.findings);
}

// Everything the walk does for one area whose record was read, on the
// thread that calls it.
void WorkOnArea(const WalkOptions& options, WalkedArea& area) {
  area.listName = support::Join(area.record.directory, kFileListName);
  try {
    if (options.work == AreaWork::Tally)
      TallyList(area);
    else
      LookUpList(area);
    if (options.hostPaths) {
      area.listPath = support::HostPathOf(area.listName);
      // Its lookups were made for the area already, and told.
      support::LookupFindings();
    }
  } catch (const support::RaisedFailure& failure) {
    if (!options.keepGoing)
      throw;
    support::AbandonFile(kFileListFile);
    support::LookupFindings();
    area.tally.reset();
    area.failure = failure;
  }
}

}  // namespace

void OpenAreaList() {
  support::FailurePlaceScope place(
      {.subject = support::Subject::AreaList, .name = kAreaListName});
  support::OpenForInput(kAreaListName, kAreaListFile);
}

WalkSummary WalkBoard(const WalkOptions& options, AreaConsumer& consumer) {
  WalkSummary summary;
  for (std::int32_t number = 1;; number = NextArea(number)) {
    WalkedArea area{.number = number};
    if (!ReadRecordDescription(number, area.record))
      break;
    consumer.Begin({.number = number, .record = area.record});
    ReadRecordFields(number, area.record);
    WorkOnArea(options, area);
    ++summary.records;
    consumer.Take(area);
    if (AtListEnd(number))
      break;
  }
  return summary;
}

std::string AreaLead(std::int32_t number, std::string_view description) {
  return "area " + std::to_string(number) + " (" +
         support::HostText(support::TrimRight(description)) + "): ";
}

void SayAreaFindings(const WalkedArea& area) {
  if (!area.findings.empty())
    support::WarnAll(AreaLead(area.number, area.record.description),
                     area.findings, area.number);
}

void WarnOfLfAreaList(std::int64_t records) {
  if (records <= 1)
    if (std::optional<support::Finding> finding = support::LfLineEndFinding(
            kAreaListName, support::HeldLineEnds(kAreaListFile)))
      support::Warn(finding->warning, finding->text);
}

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
#include "bulletin/audit_mode.h"

#include <functional>
#include <map>

#include "bulletin/area_list.h"
#include "bulletin/audit.h"
#include "bulletin/audit_report.h"
#include "bulletin/board_walk.h"
#include "support/console.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

constexpr int kMissingConfigurationStatus = 1;
constexpr int kFindingStatus = 3;

// The audit's part of the walk: each area with a list audited as the walk
// hands it over, a failure noted and the audit gone on.
class AuditOfAreas : public AreaConsumer {
 public:
  AuditOfAreas(const AuditSettings& settings, AuditReport& report)
      : options_{.hints = settings.hints, .dosbox = settings.dosbox},
        report_(report) {}

  void Take(WalkedArea& area) override {
    ++records;
    if (area.failure) {
      NoteFailure(*area.failure);
      return;
    }
    SayAreaFindings(area);
    if (!area.tally)
      return;
    std::int32_t owner = 0;
    auto claim = [&](const std::string& folder) {
      owner = folders_.emplace(folder, area.number).first->second;
      return owner == area.number;
    };
    try {
      // The files' facts are asked on the walk's workers too.
      AreaAudit audit =
          AuditArea(area.record.directory, options_, claim,
                    [this](std::size_t count, const PartWork& work) {
                      RunInParts(count, work);
                    });
      if (audit.audited)
        report_.TakeArea(area.number, area.record.description, audit);
      else
        report_.TakeSharedArea(area.number, area.record.description, owner,
                               audit.folderPath);
    } catch (const support::RaisedFailure& failure) {
      NoteFailure(failure);
      support::AbandonFile(kFileListFile);
    }
  }

  void NoteFailure(const support::RaisedFailure& failure) {
    failures.push_back(support::FailureContext(failure));
    if (firstFailure == 0)
      firstFailure = static_cast<int>(failure.number());
  }

  std::int64_t records = 0;
  std::vector<std::string> failures;
  int firstFailure = 0;

 private:
  const AuditOptions options_;
  AuditReport& report_;
  // The areas' folders by host path, with the area that audits each: two
  // areas may share one.
  std::map<std::string, std::int32_t> folders_;
};

}  // namespace

void AuditBoard(const AuditSettings& settings) {
  support::SilenceConsole(true);
  // The JSON keeps the standard output to itself.
  if (settings.json)
    support::ReportFailuresOnStandardError();
  std::vector<support::SaidWarning> warnings;
  support::CollectWarnings(&warnings);
  bool areaListFound = support::EntryExists(kAreaListName) != 0;
  support::WarnAll("", support::LookupFindings());
  if (!areaListFound) {
    std::string line = std::string(kAreaListName) + " (" +
                       support::HostPathOf(kAreaListName) +
                       "): not found; this is no board's folder";
    if (settings.json)
      support::Notice(line);
    else
      support::PrintReportLine(line);
    support::EndRun(kMissingConfigurationStatus);
  }
  OpenAreaList();
  AuditReport report(settings.json ? ReportForm::Json : ReportForm::Text,
                     settings.hints);
  AuditOfAreas areas(settings, report);
  try {
    WalkBoard({.keepGoing = true, .jobs = settings.jobs}, areas);
  } catch (const support::RaisedFailure& failure) {
    // A failure in the area list ends the audit, as it ends a run.
    areas.NoteFailure(failure);
  }
  WarnOfLfAreaList(areas.records);
  support::CollectWarnings(nullptr);
  report.Finish(warnings, areas.failures);
  if (areas.firstFailure != 0)
    support::GiveUpRun(areas.firstFailure);
  support::GiveUpRun(report.anyFinding() ? kFindingStatus : 0);
}

}  // namespace irtall::bulletin

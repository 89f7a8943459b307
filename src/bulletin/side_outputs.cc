// SPDX-License-Identifier: MIT
#include "bulletin/side_outputs.h"

#include <optional>

#include "bulletin/layout.h"
#include "bulletin/tally_report.h"
#include "host/host_file.h"
#include "host/side_file.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/findings.h"
#include "support/text_output.h"

namespace irtall::bulletin {

namespace {

// A check's area whose list failed has no row for that reason.
constexpr std::string_view kFailureName = "failure";

struct SideOutputs {
  SideOutputPaths paths;
  TallyReport report;
  std::string colourBulletin;
  bool footerMoment = false;
};

std::optional<SideOutputs> outputs;

bool Wanted() {
  return outputs &&
         (!outputs->paths.json.empty() || !outputs->paths.html.empty() ||
          !outputs->paths.metrics.empty());
}

void ObserveWarning(const support::SaidWarning& warning) {
  // What the sysop silenced is no warning of the run.
  if (warning.silenced)
    return;
  outputs->report.warnings.push_back(
      {.finding = {.name = std::string(support::WarningName(warning.warning)),
                   .text = warning.text},
       .area = warning.area.value_or(0)});
}

// Why an area has no row: the no-row warning among its findings.
NamedFinding NoRowReason(const WalkedArea& area) {
  if (area.failure)
    return {.name = std::string(kFailureName),
            .text = support::FailureContext(*area.failure)};
  for (const support::Finding& finding : area.findings)
    if ((support::SetOf(finding.warning) & support::kNoRowWarnings) != 0)
      return {.name = std::string(support::WarningName(finding.warning)),
              .text = finding.text};
  return {.name = "no-row", .text = area.noRow.value_or("")};
}

// Writes `bytes` to `path` for `option`; gives the failure number, 0 when
// done.
int WriteOne(std::string_view option, const std::string& path,
             const std::string& bytes, std::string_view after) {
  std::string problem;
  int failure = 0;
  if (path == "-") {
    if (std::optional<std::string> refused =
            host::WriteStandardOutputChecked(bytes)) {
      problem = *refused;
      failure = static_cast<int>(support::FailureNumber::DeviceIoError);
    }
  } else {
    host::SideFileResult result = host::ReplaceSideFile(path, bytes);
    problem = result.problem;
    failure = static_cast<int>(result.failure);
  }
  if (failure != 0)
    support::Notice(std::string(option) + " " + path +
                    ": cannot write it: " + problem + std::string(after));
  return failure;
}

}  // namespace

void BeginSideOutputs(const SideOutputPaths& paths, bool check,
                      const std::string& bulletin) {
  outputs.emplace();
  outputs->paths = paths;
  if (!Wanted())
    return;
  outputs->report.check = check;
  outputs->report.bulletin = bulletin;
  outputs->report.folder = support::HostPathOf(".");
  support::ObserveWarnings(ObserveWarning);
  if (!paths.html.empty())
    support::CopyOutput(kColourBulletinFile, &outputs->colourBulletin);
  if (JsonOnStandardOutput()) {
    support::SilenceConsole(true);
    support::ReportFailuresOnStandardError();
  }
}

bool SideHostPathsWanted() {
  return outputs && !outputs->paths.json.empty();
}

bool JsonOnStandardOutput() {
  return outputs && outputs->paths.json == "-";
}

void TakeSideArea(const WalkedArea& area) {
  if (!Wanted())
    return;
  ReportArea taken{.number = area.number,
                   .description = support::HostText(area.record.description),
                   .listName = area.listName,
                   .hostPath = {},
                   .tally = area.tally,
                   .reason = {}};
  // The walk found them on its workers (WalkOptions::hostPaths).
  if (!area.listPath.empty())
    taken.hostPath = area.listPath;
  else if (SideHostPathsWanted())
    taken.hostPath = area.tally ? support::FoundHostPathOf(area.listName)
                                : support::HostPathOf(area.listName);
  if (!area.tally)
    taken.reason = NoRowReason(area);
  outputs->report.areas.push_back(std::move(taken));
}

void NoteFooterMoment() {
  if (!Wanted())
    return;
  outputs->report.generated = host::ReadMoment();
  outputs->footerMoment = true;
}

int WriteSideOutputs(const GrandTotals& totals,
                     const std::vector<std::string>& failures) {
  if (!Wanted())
    return 0;
  support::ObserveWarnings({});
  support::CopyOutput(0, nullptr);
  TallyReport& report = outputs->report;
  report.totals = totals;
  report.failures = failures;
  if (!outputs->footerMoment)
    report.generated = host::ReadMoment();
  const SideOutputPaths& paths = outputs->paths;
  const std::string_view after =
      report.check ? "" : "; the bulletins were written";
  int first = 0;
  auto keep = [&first](int failure) {
    if (first == 0)
      first = failure;
  };
  if (!paths.json.empty())
    keep(WriteOne("--json", paths.json, JsonText(report), after));
  if (!paths.html.empty())
    keep(WriteOne("--html", paths.html,
                  HtmlPage(report, outputs->colourBulletin), after));
  if (!paths.metrics.empty())
    keep(WriteOne("--metrics", paths.metrics, MetricsText(report), after));
  outputs.reset();
  return first;
}

void NoteFailedRun() {
  if (!Wanted() || outputs->paths.metrics.empty() || outputs->report.check)
    return;
  const std::string& path = outputs->paths.metrics;
  host::Told<std::string> old = host::ReadHostFile(path);
  WriteOne("--metrics", path,
           FailedRunMetrics(old.ok() ? old.value : "", host::ReadMoment()), "");
  outputs.reset();
}

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
#include "bulletin/side_outputs.h"

#include <optional>
#include <tuple>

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

// The texts being made for a run, each only when its file is wanted.
struct SideOutputs {
  SideOutputPaths paths;
  ReportBoard board;
  // Where the texts go as they are made, before the reports that spill
  // into them.
  host::SideDraft jsonDraft;
  host::SideDraft pageDraft;
  host::SideDraft metricsDraft;
  std::uint64_t jsonHeadRoom = 0;
  std::optional<JsonReport> json;
  std::optional<WebPage> page;
  std::optional<MetricsReport> metrics;
  // The colour bulletin's lines since the page last took them.
  std::string colourLines;
  std::optional<host::Moment> footerMoment;
};

std::optional<SideOutputs> outputs;

bool Wanted() {
  return outputs && (outputs->json || outputs->page || outputs->metrics);
}

void ObserveWarning(const support::SaidWarning& warning) {
  // What the sysop silenced is no warning of the run.
  if (warning.silenced)
    return;
  std::string_view name = support::WarningName(warning.warning);
  if (outputs->json)
    outputs->json->AddWarning(name, warning.area.value_or(0), warning.text);
  if (outputs->metrics)
    outputs->metrics->AddWarning(name);
}

// The page takes the colour bulletin's lines written since it last did.
void PaintColourLines() {
  if (outputs->page && !outputs->colourLines.empty()) {
    outputs->page->AddBulletin(outputs->colourLines);
    outputs->colourLines.clear();
  }
}

// Why an area has no row: the no-row warning among its findings; `text`
// keeps a failure's text.
std::pair<std::string_view, std::string_view> NoRowReason(
    const WalkedArea& area, std::string& text) {
  if (area.failure) {
    text = support::FailureContext(*area.failure);
    return {kFailureName, text};
  }
  for (const support::Finding& finding : area.findings)
    if ((support::SetOf(finding.warning) & support::kNoRowWarnings) != 0)
      return {support::WarningName(finding.warning), finding.text};
  if (area.noRow)
    return {"no-row", *area.noRow};
  return {"no-row", ""};
}

// What the text spills into `draft`, when it is open: nothing of it stays.
TextBlocks::Spill SpillInto(host::SideDraft& draft) {
  if (!draft.open())
    return {};
  return [&draft](std::string_view bytes) { draft.Append(bytes); };
}

// What writing `option`'s file to `path` gave; the failure number, 0 when
// it was written.
int SayResult(std::string_view option, const std::string& path,
              const host::SideFileResult& result, std::string_view after) {
  if (result.failure == support::FailureNumber::None)
    return 0;
  support::Notice(std::string(option) + " " + path +
                  ": cannot write it: " + result.problem + std::string(after));
  return static_cast<int>(result.failure);
}

// Writes the JSON to the standard output; the failure number, 0 when done.
int WriteStandardOutput(const std::vector<std::string_view>& pieces) {
  std::string bytes;
  for (std::string_view piece : pieces)
    bytes.append(piece);
  if (std::optional<std::string> refused =
          host::WriteStandardOutputChecked(bytes))
    return SayResult(
        "--json", "-",
        {.failure = support::FailureNumber::DeviceIoError, .problem = *refused},
        "");
  return 0;
}

}  // namespace

void BeginSideOutputs(const SideOutputPaths& paths, bool check,
                      const std::string& bulletin) {
  outputs.emplace();
  outputs->paths = paths;
  if (paths.json.empty() && paths.html.empty() && paths.metrics.empty())
    return;
  outputs->board = {
      .check = check, .folder = support::HostPathOf("."), .bulletin = bulletin};
  SideOutputs& made = *outputs;
  if (!paths.json.empty()) {
    if (paths.json != "-")
      made.jsonDraft = host::SideDraft(paths.json);
    made.json.emplace(made.board, SpillInto(made.jsonDraft));
    // The head tells the moment of the footer, so it is written last, into
    // room left for it: the length it has now.
    if (made.jsonDraft.open()) {
      made.jsonHeadRoom = made.json->Head(host::ReadMoment()).size();
      made.jsonDraft.Skip(made.jsonHeadRoom);
    }
  }
  if (!paths.html.empty()) {
    made.pageDraft = host::SideDraft(paths.html);
    made.page.emplace(bulletin, SpillInto(made.pageDraft));
  }
  if (!paths.metrics.empty()) {
    made.metricsDraft = host::SideDraft(paths.metrics);
    made.metrics.emplace(SpillInto(made.metricsDraft));
  }
  support::ObserveWarnings(ObserveWarning);
  if (outputs->page)
    support::CopyOutput(kColourBulletinFile, &outputs->colourLines);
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
  PaintColourLines();
  ReportArea taken{.number = area.number,
                   .description = area.record.description,
                   .listName = area.listName,
                   .hostPath = area.listPath,
                   .tally = area.tally ? &*area.tally : nullptr,
                   .reasonName = {},
                   .reasonText = {}};
  std::string hostPath;
  if (outputs->json && taken.hostPath.empty()) {
    // The walk finds them on its workers (WalkOptions::hostPaths), but for
    // a walk that was not asked to.
    hostPath = area.tally ? support::FoundHostPathOf(area.listName)
                          : support::HostPathOf(area.listName);
    taken.hostPath = hostPath;
  }
  std::string failureText;
  if (!area.tally)
    std::tie(taken.reasonName, taken.reasonText) =
        NoRowReason(area, failureText);
  if (outputs->json)
    outputs->json->AddArea(taken);
  if (outputs->page)
    outputs->page->AddArea(taken);
  if (outputs->metrics)
    outputs->metrics->AddArea(taken);
}

void NoteFooterMoment() {
  if (!Wanted())
    return;
  outputs->footerMoment = host::ReadMoment();
}

int WriteSideOutputs(const GrandTotals& totals,
                     const std::vector<std::string>& failures) {
  if (!Wanted())
    return 0;
  support::ObserveWarnings({});
  support::CopyOutput(0, nullptr);
  PaintColourLines();
  const host::Moment generated =
      outputs->footerMoment.value_or(host::ReadMoment());
  const SideOutputPaths& paths = outputs->paths;
  const std::string_view after =
      outputs->board.check ? "" : "; the bulletins were written";
  std::string jsonHead;
  std::optional<std::string> readBack;
  std::vector<std::string_view> jsonPieces;
  host::SideDraft* jsonDraft = nullptr;
  if (outputs->json) {
    jsonHead = outputs->json->Head(generated);
    std::vector<std::string_view> rest =
        outputs->json->Finish(totals, failures);
    if (outputs->jsonDraft.open() && jsonHead.size() != outputs->jsonHeadRoom)
      // The head came out of another length than the room left for it (the
      // clock's seconds gained a digit meanwhile): what was written goes
      // again after it.
      readBack = outputs->jsonDraft.ReadFrom(outputs->jsonHeadRoom);
    else if (outputs->jsonDraft.open())
      jsonDraft = &outputs->jsonDraft;
    if (jsonDraft == nullptr)
      jsonPieces.push_back(jsonHead);
    if (readBack)
      jsonPieces.push_back(*readBack);
    jsonPieces.insert(jsonPieces.end(), rest.begin(), rest.end());
  }
  // The files in the order of the options' list, each said on its own.
  std::vector<std::string_view> options;
  std::vector<host::SideFileWrite> writes;
  int first = 0;
  if (outputs->json) {
    if (paths.json == "-") {
      first = WriteStandardOutput(jsonPieces);
    } else if (outputs->jsonDraft.open() && !jsonDraft && !readBack) {
      first = SayResult("--json", paths.json,
                        {.failure = support::FailureNumber::DeviceIoError,
                         .problem = "what was written could not be read back"},
                        after);
    } else {
      options.push_back("--json");
      writes.push_back({.path = paths.json,
                        .pieces = std::move(jsonPieces),
                        .draft = jsonDraft,
                        .head = jsonDraft != nullptr
                                    ? std::string_view(jsonHead)
                                    : std::string_view()});
    }
  }
  if (outputs->page) {
    options.push_back("--html");
    writes.push_back({.path = paths.html,
                      .pieces = outputs->page->Finish(totals, generated),
                      .draft = &outputs->pageDraft,
                      .head = {}});
  }
  if (outputs->metrics) {
    options.push_back("--metrics");
    writes.push_back({.path = paths.metrics,
                      .pieces = outputs->metrics->Finish(totals, generated),
                      .draft = &outputs->metricsDraft,
                      .head = {}});
  }
  std::vector<host::SideFileResult> results = host::ReplaceSideFiles(writes);
  for (std::size_t i = 0; i < results.size(); ++i)
    if (int failure = SayResult(options[i], writes[i].path, results[i], after);
        first == 0)
      first = failure;
  outputs.reset();
  return first;
}

void NoteFailedRun() {
  if (!Wanted() || !outputs->metrics || outputs->board.check)
    return;
  const std::string& path = outputs->paths.metrics;
  host::HostFileContent old = host::ReadHostFile(path);
  SayResult("--metrics", path,
            host::ReplaceSideFile(
                path, FailedRunMetrics(old.problem.empty() ? old.bytes : "",
                                       host::ReadMoment())),
            "");
  outputs.reset();
}

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
// The tally of a run (or a check) as the web and monitoring read it: the
// same figures as the bulletins, as JSON, as a web page of the colour
// bulletin, and as Prometheus metrics. The texts are made here; writing
// them is the run's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/file_tally.h"
#include "host/clock.h"

namespace irtall::bulletin {

// A finding with its name ("line-ends"), as the manual lists them; `text`
// is UTF-8, as standard error has it.
struct NamedFinding {
  std::string name;
  std::string text;
};

// One record of the area list.
struct ReportArea {
  std::int32_t number = 0;
  std::string description;         // UTF-8, as HostText makes it
  std::string listName;            // the DOS name of its file list
  std::string hostPath;            // where that is on the host
  std::optional<AreaTally> tally;  // none: the area has no row
  NamedFinding reason;             // why it has none
};

struct ReportWarning {
  NamedFinding finding;
  std::int32_t area = 0;  // 0: the warning is of no one area
};

struct TallyReport {
  bool check = false;      // the tally of --check, not of a run
  std::string folder;      // the board's folder on the host
  std::string bulletin;    // the bulletin number, "7"
  host::Moment generated;  // when the footer was written
  std::vector<ReportArea> areas;
  GrandTotals totals;
  std::vector<ReportWarning> warnings;
  std::vector<std::string> failures;  // a check's failures, UTF-8
};

// The report as JSON, schema 1 (docs/irtall-tally.schema.json): UTF-8, one
// area a line, integers as their digits however large.
std::string JsonText(const TallyReport& report);

// A web page of the colour bulletin `colourBulletin` (its bytes as written)
// as a caller sees it, with the report's figures as a table.
std::string HtmlPage(const TallyReport& report,
                     std::string_view colourBulletin);

// The report as Prometheus metrics, as node_exporter's textfile collector
// reads them, for a run that wrote its bulletins.
std::string MetricsText(const TallyReport& report);
// The metrics of a run that failed at `moment`: the last good figures of
// `oldMetrics` (a file this function made, or "") kept, and the run's status
// 0.
std::string FailedRunMetrics(std::string_view oldMetrics,
                             const host::Moment& moment);

// "1994-03-14T21:07:45+00:00".
std::string IsoTime(const host::Moment& moment);

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
// The report of an audit on the standard output, UTF-8: each area's
// findings as its audit ends, then a table of the areas with totals, the
// warnings and the failures; or all of it as one JSON document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/audit.h"
#include "support/findings.h"

namespace irtall::bulletin {

enum class ReportForm { Text, Json };

class AuditReport {
 public:
  AuditReport(ReportForm form, bool hints);
  // Says the findings (and hints) of area `areaNumber` and keeps its row.
  void TakeArea(std::int32_t areaNumber, std::string_view description,
                const AreaAudit& audit);
  // An area whose folder area `owner` audited.
  void TakeSharedArea(std::int32_t areaNumber, std::string_view description,
                      std::int32_t owner, const std::string& folder);
  // The table and totals, the warnings and the failures.
  void Finish(const std::vector<support::SaidWarning>& warnings,
              const std::vector<std::string>& failures);
  bool anyFinding() const { return findings_ > 0; }

 private:
  struct Row {
    std::int32_t area = 0;
    std::string description;  // code page 437
    std::int32_t owner = 0;   // the area whose folder it shares, or 0
    std::int64_t counts[6] = {};
  };
  void SayText(const Row& row, const AreaAudit& audit);
  void SayJson(const Row& row, const AreaAudit& audit, std::int32_t owner,
               const std::string& folder);

  ReportForm form_;
  bool hints_;
  std::vector<Row> rows_;
  std::int64_t findings_ = 0;
  bool firstArea_ = true;
};

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
#include "bulletin/audit_report.h"

#include "bulletin/columns.h"
#include "support/conversions.h"

namespace irtall::bulletin {

namespace {

using support::HostText;
using support::PrintReportLine;

// Turns finished area audits into the report on standard output, as text lines with a closing
// table or as one JSON document. The constructor opens the JSON, TakeArea and TakeSharedArea say
// each area as it comes and keep its row, and Finish adds up the rows, so it must come last and
// once. These enumerators index a row's counts and both name tables below, so their orders must
// agree. A seventh count also needs the literal sixes here and in the header changed.
enum Count { kEntries, kOnDisk, kMissing, kUnlisted, kSizeDiffers, kTwice };
constexpr std::string_view kCountNames[] = {
    "entries", "onDisk", "missing", "unlisted", "sizeDiffers", "listedTwice"};
// Each heading also sets its column's width in TableRow, one more than its length: "Entries" gives
// 8, "Size differs" 13.
constexpr std::string_view kCountHeadings[] = {
    "Entries", "On disk", "Missing", "Unlisted", "Size differs", "Twice"};
constexpr std::size_t kDescriptionWidth = 20;

// 1234567 as "1,234,567".
std::string Thousands(std::int64_t value) {
  std::string digits = Digits(value);
  std::size_t first = digits.front() == '-' ? 1 : 0;
  // Commas go in from the right, so the places still to come do not shift: 1234567 becomes
  // 1234,567 and then 1,234,567. Counting from `first` keeps a comma from following a minus sign:
  // -123456 gives -123,456.
  for (std::size_t at = digits.size(); at > first + 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

std::string Bytes(std::int64_t value) {
  return Thousands(value) + (value == 1 ? " byte" : " bytes");
}

std::string Lead(std::int32_t areaNumber, std::string_view description) {
  return "area " + std::to_string(areaNumber) + " (" +
         HostText(support::TrimRight(description)) + "): ";
}

std::string FindingText(const AuditFinding& finding, const std::string& list) {
  std::string name = HostText(finding.name);
  std::string at = "line " + std::to_string(finding.line) + " of " + list;
  switch (finding.kind) {
  case FindingKind::Missing:
    // A reason, when the audit found one, takes the place of the plain words that the path is not
    // there.
    return "missing " + name + " (listed " + Bytes(finding.listed) +
           "): " + at + "; " +
           (finding.reason.empty() ? finding.path + " is not there"
                                   : finding.reason);
  case FindingKind::SizeDiffers:
    return "size differs " + name + " (listed " + Bytes(finding.listed) + ", " +
           Bytes(finding.onDisk) + " on disk): " + at + "; " + finding.path;
  case FindingKind::ListedTwice:
    return "listed twice " + name + ": lines " +
           std::to_string(finding.firstLine) + " and " +
           std::to_string(finding.line) + " of " + list + "; " + finding.path;
  // An unlisted file has no entry, so its text names the list without a line number.
  case FindingKind::Unlisted:
    return "unlisted " + name + " (" + Bytes(finding.onDisk) +
           "): " + finding.path + " is named by no entry of " + list +
           (finding.reason.empty() ? "" : "; " + finding.reason);
  }
  return "";
}

// The kinds' names in the JSON, spelled as the matching counts in kCountNames.
constexpr std::string_view KindName(FindingKind kind) {
  switch (kind) {
  case FindingKind::Missing: return "missing";
  case FindingKind::Unlisted: return "unlisted";
  case FindingKind::SizeDiffers: return "sizeDiffers";
  case FindingKind::ListedTwice: return "listedTwice";
  }
  return "";
}

// The hints of one area: lines to remove, lines to put in place of others,
// lines to add. None when there is nothing to change.
std::vector<std::string> HintLines(const AreaAudit& audit) {
  // Three lists, so that the hints come out grouped by what is to be done while each group keeps
  // the order of the findings. Missing and repeated entries need no hint text to be removed; a
  // differing size or an unlisted file without one gives no line. The line numbers are the
  // findings' own, not adjusted for the removals.
  std::vector<std::string> remove, replace, add;
  for (const AuditFinding& finding : audit.findings) {
    std::string name = HostText(finding.name);
    if (finding.kind == FindingKind::Missing)
      remove.push_back("  remove line " + std::to_string(finding.line) + " (" +
                       name + ", missing)");
    else if (finding.kind == FindingKind::ListedTwice)
      remove.push_back("  remove line " + std::to_string(finding.line) + " (" +
                       name + ", as line " + std::to_string(finding.firstLine) +
                       ")");
    else if (!finding.hint.empty() && finding.kind == FindingKind::SizeDiffers)
      replace.push_back("  line " + std::to_string(finding.line) +
                        " becomes: " + HostText(finding.hint));
    else if (!finding.hint.empty())
      add.push_back("  add: " + HostText(finding.hint));
  }
  std::vector<std::string> lines = std::move(remove);
  lines.insert(lines.end(), replace.begin(), replace.end());
  lines.insert(lines.end(), add.begin(), add.end());
  return lines;
}

std::string TableRow(std::string_view area, std::string_view description,
                     const std::string* cells) {
  // The description is cut and padded while still in code page 437, where a byte is one character.
  // After HostText a character may take several bytes, and the columns would no longer line up.
  std::string row =
      PadLeft(area, 5) + "  " +
      HostText(PadRight(support::LeftPart(support::TrimRight(description),
                                          static_cast<int>(kDescriptionWidth)),
                        kDescriptionWidth));
  // Null leaves the row at its number and description; otherwise `cells` must point at six texts.
  if (cells != nullptr)
    for (std::size_t at = 0; at < 6; ++at)
      row += PadLeft(cells[at], kCountHeadings[at].size() + 1);
  return row;
}

// Gives the members without braces, so that SayJson can set them among an area's other members and
// Finish can wrap them as the totals.
std::string JsonCounts(const std::int64_t* counts) {
  std::string json;
  for (std::size_t at = 0; at < 6; ++at)
    json += (at == 0 ? "\"" : ",\"") + std::string(kCountNames[at]) +
            "\":" + std::to_string(counts[at]);
  return json;
}

std::string JsonList(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (std::size_t at = 0; at < texts.size(); ++at)
    json += (at == 0 ? "" : ",") + JsonString(texts[at]);
  return json + "]";
}

std::string WarningLine(std::string_view kind,
                        const support::SaidWarning& warning) {
  return std::string(kind) + " [" +
         std::string(support::WarningName(warning.warning)) +
         "]: " + warning.text;
}

std::string JsonWarnings(const std::vector<support::SaidWarning>& warnings) {
  std::string json = "[";
  for (const support::SaidWarning& warning : warnings) {
    // A size of 1 means only the opening bracket is there, so no comma is due yet.
    json += std::string(json.size() == 1 ? "" : ",") +
            "{\"name\":" + JsonString(support::WarningName(warning.warning));
    if (warning.area)
      json += ",\"area\":" + std::to_string(*warning.area);
    json += ",\"text\":" + JsonString(warning.text) +
            ",\"silenced\":" + (warning.silenced ? "true" : "false") + "}";
  }
  return json + "]";
}

}  // namespace

std::string JsonString(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  for (char byte : text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for a control character
    // without this cast.
    auto code = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += byte;
    } else if (code < 0x20 || code == 0x7f) {
      json += "\\u00";
      json += kHex[code >> 4];
      json += kHex[code & 15];
    } else {
      // Bytes from 0x80 up go through unchanged, so the text must be UTF-8 already for the JSON to
      // be.
      json += byte;
    }
  }
  return json + "\"";
}

AuditReport::AuditReport(ReportForm form, bool hints)
    : form_(form), hints_(hints) {
  // Printed at once, so a JSON report that is constructed must reach Finish to be closed;
  // AuditBoard checks for the area list before it makes one.
  if (form_ == ReportForm::Json)
    PrintReportLine("{\"areas\":[");
}

void AuditReport::TakeArea(std::int32_t areaNumber,
                           std::string_view description,
                           const AreaAudit& audit) {
  // The description is copied because the walk uses its jobs' texts again for later areas, while
  // the row is kept until Finish.
  Row row{.area = areaNumber, .description = std::string(description)};
  row.counts[kEntries] = audit.entries;
  row.counts[kOnDisk] = audit.filesOnDisk;
  row.counts[kMissing] = audit.missing;
  row.counts[kUnlisted] = audit.unlisted;
  row.counts[kSizeDiffers] = audit.sizeDiffers;
  row.counts[kTwice] = audit.listedTwice;
  // The findings themselves are counted, not the row's counts; anyFinding, and with it the exit
  // status, rests on this sum.
  findings_ += static_cast<std::int64_t>(audit.findings.size());
  if (form_ == ReportForm::Json)
    SayJson(row, audit, 0, audit.folderPath);
  else
    SayText(row, audit);
  rows_.push_back(std::move(row));
}

void AuditReport::TakeSharedArea(std::int32_t areaNumber,
                                 std::string_view description,
                                 std::int32_t owner,
                                 const std::string& folder) {
  Row row{.area = areaNumber,
          .description = std::string(description),
          .owner = owner};
  // The text form says nothing yet; its note stands in the table. The counts stay zero, so the
  // totals take the shared folder once.
  if (form_ == ReportForm::Json)
    SayJson(row, {}, owner, folder);
  rows_.push_back(std::move(row));
}

void AuditReport::SayText(const Row& row, const AreaAudit& audit) {
  std::string lead = Lead(row.area, row.description);
  for (const AuditFinding& finding : audit.findings)
    PrintReportLine(lead + FindingText(finding, audit.listPath));
  if (!hints_)
    return;
  // The heading is held back until there is a hint to stand under it.
  std::vector<std::string> hints = HintLines(audit);
  if (hints.empty())
    return;
  PrintReportLine(lead + "to change in " + audit.listPath + ":");
  for (const std::string& hint : hints)
    PrintReportLine(hint);
}

void AuditReport::SayJson(const Row& row, const AreaAudit& audit,
                          std::int32_t owner, const std::string& folder) {
  // The comma goes before every area but the first, shared ones included, since nobody knows yet
  // whether another will follow.
  std::string json = std::string(firstArea_ ? "" : ",") +
                     "{\"area\":" + std::to_string(row.area) +
                     ",\"description\":" +
                     JsonString(HostText(support::TrimRight(row.description))) +
                     ",\"folder\":" + JsonString(folder);
  firstArea_ = false;
  // A shared area ends here, before `audit` is read, which is why TakeSharedArea can pass an empty
  // one.
  if (owner != 0) {
    PrintReportLine(json + ",\"folderOfArea\":" + std::to_string(owner) + "}");
    return;
  }
  json += ",\"list\":" + JsonString(audit.listPath) + "," +
          JsonCounts(row.counts) + ",\"findings\":[";
  bool first = true;
  for (const AuditFinding& finding : audit.findings) {
    json += std::string(first ? "" : ",") + "{\"kind\":\"" +
            std::string(KindName(finding.kind)) +
            "\",\"name\":" + JsonString(HostText(finding.name)) +
            ",\"path\":" + JsonString(finding.path);
    first = false;
    if (finding.line != 0)
      json += ",\"line\":" + std::to_string(finding.line) +
              ",\"listed\":" + std::to_string(finding.listed);
    if (finding.firstLine != 0)
      json += ",\"firstLine\":" + std::to_string(finding.firstLine);
    if (finding.kind == FindingKind::SizeDiffers ||
        finding.kind == FindingKind::Unlisted)
      json += ",\"onDisk\":" + std::to_string(finding.onDisk);
    if (!finding.reason.empty())
      json += ",\"reason\":" + JsonString(finding.reason);
    // Written whenever the finding carries one; hints_ rules only the text form.
    if (!finding.hint.empty())
      json += ",\"hint\":" + JsonString(HostText(finding.hint));
    json += "}";
  }
  PrintReportLine(json + "]}");
}

void AuditReport::Finish(const std::vector<support::SaidWarning>& warnings,
                         const std::vector<std::string>& failures) {
  std::int64_t totals[6] = {};
  for (const Row& row : rows_)
    for (std::size_t at = 0; at < 6; ++at)
      totals[at] += row.counts[at];
  if (form_ == ReportForm::Json) {
    // Closes the array that the constructor opened. Warnings and failures are there even when
    // empty, as [].
    PrintReportLine("],\"totals\":{" + JsonCounts(totals) +
                    "},\"warnings\":" + JsonWarnings(warnings) +
                    ",\"failures\":" + JsonList(failures) + "}");
    return;
  }
  std::string headings[6];
  for (std::size_t at = 0; at < 6; ++at)
    headings[at] = kCountHeadings[at];
  PrintReportLine(TableRow("Area", "Description", headings));
  for (const Row& row : rows_) {
    std::string cells[6];
    if (row.owner != 0) {
      std::string line = TableRow(Digits(row.area), row.description, nullptr);
      // The description's padding is cut off first, so the note follows the words: "    7  Games
      // (area 3's folder, audited there)".
      PrintReportLine(line.substr(0, line.find_last_not_of(' ') + 1) +
                      "  (area " + std::to_string(row.owner) +
                      "'s folder, audited there)");
      continue;
    }
    for (std::size_t at = 0; at < 6; ++at)
      cells[at] = Thousands(row.counts[at]);
    PrintReportLine(TableRow(Digits(row.area), row.description, cells));
  }
  std::string cells[6];
  for (std::size_t at = 0; at < 6; ++at)
    cells[at] = Thousands(totals[at]);
  PrintReportLine(TableRow("", "Total", cells));
  for (const support::SaidWarning& warning : warnings)
    if (!warning.silenced)
      PrintReportLine(WarningLine("warning", warning));
  for (const std::string& failure : failures)
    PrintReportLine("failure: " + failure);
  // Silenced warnings come last, after the failures, in a pass of their own; the JSON keeps all
  // warnings in one list and marks them instead.
  for (const support::SaidWarning& warning : warnings)
    if (warning.silenced)
      PrintReportLine(WarningLine("silenced", warning));
}

}  // namespace irtall::bulletin

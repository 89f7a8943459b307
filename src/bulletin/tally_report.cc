// SPDX-License-Identifier: MIT
#include "bulletin/tally_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>

#include "bulletin/ansi_text.h"
#include "bulletin/columns.h"
#include "support/code_page.h"
#include "support/findings.h"
#include "support/shown_text.h"

namespace irtall::bulletin {

namespace {

constexpr int kSchema = 1;

// ---- JSON -------------------------------------------------------------------

// Appends `text` as a JSON string; a host path need not be UTF-8, and a
// byte that is no part of a UTF-8 character becomes U+FFFD. Runs of plain
// bytes go on whole.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    out.append(text.substr(plain, at - plain));
    if (byte >= 0x80) {
      std::size_t length = support::Utf8SequenceLength(text.substr(at));
      if (length == 0)
        out += "\xEF\xBF\xBD";
      else
        out.append(text.substr(at, length));
      at += std::max<std::size_t>(length, 1);
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++at;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x",
                    static_cast<unsigned>(byte));
      out += escaped;
      ++at;
    }
    plain = at;
  }
  out.append(text.substr(plain));
  out += '"';
}

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

std::string Number(std::int64_t value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

// `"name": ` then the string `value`.
void AppendField(std::string& out, std::string_view name,
                 std::string_view value) {
  out += '"';
  out += name;
  out += "\": ";
  AppendJsonString(out, value);
}

void AppendNumberField(std::string& out, std::string_view name,
                       std::int64_t value) {
  out += '"';
  out += name;
  out += "\": ";
  AppendNumber(out, value);
}

void AppendFinding(std::string& out, const NamedFinding& finding) {
  out += '{';
  AppendField(out, "name", finding.name);
  out += ", ";
  AppendField(out, "text", finding.text);
  out += '}';
}

void AppendArea(std::string& out, const ReportArea& area) {
  out += '{';
  AppendNumberField(out, "number", area.number);
  out += ", ";
  AppendField(out, "description", area.description);
  out += ", ";
  AppendField(out, "list", area.listName);
  if (area.hostPath.empty())
    out += ", \"host_path\": null, ";
  else {
    out += ", ";
    AppendField(out, "host_path", area.hostPath);
    out += ", ";
  }
  if (area.tally) {
    out += "\"row\": true, ";
    AppendNumberField(out, "files", area.tally->files);
    out += ", ";
    AppendNumberField(out, "bytes", area.tally->bytes);
  } else {
    out += "\"row\": false, \"reason\": ";
    AppendFinding(out, area.reason);
  }
  out += '}';
}

void AppendWarning(std::string& out, const ReportWarning& warning) {
  out += '{';
  AppendField(out, "name", warning.finding.name);
  out += ", \"area\": ";
  if (warning.area == 0)
    out += "null";
  else
    AppendNumber(out, warning.area);
  out += ", ";
  AppendField(out, "text", warning.finding.text);
  out += '}';
}

void AppendFailure(std::string& out, const std::string& failure) {
  AppendJsonString(out, failure);
}

// `"name": ` then `items` as a JSON array, one item a line.
template <class Item, class Append>
void AppendList(std::string& out, std::string_view name,
                const std::vector<Item>& items, Append append) {
  out += "  \"";
  out += name;
  out += "\": ";
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += "    ";
    append(out, items[i]);
    out += i + 1 < items.size() ? ",\n" : "\n";
  }
  out += "  ]";
}

std::int64_t Rows(const TallyReport& report) {
  std::int64_t rows = 0;
  for (const ReportArea& area : report.areas)
    rows += area.tally ? 1 : 0;
  return rows;
}

// ---- The web page
// -------------------------------------------------------------

// The 16 colours of a PC's text screen, in the order of their numbers.
constexpr const char* kScreenColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
    "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
    "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
// The PC colour of each ANSI colour 0-7 (black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr int kAnsiToScreen[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::size_t kScreenColumns = 80;

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (char byte : text) {
    switch (byte) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += byte;
    }
  }
}

// What each byte shows as on the page: its glyph, escaped for HTML.
std::string_view ShownGlyph(char byte) {
  static const std::array<std::string, 256> kGlyphs = [] {
    std::array<std::string, 256> glyphs;
    for (int code = 0; code < 256; ++code) {
      std::string shown;
      support::AppendShownByte(shown, static_cast<char>(code),
                               support::Charset::Utf8);
      AppendHtmlEscaped(glyphs[static_cast<std::size_t>(code)], shown);
    }
    return glyphs;
  }();
  return kGlyphs[static_cast<unsigned char>(byte)];
}

std::string Html(std::string_view utf8) {
  std::string escaped;
  AppendHtmlEscaped(escaped, utf8);
  return escaped;
}

// What a caller's screen shows of a bulletin: cells of a foreground and a
// background colour, 80 to a row, as ANSI.SYS draws them.
class ScreenPainter {
 public:
  std::string Paint(std::string_view bytes) {
    html_.reserve(bytes.size() * 2);
    bool lineStart = true;
    while (!bytes.empty()) {
      std::size_t step = Step(bytes, lineStart);
      bytes.remove_prefix(step);
    }
    CloseSpan();
    return std::move(html_);
  }

 private:
  std::size_t Step(std::string_view text, bool& lineStart) {
    if (lineStart) {
      lineStart = false;
      // The board clears the screen; nothing of the line shows.
      if (std::size_t clear = ClearLineLength(text, true))
        return clear;
    }
    if (text[0] == '\x1b') {
      std::size_t sgr = SgrLength(text);
      if (sgr != kUndecided && sgr != 0) {
        std::vector<int> codes = SgrCodes(text.substr(0, sgr));
        if (ShowableSgr(codes)) {
          for (int code : codes)
            Apply(code);
          return sgr;
        }
      }
    }
    if (std::size_t end = LineEndLength(text, true)) {
      CloseSpan();
      html_ += '\n';
      column_ = 0;
      lineStart = true;
      return end;
    }
    if (column_ == kScreenColumns) {
      // A character past column 80 goes on the next row, as on the screen.
      CloseSpan();
      html_ += '\n';
      column_ = 0;
    }
    // The bytes up to the next one that may act, within the row, share
    // their colours.
    std::size_t room = kScreenColumns - column_;
    std::size_t run = 1;
    while (run < text.size() && run < room && !MayAct(text[run]))
      ++run;
    Cells(text.substr(0, run));
    return run;
  }

  static bool MayAct(char byte) {
    return byte == '\x1b' || byte == '\r' || byte == '\n';
  }

  void Apply(int code) {
    if (code == 0) {
      foreground_ = 7, background_ = 0, bold_ = false, reverse_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code == 7) {
      reverse_ = true;
    } else if (code == 27) {
      reverse_ = false;
    } else if (code >= 30 && code <= 37) {
      foreground_ = kAnsiToScreen[code - 30];
    } else if (code == 39) {
      foreground_ = 7;
    } else if (code >= 40 && code <= 47) {
      background_ = kAnsiToScreen[code - 40];
    } else if (code == 49) {
      background_ = 0;
    } else if (code >= 90 && code <= 97) {
      foreground_ = kAnsiToScreen[code - 90] + 8;
    } else if (code >= 100 && code <= 107) {
      background_ = kAnsiToScreen[code - 100] + 8;
    }
  }

  void Cells(std::string_view bytes) {
    int foreground = foreground_ < 8 && bold_ ? foreground_ + 8 : foreground_;
    int background = background_;
    if (reverse_)
      std::swap(foreground, background);
    if (foreground != spanForeground_ || background != spanBackground_) {
      CloseSpan();
      if (foreground != 7 || background != 0) {
        html_ += "<span class=\"f";
        AppendNumber(html_, foreground);
        if (background != 0) {
          html_ += " b";
          AppendNumber(html_, background);
        }
        html_ += "\">";
        open_ = true;
      }
      spanForeground_ = foreground;
      spanBackground_ = background;
    }
    // Printable ASCII that HTML takes as it is goes on a run at a time.
    std::size_t plain = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      char byte = bytes[at];
      if (byte >= ' ' && byte <= '~' && byte != '<' && byte != '>' &&
          byte != '&' && byte != '"')
        continue;
      html_.append(bytes.substr(plain, at - plain));
      html_ += ShownGlyph(byte);
      plain = at + 1;
    }
    html_.append(bytes.substr(plain));
    column_ += bytes.size();
  }

  void CloseSpan() {
    if (open_)
      html_ += "</span>";
    open_ = false;
    spanForeground_ = 7;
    spanBackground_ = 0;
  }

  int foreground_ = 7, background_ = 0;
  bool bold_ = false, reverse_ = false;
  int spanForeground_ = 7, spanBackground_ = 0;
  bool open_ = false;
  std::size_t column_ = 0;
  std::string html_;
};

std::string PageStyle() {
  std::string style =
      "html{background:#000}\n"
      "body{margin:0;padding:16px;background:#000;color:#aaaaaa;"
      "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,"
      "monospace}\n"
      "pre{margin:0 0 24px;width:80ch;font-family:inherit;font-size:16px;"
      "line-height:1.15;white-space:pre;overflow:hidden}\n"
      "table{border-collapse:collapse;margin:0 0 16px}\n"
      "caption{text-align:left;padding:0 0 8px;color:#ffff55}\n"
      "th,td{padding:2px 12px;border-bottom:1px solid #555555}\n"
      "th{color:#ffff55;text-align:left}\n"
      "td.n{text-align:right;color:#ff5555}\n"
      "td.a{text-align:right;color:#55ffff}\n"
      "td.d{color:#5555ff}\n"
      "tfoot td,tfoot th{color:#55ff55}\n"
      "p{margin:0}\n";
  for (int colour = 0; colour < 16; ++colour)
    style += ".f" + std::to_string(colour) +
             "{color:" + kScreenColours[colour] + "}";
  style += "\n";
  for (int colour = 1; colour < 16; ++colour)
    style += ".b" + std::to_string(colour) +
             "{background:" + kScreenColours[colour] + "}";
  return style + "\n";
}

std::string Trimmed(std::string column) {
  column.erase(0, column.find_first_not_of(' '));
  return column;
}

std::string HtmlTable(const TallyReport& report) {
  std::string table =
      "<table>\n<caption>File areas of bulletin " + Html(report.bulletin) +
      "</caption>\n<thead><tr><th scope=\"col\">Area</th>"
      "<th scope=\"col\">Description</th><th scope=\"col\">Files</th>"
      "<th scope=\"col\">Bytes</th></tr></thead>\n<tbody>\n";
  table.reserve(table.size() + 160 * report.areas.size());
  for (const ReportArea& area : report.areas) {
    if (!area.tally)
      continue;
    table += "<tr><td class=\"a\">";
    AppendNumber(table, area.number);
    table += "</td><td class=\"d\">";
    AppendHtmlEscaped(table, area.description);
    table += "</td><td class=\"n\">";
    AppendNumber(table, area.tally->files);
    table += "</td><td class=\"n\">";
    std::string bytes = BytesColumn(area.tally->bytes);
    table.append(bytes, std::min(bytes.find_first_not_of(' '), bytes.size()));
    table += "</td></tr>\n";
  }
  table +=
      "</tbody>\n<tfoot><tr><th scope=\"row\" colspan=\"2\">Totals</th>"
      "<td class=\"n\">" +
      Number(report.totals.files) + "</td><td class=\"n\">" +
      Trimmed(TotalBytesColumn(report.totals.bytes)) +
      "</td></tr></tfoot>\n</table>\n";
  return table;
}

// ---- Metrics
// ------------------------------------------------------------------

// Appends a label value: backslash, double quote and line feed escaped.
void AppendLabelValue(std::string& out, std::string_view text) {
  for (char byte : text) {
    if (byte == '\\')
      out += "\\\\";
    else if (byte == '"')
      out += "\\\"";
    else if (byte == '\n')
      out += "\\n";
    else
      out += byte;
  }
}

std::string LabelValue(std::string_view text) {
  std::string escaped;
  AppendLabelValue(escaped, text);
  return escaped;
}

std::string MetricHead(std::string_view name, std::string_view help) {
  return "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " +
         std::string(name) + " gauge\n";
}

std::string RunStatusMetrics(const host::Moment& moment, bool success) {
  return MetricHead("irtall_last_run_timestamp_seconds",
                    "When the last run ended, good or failed, in seconds "
                    "since 1970-01-01 UTC.") +
         "irtall_last_run_timestamp_seconds " + Number(moment.seconds) + "\n" +
         MetricHead("irtall_last_run_success",
                    "1 when the last run wrote its bulletins, 0 when it "
                    "failed.") +
         "irtall_last_run_success " + (success ? "1" : "0") + "\n";
}

// The metric a line of a metrics file is of: a sample's name, or the name a
// HELP or TYPE line is for; "" for anything else.
std::string_view MetricOfLine(std::string_view line) {
  if (line.starts_with("# HELP ") || line.starts_with("# TYPE "))
    line.remove_prefix(7);
  else if (line.starts_with("#"))
    return "";
  return line.substr(0, std::min(line.find_first_of(" {"), line.size()));
}

}  // namespace

std::string IsoTime(const host::Moment& moment) {
  const host::ClockReading& at = moment.local;
  long offset = moment.utcOffset;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0)
    offset = -offset;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                at.year, at.month, at.day, at.hours, at.minutes, at.seconds,
                sign, offset / 3600, offset / 60 % 60);
  return text;
}

std::string JsonText(const TallyReport& report) {
  constexpr std::size_t kAreaBytes = 256;
  std::string out;
  out.reserve(1024 + kAreaBytes * report.areas.size());
  out += "{\n  ";
  AppendNumberField(out, "schema", kSchema);
  out += ",\n  ";
  AppendField(out, "mode", report.check ? "check" : "run");
  out += ",\n  \"board\": {";
  AppendField(out, "folder", report.folder);
  out += ", ";
  AppendField(out, "bulletin", report.bulletin);
  out += ", ";
  AppendField(out, "generated", IsoTime(report.generated));
  out += ", ";
  AppendNumberField(out, "generated_seconds", report.generated.seconds);
  out += "},\n";
  AppendList(out, "areas", report.areas, AppendArea);
  out += ",\n  \"totals\": {";
  AppendNumberField(out, "rows", Rows(report));
  out += ", ";
  AppendNumberField(out, "files", report.totals.files);
  out += ", ";
  AppendNumberField(out, "bytes", report.totals.bytes);
  out += "},\n";
  AppendList(out, "warnings", report.warnings, AppendWarning);
  out += ",\n";
  AppendList(out, "failures", report.failures, AppendFailure);
  out += "\n}\n";
  return out;
}

std::string HtmlPage(const TallyReport& report,
                     std::string_view colourBulletin) {
  std::string when = IsoTime(report.generated);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<title>File areas: bulletin " +
      Html(report.bulletin) + "</title>\n<style>\n" + PageStyle() +
      "</style>\n</head>\n<body>\n<pre aria-hidden=\"true\">";
  page += ScreenPainter().Paint(colourBulletin);
  page += "</pre>\n" + HtmlTable(report);
  page += "<p>Made <time datetime=\"" + when + "\">" + when.substr(0, 10) +
          " " + when.substr(11, 8) + "</time>.</p>\n</body>\n</html>\n";
  return page;
}

std::string MetricsText(const TallyReport& report) {
  std::string areaFiles, areaBytes;
  areaFiles.reserve(96 * report.areas.size());
  areaBytes.reserve(96 * report.areas.size());
  std::string labels;
  for (const ReportArea& area : report.areas) {
    if (!area.tally)
      continue;
    labels = "{area=\"";
    AppendNumber(labels, area.number);
    labels += "\",description=\"";
    AppendLabelValue(labels, area.description);
    labels += "\"} ";
    areaFiles += "irtall_area_files";
    areaFiles += labels;
    AppendNumber(areaFiles, area.tally->files);
    areaFiles += '\n';
    areaBytes += "irtall_area_bytes";
    areaBytes += labels;
    AppendNumber(areaBytes, area.tally->bytes);
    areaBytes += '\n';
  }
  std::map<std::string, int> warnings;
  for (const ReportWarning& warning : report.warnings)
    ++warnings[warning.finding.name];
  std::string text =
      MetricHead("irtall_area_files",
                 "Entries in the area's file list at the last good run.") +
      areaFiles +
      MetricHead("irtall_area_bytes",
                 "Bytes of the entries in the area's file list at the last "
                 "good run.") +
      areaBytes +
      MetricHead("irtall_total_files",
                 "Entries of every area, as the "
                 "bulletin's totals line has them.") +
      "irtall_total_files " + Number(report.totals.files) + "\n" +
      MetricHead("irtall_total_bytes",
                 "Bytes of every area, as the "
                 "bulletin's totals line has them.") +
      "irtall_total_bytes " + Number(report.totals.bytes) + "\n" +
      MetricHead("irtall_warnings", "Warnings of the last good run, by name.");
  for (const auto& [name, count] : warnings)
    text += "irtall_warnings{name=\"" + LabelValue(name) + "\"} " +
            Number(count) + "\n";
  text += MetricHead("irtall_last_success_timestamp_seconds",
                     "When the last good run wrote its bulletins, in "
                     "seconds since 1970-01-01 UTC.") +
          "irtall_last_success_timestamp_seconds " +
          Number(report.generated.seconds) + "\n";
  return text + RunStatusMetrics(report.generated, true);
}

std::string FailedRunMetrics(std::string_view oldMetrics,
                             const host::Moment& moment) {
  std::string kept;
  while (!oldMetrics.empty()) {
    std::size_t end = oldMetrics.find('\n');
    std::string_view line = oldMetrics.substr(0, end);
    oldMetrics.remove_prefix(end == std::string_view::npos ? oldMetrics.size()
                                                           : end + 1);
    std::string_view metric = MetricOfLine(line);
    if (metric.starts_with("irtall_") &&
        metric != "irtall_last_run_timestamp_seconds" &&
        metric != "irtall_last_run_success")
      kept.append(line).append("\n");
  }
  return kept + RunStatusMetrics(moment, false);
}

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
#include "bulletin/tally_report.h"

#include <cstdio>
#include <map>

#include "bulletin/ansi_text.h"
#include "bulletin/columns.h"
#include "support/code_page.h"
#include "support/findings.h"

namespace irtall::bulletin {

namespace {

constexpr int kSchema = 1;

// ---- JSON -------------------------------------------------------------------

// The length of the UTF-8 sequence at the start of `text`, 0 when it is none
// (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t Utf8Length(std::string_view text) {
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80   ? 1
                       : lead < 0xC2 ? 0
                       : lead < 0xE0 ? 2
                       : lead < 0xF0 ? 3
                       : lead < 0xF5 ? 4
                                     : 0;
  if (length == 0 || length > text.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
      (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
    return 0;
  return length;
}

// A JSON string of `text`; a host path need not be UTF-8, and a byte that
// is no part of a UTF-8 character becomes U+FFFD.
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
    std::size_t length = Utf8Length(text);
    char byte = text[0];
    if (length == 0) {
      quoted += "\xEF\xBF\xBD";
      length = 1;
    } else if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += byte;
    } else if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x",
                    static_cast<unsigned>(static_cast<unsigned char>(byte)));
      quoted += escaped;
    } else {
      quoted.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return quoted + "\"";
}

std::string Field(std::string_view name, std::string_view value) {
  return JsonString(name) + ": " + std::string(value);
}

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

std::string JsonFinding(const NamedFinding& finding) {
  return "{" + Field("name", JsonString(finding.name)) + ", " +
         Field("text", JsonString(finding.text)) + "}";
}

std::string JsonArea(const ReportArea& area) {
  std::string json =
      "{" + Field("number", Number(area.number)) + ", " +
      Field("description", JsonString(support::HostText(area.description))) +
      ", " + Field("list", JsonString(area.listName)) + ", " +
      Field("host_path",
            area.hostPath.empty() ? "null" : JsonString(area.hostPath)) +
      ", ";
  if (area.tally)
    return json + Field("row", "true") + ", " +
           Field("files", Number(area.tally->files)) + ", " +
           Field("bytes", Number(area.tally->bytes)) + "}";
  return json + Field("row", "false") + ", " +
         Field("reason", JsonFinding(area.reason)) + "}";
}

std::string JsonWarning(const ReportWarning& warning) {
  return "{" + Field("name", JsonString(warning.finding.name)) + ", " +
         Field("area", warning.area == 0 ? "null" : Number(warning.area)) +
         ", " + Field("text", JsonString(warning.finding.text)) + "}";
}

// `items` as a JSON array, one item a line.
template <class Item, class Format>
std::string JsonList(const std::vector<Item>& items, Format format) {
  if (items.empty())
    return "[]";
  std::string json = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    json += "    " + format(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
  return json + "  ]";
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
    bool lineStart = true;
    while (!bytes.empty()) {
      std::size_t step = Step(bytes, lineStart);
      bytes.remove_prefix(step);
    }
    CloseSpan();
    return html_;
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
    Cell(text[0]);
    return 1;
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

  void Cell(char byte) {
    int foreground = foreground_ < 8 && bold_ ? foreground_ + 8 : foreground_;
    int background = background_;
    if (reverse_)
      std::swap(foreground, background);
    if (foreground != spanForeground_ || background != spanBackground_) {
      CloseSpan();
      if (foreground != 7 || background != 0) {
        html_ += "<span class=\"f" + std::to_string(foreground);
        if (background != 0)
          html_ += " b" + std::to_string(background);
        html_ += "\">";
        open_ = true;
      }
      spanForeground_ = foreground;
      spanBackground_ = background;
    }
    std::string shown;
    support::AppendShownByte(shown, byte, support::Charset::Utf8);
    AppendHtmlEscaped(html_, shown);
    ++column_;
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
  for (const ReportArea& area : report.areas) {
    if (!area.tally)
      continue;
    table +=
        "<tr><td class=\"a\">" + Number(area.number) + "</td><td class=\"d\">" +
        Html(support::HostText(area.description)) + "</td><td class=\"n\">" +
        Number(area.tally->files) + "</td><td class=\"n\">" +
        Trimmed(BytesColumn(area.tally->bytes)) + "</td></tr>\n";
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

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  std::string escaped;
  for (char byte : text) {
    if (byte == '\\')
      escaped += "\\\\";
    else if (byte == '"')
      escaped += "\\\"";
    else if (byte == '\n')
      escaped += "\\n";
    else
      escaped += byte;
  }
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
  std::string json = "{\n";
  json += "  " + Field("schema", Number(kSchema)) + ",\n";
  json +=
      "  " + Field("mode", JsonString(report.check ? "check" : "run")) + ",\n";
  json +=
      "  " +
      Field("board",
            "{" + Field("folder", JsonString(report.folder)) + ", " +
                Field("bulletin", JsonString(report.bulletin)) + ", " +
                Field("generated", JsonString(IsoTime(report.generated))) +
                ", " +
                Field("generated_seconds", Number(report.generated.seconds)) +
                "}") +
      ",\n";
  json += "  " + Field("areas", JsonList(report.areas, JsonArea)) + ",\n";
  json +=
      "  " +
      Field("totals", "{" + Field("rows", Number(Rows(report))) + ", " +
                          Field("files", Number(report.totals.files)) + ", " +
                          Field("bytes", Number(report.totals.bytes)) + "}") +
      ",\n";
  json +=
      "  " + Field("warnings", JsonList(report.warnings, JsonWarning)) + ",\n";
  json +=
      "  " + Field("failures", JsonList(report.failures, JsonString)) + "\n}\n";
  return json;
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
  for (const ReportArea& area : report.areas) {
    if (!area.tally)
      continue;
    std::string labels =
        "{area=\"" + Number(area.number) + "\",description=\"" +
        LabelValue(support::HostText(area.description)) + "\"} ";
    areaFiles +=
        "irtall_area_files" + labels + Number(area.tally->files) + "\n";
    areaBytes +=
        "irtall_area_bytes" + labels + Number(area.tally->bytes) + "\n";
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

// SPDX-License-Identifier: MIT
#include "bulletin/tally_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bulletin/ansi_text.h"
#include "bulletin/columns.h"
#include "support/code_page.h"
#include "support/shown_text.h"

namespace irtall::bulletin {

namespace {

// Turns the areas, warnings, colour lines and totals of a run into three texts: a JSON report, a
// web page and a metrics file. Writers ask a TextBlocks for the most room an item can take, fill
// it through the Put functions, which check no bounds, and hand the end back with Made. When a
// block is full, Grow either spills it or adds another, so long texts need not stay in memory.
// Areas and warnings come first, then Finish closes the text and gives views into the report's own
// storage, which must outlive their use. FailedRunMetrics works apart from these, on the text of
// an earlier metrics file.
constexpr int kSchema = 1;

// A block of a text that spills is used again once spilled; one that does
// not grows by doubling up to the largest.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kSpillBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;

// ---- Writing into room made beforehand -----------------------------------

// The most a number takes: "-9223372036854775808".
constexpr std::size_t kNumberRoom = 20;

// Gives the place just after the copied bytes, so calls chain as `at = Put(at, ...)`. The caller
// must have reserved the room, and no terminating zero is written.
char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The digits of 0 to 99, two by two.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Takes up to kNumberRoom bytes at `at`. Negative values go through std::to_chars; the others are
// built from the right in a local buffer, because their length is not known until the digits are
// done. 1234 gives "34", then "12" before it, and the four bytes are copied to `at`.
char* PutNumber(char* at, std::int64_t value) {
  if (value < 0)
    return std::to_chars(at, at + kNumberRoom, value).ptr;
  // Two digits at a time from the right, then moved into place.
  char digits[kNumberRoom];
  char* start = digits + kNumberRoom;
  auto left = static_cast<std::uint64_t>(value);
  while (left >= 100) {
    start -= 2;
    std::memcpy(start, kDigitPairs + 2 * (left % 100), 2);
    left /= 100;
  }
  // What is left is 0 to 99. One digit is written alone, so there is no leading zero, and the
  // value 0 still gives "0".
  if (left >= 10) {
    start -= 2;
    std::memcpy(start, kDigitPairs + 2 * left, 2);
  } else {
    *--start = static_cast<char>('0' + left);
  }
  return Put(at, std::string_view(start, static_cast<std::size_t>(
                                             digits + kNumberRoom - start)));
}

// A code page 437 byte as one of the texts has it: its character in UTF-8
// (as support::HostText makes it), escaped for that text. Eight bytes in
// all, so that one store of eight copies it.
struct Glyph {
  // Seven bytes hold the longest form either escape makes: "&quot;" takes six, and a code page 437
  // character takes at most three in UTF-8. A longer escape would run over `length`, as MakeGlyphs
  // copies without a check.
  char bytes[7] = {};
  unsigned char length = 0;
};
// PutGlyphs and Cells copy a whole Glyph and kGlyphRoom counts on the same size, so the struct
// must have no padding and must not grow.
static_assert(sizeof(Glyph) == 8);
using Glyphs = std::array<Glyph, 256>;
// The room a byte of code page 437 may take as a glyph.
constexpr std::size_t kGlyphRoom = sizeof(Glyph);

// Builds the table once for all 256 byte values: each is turned into UTF-8 first and `escape` is
// then applied to each resulting byte. The escapes touch ASCII bytes only, so the bytes of a
// longer UTF-8 character pass through unchanged.
template <class Escape>
Glyphs MakeGlyphs(Escape escape) {
  Glyphs glyphs{};
  for (int code = 0; code < 256; ++code) {
    std::string shown;
    support::AppendShownByte(shown, static_cast<char>(code),
                             support::Charset::Utf8);
    std::string escaped;
    for (char byte : shown)
      escape(escaped, byte);
    Glyph& glyph = glyphs[static_cast<std::size_t>(code)];
    std::memcpy(glyph.bytes, escaped.data(), escaped.size());
    glyph.length = static_cast<unsigned char>(escaped.size());
  }
  return glyphs;
}

void EscapeHtml(std::string& out, char byte) {
  switch (byte) {
  case '&': out += "&amp;"; break;
  case '<': out += "&lt;"; break;
  case '>': out += "&gt;"; break;
  case '"': out += "&quot;"; break;
  default: out += byte;
  }
}

// A JSON string's and a metrics label's escapes are the same for what a
// code page 437 byte becomes: no glyph is a control character.
void EscapeQuoted(std::string& out, char byte) {
  if (byte == '"' || byte == '\\')
    out += '\\';
  out += byte;
}

// The table is made at the first call and kept for the rest of the process; the language makes the
// initialisation of a local static happen once even when threads race to it.
const Glyphs& HtmlGlyphs() {
  static const Glyphs glyphs = MakeGlyphs(EscapeHtml);
  return glyphs;
}

const Glyphs& QuotedGlyphs() {
  static const Glyphs glyphs = MakeGlyphs(EscapeQuoted);
  return glyphs;
}

// Writes the code page 437 `text` as `glyphs` have it; takes kGlyphRoom a
// byte.
char* PutGlyphs(char* at, std::string_view text, const Glyphs& glyphs) {
  for (char byte : text) {
    const Glyph& glyph = glyphs[static_cast<unsigned char>(byte)];
    // The full eight bytes are stored whatever the glyph's length, then `at` moves by the length
    // alone, so the next write covers the surplus. This is why room is counted as kGlyphRoom for
    // each byte, even for plain letters: the last store also reaches past the text's end.
    std::memcpy(at, &glyph, sizeof glyph);
    at += glyph.length;
  }
  return at;
}

// ---- JSON -------------------------------------------------------------------

// The room a UTF-8 text may take as a JSON string: "\u001f" for a byte,
// and the quotes.
std::size_t JsonRoom(std::string_view text) {
  // Six bytes for one is the worst case. A quote or backslash takes two, a byte that is not UTF-8
  // takes three as U+FFFD, and a whole UTF-8 character keeps its length.
  return 6 * text.size() + 2;
}

// The bytes a JSON string takes as they are.
constexpr std::array<bool, 256> kJsonPlain = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x7F; ++byte)
    plain[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
  return plain;
}();

// Writes `text` as a JSON string; a host path need not be UTF-8, and a byte
// that is no part of a UTF-8 character becomes U+FFFD. Runs of plain bytes
// go on whole.
char* PutJsonString(char* at, std::string_view text) {
  *at++ = '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t plain = i;
    while (plain < text.size() &&
           kJsonPlain[static_cast<unsigned char>(text[plain])])
      ++plain;
    at = Put(at, text.substr(i, plain - i));
    i = plain;
    if (i == text.size())
      break;
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t length = support::Utf8SequenceLength(text.substr(i));
      // A bad byte is replaced on its own and reading resumes at the very next one, so three bad
      // bytes in a row give three U+FFFD and a good character after them is kept.
      if (length == 0) {
        at = Put(at, "\xEF\xBF\xBD");
        ++i;
      } else {
        at = Put(at, text.substr(i, length));
        i += length;
      }
    } else if (byte == '"' || byte == '\\') {
      *at++ = '\\';
      *at++ = static_cast<char>(byte);
      ++i;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      at = Put(at, "\\u00");
      *at++ = kHex[byte >> 4];
      *at++ = kHex[byte & 0xF];
      ++i;
    }
  }
  *at++ = '"';
  return at;
}

void AppendJsonString(std::string& out, std::string_view text) {
  // The string is widened to the worst case, written in place and cut back to what was used.
  // `text` must not point into `out`, since the first resize may move its storage.
  std::size_t size = out.size();
  out.resize(size + JsonRoom(text));
  char* end = PutJsonString(out.data() + size, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string Number(std::int64_t value) {
  char digits[kNumberRoom];
  return std::string(digits, PutNumber(digits, value));
}

// Writes the separator before an item of a JSON list, one item a line.
char* PutListSeparator(char* at, bool& any) {
  // The first item opens the list and sets `any`. A list without items is therefore never opened,
  // and ListEnd gives the whole "[]" for it.
  at = Put(at, any ? ",\n    " : "[\n    ");
  any = true;
  return at;
}

// The end of a JSON list of one item a line.
std::string_view ListEnd(bool any) {
  return any ? "\n  ]" : "[]";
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
// ScreenPainter breaks rows at this width, and the page's `pre` is set to 80ch to match it.
constexpr std::size_t kScreenColumns = 80;
// The room of a span's opening and closing tags.
constexpr std::size_t kSpanRoom = 64;

// Works byte by byte, which is sound for UTF-8: the four characters escaped are ASCII and do not
// occur inside a longer sequence.
std::string Html(std::string_view utf8) {
  std::string escaped;
  for (char byte : utf8)
    EscapeHtml(escaped, byte);
  return escaped;
}

// The bytes that show on the page as they are.
constexpr std::array<bool, 256> kHtmlPlain = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x7F; ++byte)
    plain[static_cast<std::size_t>(byte)] =
        byte != '<' && byte != '>' && byte != '&' && byte != '"';
  return plain;
}();

// The bytes at which a run of cells must stop so that Step can look at them: ESC may begin a
// colour sequence, CR and LF a line end. kHtmlPlain excludes all three, so the fast scan in Cells
// cannot pass over one.
bool MayAct(char byte) {
  return byte == '\x1b' || byte == '\r' || byte == '\n';
}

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
  // Backgrounds start at 1, since Cells writes no background class for colour 0, which is the
  // page's own black. Foreground 0 does need its class: reversed text on a coloured background
  // uses it.
  for (int colour = 1; colour < 16; ++colour)
    style += ".b" + std::to_string(colour) +
             "{background:" + kScreenColours[colour] + "}";
  return style + "\n";
}

std::string Trimmed(std::string column) {
  // A column of blanks alone becomes empty: the search then gives npos, and erase takes that as
  // everything.
  column.erase(0, column.find_first_not_of(' '));
  return column;
}

// The room of a byte count with its commas.
constexpr std::size_t kGroupedRoom = 27;

// Writes `bytes` as the bulletin's bytes column has it, without its blanks:
// its digits in groups of three.
char* PutBytesColumn(char* at, std::int64_t bytes) {
  if (bytes < 0) {
    // The column's own rule, whose commas follow the minus sign too.
    std::string column = BytesColumn(bytes);
    return Put(at, std::string_view(column).substr(
                       std::min(column.find_first_not_of(' '), column.size())));
  }
  char digits[kNumberRoom];
  char* end = PutNumber(digits, bytes);
  auto count = static_cast<std::size_t>(end - digits);
  for (std::size_t i = 0; i < count; ++i) {
    // A comma goes before a digit when the digits still to come, itself included, are a multiple
    // of three. For 1234567 that holds at index 1 (six left) and index 4 (three left), giving
    // "1,234,567"; the test on `i` keeps 999 or 123456 from starting with a comma.
    if (i > 0 && (count - i) % 3 == 0)
      *at++ = ',';
    *at++ = digits[i];
  }
  return at;
}

// ---- Metrics
// ------------------------------------------------------------------

// Appends a label value: backslash, double quote and line feed escaped.
void AppendLabelValue(std::string& out, std::string_view text) {
  // Unlike EscapeQuoted, this takes text that need not come from the glyph tables, so a line feed
  // must be handled: left as it is, it would end the sample's line.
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

// Makes the two lines that introduce a metric. Both start with a seven-byte prefix and the
// metric's name, which MetricOfLine relies on when it reads an old file back.
std::string MetricHead(std::string_view name, std::string_view help) {
  return "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " +
         std::string(name) + " gauge\n";
}

// Shared by good and failed runs, so that both write the same two metrics. FailedRunMetrics drops
// these names from the old text before adding them anew; a further metric added here must be
// dropped there as well, or it would appear twice.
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
  // A sample's name ends at its labels or at the blank before its value:
  // `irtall_area_files{area="3"} 5` gives `irtall_area_files`. When neither is found, npos is
  // brought down to the size and the whole line is the name.
  return line.substr(0, std::min(line.find_first_of(" {"), line.size()));
}

}  // namespace

// ---- TextBlocks
// ----------------------------------------------------------------

void TextBlocks::Append(std::string_view text) {
  // For text whose exact size is known. It takes a copy, so `text` may be a temporary.
  Made(Put(Room(text.size()), text));
}

// Starts a stretch with at least `size` bytes in one piece, as writers fill their room through a
// plain pointer. With a spill, the text so far is handed over and the block used again; without
// one, blocks double from 16 KiB to 1 MiB and stay where they are. An item larger than the usual
// block gets one of its own size.
void TextBlocks::Grow(std::size_t size) {
  std::size_t capacity = spill_ ? kSpillBlock : kFirstBlock;
  if (!blocks_.empty()) {
    Block& last = blocks_.back();
    // The size of the block being filled is known only from `end_`; it is put into the block here,
    // at the moment the block stops being the current one.
    last.size = static_cast<std::size_t>(end_ - last.bytes.get());
    if (spill_) {
      if (last.size > 0)
        spill_(std::string_view(last.bytes.get(), last.size));
      last.size = 0;
      // The emptied block is used again, with `limit_` still right for it. Its old bytes are
      // overwritten from now on, so a view into a spilling text does not outlast the next Grow.
      if (last.capacity >= size) {
        end_ = last.bytes.get();
        return;
      }
      // Its text has been spilled already, so the block that is too small can go before the larger
      // one is made.
      blocks_.pop_back();
    } else {
      capacity = std::min(2 * last.capacity, kLargestBlock);
    }
  }
  capacity = std::max(capacity, size);
  blocks_.push_back({.bytes = std::make_unique_for_overwrite<char[]>(capacity),
                     .size = 0,
                     .capacity = capacity});
  end_ = blocks_.back().bytes.get();
  limit_ = end_ + capacity;
}

// Gives views, not copies, in the order of writing. With a spill, only what has not been spilled
// yet is here, so the pieces are the end of the text and belong after the spilled part. Empty
// blocks give no piece.
void TextBlocks::AddPieces(std::vector<std::string_view>& pieces) const {
  for (const Block& block : blocks_) {
    std::size_t size = &block == &blocks_.back()
                           ? static_cast<std::size_t>(end_ - block.bytes.get())
                           : block.size;
    if (size > 0)
      pieces.emplace_back(block.bytes.get(), size);
  }
}

// ---- JsonReport ------------------------------------------------------------

JsonReport::JsonReport(ReportBoard board, TextBlocks::Spill spill)
    : board_(std::move(board)), areas_(std::move(spill)) {}

// Adds one area as one line. Description and list name are code page 437 and go through the glyph
// table, so their quotes stand in the fixed text; the host path and the reason go through
// PutJsonString, which writes its own quotes. An area without a tally gets its reason in place of
// the figures and is not counted in `rows_`.
void JsonReport::AddArea(const ReportArea& area) {
  // The fixed text of an area's line, a little over.
  constexpr std::size_t kFixedRoom = 160;
  // Every part written below must be counted here, since nothing checks the writing itself. Text
  // added to the line needs kFixedRoom looked at again; the three numbers are the area's, its
  // files and its bytes.
  char* at = areas_.Room(kFixedRoom + 3 * kNumberRoom +
                         kGlyphRoom *
                             (area.description.size() + area.listName.size()) +
                         JsonRoom(area.hostPath) + JsonRoom(area.reasonName) +
                         JsonRoom(area.reasonText));
  at = PutListSeparator(at, anyArea_);
  at = Put(at, "{\"number\": ");
  at = PutNumber(at, area.number);
  at = Put(at, ", \"description\": \"");
  at = PutGlyphs(at, area.description, QuotedGlyphs());
  at = Put(at, "\", \"list\": \"");
  at = PutGlyphs(at, area.listName, QuotedGlyphs());
  if (area.hostPath.empty()) {
    at = Put(at, "\", \"host_path\": null, ");
  } else {
    at = Put(at, "\", \"host_path\": ");
    at = PutJsonString(at, area.hostPath);
    at = Put(at, ", ");
  }
  if (area.tally != nullptr) {
    ++rows_;
    at = Put(at, "\"row\": true, \"files\": ");
    at = PutNumber(at, area.tally->files);
    at = Put(at, ", \"bytes\": ");
    at = PutNumber(at, area.tally->bytes);
  } else {
    at = Put(at, "\"row\": false, \"reason\": {\"name\": ");
    at = PutJsonString(at, area.reasonName);
    at = Put(at, ", \"text\": ");
    at = PutJsonString(at, area.reasonText);
    *at++ = '}';
  }
  *at++ = '}';
  areas_.Made(at);
}

// Warnings gather in a text of their own that is given no spill: they arrive between the areas but
// stand after the totals in the JSON. Area 0 stands for a warning tied to no area and is written
// as null.
void JsonReport::AddWarning(std::string_view name, std::int32_t area,
                            std::string_view text) {
  constexpr std::size_t kFixedRoom = 64;
  char* at = warnings_.Room(kFixedRoom + kNumberRoom + JsonRoom(name) +
                            JsonRoom(text));
  at = PutListSeparator(at, anyWarning_);
  at = Put(at, "{\"name\": ");
  at = PutJsonString(at, name);
  at = Put(at, ", \"area\": ");
  if (area == 0)
    at = Put(at, "null");
  else
    at = PutNumber(at, area);
  at = Put(at, ", \"text\": ");
  at = PutJsonString(at, text);
  *at++ = '}';
  warnings_.Made(at);
}

// Changes nothing, so it can be called early to measure the head and again for the real one. For
// the same board, the length varies only with the figures of the moment; BeginSideOutputs leaves
// room on that ground, and WriteSideOutputs compares the lengths. It ends just before the areas'
// list, whose bracket comes from AddArea or ListEnd.
std::string JsonReport::Head(const host::Moment& generated) const {
  std::string head = "{\n  \"schema\": " + Number(kSchema) + ",\n  \"mode\": " +
                     (board_.check ? "\"check\"" : "\"run\"") +
                     ",\n  \"board\": {\"folder\": ";
  AppendJsonString(head, board_.folder);
  head += ", \"bulletin\": ";
  AppendJsonString(head, board_.bulletin);
  head += ", \"generated\": ";
  AppendJsonString(head, IsoTime(generated));
  head += ", \"generated_seconds\": " + Number(generated.seconds) +
          "},\n  \"areas\": ";
  return head;
}

// To be called once, after the last area and warning, as it appends the list ends to the stored
// texts. The order is areas, totals, warnings, failures, and the head is not among the pieces: the
// caller puts it first.
std::vector<std::string_view> JsonReport::Finish(
    const GrandTotals& totals, const std::vector<std::string>& failures) {
  areas_.Append(ListEnd(anyArea_));
  // Kept in a member because a piece points to it after the return. The local `end` needs no such
  // care, as it is copied into `warnings_`.
  tail_ = ",\n  \"totals\": {\"rows\": " + Number(rows_) +
          ", \"files\": " + Number(totals.files) +
          ", \"bytes\": " + Number(totals.bytes) + "},\n  \"warnings\": ";
  warnings_.Append(ListEnd(anyWarning_));
  std::string end = ",\n  \"failures\": ";
  bool anyFailure = false;
  for (const std::string& failure : failures) {
    end += anyFailure ? ",\n    " : "[\n    ";
    anyFailure = true;
    AppendJsonString(end, failure);
  }
  end += ListEnd(anyFailure);
  end += "\n}\n";
  warnings_.Append(end);
  std::vector<std::string_view> pieces;
  areas_.AddPieces(pieces);
  pieces.emplace_back(tail_);
  warnings_.AddPieces(pieces);
  return pieces;
}

// ---- ScreenPainter
// -----------------------------------------------------------

void ScreenPainter::Paint(std::string_view lines, TextBlocks& out) {
  // Each step must use at least one byte or this would not end; Cells sees to it by showing its
  // first byte whatever it is. Colours and column carry over from call to call, but a sequence cut
  // off at the end of `lines` is not joined to the next call's text, so whole lines should be
  // passed.
  while (!lines.empty())
    lines.remove_prefix(Step(lines, out));
}

void ScreenPainter::End(TextBlocks& out) {
  CloseSpan(out);
}

std::size_t ScreenPainter::Step(std::string_view text, TextBlocks& out) {
  if (lineStart_) {
    lineStart_ = false;
    // The board clears the screen; nothing of the line shows.
    if (text[0] == '@')
      if (std::size_t clear = ClearLineLength(text, true))
        return clear;
  }
  if (text[0] == '\x1b') {
    // An ESC that begins no showable sequence falls through and is drawn as a glyph, like any
    // other byte.
    if (std::size_t sgr = ApplySgr(text))
      return sgr;
  } else if (std::size_t end = LineEndLength(text, true)) {
    // Spans are closed before each line feed, so none reaches over two rows. The colours in force
    // are not lost: the next Cells opens a span for them again.
    CloseSpan(out);
    out.Append("\n");
    column_ = 0;
    lineStart_ = true;
    return end;
  }
  // The row is broken only when a further character is to be drawn. A line of exactly 80
  // characters followed by its line end thus makes one row, not an empty second one.
  if (column_ == kScreenColumns) {
    // A character past column 80 goes on the next row, as on the screen.
    CloseSpan(out);
    out.Append("\n");
    column_ = 0;
  }
  return Cells(text, out);
}

std::size_t ScreenPainter::ApplySgr(std::string_view text) {
  // SgrLength, SgrCodes and ShowableSgr in one pass.
  if (text.size() < 2 || text[1] != '[')
    return 0;
  // Codes are gathered first and applied only once the whole sequence is found showable, so a
  // refused one changes no colour. "1;31" gives 1 at the semicolon and 31 at the "m"; an empty
  // parameter counts as 0, so ESC [ m resets.
  SgrCodeList codes;
  int code = 0;
  for (std::size_t i = 2; i < text.size() && i < kLongestSgr; ++i) {
    char byte = text[i];
    if (byte >= '0' && byte <= '9') {
      // Held at 1000 so that a long row of digits cannot overflow the int; Apply acts on no code
      // that high.
      code = std::min(code * 10 + (byte - '0'), 1000);
    } else if (byte == ';') {
      codes.push_back(code);
      code = 0;
    } else if (byte == 'm') {
      codes.push_back(code);
      if (!ShowableSgr(codes))
        return 0;
      for (int each : codes)
        Apply(each);
      return i + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

// Only the state changes here; tags are written by Cells when something is drawn. Bold is kept
// apart from the colour, so that 22 gives the plain colour back. Code 31 selects screen colour 4,
// and 91 selects 4 + 8 = 12, the bright red.
void ScreenPainter::Apply(int code) {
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

// Draws a run of bytes in one colour and gives how many it used. `column_` must be below 80 on
// entry, which Step ensures: at 80 there would be no cell to fill, the result would be 0 and Paint
// would not move on.
std::size_t ScreenPainter::Cells(std::string_view text, TextBlocks& out) {
  // Bold brightens only the eight dark colours, as the bright ones have no brighter form. This
  // comes before the reversal, so bold reversed default text is colour 0 on background 15.
  int foreground = foreground_ < 8 && bold_ ? foreground_ + 8 : foreground_;
  int background = background_;
  if (reverse_)
    std::swap(foreground, background);
  // The bytes up to the next one that may act, within the row, share their
  // colours; the first is shown whatever it is.
  std::size_t most = std::min(text.size(), kScreenColumns - column_);
  char* at = out.Room(kSpanRoom + kGlyphRoom * most);
  // Compared with the colours of the open span, not with the last sequence: several colour changes
  // with nothing drawn between them leave no empty spans, and a change back to the same colours
  // leaves no trace.
  if (foreground != spanForeground_ || background != spanBackground_) {
    if (open_)
      at = Put(at, "</span>");
    open_ = false;
    // 7 on 0 is what the page's style gives the body, so such text stands without a span.
    if (foreground != 7 || background != 0) {
      at = Put(at, "<span class=\"f");
      at = PutNumber(at, foreground);
      if (background != 0) {
        at = Put(at, " b");
        at = PutNumber(at, background);
      }
      at = Put(at, "\">");
      open_ = true;
    }
    spanForeground_ = foreground;
    spanBackground_ = background;
  }
  const Glyphs& glyphs = HtmlGlyphs();
  std::size_t run = 0;
  do {
    // Printable ASCII that HTML takes as it is goes on a run at a time.
    std::size_t plain = run;
    while (plain < most && kHtmlPlain[static_cast<unsigned char>(text[plain])])
      ++plain;
    at = Put(at, text.substr(run, plain - run));
    run = plain;
    // Tested after the plain run, which may have filled the row or stopped at a byte that may act.
    // With `run` still 0 such a byte is drawn, because Step has already found that it does not act
    // here.
    if (run == most || (run > 0 && MayAct(text[run])))
      break;
    const Glyph& glyph = glyphs[static_cast<unsigned char>(text[run])];
    std::memcpy(at, &glyph, sizeof glyph);
    at += glyph.length;
    ++run;
  } while (run < most && !MayAct(text[run]));
  out.Made(at);
  column_ += run;
  return run;
}

void ScreenPainter::CloseSpan(TextBlocks& out) {
  if (open_)
    out.Append("</span>");
  open_ = false;
  // 7 on 0 stands for no span at all, which is what Cells compares with next.
  spanForeground_ = 7;
  spanBackground_ = 0;
}

// ---- WebPage
// -----------------------------------------------------------------

WebPage::WebPage(std::string_view bulletin, TextBlocks::Spill spill)
    : bulletin_(bulletin), screen_(std::move(spill)) {
  // Only `screen_` is given the spill, since it is the first part of the page. The table's rows
  // gather in memory meanwhile, for they come after the bulletin although areas and bulletin lines
  // arrive in turn.
  screen_.Append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<title>File areas: bulletin " +
      Html(bulletin_) + "</title>\n<style>\n" + PageStyle() +
      "</style>\n</head>\n<body>\n<pre aria-hidden=\"true\">");
}

void WebPage::AddBulletin(std::string_view lines) {
  painter_.Paint(lines, screen_);
}

void WebPage::AddArea(const ReportArea& area) {
  // The table has only the areas that have a row in the bulletin; the JSON alone tells why another
  // has none.
  if (area.tally == nullptr)
    return;
  constexpr std::size_t kFixedRoom = 96;
  char* at = rows_.Room(kFixedRoom + 2 * kNumberRoom + kGroupedRoom +
                        kGlyphRoom * area.description.size());
  at = Put(at, "<tr><td class=\"a\">");
  at = PutNumber(at, area.number);
  at = Put(at, "</td><td class=\"d\">");
  at = PutGlyphs(at, area.description, HtmlGlyphs());
  at = Put(at, "</td><td class=\"n\">");
  at = PutNumber(at, area.tally->files);
  at = Put(at, "</td><td class=\"n\">");
  at = PutBytesColumn(at, area.tally->bytes);
  at = Put(at, "</td></tr>\n");
  rows_.Made(at);
}

std::vector<std::string_view> WebPage::Finish(const GrandTotals& totals,
                                              const host::Moment& generated) {
  // Must come before the closing `pre`, so that a span still open after the last line ends inside
  // it. Like the JSON report's, this Finish is for one call, and its pieces point into the page's
  // members.
  painter_.End(screen_);
  screen_.Append("</pre>\n<table>\n<caption>File areas of bulletin " +
                 Html(bulletin_) +
                 "</caption>\n<thead><tr><th scope=\"col\">Area</th>"
                 "<th scope=\"col\">Description</th><th scope=\"col\">Files"
                 "</th><th scope=\"col\">Bytes</th></tr></thead>\n<tbody>\n");
  std::string when = IsoTime(generated);
  // The date and time shown are cut from the ISO text: ten characters of date, then eight of time
  // after the "T" at position 10. This counts on IsoTime's fixed widths.
  tail_ =
      "</tbody>\n<tfoot><tr><th scope=\"row\" colspan=\"2\">Totals</th>"
      "<td class=\"n\">" +
      Number(totals.files) + "</td><td class=\"n\">" +
      Trimmed(TotalBytesColumn(totals.bytes)) +
      "</td></tr></tfoot>\n</table>\n<p>Made <time datetime=\"" + when + "\">" +
      when.substr(0, 10) + " " + when.substr(11, 8) +
      "</time>.</p>\n</body>\n</html>\n";
  std::vector<std::string_view> pieces;
  screen_.AddPieces(pieces);
  rows_.AddPieces(pieces);
  pieces.emplace_back(tail_);
  return pieces;
}

// ---- MetricsReport
// -------------------------------------------------------------

MetricsReport::MetricsReport(TextBlocks::Spill spill)
    : files_(std::move(spill)) {
  // The metrics format wants all samples of one metric together, so files and bytes are gathered
  // as two texts, each starting with its head. The first can spill as it grows; the second waits
  // in memory until the first is complete.
  files_.Append(
      MetricHead("irtall_area_files",
                 "Entries in the area's file list at the last good run."));
  bytes_.Append(MetricHead("irtall_area_bytes",
                           "Bytes of the entries in the area's file list at "
                           "the last good run."));
}

void MetricsReport::AddArea(const ReportArea& area) {
  if (area.tally == nullptr)
    return;
  // The fixed text of a sample, a little over.
  constexpr std::size_t kFixedRoom = 96;
  std::size_t room =
      kFixedRoom + 2 * kNumberRoom + kGlyphRoom * area.description.size();
  char* at = files_.Room(room);
  char* start = Put(at, "irtall_area_files");
  char* end = Put(start, "{area=\"");
  end = PutNumber(end, area.number);
  end = Put(end, "\",description=\"");
  end = PutGlyphs(end, area.description, QuotedGlyphs());
  end = Put(end, "\"} ");
  // The labels are glyphed once and copied from the first text into the second. The view points
  // into the room of `files_`, so it must be used before that text is asked for room again, which
  // might spill the block and write over it.
  std::string_view label(start, static_cast<std::size_t>(end - start));
  end = PutNumber(end, area.tally->files);
  *end++ = '\n';
  char* bytes = bytes_.Room(room);
  bytes = Put(bytes, "irtall_area_bytes");
  bytes = Put(bytes, label);
  bytes = PutNumber(bytes, area.tally->bytes);
  *bytes++ = '\n';
  bytes_.Made(bytes);
  files_.Made(end);
}

void MetricsReport::AddWarning(std::string_view name) {
  // Warnings are only counted, by name. The string for a key is made when a name is first met;
  // `name` itself need not last beyond the call.
  auto found = warnings_.find(name);
  if (found == warnings_.end())
    warnings_.emplace(std::string(name), 1);
  else
    ++found->second;
}

std::vector<std::string_view> MetricsReport::Finish(
    const GrandTotals& totals, const host::Moment& generated) {
  // These metrics have a fixed few samples or one for each warning name, so they are built as one
  // string after the per-area texts. A run without warnings has the head of irtall_warnings and no
  // sample.
  tail_ =
      MetricHead("irtall_total_files",
                 "Entries of every area, as the "
                 "bulletin's totals line has them.") +
      "irtall_total_files " + Number(totals.files) + "\n" +
      MetricHead("irtall_total_bytes",
                 "Bytes of every area, as the "
                 "bulletin's totals line has them.") +
      "irtall_total_bytes " + Number(totals.bytes) + "\n" +
      MetricHead("irtall_warnings", "Warnings of the last good run, by name.");
  for (const auto& [name, count] : warnings_) {
    tail_ += "irtall_warnings{name=\"";
    AppendLabelValue(tail_, name);
    tail_ += "\"} " + Number(count) + "\n";
  }
  // The last success and the last run get the same moment here. After a failed run they differ:
  // FailedRunMetrics keeps the first and renews the second.
  tail_ += MetricHead("irtall_last_success_timestamp_seconds",
                      "When the last good run wrote its bulletins, in "
                      "seconds since 1970-01-01 UTC.") +
           "irtall_last_success_timestamp_seconds " +
           Number(generated.seconds) + "\n" + RunStatusMetrics(generated, true);
  std::vector<std::string_view> pieces;
  files_.AddPieces(pieces);
  bytes_.AddPieces(pieces);
  pieces.emplace_back(tail_);
  return pieces;
}

// ---- The rest
// ------------------------------------------------------------------

std::string IsoTime(const host::Moment& moment) {
  const host::ClockReading& at = moment.local;
  long offset = moment.utcOffset;
  char sign = offset < 0 ? '-' : '+';
  // The sign is written on its own and the offset made positive, so that neither hours nor minutes
  // carry a minus. -12600 seconds gives "-", 12600 / 3600 = 3 and 210 % 60 = 30, thus "-03:30".
  if (offset < 0)
    offset = -offset;
  // Room for any values, which a clock's never take.
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                at.year, at.month, at.day, at.hours, at.minutes, at.seconds,
                sign, offset / 3600, offset / 60 % 60);
  return text;
}

// Goes through the old text line by line and keeps the metrics whose names start with "irtall_",
// HELP and TYPE lines included, except the two that tell of the last run. Blank lines, other
// comments and foreign metrics are dropped. With no old text, the result is the two status metrics
// alone.
std::string FailedRunMetrics(std::string_view oldMetrics,
                             const host::Moment& moment) {
  std::string kept;
  while (!oldMetrics.empty()) {
    std::size_t end = oldMetrics.find('\n');
    std::string_view line = oldMetrics.substr(0, end);
    // A last line without a line feed is taken whole, and gets one when it is kept, so that the
    // status metrics start on a line of their own.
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

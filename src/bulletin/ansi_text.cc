// SPDX-License-Identifier: MIT
#include "bulletin/ansi_text.h"

#include <algorithm>

namespace irtall::bulletin {

namespace {

// Recognises a token at the start of the bytes at hand and gives its length, 0 for none, or
// kUndecided when more bytes could still change the answer, so a caller can feed the text in
// pieces. SgrCodes relies on SgrLength having accepted the sequence, and ShowableSgr then judges
// the codes it lists.
constexpr std::string_view kClearScreen = "@CLS@";

bool ShowableSgrCode(int code) {
  return code == 0 || code == 1 || code == 5 || code == 7 ||
         (code >= 22 && code <= 27) || (code >= 30 && code <= 37) ||
         code == 39 || (code >= 40 && code <= 47) || code == 49 ||
         (code >= 90 && code <= 97) || (code >= 100 && code <= 107);
}

}  // namespace

// The first byte is not looked at, so the caller must already have found the ESC there.
std::size_t SgrLength(std::string_view text) {
  if (text.size() < 2)
    return kUndecided;
  if (text[1] != '[')
    return 0;
  for (std::size_t i = 2; i < text.size() && i < kLongestSgr; ++i) {
    char byte = text[i];
    if (byte == 'm')
      return i + 1;
    if ((byte < '0' || byte > '9') && byte != ';')
      return 0;
  }
  return text.size() < kLongestSgr ? kUndecided : 0;
}

SgrCodeList SgrCodes(std::string_view sequence) {
  SgrCodeList result;
  int code = 0;
  for (std::size_t i = 2; i + 1 < sequence.size(); ++i) {
    if (sequence[i] == ';') {
      result.push_back(code);
      code = 0;
    } else {
      // The cap keeps a long run of digits from overflowing, and 1000 is no showable code, so such
      // a sequence is still refused.
      code = std::min(code * 10 + (sequence[i] - '0'), 1000);
    }
  }
  // The last code has no semicolon after it; ESC [ m thus gives a single 0, a reset.
  result.push_back(code);
  return result;
}

bool ShowableSgr(const SgrCodeList& codes) {
  return std::all_of(codes.begin(), codes.end(), ShowableSgrCode);
}

std::size_t LineEndLength(std::string_view text, bool atEnd) {
  if (text.starts_with("\r\n"))
    return 2;
  if (text == "\r" && !atEnd)
    return kUndecided;
  return !text.empty() && (text[0] == '\r' || text[0] == '\n') ? 1 : 0;
}

std::size_t ClearLineLength(std::string_view text, bool atEnd) {
  std::size_t compared = std::min(text.size(), kClearScreen.size());
  if (text.substr(0, compared) != kClearScreen.substr(0, compared))
    return 0;
  // With more bytes to come "@CL" is undecided; at the end it is 0.
  if (compared < kClearScreen.size())
    return atEnd ? 0 : kUndecided;
  std::string_view rest = text.substr(kClearScreen.size());
  if (rest.empty())
    return atEnd ? kClearScreen.size() : kUndecided;
  std::size_t end = LineEndLength(rest, atEnd);
  if (end == kUndecided)
    return kUndecided;
  return end == 0 ? 0 : kClearScreen.size() + end;
}

}  // namespace irtall::bulletin

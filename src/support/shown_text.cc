// SPDX-License-Identifier: MIT
#include "support/shown_text.h"

#include <cstddef>

namespace irtall::support {

namespace {

// Three digits even for small values, so a digit that follows in the text cannot be taken for part
// of the escape: 0x1B gives \033.
void AppendOctal(std::string& shown, unsigned char byte) {
  shown += '\\';
  shown += static_cast<char>('0' + (byte >> 6));
  shown += static_cast<char>('0' + ((byte >> 3) & 7));
  shown += static_cast<char>('0' + (byte & 7));
}

void AppendControl(std::string& shown, unsigned char byte) {
  static constexpr char kLetters[] = "abtnvfr";  // 0x07 .. 0x0D
  if (byte >= 0x07 && byte <= 0x0D) {
    shown += '\\';
    shown += kLetters[byte - 0x07];
    return;
  }
  AppendOctal(shown, byte);
}

}  // namespace

// Reads the lead byte before any length test, so `text` must not be empty; ShownText calls it only
// while bytes remain.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = lead < 0xC2   ? 0
                       : lead < 0xE0 ? 2
                       : lead < 0xF0 ? 3
                       : lead < 0xF5 ? 4
                                     : 0;
  // Must precede the loop below, which reads up to `length` bytes without a bound check.
  if (length == 0 || text.size() < length)
    return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
  // The second byte settles these: after 0xE0 or 0xF0 a low one means an overlong form, after 0xED
  // a high one a surrogate, after 0xF4 a value past U+10FFFF.
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
      (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
    return 0;
  return length;
}

std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendControl(shown, byte);
      ++at;
      continue;
    }
    if (byte < 0x80) {
      shown += text[at++];
      continue;
    }
    std::size_t length = Utf8SequenceLength(text.substr(at));
    // U+0080-U+009F are C2 80 .. C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 &&
                    static_cast<unsigned char>(text[at + 1]) < 0xA0;
    // A bad byte is escaped alone and the scan resumes right after it, so E2 41 gives \342A; a C1
    // control loses both bytes, C2 85 giving \302\205.
    if (length == 0 || c1) {
      for (std::size_t i = 0; i < (c1 ? 2 : 1); ++i)
        AppendOctal(shown, static_cast<unsigned char>(text[at + i]));
      at += c1 ? 2 : 1;
      continue;
    }
    shown.append(text.substr(at, length));
    at += length;
  }
  return shown;
}

}  // namespace irtall::support

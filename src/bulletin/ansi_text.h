// SPDX-License-Identifier: MIT
// The pieces of a bulletin's byte stream that a caller's terminal acts
// upon: SGR colour sequences, line ends and the board's "@CLS@" line. Both
// --show and the web page read a bulletin through these.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace irtall::bulletin {

// The length of a token that the bytes at hand cannot decide yet.
inline constexpr std::size_t kUndecided = static_cast<std::size_t>(-1);

// A longer SGR sequence is shown, not acted upon.
inline constexpr std::size_t kLongestSgr = 64;

// The codes of an SGR sequence: at most one for each of its bytes, so they
// fit without an allocation.
class SgrCodeList {
 public:
  void push_back(int code) { codes_[count_++] = code; }
  const int* begin() const { return codes_.data(); }
  const int* end() const { return codes_.data() + count_; }

 private:
  std::array<int, kLongestSgr> codes_;
  std::size_t count_ = 0;
};

// The length of an SGR sequence (ESC [ digits and semicolons m) at the start
// of `text`, 0 when there is none, kUndecided when `text` ends inside one.
std::size_t SgrLength(std::string_view text);
// The codes of the SGR sequence `sequence` (ESC [ ... m, as SgrLength found
// it); an empty code is 0.
SgrCodeList SgrCodes(std::string_view sequence);
// Whether every code is one of colour and intensity: reset, bold, blink,
// reverse, their ends, the foreground and background colours, bright ones
// included.
bool ShowableSgr(const SgrCodeList& codes);
// The length of a line end (CR LF, CR, LF) at the start of `text`, 0 for
// none; kUndecided for a CR that ends the bytes at hand.
std::size_t LineEndLength(std::string_view text, bool atEnd);
// The length of a whole "@CLS@" line with its line end at the start of
// `text`, 0 when it is none.
std::size_t ClearLineLength(std::string_view text, bool atEnd);

}  // namespace irtall::bulletin

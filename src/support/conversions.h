// SPDX-License-Identifier: MIT
// Text and number services. Texts are code page 437 bytes, never translated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace irtall::support {

// The longest text: a join or a growing line beyond it raises
// IllegalFunctionCall.
inline constexpr std::size_t kMaxTextLength = 32767;

inline constexpr char kBlank = ' ';

// The one-byte text of `code`; raises IllegalFunctionCall outside 0..255.
std::string CharacterFromCode(int code);
// `left` then `right`; raises IllegalFunctionCall beyond kMaxTextLength.
std::string Join(std::string_view left, std::string_view right);
// Appends one byte; raises IllegalFunctionCall beyond kMaxTextLength.
void AppendByte(std::string& text, char byte);
// The first `count` bytes; raises IllegalFunctionCall for a count below 0.
std::string_view LeftPart(std::string_view text, int count);
// At most `count` bytes from position `start` (from 1); raises
// IllegalFunctionCall for a start below 1 or a count below 0.
std::string_view MiddlePart(std::string_view text, int start, int count);
// `text` without its leading or trailing blanks (0x20); TAB and NUL stay.
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);
// Byte-wise unsigned comparison, the longer text greater on a tie: <0, 0, >0.
int CompareTexts(std::string_view first, std::string_view second);
// A blank or '-' then the decimal digits: 7 gives " 7", -7 gives "-7".
std::string NumberToText(std::int64_t value);

// Reads the number at the start of `text`; raises Overflow when it is too
// large for `kind` and TypeMismatch for a type suffix it does not satisfy.
enum class NumberKind { Double, Single };
double TextToNumber(std::string_view text, NumberKind kind);

// The value of an eight-byte size field of blanks and then digits, exactly
// as TextToNumber reads it; nothing for any other text.
std::optional<std::uint32_t> PlainSizeField(std::string_view text);
// The reading of eight bytes as a plain size field: the value is right when
// `plain` holds.
struct PlainFieldReading {
  std::uint32_t value;
  bool plain;
};
// The eight bytes from position `start` (from 1) of every one of `lines`,
// read as a plain size field into `readings`, one for each line; a line too
// short to hold them gives a reading that is not plain. Two lines at a time
// where SSE2 is there.
void ReadPlainSizeFields(std::span<const std::string_view> lines,
                         std::size_t start, PlainFieldReading* readings);

// The nearest integer, halves to even; raises Overflow outside int32_t.
std::int32_t RoundToInt32(double value);
// The exact sum `total` + `value` rounded once, halves to even; raises
// Overflow outside int32_t.
std::int32_t RoundSumToInt32(std::int32_t total, double value);
// The same for a 64-bit sum; raises Overflow outside int64_t.
std::int64_t RoundSumToInt64(std::int64_t total, double value);
// `total` + `value`; raises Overflow outside int32_t.
std::int32_t AddToInt32(std::int32_t total, std::int64_t value);

}  // namespace irtall::support

// SPDX-License-Identifier: MIT
#include "support/conversions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

#include "support/failure.h"
#include "support/wide_scans.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace irtall::support {

namespace {

constexpr char kTab = '\t';
constexpr char kLf = '\n';
constexpr char kCr = '\r';

// A number ends after this many bytes, ignored ones included.
constexpr std::size_t kMaxNumberLength = 255;
constexpr int kMaxSignificantDigits = 18;
// Far beyond any double, yet small enough that neither the exponent's digits
// nor the point's shift can overflow an int.
constexpr int kExponentLimit = 100000;

// Every power of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

// The least magnitude that a float rounds to infinity: FLT_MAX plus half its
// last place, where the tie goes to the even neighbour, 2^128.
constexpr double kSingleOverflow = 0x1.ffffffp+127;

bool IsDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

char UpperCase(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                    : byte;
}

bool IsSkippedBeforeNumber(char byte) {
  return byte == kBlank || byte == kTab || byte == kLf;
}

bool IsIgnoredInNumber(char byte) {
  return byte == kBlank || byte == kTab || byte == kLf || byte == kCr;
}

// Gets memory for `text` to grow to `length` bytes, or ends the run.
void ReserveText(std::string& text, std::size_t length) {
  if (length <= text.capacity())
    return;
  try {
    // Doubling keeps a text grown a byte at a time linear.
    text.reserve(std::max(length, std::min(kMaxTextLength, 2 * text.size())));
  } catch (const std::bad_alloc&) {
    RaiseFailure(FailureNumber::OutOfStringSpace, RaiseSite::TextOutOfMemory);
  }
}

// All of the text a number may use from `start` on: at most 255 bytes, and
// nothing from a NUL on.
std::string_view NumberWindow(std::string_view text, std::size_t start) {
  std::string_view window = text.substr(start, kMaxNumberLength);
  return window.substr(0, window.find('\0'));
}

// A decimal number as written, read up to the first byte that does not fit.
struct DecimalNumber {
  bool negative = false;
  bool hasDigit = false;
  bool hasPoint = false;
  bool hasExponentLetter = false;
  std::uint64_t mantissa = 0;  // the first 18 significant digits
  int significantDigits = 0;   // in `mantissa`
  int power = 0;               // the value is mantissa * 10^power
  char suffix = '\0';          // the byte after the number, '\0' for none
};

// Walks a decimal number, passing over the bytes it ignores. '\0' stands for
// the end, which is unambiguous since the window holds no NUL.
class DecimalCursor {
 public:
  explicit DecimalCursor(std::string_view window) : window_(window) {}

  char Peek() {
    while (position_ < window_.size() && IsIgnoredInNumber(window_[position_]))
      ++position_;
    return position_ < window_.size() ? UpperCase(window_[position_]) : '\0';
  }
  void Skip() { ++position_; }

 private:
  std::string_view window_;
  std::size_t position_ = 0;
};

void AddDigit(DecimalNumber& number, int digit) {
  number.hasDigit = true;
  if (number.significantDigits == kMaxSignificantDigits) {
    // Counts as a zero: before the point it still sets the magnitude.
    if (!number.hasPoint)
      ++number.power;
    return;
  }
  if (number.significantDigits > 0 || digit != 0) {
    number.mantissa = number.mantissa * 10 + static_cast<std::uint64_t>(digit);
    ++number.significantDigits;
  }
  if (number.hasPoint)
    --number.power;
}

void ReadMantissa(DecimalCursor& cursor, DecimalNumber& number) {
  for (;;) {
    char byte = cursor.Peek();
    if (IsDigit(byte))
      AddDigit(number, byte - '0');
    else if (byte == '.' && !number.hasPoint)
      number.hasPoint = true;
    else
      return;
    cursor.Skip();
  }
}

void ReadExponent(DecimalCursor& cursor, DecimalNumber& number) {
  char letter = cursor.Peek();
  if (letter != 'E' && letter != 'D')
    return;
  number.hasExponentLetter = true;
  cursor.Skip();
  bool negative = false;
  char sign = cursor.Peek();
  if (sign == '+' || sign == '-') {
    negative = sign == '-';
    cursor.Skip();
  }
  int exponent = 0;
  for (char byte = cursor.Peek(); IsDigit(byte); byte = cursor.Peek()) {
    exponent = std::min(exponent * 10 + (byte - '0'), kExponentLimit);
    cursor.Skip();
  }
  number.power += negative ? -exponent : exponent;
}

// `after` is the text behind a window that the length limit cut: the type
// suffix may stand there, ignored bytes passed over.
DecimalNumber ReadDecimalNumber(std::string_view window,
                                std::string_view after) {
  DecimalNumber number;
  DecimalCursor cursor(window);
  char sign = cursor.Peek();
  if (sign == '+' || sign == '-') {
    number.negative = sign == '-';
    cursor.Skip();
  }
  ReadMantissa(cursor, number);
  ReadExponent(cursor, number);
  number.suffix = cursor.Peek();
  if (number.suffix == '\0')
    number.suffix = DecimalCursor(after.substr(0, after.find('\0'))).Peek();
  return number;
}

// mantissa * 10^power rounded once to the nearest double; raises Overflow.
double ScaleToDouble(std::uint64_t mantissa, int digits, int power) {
  // Both operands exact and one IEEE operation: correctly rounded. This
  // covers every plain size field.
  if (mantissa <= kMaxExactMantissa && power >= -kMaxExactPower &&
      power <= kMaxExactPower) {
    double exact = static_cast<double>(mantissa);
    return power >= 0 ? exact * kExactPowersOfTen[power]
                      : exact / kExactPowersOfTen[-power];
  }
  int leadingPower = digits - 1 + power;
  if (leadingPower > std::numeric_limits<double>::max_exponent10 + 1)
    RaiseFailure(FailureNumber::Overflow, RaiseSite::DecimalExponentTooLarge);
  // Well below the least subnormal, 4.9e-324.
  if (leadingPower < std::numeric_limits<double>::min_exponent10 - 20)
    return 0.0;
  // "<mantissa>e<power>", which from_chars rounds exactly. Twenty places
  // hold any uint64_t, and the rest any int.
  char buffer[40];
  char* end = std::to_chars(buffer, buffer + 20, mantissa).ptr;
  *end++ = 'e';
  end = std::to_chars(end, buffer + sizeof buffer, power).ptr;
  double value = 0.0;
  std::from_chars_result result = std::from_chars(buffer, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    if (leadingPower > 0)
      RaiseFailure(FailureNumber::Overflow, RaiseSite::DecimalOutOfRange);
    return 0.0;
  }
  if (std::isinf(value))
    RaiseFailure(FailureNumber::Overflow, RaiseSite::DecimalInfinite);
  return value;
}

double DecimalValue(const DecimalNumber& number) {
  if (number.mantissa == 0)
    return 0.0;
  double magnitude =
      ScaleToDouble(number.mantissa, number.significantDigits, number.power);
  return number.negative ? -magnitude : magnitude;
}

// The nearest float to `value`; raises Overflow when that is infinite.
double RoundToSingle(double value) {
  // Checked first: converting a double beyond the float range is undefined.
  if (std::fabs(value) >= kSingleOverflow)
    RaiseFailure(FailureNumber::Overflow, RaiseSite::SingleOutOfRange);
  return static_cast<float>(value);
}

// `%` and `&` demand a whole number written without point or exponent.
void CheckIntegerSuffix(const DecimalNumber& number, double value, double least,
                        double greatest) {
  if (!number.hasDigit || number.hasPoint || number.hasExponentLetter ||
      value < least || value > greatest)
    RaiseFailure(FailureNumber::TypeMismatch, RaiseSite::IntegerSuffixMismatch);
}

void CheckDecimalSuffix(const DecimalNumber& number, double value) {
  switch (number.suffix) {
  case '%': CheckIntegerSuffix(number, value, -32768.0, 32767.0); break;
  case '&':
    CheckIntegerSuffix(number, value, -2147483648.0, 2147483647.0);
    break;
  default: break;  // '#', '!' and every other byte change nothing
  }
}

int DigitInBase(char byte, int base) {
  char upper = UpperCase(byte);
  int digit = base;
  if (IsDigit(upper))
    digit = upper - '0';
  else if (upper >= 'A' && upper <= 'F')
    digit = upper - 'A' + 10;
  return digit < base ? digit : -1;
}

// The number after the `&`, read with nothing skipped or ignored.
std::int32_t ReadBasedNumber(std::string_view digits) {
  std::size_t position = 0;
  int base = 8;
  char marker = digits.empty() ? '\0' : UpperCase(digits.front());
  if (marker == 'H' || marker == 'O') {
    base = marker == 'H' ? 16 : 8;
    ++position;
  }
  bool negative = false;
  if (position < digits.size() &&
      (digits[position] == '+' || digits[position] == '-')) {
    negative = digits[position] == '-';
    ++position;
  }
  std::uint64_t magnitude = 0;
  for (; position < digits.size(); ++position) {
    int digit = DigitInBase(digits[position], base);
    if (digit < 0)
      break;
    magnitude = magnitude * static_cast<std::uint64_t>(base) +
                static_cast<std::uint64_t>(digit);
    // Wider than any 32-bit pattern: too large for every result kind.
    if (magnitude > std::numeric_limits<std::uint32_t>::max())
      RaiseFailure(FailureNumber::Overflow, RaiseSite::BasedNumberTooWide);
  }
  auto pattern = static_cast<std::uint32_t>(magnitude);
  if (negative)
    pattern = 0u - pattern;
  char suffix = position < digits.size() ? digits[position] : '\0';
  if (suffix == '&')
    return static_cast<std::int32_t>(pattern);
  std::int32_t value = (pattern >> 16) == 0
                           ? static_cast<std::int16_t>(pattern)
                           : static_cast<std::int32_t>(pattern);
  if (suffix == '%' && (value < -32768 || value > 32767))
    RaiseFailure(FailureNumber::TypeMismatch, RaiseSite::BasedSuffixMismatch);
  return value;
}

// The exact sum whole + fraction (|fraction| < 1) rounds to whole + this
// step, halves going to the even neighbour.
std::int64_t RoundingStep(std::int64_t whole, double fraction) {
  bool odd = (whole & 1) != 0;
  if (fraction > 0.5 || (fraction == 0.5 && odd))
    return 1;
  if (fraction < -0.5 || (fraction == -0.5 && odd))
    return -1;
  return 0;
}

// The full reading of TextToNumber. Out of line, so that a plain size field
// does not pay for saving the registers this one needs.
[[gnu::noinline]] double ReadNumber(std::string_view text, NumberKind kind) {
  std::size_t start = 0;
  while (start < text.size() && IsSkippedBeforeNumber(text[start]))
    ++start;
  std::string_view window = NumberWindow(text, start);
  if (!window.empty() && window.front() == '&') {
    // A based number has no length limit: it ends at its first byte that is
    // no digit of its base.
    std::int32_t value = ReadBasedNumber(text.substr(start + 1));
    if (kind == NumberKind::Single)
      return static_cast<float>(value);
    return value;
  }
  std::string_view after;
  if (window.size() == kMaxNumberLength)
    after = text.substr(start + kMaxNumberLength);
  DecimalNumber number = ReadDecimalNumber(window, after);
  double value = DecimalValue(number);
  double result = kind == NumberKind::Single ? RoundToSingle(value) : value;
  // The suffix judges the number as written, before any single rounding.
  CheckDecimalSuffix(number, value);
  return result;
}

}  // namespace

std::string CharacterFromCode(int code) {
  if (code < 0 || code > 255)
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::CharacterCodeOutOfRange);
  return std::string(1, static_cast<char>(code));
}

std::string Join(std::string_view left, std::string_view right) {
  std::size_t length = left.size() + right.size();
  if (length > kMaxTextLength)
    RaiseFailure(FailureNumber::IllegalFunctionCall, RaiseSite::JoinTooLong);
  std::string joined;
  ReserveText(joined, length);
  joined.append(left).append(right);
  return joined;
}

void AppendByte(std::string& text, char byte) {
  if (text.size() >= kMaxTextLength)
    RaiseFailure(FailureNumber::IllegalFunctionCall, RaiseSite::AppendTooLong);
  ReserveText(text, text.size() + 1);
  text.push_back(byte);
}

std::string_view LeftPart(std::string_view text, int count) {
  if (count < 0)
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::LeftCountNegative);
  return text.substr(0, static_cast<std::size_t>(count));
}

std::string_view MiddlePart(std::string_view text, int start, int count) {
  if (start < 1 || count < 0)
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::MiddleOutOfRange);
  auto first = static_cast<std::size_t>(start - 1);
  if (first >= text.size())
    return {};
  return text.substr(first, static_cast<std::size_t>(count));
}

std::string_view TrimLeft(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlank);
  return first == std::string_view::npos ? std::string_view()
                                         : text.substr(first);
}

std::string_view TrimRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(kBlank);
  return last == std::string_view::npos ? std::string_view()
                                        : text.substr(0, last + 1);
}

int CompareTexts(std::string_view first, std::string_view second) {
  std::size_t shorter = std::min(first.size(), second.size());
  for (std::size_t i = 0; i < shorter; ++i) {
    auto a = static_cast<unsigned char>(first[i]);
    auto b = static_cast<unsigned char>(second[i]);
    if (a != b)
      return a < b ? -1 : 1;
  }
  if (first.size() == second.size())
    return 0;
  return first.size() < second.size() ? -1 : 1;
}

std::string NumberToText(std::int64_t value) {
  // Negate in unsigned: the most negative value has no positive int64_t.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0)
    magnitude = 0 - magnitude;
  char buffer[24];
  buffer[0] = value < 0 ? '-' : kBlank;
  char* end = std::to_chars(buffer + 1, buffer + sizeof buffer, magnitude).ptr;
  return std::string(buffer, end);
}

double TextToNumber(std::string_view text, NumberKind kind) {
  if (std::optional<std::uint32_t> plain = PlainSizeField(text)) {
    auto value = static_cast<double>(*plain);
    return kind == NumberKind::Single ? RoundToSingle(value) : value;
  }
  return ReadNumber(text, kind);
}

namespace {

// Bytes of a word in memory order, the first the lowest.
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// The high bit of every byte of `word` that is `byte`, and of no other.
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kLow7 = kEveryByte * 0x7F;
  std::uint64_t zeroed = word ^ (kEveryByte * byte);
  return ~(((zeroed & kLow7) + kLow7) | zeroed | kLow7);
}

// The blanks become zeros, which change nothing in front; the eight digits
// are then read in three multiplications.
PlainFieldReading ReadPlainSizeField(const char* field) {
  if constexpr (std::endian::native != std::endian::little)
    return {0, false};  // the reading below takes the first byte as lowest
  std::uint64_t word;
  std::memcpy(&word, field, sizeof word);
  std::uint64_t blanks = BytesEqual(word, kBlank);
  std::uint64_t blankBytes = (blanks >> 7) * 0xFF;
  bool blanksInFront = (blankBytes & (blankBytes + 1)) == 0;
  std::uint64_t digits = word + (blanks >> 3);  // 0x20 + 0x10 is '0'
  constexpr std::uint64_t kHighNibbles = kEveryByte * 0xF0;
  bool allDigits =
      ((digits & kHighNibbles) |
       (((digits + kEveryByte * 6) & kHighNibbles) >> 4)) == kEveryByte * 0x33;
  digits -= kEveryByte * '0';
  digits = digits * 10 + (digits >> 8);
  constexpr std::uint64_t kPairMask = 0x000000FF000000FF;
  digits = (((digits & kPairMask) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & kPairMask) * (1 + (10000ull << 32)))) >>
           32;
  return {static_cast<std::uint32_t>(digits), blanksInFront && allDigits};
}

}  // namespace

std::optional<std::uint32_t> PlainSizeField(std::string_view text) {
  if (text.size() != sizeof(std::uint64_t))
    return std::nullopt;
  PlainFieldReading reading = ReadPlainSizeField(text.data());
  if (!reading.plain)
    return std::nullopt;
  return reading.value;
}

namespace {

// Where a line is too short to hold the whole field: not plain.
constexpr char kShortField[] = "short   ";

const char* SizeField(std::string_view line, std::size_t start) {
  return line.size() >= start - 1 + sizeof(std::uint64_t)
             ? line.data() + start - 1
             : kShortField;
}

#if defined(__SSE2__)
// The plain readings of the fields at `first` and `second`: the steps of
// ReadPlainSizeField on bytes, both fields in one register.
void ReadTwoPlainFields(const char* first, const char* second,
                        PlainFieldReading* readings) {
  __m128i bytes = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
  __m128i blanks = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kBlank));
  // Blanks count as zeros in front; each byte then a digit's value.
  __m128i values = _mm_sub_epi8(
      _mm_add_epi8(bytes, _mm_and_si128(blanks, _mm_set1_epi8(0x10))),
      _mm_set1_epi8('0'));
  const __m128i nine = _mm_set1_epi8(9);
  __m128i digits = _mm_cmpeq_epi8(_mm_max_epu8(values, nine), nine);
  // A blank after a non-blank, the first byte of each field left out.
  __m128i blankAfter = _mm_and_si128(
      _mm_andnot_si128(_mm_slli_epi64(blanks, 8), blanks),
      _mm_set1_epi64x(static_cast<long long>(0xFFFFFFFFFFFFFF00ull)));
  auto good = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_andnot_si128(blankAfter, digits)));
  // Pairs of digits, then groups of four, then the eight.
  const __m128i zero = _mm_setzero_si128();
  const __m128i tensAndOnes = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
  __m128i pairs = _mm_packs_epi32(
      _mm_madd_epi16(_mm_unpacklo_epi8(values, zero), tensAndOnes),
      _mm_madd_epi16(_mm_unpackhi_epi8(values, zero), tensAndOnes));
  __m128i fours =
      _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  __m128i eights = _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)),
                                 _mm_srli_epi64(fours, 32));
  readings[0] = {static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights)),
                 (good & 0xFF) == 0xFF};
  readings[1] = {static_cast<std::uint32_t>(
                     _mm_cvtsi128_si32(_mm_unpackhi_epi64(eights, eights))),
                 (good >> 8) == 0xFF};
}
#endif

#if defined(IRTALL_WIDE_SCANS)
// The same four fields at a time, for processors that have AVX2: the pairs
// of digits in one multiply-add of bytes.
[[gnu::target("avx2")]] void ReadFourPlainFields(
    std::span<const std::string_view, 4> lines, std::size_t start,
    PlainFieldReading* readings) {
  auto word = [&](std::size_t line) {
    long long bytes;
    std::memcpy(&bytes, SizeField(lines[line], start), sizeof bytes);
    return bytes;
  };
  __m256i bytes = _mm256_set_epi64x(word(3), word(2), word(1), word(0));
  __m256i blanks = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kBlank));
  __m256i values = _mm256_sub_epi8(
      _mm256_add_epi8(bytes, _mm256_and_si256(blanks, _mm256_set1_epi8(0x10))),
      _mm256_set1_epi8('0'));
  const __m256i nine = _mm256_set1_epi8(9);
  __m256i digits = _mm256_cmpeq_epi8(_mm256_max_epu8(values, nine), nine);
  __m256i blankAfter = _mm256_and_si256(
      _mm256_andnot_si256(_mm256_slli_epi64(blanks, 8), blanks),
      _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFFFFFFFF00ull)));
  auto good = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_andnot_si256(blankAfter, digits)));
  __m256i pairs =
      _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010A));  // 10, 1
  __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  __m256i eights =
      _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi32(10000)),
                       _mm256_srli_epi64(fours, 32));
  alignas(32) std::uint64_t results[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(results), eights);
  for (int field = 0; field < 4; ++field)
    readings[field] = {static_cast<std::uint32_t>(results[field]),
                       ((good >> (8 * field)) & 0xFF) == 0xFF};
}

[[gnu::target("avx2")]] std::size_t ReadPlainFieldsWide(
    std::span<const std::string_view> lines, std::size_t start,
    PlainFieldReading* readings) {
  std::size_t line = 0;
  for (; line + 4 <= lines.size(); line += 4)
    ReadFourPlainFields(lines.subspan(line).first<4>(), start, readings + line);
  return line;
}
#endif

}  // namespace

void ReadPlainSizeFields(std::span<const std::string_view> lines,
                         std::size_t start, PlainFieldReading* readings) {
  std::size_t line = 0;
#if defined(IRTALL_WIDE_SCANS)
  if (detail::wideScans)
    line = ReadPlainFieldsWide(lines, start, readings);
#endif
#if defined(__SSE2__)
  for (; line + 2 <= lines.size(); line += 2)
    ReadTwoPlainFields(SizeField(lines[line], start),
                       SizeField(lines[line + 1], start), readings + line);
#endif
  for (; line < lines.size(); ++line)
    readings[line] = ReadPlainSizeField(SizeField(lines[line], start));
}

std::int32_t RoundToInt32(double value) {
  return RoundSumToInt32(0, value);
}

std::int32_t RoundSumToInt32(std::int32_t total, double value) {
  std::int64_t sum = RoundSumToInt64(total, value);
  if (sum < std::numeric_limits<std::int32_t>::min() ||
      sum > std::numeric_limits<std::int32_t>::max())
    RaiseFailure(FailureNumber::Overflow, RaiseSite::Int32SumOutOfRange);
  return static_cast<std::int32_t>(sum);
}

std::int64_t RoundSumToInt64(std::int64_t total, double value) {
  // From 2^64 on no int64_t total brings the sum back into range; the test
  // also refuses NaN.
  if (!(std::fabs(value) < 0x1p64))
    RaiseFailure(FailureNumber::Overflow, RaiseSite::Int64ValueOutOfRange);
  std::int64_t sum;
  bool outside;
  if (std::fabs(value) >= 0x1p63) {
    // Whole, and past int64_t alone: its magnitude is added or taken away
    // exactly, so only the sum is tested.
    auto magnitude = static_cast<std::uint64_t>(std::fabs(value));
    outside = value > 0 ? __builtin_add_overflow(total, magnitude, &sum)
                        : __builtin_sub_overflow(total, magnitude, &sum);
  } else {
    auto whole = static_cast<std::int64_t>(value);
    double fraction = value - static_cast<double>(whole);
    outside = __builtin_add_overflow(total, whole, &sum) ||
              __builtin_add_overflow(sum, RoundingStep(sum, fraction), &sum);
  }
  if (outside)
    RaiseFailure(FailureNumber::Overflow, RaiseSite::Int64SumOutOfRange);
  return sum;
}

std::int32_t AddToInt32(std::int32_t total, std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max() - std::int64_t{total} ||
      value < std::numeric_limits<std::int32_t>::min() - std::int64_t{total})
    RaiseFailure(FailureNumber::Overflow, RaiseSite::Int32AddOutOfRange);
  return static_cast<std::int32_t>(total + value);
}

}  // namespace irtall::support

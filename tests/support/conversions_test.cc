// SPDX-License-Identifier: MIT
#include "support/conversions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace irtall::support {
namespace {

using testing_util::ExpectFailure;

// The smallest positive double, 2^-1074 or about 4.94e-324. "5E-324" rounds to it, while "2E-324"
// lies below half of it and so rounds to 0.
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
// 2^-149, about 1.4e-45, held as a double. Widening a float to double is exact, so expected Single
// results can share the double field of NumberCase.
constexpr double kMinSingleSubnormal = std::numeric_limits<float>::denorm_min();
constexpr double kMaxSingle = std::numeric_limits<float>::max();

// Goes through std::string so that the printer puts quotes around the text and escapes control
// bytes, which keeps blanks, TABs and NULs visible in a failure message.
std::string Quoted(std::string_view text) {
  return testing::PrintToString(std::string(text));
}

struct CodeCase {
  int code;
  std::string_view expected;
};
// The NUL case gives its length because a string_view made from a bare literal stops at the first
// NUL and would be empty. The codes above 127 must come back as that one raw byte, not as a UTF-8
// sequence.
constexpr CodeCase kCharacterCases[] = {
    {0, {"\0", 1}},
    {65, "A"},
    {0xB3, "\xB3"},
    {255, "\xFF"},
};

TEST(CharacterFromCode, GivesTheOneByteText) {
  for (const CodeCase& c : kCharacterCases)
    EXPECT_EQ(c.expected, CharacterFromCode(c.code)) << "code " << c.code;
}

TEST(CharacterFromCode, RefusesCodesOutsideAByte) {
  // The nearest codes on either side of the accepted range 0 to 255.
  for (int code : {-1, 256})
    ExpectFailure(FailureNumber::IllegalFunctionCall,
                  [code] { CharacterFromCode(code); });
}

TEST(Join, JoinsUpToTheLongestText) {
  EXPECT_EQ("", Join("", ""));
  EXPECT_EQ("AREA1FILES.BBS", Join("AREA1", "FILES.BBS"));
  // Integer halving drops the remainder of an odd limit, and the extra "y" makes up for it, so the
  // joined size is exactly the limit.
  std::string half(kMaxTextLength / 2, 'x');
  EXPECT_EQ(kMaxTextLength, Join(half, half + "y").size());
}

TEST(Join, RefusesAResultBeyondTheLongestText) {
  std::string half(kMaxTextLength / 2 + 1, 'x');
  ExpectFailure(FailureNumber::IllegalFunctionCall, [&] { Join(half, half); });
  // The limit applies to the sum of the sizes: a first text that is itself still allowed leaves no
  // room for even one more byte.
  std::string longest(kMaxTextLength, 'x');
  ExpectFailure(FailureNumber::IllegalFunctionCall,
                [&] { Join(longest, "y"); });
}

TEST(AppendByte, GrowsToTheLongestTextAndNoFurther) {
  std::string text;
  for (std::size_t i = 0; i < kMaxTextLength; ++i)
    AppendByte(text, static_cast<char>('a' + i % 26));
  EXPECT_EQ(kMaxTextLength, text.size());
  EXPECT_EQ("abc", text.substr(0, 3));
  // The last byte was appended at index kMaxTextLength - 1, so its letter follows from that index
  // modulo 26.
  EXPECT_EQ('a' + (kMaxTextLength - 1) % 26, text.back());
  ExpectFailure(FailureNumber::IllegalFunctionCall,
                [&] { AppendByte(text, 'z'); });
  // A refused append must leave the text as it was, not one byte longer.
  EXPECT_EQ(kMaxTextLength, text.size());
}

// Shared by the LeftPart and MiddlePart tables. For MiddlePart, `start` counts from 1, so {"ABC",
// 2, 8} begins at the B.
struct PartCase {
  std::string_view text;
  int start, count;
  std::string_view expected;
};
// `start` is unused by LeftPart.
constexpr PartCase kLeftPartCases[] = {
    {"ABC", 0, 0, ""},    {"ABC", 0, 1, "A"}, {"ABC", 0, 3, "ABC"},
    {"ABC", 0, 8, "ABC"}, {"", 0, 1, ""},
};

TEST(LeftPart, TakesAtMostCountBytes) {
  for (const PartCase& c : kLeftPartCases)
    EXPECT_EQ(c.expected, LeftPart(c.text, c.count)) << "count " << c.count;
  ExpectFailure(FailureNumber::IllegalFunctionCall,
                [] { LeftPart("ABC", -1); });
}

// A start past the end is no failure but gives an empty text, and a count that runs past the end
// is cut: from 2 for 8 in "ABC" gives "BC". In the file entry the name and its blanks fill 13
// bytes, so the digits begin at column 14 and the ninth digit falls outside the field.
constexpr PartCase kMiddlePartCases[] = {
    {"ABC", 1, 2, "AB"},
    {"ABC", 2, 8, "BC"},
    {"ABC", 3, 8, "C"},
    {"ABC", 4, 8, ""},
    {"ABC", 14, 8, ""},
    {"ABC", 2, 0, ""},
    {"", 1, 8, ""},
    // The size field of a file entry: columns 14 to 21.
    {"FILE.ZIP     123456789  Desc", 14, 8, "12345678"},
};

TEST(MiddlePart, TakesAtMostCountBytesFromStart) {
  for (const PartCase& c : kMiddlePartCases)
    EXPECT_EQ(c.expected, MiddlePart(c.text, c.start, c.count))
        << Quoted(c.text) << " from " << c.start << " for " << c.count;
}

TEST(MiddlePart, RefusesAStartBelowOneOrANegativeCount) {
  // Each entry breaks just one rule, so neither check can hide the absence of the other. The
  // expected text is not used here.
  constexpr PartCase kRefused[] = {
      {"ABC", 0, 1, ""}, {"ABC", -1, 1, ""}, {"ABC", 1, -1, ""}};
  for (const PartCase& c : kRefused)
    ExpectFailure(FailureNumber::IllegalFunctionCall,
                  [&] { MiddlePart(c.text, c.start, c.count); });
}

struct TrimCase {
  std::string_view input, left, right;
};
// Only 0x20 is a blank: TAB and NUL stay.
constexpr TrimCase kTrimCases[] = {
    {"", "", ""},
    {"   ", "", ""},
    {"  a b  ", "a b  ", "  a b"},
    {"\t a ", "\t a ", "\t a"},
    {" a\t ", "a\t ", " a\t"},
    {{" \0 ", 3}, {"\0 ", 2}, {" \0", 2}},
};

// Each function must leave the other end alone. In "\t a " the leading TAB stops TrimLeft at once,
// so nothing is removed there, while TrimRight takes the one blank at the end.
TEST(Trim, RemovesBlanksOnly) {
  for (const TrimCase& c : kTrimCases) {
    EXPECT_EQ(c.left, TrimLeft(c.input)) << Quoted(c.input);
    EXPECT_EQ(c.right, TrimRight(c.input)) << Quoted(c.input);
  }
}

struct CompareCase {
  std::string_view first, second;
  int expected;  // its sign
};
// 0xB3 must sort after the blank; compared as signed char it would be -77 and sort before it. The
// first differing byte decides ahead of the length, so "B" is greater than "AZ". A shorter text is
// not padded with blanks, so "" is less than " ".
constexpr CompareCase kCompareCases[] = {
    {"", " ", -1},    {" ", " ", 0},         {"!", " ", 1},  {"\t", " ", -1},
    {"\xB3", " ", 1}, {"\xFF", "\x7F", 1},   {"AB", "A", 1}, {"B", "AZ", 1},
    {"", "", 0},      {"A\xB3", "A\x01", 1},
};

TEST(CompareTexts, ComparesUnsignedBytesThenLength) {
  // Reduces a result to -1, 0 or 1, since the tests rely only on the sign of CompareTexts and not
  // on its size.
  auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const CompareCase& c : kCompareCases) {
    EXPECT_EQ(c.expected, sign(CompareTexts(c.first, c.second)))
        << Quoted(c.first) << " against " << Quoted(c.second);
    // Swapping the arguments must flip the sign, so each table row also covers the opposite order.
    EXPECT_EQ(-c.expected, sign(CompareTexts(c.second, c.first)))
        << Quoted(c.second) << " against " << Quoted(c.first);
  }
}

struct NumberTextCase {
  std::int64_t value;
  std::string_view expected;
};
// A value that is not negative gets a blank where the minus would stand. The smallest int64_t has
// no positive counterpart in its type, so its digits cannot come from simply negating it.
constexpr NumberTextCase kNumberTextCases[] = {
    {0, " 0"},
    {7, " 7"},
    {-7, "-7"},
    {2147483647, " 2147483647"},
    {-2147483648LL, "-2147483648"},
    {std::numeric_limits<std::int64_t>::max(), " 9223372036854775807"},
    {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
};

TEST(NumberToText, GivesSignPositionThenDigits) {
  for (const NumberTextCase& c : kNumberTextCases)
    EXPECT_EQ(c.expected, NumberToText(c.value)) << "value " << c.value;
}

struct NumberCase {
  std::string_view text;
  NumberKind kind;
  double expected;
};
constexpr NumberKind kD = NumberKind::Double;
constexpr NumberKind kS = NumberKind::Single;

// Blanks, TABs and LFs are skipped before and inside a number, and reading stops at the first byte
// that cannot continue it, so "1,234" gives 1 and "+-1" gives 0. Too small a magnitude gives 0
// instead of a failure. Near 2^60 doubles are 256 apart with a midpoint at 1152921504606847104;
// zeroing the last digit of 1152921504606847105 gives a value ending in 100, below that midpoint,
// so it rounds down.
constexpr NumberCase kDecimalCases[] = {
    {"  123456", kD, 123456},
    {"12345 08", kD, 1234508},
    {"1,234", kD, 1},
    {"", kD, 0},
    {"-", kD, 0},
    {".5", kD, 0.5},
    {"1.2.3", kD, 1.2},
    {"1e3", kD, 1000},
    {"1D3", kD, 1000},
    {"1D-2", kD, 0.01},
    {"E5", kD, 0},
    {"\t\n 42", kD, 42},
    {"12%", kD, 12},
    {"12#", kD, 12},
    {"12!", kD, 12},
    {"1E-400", kD, 0},
    {"1E-32767", kD, 0},
    {"-500", kD, -500},
    {"+ 7", kD, 7},
    {"1 2\t3\n4\r5", kD, 12345},
    // A CR is not skipped before a number but is ignored inside one.
    {"\r42", kD, 42},
    {"1e", kD, 1},
    {"1E+", kD, 1},
    {"2.5d-", kD, 2.5},
    {"1 e 3", kD, 1000},
    {"1E3.5", kD, 1000},
    {"1-2", kD, 1},
    {"+-1", kD, 0},
    {"000.000", kD, 0},
    {"0.000123", kD, 0.000123},
    {"12AB", kD, 12},
    {"12 , %", kD, 12},
    {"   32767 %", kD, 32767},
    {"-32768%", kD, -32768},
    {"2147483647&", kD, 2147483647},
    {"-2147483648 &", kD, -2147483648.0},
    {"0000000000000000000000123%", kD, 123},
    {{"12\0"
      "34",
      5},
     kD,
     12},
    {{"12\0%", 4}, kD, 12},
    {{"\0"
      "5",
      2},
     kD,
     0},
    {"1E+308", kD, 1e308},
    {"1.7976931348623157E308", kD, std::numeric_limits<double>::max()},
    {"5E-324", kD, kMinSubnormal},
    {"2E-324", kD, 0},
    {"0E99999999999999999999", kD, 0},
    {"1E-99999999999999999999", kD, 0},
    {"1E-4294967296", kD, 0},
    // The point's shift and the exponent meet before the range is judged.
    {".00000000000000000001E320", kD, 1e300},
    {"123456789012345678E-5", kD, 1234567890123.45678},
    // A digit-by-digit multiply-and-add gets these two wrong in the last
    // place.
    {"816265689700432462", kD, 816265689700432462.0},
    {"4.0120169738923776", kD, 4.0120169738923776},
    // From the 19th digit on, digits count as zero: this one as written
    // rounds to 1152921504606847232.
    {"1152921504606847105", kD, 1152921504606846976.0},
    // Without its dropped 19th digit this is a tie, which goes to the even
    // neighbour.
    {"9007199254740993.001", kD, 9007199254740992.0},
    {"9007199254740993.01", kD, 9007199254740994.0},
    // Single results: rounded to a double, then to a float.
    {"0.1", kS, 0.1f},
    {"1E38", kS, 1e38f},
    {"3.4028235E38", kS, kMaxSingle},
    {"1E-45", kS, kMinSingleSubnormal},
    {"1E-46", kS, 0},
    {"12%", kS, 12},
    // The suffix judges the value before the float rounding.
    {"16777217&", kS, 16777216},
    // The double is exactly halfway between two floats and goes to even;
    // rounding the decimal straight to a float would give 1 + 2^-23.
    {"1.00000005960464478", kS, 1.0},
};

TEST(TextToNumber, ReadsDecimalNumbers) {
  // The comparison is exact, without a tolerance, so an error in the last place of a result fails
  // the test.
  for (const NumberCase& c : kDecimalCases)
    EXPECT_EQ(c.expected, TextToNumber(c.text, c.kind)) << Quoted(c.text);
}

// &H starts a hexadecimal number, & or &O an octal one. Without a minus, a value that fits 16 bits
// is read as signed 16-bit: &H8000 is 32768 - 65536 = -32768. A & suffix prevents this, so &HFFFF&
// is 65535. Wider values are read as signed 32-bit, which makes &HFFFFFFFF -1. After a minus the
// plain magnitude is negated, so &H-FFFF is -65535.
constexpr NumberCase kBasedCases[] = {
    {"&H1F", kD, 31},
    {"&h1f", kD, 31},
    {"  &H1F", kD, 31},
    {"&17", kD, 15},
    {"&O17", kD, 15},
    {"&o17", kD, 15},
    {"&-17", kD, -15},
    {"&+17", kD, 15},
    {"&18", kD, 1},
    {"&8", kD, 0},
    {"&", kD, 0},
    {"&H", kD, 0},
    {"&H 1F", kD, 0},
    {"&H1FG", kD, 31},
    {"&H1F#", kD, 31},
    {"&H1F!", kD, 31},
    {"&HFFFF", kD, -1},
    {"&H8000", kD, -32768},
    {"&H7FFF", kD, 32767},
    {"&HFFFF&", kD, 65535},
    {"&H10000", kD, 65536},
    {"&HFFFFFFFF", kD, -1},
    {"&H80000000", kD, -2147483648.0},
    {"&H7FFFFFFF&", kD, 2147483647},
    {"&H-1", kD, -1},
    {"&H-8000", kD, -32768},
    {"&H-FFFF", kD, -65535},
    {"&HFFFF%", kD, -1},
    {"&HFFFFFFFF%", kD, -1},
    // Only a suffix right after the digits counts.
    {"&H10000 %", kD, 65536},
    {"&H7FFFFFFF&", kS, 2147483648.0},
};

TEST(TextToNumber, ReadsBasedNumbers) {
  for (const NumberCase& c : kBasedCases)
    EXPECT_EQ(c.expected, TextToNumber(c.text, c.kind)) << Quoted(c.text);
}

struct RefusedNumberCase {
  std::string_view text;
  NumberKind kind;
  FailureNumber failure;
};
constexpr FailureNumber kMismatch = FailureNumber::TypeMismatch;
constexpr FailureNumber kOverflow = FailureNumber::Overflow;

// A % suffix needs a whole value from -32768 to 32767, a & suffix one in the int32 range. A point
// or an exponent mark rules out both, even where the value would fit, as in "5.%" and "1E3%".
// &H1FFFF% must be judged by its full value, because its low 16 bits alone would pass as -1.
// 3.4028236E38 lies beyond the point where rounding still gives the largest float, unlike
// 3.4028235E38.
constexpr RefusedNumberCase kRefusedNumberCases[] = {
    {"40000%", kD, kMismatch},
    {"1.5&", kD, kMismatch},
    {"32768%", kD, kMismatch},
    {"-32769 %", kD, kMismatch},
    {"2147483648&", kD, kMismatch},
    {"-2147483649&", kD, kMismatch},
    {"5.%", kD, kMismatch},
    {"1E3%", kD, kMismatch},
    {"1e%", kD, kMismatch},
    {"%", kD, kMismatch},
    {"-%", kD, kMismatch},
    // After a sign, or a CR, the ampersand is no base but the suffix of a
    // number with no digit.
    {"-&H1F", kD, kMismatch},
    {"\r&H1F", kD, kMismatch},
    {"123456789012345678901234567890%", kD, kMismatch},
    {"99999%", kS, kMismatch},
    {"&H10000%", kD, kMismatch},
    {"&H1FFFF%", kD, kMismatch},
    {"&H-8001%", kD, kMismatch},
    {"1E400", kD, kOverflow},
    {"-1E400", kD, kOverflow},
    {"1E309", kD, kOverflow},
    {"1.7976931348623159E308", kD, kOverflow},
    {"1E99999999999999999999", kD, kOverflow},
    // An exponent kept in a wrapping 32-bit int would come to 0 here.
    {"1E4294967296", kD, kOverflow},
    // A value too large for its kind fails before its suffix is judged.
    {"1E400%", kD, kOverflow},
    {"1E39", kS, kOverflow},
    {"-1E39", kS, kOverflow},
    {"3.4028236E38", kS, kOverflow},
    {"&H100000000", kD, kOverflow},
};

TEST(TextToNumber, RefusesSuffixesAndMagnitudesThatDoNotFit) {
  for (const RefusedNumberCase& c : kRefusedNumberCases) {
    // Names the text in whatever ExpectFailure reports, since no message is streamed onto that
    // call.
    SCOPED_TRACE(Quoted(c.text));
    ExpectFailure(c.failure, [&] { TextToNumber(c.text, c.kind); });
  }
}

TEST(TextToNumber, ReadsAtMost255BytesFromTheNumbersStart) {
  // One digit and 253 blanks make 254 bytes, so the next byte is the 255th and still read. One
  // more blank pushes it to the 256th, where a digit no longer counts.
  std::string blanks(253, ' ');
  EXPECT_EQ(12, TextToNumber("1" + blanks + "2", kD));
  EXPECT_EQ(1, TextToNumber("1" + blanks + " 2", kD));
  EXPECT_EQ(1, TextToNumber("1" + blanks + " %", kD));
  // Bytes skipped before the number do not count.
  EXPECT_EQ(12, TextToNumber(std::string(300, ' ') + "12", kD));
  // Of these 261 digits only the first 255 are read, a 5 and 254 zeros, hence 5e254. The rest are
  // dropped without scaling the value up.
  std::string digits = "5" + std::string(260, '0');
  EXPECT_EQ(5e254, TextToNumber(digits, kD));
  // "0." and 252 zeros take 254 bytes, so the 5 is the last byte read and stands at decimal place
  // 253. One more zero pushes it out and leaves 0.
  std::string zeros(252, '0');
  EXPECT_EQ(5e-253, TextToNumber("0." + zeros + "5", kD));
  EXPECT_EQ(0, TextToNumber("0." + zeros + "05", kD));
}

// The window ends the number, not the search for its type suffix; a based
// number has no window at all. DOS read both so; we once cut them short.
TEST(TextToNumber, TheSuffixAfterTheWindowAndLongBasedNumbersCount) {
  // "1.5" with these TABs fills the 255 bytes exactly, so the % is the first byte after them and
  // must still be judged against the fraction.
  std::string tabs(252, '\t');
  ExpectFailure(FailureNumber::TypeMismatch,
                [&] { TextToNumber("1.5" + tabs + "%", kD); });
  // Two TABs fewer make up for the two extra digits of "40000", so the suffix again follows right
  // after the 255th byte.
  ExpectFailure(FailureNumber::TypeMismatch,
                [&] { TextToNumber("40000" + tabs.substr(2) + "%", kS); });
  // The search for the suffix also passes over CR, LF and blanks. The # is byte 258 here and does
  // not change the 12.
  EXPECT_EQ(12, TextToNumber("12" + tabs + "\r\n #", kD));
  // A digit after the window is no suffix and changes nothing.
  EXPECT_EQ(12, TextToNumber("12" + tabs + " 5%", kD));
  // Leading zeros add no width to a based number: &H1FFFF stays 131071 behind 300 of them, too
  // large for % but valid without a suffix.
  std::string zeros(300, '0');
  ExpectFailure(FailureNumber::TypeMismatch,
                [&] { TextToNumber("&H" + zeros + "1FFFF%", kD); });
  EXPECT_EQ(131071, TextToNumber("&H" + zeros + "1FFFF", kD));
  EXPECT_EQ(15, TextToNumber("&" + zeros + "17%", kD));
}

struct RoundCase {
  double value;
  std::int32_t expected;
};
// The range applies to the rounded result: 2147483647.4 exceeds the largest int32 but rounds into
// it, and -2147483648.5 is a tie that goes to the even -2147483648. 0.49999999999999994 is the
// largest double below 0.5; adding 0.5 to it in double gives 1.0, so rounding by add-and-floor
// would return 1.
constexpr RoundCase kRoundCases[] = {
    {2.5, 2},
    {3.5, 4},
    {-2.5, -2},
    {-3.5, -4},
    {-0.5, 0},
    {0.49999999999999994, 0},
    {1e-300, 0},
    {2147483647.4, 2147483647},
    {2147483646.5, 2147483646},
    {-2147483647.5, -2147483648},
    {-2147483648.5, -2147483648},
};

TEST(RoundToInt32, RoundsHalvesToEven) {
  for (const RoundCase& c : kRoundCases)
    EXPECT_EQ(c.expected, RoundToInt32(c.value)) << "value " << c.value;
}

TEST(RoundToInt32, RefusesResultsOutsideInt32) {
  // 2147483647.5 is a tie whose even neighbour is 2147483648, one too high. The nextafter value is
  // the first double beyond the lower tie, so it rounds to -2147483649. NaN compares false with
  // every bound, so a check that only looks for values too large or too small would let it
  // through.
  const double kRefused[] = {
      2147483647.5,
      2147483648.0,
      std::nextafter(-2147483648.5, -3e9),
      1e300,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (double value : kRefused)
    ExpectFailure(FailureNumber::Overflow, [value] { RoundToInt32(value); });
}

struct RoundSumCase {
  std::int32_t total;
  double value;
  std::int32_t expected;
};
constexpr RoundSumCase kRoundSumCases[] = {
    {0, 0.5, 0},
    {2, 1.5, 4},
    {1, -0.5, 0},
    {-1, 0.5, 0},
    {3, -1.7, 1},
    {1, 1e-300, 1},
    {2147483647, -0.5, 2147483646},
    {-2147483648, 0.5, -2147483648},
    {2147483647, -4294967295.0, -2147483648},
    // Added in double these would land on a tie and go the wrong way.
    {1000000000, 0.5000000000000001, 1000000001},
    {1000000000, -0.5000000000000001, 999999999},
};

TEST(RoundSumToInt32, RoundsTheExactSumOnce) {
  for (const RoundSumCase& c : kRoundSumCases)
    EXPECT_EQ(c.expected, RoundSumToInt32(c.total, c.value))
        << c.total << " + " << c.value;
}

TEST(RoundSumToInt64, RoundsTheSumAndRefusesOnlyThe64BitEnd) {
  EXPECT_EQ(3000000000, RoundSumToInt64(2999999999, 0.5000000000000001));
  EXPECT_EQ(2147483648, RoundSumToInt64(2147483647, 1.5));
  EXPECT_EQ(4294967296, RoundSumToInt64(2147483648, 2147483648.0));
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // kMax - 1 has no exact double; converted, it would become 2^63 and the sum would seem to
  // overflow. The total must therefore stay an integer.
  EXPECT_EQ(kMax, RoundSumToInt64(kMax - 1, 1.0));
  // A value past int64_t alone is added exactly: only the sum is tested.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // -9.3e18 is below the smallest int64_t, yet the sum fits, so a range check on the value alone
  // would be wrong.
  EXPECT_EQ(-8300000000000000000,
            RoundSumToInt64(1000000000000000000, -9.3e18));
  EXPECT_EQ(1000000000000000000, RoundSumToInt64(-9000000000000000000, 1e19));
  EXPECT_EQ(kMin, RoundSumToInt64(0, -0x1p63));
  // 2^64 - 2048 is the largest double below 2^64. Added to -2^63 it gives 2^63 - 2048, which is
  // kMax - 2047. With 2^64 itself the sum is 2^63, one above kMax.
  EXPECT_EQ(kMax - 2047, RoundSumToInt64(kMin, 0x1p64 - 2048));
  ExpectFailure(FailureNumber::Overflow, [] { RoundSumToInt64(-1, -0x1p63); });
  ExpectFailure(FailureNumber::Overflow, [] { RoundSumToInt64(kMin, 0x1p64); });
  for (double value : {1e35, 9.3e18, std::numeric_limits<double>::quiet_NaN()})
    ExpectFailure(FailureNumber::Overflow,
                  [value] { RoundSumToInt64(0, value); });
  ExpectFailure(FailureNumber::Overflow, [] { RoundSumToInt64(kMax, 1.0); });
  // kMax is odd, so this tie goes to the even 2^63, which does not fit.
  ExpectFailure(FailureNumber::Overflow, [] { RoundSumToInt64(kMax, 0.5); });
}

TEST(RoundSumToInt32, RefusesSumsOutsideInt32) {
  // The refused sums sit right at the edges: 2147483647.5 ties up to 2147483648, and -2147483648 -
  // 0.5000000000000001 is just past the tie, so it rounds to -2147483649, whereas -0.5 would still
  // fit. Adding or subtracting 2^32 lands one outside the other end. The third field is not used.
  constexpr RoundSumCase kRefused[] = {
      {2147483647, 0.5, 0},
      {2147483647, 1.0, 0},
      {-2147483648, -0.5000000000000001, 0},
      {-2147483648, -1.0, 0},
      {-2147483648, 4294967296.0, 0},
      {2147483647, -4294967296.0, 0},
      {0, 1e300, 0},
      {0, std::numeric_limits<double>::infinity(), 0},
      {0, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const RoundSumCase& c : kRefused)
    ExpectFailure(FailureNumber::Overflow,
                  [&] { RoundSumToInt32(c.total, c.value); });
}

}  // namespace
}  // namespace irtall::support

namespace irtall::support {
namespace {

// The plain-field shortcut must read exactly what the full reading reads,
// and refuse every field it would read differently.
TEST(PlainSizeField, AgreesWithTextToNumberOrStandsAside) {
  // The literal with \xb9 is split because a hex escape takes in all hex digits that follow it.
  // The last two fields are seven and nine bytes long, to try widths other than eight.
  constexpr std::string_view kFields[] = {
      "  123456",
      "12345678",
      "       0",
      "        ",
      "00000000",
      "1234    ",
      "  1 2345",
      " -123456",
      "  12.345",
      "    1E3 ",
      "\t1234567",
      "1,234   ",
      "  \xb9"
      "12345",
      "  12345",
      "123456789",
  };
  for (std::string_view field : kFields) {
    std::optional<std::uint32_t> plain = PlainSizeField(field);
    // A refusal is accepted here, so a reader that refused every field would pass this loop. The
    // fixed expectations after it rule that out.
    if (plain) {
      EXPECT_EQ(TextToNumber(field, NumberKind::Double),
                static_cast<double>(*plain))
          << testing::PrintToString(std::string(field));
    }
  }
  EXPECT_EQ(123456u, PlainSizeField("  123456"));
  EXPECT_EQ(0u, PlainSizeField("        "));
  // Digits followed by blanks, blanks between digits and a field of seven bytes are refused,
  // although TextToNumber reads a number from each.
  EXPECT_FALSE(PlainSizeField("1234    "));
  EXPECT_FALSE(PlainSizeField("  1 2345"));
  EXPECT_FALSE(PlainSizeField("  12345"));
}

// The readings of many lines at once, two by two, must be those of one field
// at a time, whatever stands around the field and however long the line.
TEST(PlainSizeField, ManyLinesReadAsOneAtATime) {
  // The fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 random(11);
  // '/' and ':' are the ASCII neighbours of '0' and '9', and \xb9 is '9' with its top bit set.
  // These catch a digit test that is off by one or ignores the top bit. Blank, 0 and 9 appear
  // twice and so come up more often.
  const char kBytes[] = " 0123456789 09.-E\t\xb9/:";
  std::vector<std::string> texts;
  for (int i = 0; i < 4000; ++i) {
    // Lengths run from 0 to 23, so some lines end before the field or inside it.
    std::string text(random() % 24, 'x');
    for (char& byte : text)
      byte = kBytes[random() % (sizeof kBytes - 1)];
    // Often blanks then digits in the field, as real lists have them.
    if (text.size() >= 21 && random() % 2 == 0) {
      // From none to eight blanks; with eight the field is entirely blank.
      std::size_t blanks = random() % 9;
      // Indexes 13 to 20 are columns 14 to 21 when counting from 1.
      for (std::size_t place = 13; place < 21; ++place)
        text[place] =
            place - 13 < blanks ? ' ' : static_cast<char>('0' + random() % 10);
    }
    texts.push_back(text);
  }
  // The views point into the strings of `texts`, which must not grow or change from here on.
  std::vector<std::string_view> lines(texts.begin(), texts.end());
  for (bool wide : testing_util::ScanWidths()) {
    testing_util::ScopedScanWidth width(wide);
    // Counts that leave one, two and three lines over.
    for (std::size_t count : {lines.size(), std::size_t{5}, std::size_t{7}}) {
      // Must hold `count` entries, since the call gets only a bare pointer for its results and
      // cannot check their number.
      std::vector<PlainFieldReading> readings(count);
      ReadPlainSizeFields(std::span(lines).first(count), 14, readings.data());
      for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::PrintToString(texts[i]));
        std::optional<std::uint32_t> plain =
            PlainSizeField(MiddlePart(lines[i], 14, 8));
        // The one-field reading is the reference. `value` is compared only where the field is
        // plain, so nothing is promised about it otherwise.
        ASSERT_EQ(plain.has_value(), readings[i].plain);
        if (plain) {
          ASSERT_EQ(*plain, readings[i].value);
        }
      }
    }
  }
}

// Each pair of sums straddles a limit: 2147483600 + 47 is the largest int32 and 48 is one too
// many; -48 and -49 do the same at the lower end.
TEST(AddToInt32, RaisesOverflowOutsideTheRange) {
  EXPECT_EQ(2147483647, AddToInt32(2147483600, 47));
  EXPECT_EQ(-2147483648LL, AddToInt32(-2147483600, -48));
  testing_util::ExpectFailure(FailureNumber::Overflow,
                              [] { AddToInt32(2147483600, 48); });
  testing_util::ExpectFailure(FailureNumber::Overflow,
                              [] { AddToInt32(-2147483600, -49); });
}

}  // namespace
}  // namespace irtall::support

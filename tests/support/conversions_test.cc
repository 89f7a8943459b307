#include "support/conversions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "test_util.h"

namespace irtall::support {
namespace {

using testing_util::ExpectFailure;

constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kMinSingleSubnormal =
    std::numeric_limits<float>::denorm_min();
constexpr double kMaxSingle = std::numeric_limits<float>::max();

std::string Quoted(std::string_view text) {
  return testing::PrintToString(std::string(text));
}

struct CodeCase {
  int code;
  std::string_view expected;
};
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
  for (int code : {-1, 256})
    ExpectFailure(FailureNumber::IllegalFunctionCall,
                  [code] { CharacterFromCode(code); });
}

TEST(Join, JoinsUpToTheLongestText) {
  EXPECT_EQ("", Join("", ""));
  EXPECT_EQ("AREA1FILES.BBS", Join("AREA1", "FILES.BBS"));
  std::string half(kMaxTextLength / 2, 'x');
  EXPECT_EQ(kMaxTextLength, Join(half, half + "y").size());
}

TEST(Join, RefusesAResultBeyondTheLongestText) {
  std::string half(kMaxTextLength / 2 + 1, 'x');
  ExpectFailure(FailureNumber::IllegalFunctionCall, [&] { Join(half, half); });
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
  EXPECT_EQ('a' + (kMaxTextLength - 1) % 26, text.back());
  ExpectFailure(FailureNumber::IllegalFunctionCall,
                [&] { AppendByte(text, 'z'); });
  EXPECT_EQ(kMaxTextLength, text.size());
}

struct PartCase {
  std::string_view text;
  int start, count;
  std::string_view expected;
};
// `start` is unused by LeftPart.
constexpr PartCase kLeftPartCases[] = {
    {"ABC", 0, 0, ""},
    {"ABC", 0, 1, "A"},
    {"ABC", 0, 3, "ABC"},
    {"ABC", 0, 8, "ABC"},
    {"", 0, 1, ""},
};

TEST(LeftPart, TakesAtMostCountBytes) {
  for (const PartCase& c : kLeftPartCases)
    EXPECT_EQ(c.expected, LeftPart(c.text, c.count)) << "count " << c.count;
  ExpectFailure(FailureNumber::IllegalFunctionCall,
                [] { LeftPart("ABC", -1); });
}

constexpr PartCase kMiddlePartCases[] = {
    {"ABC", 1, 2, "AB"},  {"ABC", 2, 8, "BC"}, {"ABC", 3, 8, "C"},
    {"ABC", 4, 8, ""},    {"ABC", 14, 8, ""},  {"ABC", 2, 0, ""},
    {"", 1, 8, ""},
    // The size field of a file entry: columns 14 to 21.
    {"FILE.ZIP      123456789  Desc", 14, 8, "12345678"},
};

TEST(MiddlePart, TakesAtMostCountBytesFromStart) {
  for (const PartCase& c : kMiddlePartCases)
    EXPECT_EQ(c.expected, MiddlePart(c.text, c.start, c.count))
        << Quoted(c.text) << " from " << c.start << " for " << c.count;
}

TEST(MiddlePart, RefusesAStartBelowOneOrANegativeCount) {
  constexpr PartCase kRefused[] = {{"ABC", 0, 1, ""}, {"ABC", -1, 1, ""},
                                   {"ABC", 1, -1, ""}};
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
constexpr CompareCase kCompareCases[] = {
    {"", " ", -1},   {" ", " ", 0},      {"!", " ", 1},
    {"\t", " ", -1}, {"\xB3", " ", 1},   {"\xFF", "\x7F", 1},
    {"AB", "A", 1},  {"B", "AZ", 1},     {"", "", 0},
    {"A\xB3", "A\x01", 1},
};

TEST(CompareTexts, ComparesUnsignedBytesThenLength) {
  auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const CompareCase& c : kCompareCases) {
    EXPECT_EQ(c.expected, sign(CompareTexts(c.first, c.second)))
        << Quoted(c.first) << " against " << Quoted(c.second);
    EXPECT_EQ(-c.expected, sign(CompareTexts(c.second, c.first)))
        << Quoted(c.second) << " against " << Quoted(c.first);
  }
}

struct NumberTextCase {
  std::int64_t value;
  std::string_view expected;
};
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
    // A CR is not skipped before a number but is ignored inside one, so it
    // still hides an ampersand.
    {"\r42", kD, 42},
    {"\r&H1F", kD, 0},
    {"1e", kD, 1},
    {"1E+", kD, 1},
    {"2.5e-", kD, 2.5},
    {"1 e 3", kD, 1000},
    {"1E3.5", kD, 1000},
    {"1-2", kD, 1},
    {"+-1", kD, 0},
    {"000.000", kD, 0},
    {"-0.0E7", kD, 0},
    {"0.000123", kD, 0.000123},
    {"12AB", kD, 12},
    {"   32767%", kD, 32767},
    {"-32768%", kD, -32768},
    {"2147483647&", kD, 2147483647},
    {"-2147483648 &", kD, -2147483648.0},
    {"00000000000000000000123%", kD, 123},
    {"1E+308", kD, 1e308},
    {"1.7976931348623157E308", kD, std::numeric_limits<double>::max()},
    {"5E-324", kD, kMinSubnormal},
    {"2E-324", kD, 0},
    {"1E99999999999999999999", kD, 0 * 1.0 + 0},  // placeholder, see below
    {"0E99999999999999999999", kD, 0},
    {"1E-99999999999999999999", kD, 0},
    {".00000000000000000001E330", kD, 1e310 / 1e10},
    {"1E39", kD, 1e39},
    // Single results: rounded to double, then to float.
    {"0.1", kS, 0.1f},
    {"1E38", kS, 1e38f},
    {"3.4028235E38", kS, kMaxSingle},
    {"1E-45", kS, kMinSingleSubnormal},
    {"1E-46", kS, 0},
    {"16777217&", kS, 16777216},
    {"12%", kS, 12},
};

}  // namespace
}  // namespace irtall::support

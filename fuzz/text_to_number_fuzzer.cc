// SPDX-License-Identifier: MIT
// Text to number over arbitrary bytes, both result kinds, and the rounding
// of the tally's byte sums. Checked against strtod and strtoul where the
// text is a plain number, and against the rules that tie the two kinds and
// the surrounding bytes together.
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "fuzz_support.h"
#include "support/conversions.h"
#include "support/failure.h"

namespace {

using namespace irtall;
using support::NumberKind;

struct Outcome {
  std::optional<double> value;
  support::FailureNumber failure = support::FailureNumber::None;
  bool operator==(const Outcome& other) const {
    if (failure != other.failure ||
        value.has_value() != other.value.has_value())
      return false;
    return !value || std::bit_cast<std::uint64_t>(*value) ==
                         std::bit_cast<std::uint64_t>(*other.value);
  }
};

Outcome Convert(std::string_view text, NumberKind kind) {
  try {
    return {.value = support::TextToNumber(text, kind)};
  } catch (const support::RaisedFailure& failure) {
    return {.failure = failure.number()};
  }
}

std::string Describe(std::string_view text, const Outcome& outcome) {
  std::string out = "text \"" + fuzz::Printable(text) + "\" gives ";
  if (outcome.value)
    return out + std::to_string(*outcome.value);
  return out + "failure " + std::to_string(static_cast<int>(outcome.failure));
}

void CheckOutcome(std::string_view text, const Outcome& outcome,
                  NumberKind kind) {
  if (!outcome.value) {
    IRTALL_FUZZ_CHECK(
        outcome.failure == support::FailureNumber::Overflow ||
            outcome.failure == support::FailureNumber::TypeMismatch,
        Describe(text, outcome));
    return;
  }
  IRTALL_FUZZ_CHECK(std::isfinite(*outcome.value), Describe(text, outcome));
  if (kind == NumberKind::Single)
    IRTALL_FUZZ_CHECK(static_cast<double>(static_cast<float>(*outcome.value)) ==
                          *outcome.value,
                      Describe(text, outcome));
}

// The single result is the double one rounded once more.
void CheckKindsAgree(std::string_view text, const Outcome& dbl,
                     const Outcome& single) {
  std::string detail =
      Describe(text, dbl) + "; single: " + Describe(text, single);
  if (dbl.failure == support::FailureNumber::Overflow) {
    IRTALL_FUZZ_CHECK(single.failure == support::FailureNumber::Overflow,
                      detail);
  } else if (dbl.failure == support::FailureNumber::TypeMismatch) {
    IRTALL_FUZZ_CHECK(single.failure == support::FailureNumber::TypeMismatch ||
                          single.failure == support::FailureNumber::Overflow,
                      detail);
  } else if (std::fabs(*dbl.value) >= 0x1.ffffffp+127) {
    IRTALL_FUZZ_CHECK(single.failure == support::FailureNumber::Overflow,
                      detail);
  } else {
    IRTALL_FUZZ_CHECK(
        single.value && *single.value == static_cast<float>(*dbl.value),
        detail);
  }
}

// A sign, at most 18 digits with at most one point, and an exponent: the
// mantissa is exact, so the value is strtod's correctly rounded one.
const std::regex kPlainDecimal(
    R"([+-]?([0-9]*)(\.([0-9]*))?([EeDd][+-]?[0-9]{1,4})?)");
const std::regex kPlainHex(R"(&[Hh][0-9A-Fa-f]{1,8})");

void CheckAgainstStrtod(std::string_view text, const Outcome& dbl) {
  std::string whole(text);
  std::smatch match;
  if (!std::regex_match(whole, match, kPlainDecimal))
    return;
  std::string digits = match[1].str() + match[3].str();
  std::size_t firstSignificant = digits.find_first_not_of('0');
  if (digits.empty() || (firstSignificant != std::string::npos &&
                         digits.size() - firstSignificant > 18))
    return;
  std::string c = whole;
  for (char& byte : c)
    if (byte == 'D' || byte == 'd')
      byte = 'e';
  errno = 0;
  double expected = std::strtod(c.c_str(), nullptr);
  if (std::isinf(expected)) {
    IRTALL_FUZZ_CHECK(dbl.failure == support::FailureNumber::Overflow,
                      Describe(text, dbl));
    return;
  }
  // Below the normal range either 0 or the nearest subnormal will do.
  if (expected != 0 && std::fabs(expected) < 0x1p-1022)
    return;
  // Compared as values: the sign of a zero shows nowhere.
  IRTALL_FUZZ_CHECK(
      dbl.value && *dbl.value == expected,
      Describe(text, dbl) + ", strtod " + std::to_string(expected));
}

void CheckAgainstStrtoul(std::string_view text, const Outcome& dbl) {
  std::string whole(text);
  if (!std::regex_match(whole, kPlainHex))
    return;
  std::uint64_t pattern = std::strtoull(whole.c_str() + 2, nullptr, 16);
  double expected =
      (pattern >> 16) == 0
          ? static_cast<std::int16_t>(pattern)
          : static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  IRTALL_FUZZ_CHECK(
      dbl.value && *dbl.value == expected,
      Describe(text, dbl) + ", expected " + std::to_string(expected));
}

// Rounding the exact sum once, halves to even: where the sum is exact in a
// double, nearbyint (round to nearest even) gives the same.
void CheckRounding(std::int32_t total, double value) {
  double sum = static_cast<double>(total) + value;
  double back = sum - static_cast<double>(total);
  bool exact = back == value && sum - back == static_cast<double>(total);
  std::optional<std::int32_t> rounded;
  try {
    rounded = support::RoundSumToInt32(total, value);
  } catch (const support::RaisedFailure& failure) {
    IRTALL_FUZZ_CHECK(failure.number() == support::FailureNumber::Overflow,
                      std::to_string(value));
  }
  if (!exact || !std::isfinite(sum))
    return;
  double expected = std::nearbyint(sum);
  std::string detail = std::to_string(total) + " + " + std::to_string(value);
  if (expected < -2147483648.0 || expected > 2147483647.0)
    IRTALL_FUZZ_CHECK(!rounded, detail);
  else
    IRTALL_FUZZ_CHECK(rounded && *rounded == expected, detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::fesetround(FE_TONEAREST);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Outcome dbl = Convert(text, NumberKind::Double);
  Outcome single = Convert(text, NumberKind::Single);
  CheckOutcome(text, dbl, NumberKind::Double);
  CheckOutcome(text, single, NumberKind::Single);
  CheckKindsAgree(text, dbl, single);

  // Blanks, TABs and LFs in front are passed over.
  std::string prefixed = " \t\n " + std::string(text);
  IRTALL_FUZZ_CHECK(Convert(prefixed, NumberKind::Double) == dbl,
                    "with a prefix: " + Describe(text, dbl));
  // A NUL ends the number; nothing after it counts.
  std::string cut = std::string(text) + '\0' + "1E400%" + std::string(text);
  IRTALL_FUZZ_CHECK(Convert(cut, NumberKind::Double) == dbl,
                    "with a NUL after it: " + Describe(text, dbl));

  if (size <= 64) {
    CheckAgainstStrtod(text, dbl);
    CheckAgainstStrtoul(text, dbl);
  }
  if (dbl.value) {
    std::int32_t total = 0;
    if (size >= 4)
      std::memcpy(&total, data, sizeof total);
    CheckRounding(0, *dbl.value);
    CheckRounding(total, *dbl.value);
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// Text to number on size fields, and the rounded sum the tally makes of them.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_board.h"
#include "support/conversions.h"

namespace irtall::bench {

namespace {

constexpr int kSizeColumn = 14;
constexpr int kSizeWidth = 8;

// The size fields (columns 14 to 21) of a generated list's entry lines.
std::vector<std::string> PlainSizeFields() {
  std::string list = FileListBytes(20000, 3);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\r', start);
    if (list[start] != ' ')
      fields.push_back(list.substr(start + kSizeColumn - 1, kSizeWidth));
    start = end + 2;
  }
  return fields;
}

// Fields that leave the plain digits: blanks inside, a comma, an exponent, a
// sign, a point, a type suffix, a based number, text.
const std::vector<std::string> kUnusualFields = {
    "12345 08", "   1,234", "     1E3", "     1d3", "    -500", "  123.45",
    "   1234#", "   &H1FF", "12345678", " 1.5E+02", " DOS tex", "        "};

void BM_TextToNumberPlainSizes(benchmark::State& state) {
  std::vector<std::string> fields = PlainSizeFields();
  for (auto _ : state)
    for (const std::string& field : fields)
      benchmark::DoNotOptimize(
          support::TextToNumber(field, support::NumberKind::Double));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(BM_TextToNumberPlainSizes);

void BM_TextToNumberUnusualFields(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& field : kUnusualFields)
      benchmark::DoNotOptimize(
          support::TextToNumber(field, support::NumberKind::Double));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kUnusualFields.size()));
}
BENCHMARK(BM_TextToNumberUnusualFields);

// Each field converted and added into the rounded 32-bit sum, as per entry.
void BM_RoundedSumOfSizes(benchmark::State& state) {
  std::vector<std::string> fields = PlainSizeFields();
  for (auto _ : state) {
    std::int32_t bytes = 0;
    for (const std::string& field : fields)
      bytes = support::RoundSumToInt32(
          bytes, support::TextToNumber(field, support::NumberKind::Double));
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(BM_RoundedSumOfSizes);

// The lines of a generated list, as the tally gets them, read for their size
// fields all at once.
void BM_ReadPlainSizeFields(benchmark::State& state) {
  std::string list = FileListBytes(20000, 3);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\r', start);
    lines.push_back(std::string_view(list).substr(start, end - start));
    start = end + 2;
  }
  std::vector<support::PlainFieldReading> readings(lines.size());
  for (auto _ : state) {
    support::ReadPlainSizeFields(lines, kSizeColumn, readings.data());
    benchmark::DoNotOptimize(readings.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ReadPlainSizeFields);

}  // namespace

}  // namespace irtall::bench

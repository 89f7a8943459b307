// SPDX-License-Identifier: MIT
// The raw line reader, line by line and in batches, the byte reader, the end
// test and the field reader over arbitrary bytes in a real file, in an order
// the input chooses, each result compared with a byte-at-a-time model of the
// reading rules.
//
// Input: one header byte (bits 0-3: how many operation bytes follow, 0 for
// "raw lines only"; bit 4: put the data just before the end of the first
// 64 KiB block by a run of LFs in front of it, with one more byte choosing
// how near), the operation bytes, then the file's bytes.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/field_reader.h"
#include "support/files.h"
#include "support/text_input.h"

namespace {

using namespace irtall;
using support::FailureNumber;

constexpr int kFile = 3;
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMaxText = 32767;

// Raised by the model as RaiseFailure raises for the real services.
struct ModelFailure {
  FailureNumber number;
};

// The reading rules, one byte at a time, straight from their description.
class Model {
 public:
  explicit Model(std::string_view bytes)
      : data_(bytes.substr(0, bytes.find('\x1a'))) {}

  bool AtEnd() const { return position_ >= data_.size(); }
  char ReadByte() {
    if (AtEnd())
      throw ModelFailure{FailureNumber::InputPastEndOfFile};
    return data_[position_++];
  }
  // Only the byte just read is ever put back.
  void PutBack() { --position_; }

  std::string ReadRawLine() {
    std::string line;
    for (;;) {
      char byte = ReadByte();
      if (byte != '\r' && byte != '\n')
        Append(line, byte);
      if (byte == '\r' || AtEnd())
        return line;
    }
  }

  // The collected text of one field.
  std::string ReadField(bool numeric) {
    char byte = ReadByte();
    while (byte == ' ')
      byte = ReadByte();
    std::string field;
    bool quoted = false;
    if (!numeric && byte == '"') {
      quoted = true;
      Append(field, byte);
      if (AtEnd())
        return field;
      byte = ReadByte();
    }
    char previous = '\0';
    bool hasPrevious = false;
    for (;;) {
      bool ended = false, comma = false, cr = false;
      if (quoted) {
        if (byte == '"')
          ended = true;
        else if (byte != '\0')
          Append(field, byte);
      } else if (byte == '\r' && !(hasPrevious && previous == '\n')) {
        ended = cr = true;
      } else if (byte == '\r') {
        // dropped: an empty line's CR right after an LF
      } else if (byte == '\n') {
        if (numeric)
          Append(field, byte);
      } else if (byte == '\0') {
        // dropped
      } else if (byte == ',' || (numeric && byte == ' ')) {
        ended = true;
        comma = byte == ',';
      } else {
        Append(field, byte);
      }
      if (cr) {
        AfterCr();
        return field;
      }
      if (comma)
        return field;
      if (ended) {
        AfterField();
        return field;
      }
      previous = byte;
      hasPrevious = true;
      if (AtEnd()) {
        AfterField();
        return field;
      }
      byte = ReadByte();
    }
  }

 private:
  static void Append(std::string& text, char byte) {
    if (text.size() >= kMaxText)
      throw ModelFailure{FailureNumber::IllegalFunctionCall};
    text += byte;
  }
  void AfterField() {
    for (;;) {
      if (AtEnd())
        return;
      char byte = ReadByte();
      if (byte == ' ')
        continue;
      if (byte == ',')
        return;
      if (byte == '\r')
        return AfterCr();
      PutBack();
      return;
    }
  }
  void AfterCr() {
    if (AtEnd())
      return;
    if (ReadByte() != '\n')
      PutBack();
  }

  std::string data_;
  std::size_t position_ = 0;
};

std::string TextValue(std::string_view field) {
  std::size_t start = 0;
  while (start < field.size() &&
         (field[start] == ' ' || field[start] == '\t' || field[start] == '\n'))
    ++start;
  field.remove_prefix(start);
  if (!field.empty() && field.front() == '"') {
    field.remove_prefix(1);
    return std::string(field.substr(0, field.find('"')));
  }
  std::size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ')
    --end;
  return std::string(field.substr(0, end));
}

// What one operation gave: its text (a line, a byte, "0"/"1", or the
// fields), or its failure.
struct Result {
  std::string text;
  FailureNumber failure = FailureNumber::None;
  // A number field beyond the single range may be held at a limit or
  // refused: how is left open.
  bool anyNumberWillDo = false;
};

std::string NumberText(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return "#" + std::to_string(bits);
}

enum Operation {
  kRawLine,
  kByte,
  kEndTest,
  kRecordFields,
  kTextField,
  kNumberField,
  kRawLineReused,
  kEveryLine,
  kOperationCount
};

// The model's number field: text to number with a single result.
std::string ModelNumber(const std::string& field, bool& anyWillDo) {
  try {
    return NumberText(static_cast<float>(
        support::TextToNumber(field, support::NumberKind::Single)));
  } catch (const support::RaisedFailure& failure) {
    if (failure.number() != FailureNumber::Overflow)
      throw ModelFailure{failure.number()};
  }
  // Too large for a single: fine as a double is left open.
  try {
    support::TextToNumber(field, support::NumberKind::Double);
  } catch (const support::RaisedFailure& failure) {
    throw ModelFailure{failure.number()};
  }
  anyWillDo = true;
  return "";
}

Result RunModel(Model& model, int operation) {
  Result result;
  try {
    switch (operation) {
    case kRawLine:
    case kRawLineReused: result.text = model.ReadRawLine(); break;
    case kEveryLine:
      // The lines so far stand in the result when a line fails.
      do
        result.text += model.ReadRawLine() + "\n";
      while (!model.AtEnd());
      break;
    case kByte: result.text = std::string(1, model.ReadByte()); break;
    case kEndTest: result.text = model.AtEnd() ? "1" : "0"; break;
    case kRecordFields: {
      std::string number =
          ModelNumber(model.ReadField(true), result.anyNumberWillDo);
      result.text = number + "|" + TextValue(model.ReadField(false));
      break;
    }
    case kTextField: result.text = TextValue(model.ReadField(false)); break;
    case kNumberField:
      result.text = ModelNumber(model.ReadField(true), result.anyNumberWillDo);
      break;
    }
  } catch (const ModelFailure& failure) {
    result.failure = failure.number;
  }
  return result;
}

Result RunReal(int operation, std::string& reused) {
  Result result;
  try {
    switch (operation) {
    case kRawLine: result.text = support::ReadRawLine(kFile); break;
    case kRawLineReused:
      support::ReadRawLine(kFile, reused);
      result.text = reused;
      break;
    case kEveryLine:
      support::ReadEveryRawLine(
          kFile,
          [](std::span<const std::string_view> lines, void* context) {
            std::string& text = *static_cast<std::string*>(context);
            if (lines.empty())
              fuzz::Fail("an empty batch of lines", "");
            for (std::string_view line : lines)
              text.append(line).append("\n");
          },
          &result.text);
      break;
    case kByte: result.text = std::string(1, support::ReadByte(kFile)); break;
    case kEndTest: result.text = support::AtEndOfFile(kFile) ? "1" : "0"; break;
    case kRecordFields: {
      support::BeginFieldRead(kFile);
      std::string number = NumberText(support::ReadNumberField());
      result.text = number + "|" + support::ReadTextField();
      support::EndFieldRead();
      break;
    }
    case kTextField:
      support::BeginFieldRead(kFile);
      result.text = support::ReadTextField();
      support::EndFieldRead();
      break;
    case kNumberField:
      support::BeginFieldRead(kFile);
      result.text = NumberText(support::ReadNumberField());
      support::EndFieldRead();
      break;
    }
  } catch (const support::RaisedFailure& failure) {
    result.failure = failure.number();
  }
  return result;
}

bool Agree(const Result& model, const Result& real, int operation) {
  if (model.anyNumberWillDo) {
    if (real.failure == FailureNumber::Overflow)
      return true;
    if (model.failure != FailureNumber::None ||
        real.failure != FailureNumber::None)
      return model.failure == real.failure;
    if (operation == kNumberField)
      return true;
    // The text field after it must still agree.
    return real.text.substr(real.text.find('|')) == model.text;
  }
  if (operation == kEveryLine)
    return model.failure == real.failure && model.text == real.text;
  return model.failure == real.failure &&
         (model.failure != FailureNumber::None || model.text == real.text);
}

std::string Show(const Result& result) {
  if (result.failure != FailureNumber::None)
    return "failure " + std::to_string(static_cast<int>(result.failure));
  return "\"" + fuzz::Printable(result.text) + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  unsigned header = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);
  std::string padding;
  if ((header & 0x10) != 0 && !input.empty()) {
    padding.assign(kBlock - static_cast<unsigned char>(input[0]) % 200, '\n');
    input.remove_prefix(1);
  }
  std::vector<int> operations;
  std::size_t count = std::min<std::size_t>(header & 0x0f, input.size());
  for (std::size_t i = 0; i < count; ++i)
    operations.push_back(static_cast<unsigned char>(input[i]) %
                         kOperationCount);
  input.remove_prefix(count);
  if (operations.empty())
    operations.push_back(kRawLine);
  std::string bytes = padding + std::string(input);

  const std::string& folder = fuzz::ScratchFolder();
  fuzz::WriteBytes(folder + "/INPUT.TXT", bytes);
  fuzz::ResetFileServices(folder);
  support::OpenForInput("INPUT.TXT", kFile);

  Model model(bytes);
  std::string reused = "left over from before";
  std::string script;
  for (int operation : operations)
    script += " " + std::to_string(operation);
  // Every operation but the end test uses up a byte or fails, so this
  // bound is only reached by end tests.
  std::size_t limit = 2 * bytes.size() + 64;
  for (std::size_t step = 0; step < limit; ++step) {
    int operation = operations[step % operations.size()];
    Result expected = RunModel(model, operation);
    Result actual = RunReal(operation, reused);
    if (!Agree(expected, actual, operation))
      fuzz::Fail("the reader and its model disagree",
                 "operation " + std::to_string(operation) + " (step " +
                     std::to_string(step) + " of the cycle" + script +
                     "): model " + Show(expected) + ", real " + Show(actual));
    if (actual.failure != FailureNumber::None) {
      fuzz::CheckKnownFailure(actual.failure, "a read");
      break;
    }
  }
  support::AbandonAllFiles();
  return 0;
}

// SPDX-License-Identifier: MIT
#include "support/field_reader.h"

#include <algorithm>
#include <cfloat>

#include "support/conversions.h"
#include "support/failure.h"
#include "support/text_input.h"

namespace irtall::support {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kNul = '\0';

enum class FieldKind { Number, Text };

int fieldFile = 0;

char NextByte() {
  return ReadByte(fieldFile);
}
bool AtEnd() {
  return AtEndOfFile(fieldFile);
}

// After a CR: an LF right behind it belongs to the field's line end.
void FinishAfterCr() {
  if (AtEnd())
    return;
  char byte = NextByte();
  if (byte != kLf)
    PutBackByte(fieldFile, byte);
}

// Blanks after the field, then a comma, a line end or the next field's
// first byte, which is put back.
void FinishAfterField() {
  for (;;) {
    if (AtEnd())
      return;
    char byte = NextByte();
    if (byte == kBlank)
      continue;
    if (byte == kComma)
      return;
    if (byte == kCr)
      return FinishAfterCr();
    PutBackByte(fieldFile, byte);
    return;
  }
}

enum class Ending { EndOfData, Comma, CarriageReturn, Other };

// Collects the field's bytes from `byte` on; gives what ended the collection.
Ending Collect(char byte, FieldKind kind, bool quoted, std::string& field) {
  bool afterLf = false;
  for (;;) {
    if (quoted) {
      if (byte == kQuote)
        return Ending::Other;
      if (byte != kNul)
        AppendByte(field, byte);
    } else if (byte == kCr) {
      // A CR right after an LF is an empty line's, not the field's end.
      if (!afterLf)
        return Ending::CarriageReturn;
    } else if (byte == kLf) {
      if (kind == FieldKind::Number)
        AppendByte(field, byte);
    } else if (byte == kNul) {
      // dropped
    } else if (byte == kComma) {
      return Ending::Comma;
    } else if (byte == kBlank && kind == FieldKind::Number) {
      return Ending::Other;
    } else {
      AppendByte(field, byte);
    }
    afterLf = byte == kLf;
    if (AtEnd())
      return Ending::EndOfData;
    byte = NextByte();
  }
}

std::string ReadField(FieldKind kind) {
  char byte = NextByte();
  while (byte == kBlank)
    byte = NextByte();
  std::string field;
  bool quoted = false;
  if (kind == FieldKind::Text && byte == kQuote) {
    quoted = true;
    AppendByte(field, byte);
    if (AtEnd())
      return field;
    byte = NextByte();
  }
  switch (Collect(byte, kind, quoted, field)) {
  case Ending::EndOfData: break;
  case Ending::Comma: break;
  case Ending::CarriageReturn: FinishAfterCr(); break;
  case Ending::Other: FinishAfterField(); break;
  }
  return field;
}

// The value of a collected text field: leading blanks, TABs and LFs passed
// over, then a quoted part, or the rest without its trailing blanks.
std::string TextFieldValue(std::string_view field) {
  std::size_t start = field.find_first_not_of(" \t\n");
  if (start == std::string_view::npos)
    return {};
  field.remove_prefix(start);
  if (field.front() == kQuote) {
    field.remove_prefix(1);
    return std::string(field.substr(0, field.find(kQuote)));
  }
  return std::string(TrimRight(field));
}

}  // namespace

void BeginFieldRead(int fileNumber) {
  // Asking about the end checks that the number names an open input file.
  AtEndOfFile(fileNumber);
  fieldFile = fileNumber;
}

float ReadNumberField() {
  double value = TextToNumber(ReadField(FieldKind::Number), NumberKind::Double);
  // The value is never used; one beyond the single range is held at its
  // limit rather than ending the run.
  return static_cast<float>(
      std::clamp(value, -double{FLT_MAX}, double{FLT_MAX}));
}

std::string ReadTextField() {
  return TextFieldValue(ReadField(FieldKind::Text));
}

void EndFieldRead() {
  fieldFile = 0;
}

}  // namespace irtall::support

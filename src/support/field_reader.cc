// SPDX-License-Identifier: MIT
#include "support/field_reader.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "support/conversions.h"
#include "support/failure.h"
#include "support/file_table.h"
#include "support/text_input.h"

namespace irtall::support {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kNul = '\0';

enum class FieldKind { Number, Text };

int fieldFile = 0;

// The bytes of the field file, one by one through the file services.
struct FileBytes {
  char NextByte() { return ReadByte(fieldFile); }
  bool AtEnd() { return AtEndOfFile(fieldFile); }
  void PutBack(char byte) { PutBackByte(fieldFile, byte); }
};

// Bytes of the field file's block in memory, read as the file services
// would read them while they last: where they would need more (the end of
// what is taken, or 0x1A, which ends the data), `spent` is set and the
// reading is given up and made again through FileBytes.
struct BlockBytes {
  const char* at;
  const char* end;  // the block's data, or its first 0x1A
  bool spent = false;

  char NextByte() {
    if (at == end) {
      spent = true;
      return kNul;
    }
    return *at++;
  }
  bool AtEnd() {
    spent |= at == end;
    return spent;
  }
  // Only the byte just read is ever put back.
  void PutBack(char) { --at; }
};

// AppendByte, without its call while the field has room.
[[gnu::always_inline]] inline void AddToField(std::string& field, char byte) {
  if (field.size() < field.capacity() && field.size() < kMaxTextLength)
    field.push_back(byte);
  else
    AppendByte(field, byte);
}

// After a CR: an LF right behind it belongs to the field's line end.
template <typename Bytes>
void FinishAfterCr(Bytes& bytes) {
  if (bytes.AtEnd())
    return;
  char byte = bytes.NextByte();
  if (byte != kLf)
    bytes.PutBack(byte);
}

// Blanks after the field, then a comma, a line end or the next field's
// first byte, which is put back.
template <typename Bytes>
void FinishAfterField(Bytes& bytes) {
  for (;;) {
    if (bytes.AtEnd())
      return;
    char byte = bytes.NextByte();
    if (byte == kBlank)
      continue;
    if (byte == kComma)
      return;
    if (byte == kCr)
      return FinishAfterCr(bytes);
    bytes.PutBack(byte);
    return;
  }
}

enum class Ending { EndOfData, Comma, CarriageReturn, Other };

// Collects the field's bytes from `byte` on; gives what ended the collection.
template <typename Bytes>
Ending Collect(Bytes& bytes, char byte, FieldKind kind, bool quoted,
               std::string& field) {
  bool afterLf = false;
  for (;;) {
    if (quoted) {
      if (byte == kQuote)
        return Ending::Other;
      if (byte != kNul)
        AddToField(field, byte);
    } else if (byte == kCr) {
      // A CR right after an LF is an empty line's, not the field's end.
      if (!afterLf)
        return Ending::CarriageReturn;
    } else if (byte == kLf) {
      if (kind == FieldKind::Number)
        AddToField(field, byte);
    } else if (byte == kNul) {
      // dropped
    } else if (byte == kComma) {
      return Ending::Comma;
    } else if (byte == kBlank && kind == FieldKind::Number) {
      return Ending::Other;
    } else {
      AddToField(field, byte);
    }
    afterLf = byte == kLf;
    if (bytes.AtEnd())
      return Ending::EndOfData;
    byte = bytes.NextByte();
  }
}

template <typename Bytes>
void ReadFieldFrom(Bytes& bytes, FieldKind kind, std::string& field) {
  char byte = bytes.NextByte();
  while (byte == kBlank)
    byte = bytes.NextByte();
  bool quoted = false;
  if (kind == FieldKind::Text && byte == kQuote) {
    quoted = true;
    AddToField(field, byte);
    if (bytes.AtEnd())
      return;
    byte = bytes.NextByte();
  }
  switch (Collect(bytes, byte, kind, quoted, field)) {
  case Ending::EndOfData: break;
  case Ending::Comma: break;
  case Ending::CarriageReturn: FinishAfterCr(bytes); break;
  case Ending::Other: FinishAfterField(bytes); break;
  }
}

// The field read from the block in memory where it lies there whole, else
// through the file services; the same bytes taken either way.
std::string ReadField(FieldKind kind) {
  std::string field;
  detail::InputState& input = detail::FileEntry(fieldFile).input;
  if (input.putBack < 0 && !input.endReached && input.position < input.limit) {
    const char* start = input.block + input.position;
    // A field longer than this is read through the file services.
    constexpr std::size_t kMostInBlock = 256;
    std::size_t held = std::min(input.limit - input.position, kMostInBlock);
    const void* sub = std::memchr(start, kSub, held);
    BlockBytes bytes{
        .at = start,
        .end = sub != nullptr ? static_cast<const char*>(sub) : start + held};
    ReadFieldFrom(bytes, kind, field);
    if (!bytes.spent) {
      input.position = static_cast<std::size_t>(bytes.at - input.block);
      return field;
    }
    field.clear();
  }
  FileBytes bytes;
  ReadFieldFrom(bytes, kind, field);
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

// SPDX-License-Identifier: MIT
#include "support/text_output.h"

#include <algorithm>

#include "host/bulletin_replacement.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/file_table.h"

namespace irtall::support {

namespace {

using detail::FileMode;
using detail::OpenFile;

int copiedFile = 0;
std::string* copied = nullptr;

void WriteBytes(OpenFile& file, std::string_view bytes) {
  detail::OutputState& output = file.output;
  while (!bytes.empty()) {
    if (output.count == output.buffer.size())
      detail::WriteOutBuffer(file);
    std::size_t room = output.buffer.size() - output.count;
    std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::copy_n(bytes.data(), take, output.buffer.data() + output.count);
    output.count += take;
    bytes.remove_prefix(take);
  }
}

}  // namespace

void OpenForOutput(std::string_view name, int fileNumber) {
  std::string resolved = ResolveName(name);
  if (!detail::IsValidFileNumber(fileNumber))
    RaiseFailure(FailureNumber::BadFileNameOrNumber,
                 RaiseSite::OpenOutputFileNumberBad);
  if (detail::FileEntry(fileNumber).mode != FileMode::Free)
    RaiseFailure(FailureNumber::FileAlreadyOpen,
                 RaiseSite::OpenOutputFileInUse);
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    const OpenFile& other = detail::FileEntry(number);
    if (other.mode != FileMode::Free && other.resolvedName == resolved)
      RaiseFailure(FailureNumber::FileAlreadyOpen,
                   RaiseSite::OpenOutputNameInUse);
  }
  host::ReplacementResult replacement = host::BeginReplacement(resolved);
  detail::SayReplacementNotes();
  if (replacement.failure != FailureNumber::None)
    RaiseFailure(replacement.failure, RaiseSite::OpenOutputRefused);
  OpenFile& file = detail::FileEntry(fileNumber);
  file.mode = FileMode::Output;
  file.resolvedName = std::move(resolved);
  file.output.slot = replacement.slot;
  file.output.name = std::string(name);
  file.output.count = 0;
}

void PrintLine(int fileNumber, std::initializer_list<std::string_view> texts) {
  if (!detail::IsValidFileNumber(fileNumber))
    RaiseFailure(FailureNumber::BadFileNameOrNumber,
                 RaiseSite::PrintFileNumberBad);
  OpenFile& file = detail::FileEntry(fileNumber);
  if (file.mode == FileMode::Input)
    RaiseFailure(FailureNumber::BadFileMode, RaiseSite::PrintFileForInput);
  if (file.mode != FileMode::Output)
    RaiseFailure(FailureNumber::BadFileNameOrNumber,
                 RaiseSite::PrintFileNotOpen);
  for (std::string_view text : texts)
    WriteBytes(file, text);
  WriteBytes(file, "\r\n");
  if (copied != nullptr && fileNumber == copiedFile) {
    for (std::string_view text : texts)
      copied->append(text);
    copied->append("\r\n");
  }
}

void CopyOutput(int fileNumber, std::string* copy) {
  copiedFile = fileNumber;
  copied = copy;
}

}  // namespace irtall::support

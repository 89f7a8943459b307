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

// A file's bytes go to the disk 512 at a time: when a byte comes for a full
// buffer, the buffer is written out. Where the room on the disk of a block
// and of the one after it is reserved, a full block may wait instead, for
// one larger write of many: writing it, or the rest at the close, could not
// fail then where writing it at once would not. When room cannot be had,
// every file's waiting blocks are written out and the room reserved past
// them given back, so that the disk holds what it would hold block by
// block, and every file goes on block by block. So a full disk fails in the
// same PrintLine as it would block by block; only the writes differ.
//
// The bytes of a bulletin written block by block before any may wait: a
// small board's pair goes out as it always did.
constexpr std::uint64_t kWrittenAtOnce = 8 * kOutputBlockSize;
// The room reserved on the disk at a time, and the most bytes held back.
constexpr std::uint64_t kReservedAtOnce = 256 * 1024;
constexpr std::size_t kMostHeld = 64 * 1024;

// Until room could not be had.
bool reserving = true;

// Writes out the file's waiting blocks, those written block by block
// already, keeping the bytes of its 512-byte buffer.
void WriteOutBlocks(OpenFile& file) {
  detail::OutputState& output = file.output;
  std::uint64_t given = output.written + output.count;
  std::uint64_t blocks =
      given == 0 ? 0 : (given - 1) / kOutputBlockSize * kOutputBlockSize;
  if (blocks <= output.written)
    return;
  auto waiting = static_cast<std::size_t>(blocks - output.written);
  std::size_t buffered = output.count - waiting;
  output.count = waiting;
  detail::WriteOutBuffer(file);
  output.written = blocks;
  std::copy_n(output.buffer.data() + waiting, buffered, output.buffer.data());
  output.count = buffered;
}

void GiveUpReservations() {
  reserving = false;
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    OpenFile& file = detail::FileEntry(number);
    if (file.mode != FileMode::Output)
      continue;
    WriteOutBlocks(file);
    host::GiveBackRoom(file.output.slot);
    file.output.reserved = 0;
  }
}

// Whether the room of the file's first `size` bytes is reserved, or can be.
bool RoomReserved(detail::OutputState& output, std::uint64_t size) {
  if (size <= output.reserved)
    return true;
  if (!reserving)
    return false;
  std::uint64_t wanted = std::max(size, output.reserved + kReservedAtOnce);
  if (host::ReserveReplacement(output.slot, wanted)) {
    output.reserved = wanted;
    return true;
  }
  GiveUpReservations();
  return false;
}

// The 512-byte buffer is full and a byte comes for it.
void BlockFilled(OpenFile& file) {
  detail::OutputState& output = file.output;
  std::uint64_t end = output.written + output.count;
  bool waits = end > kWrittenAtOnce &&
               output.count + kOutputBlockSize <= output.buffer.size() &&
               RoomReserved(output, end + kOutputBlockSize);
  if (waits)
    return;
  // The block that is full goes out now, and those waiting before it.
  std::size_t count = output.count;
  detail::WriteOutBuffer(file);
  output.written += count;
}

void WriteBytes(OpenFile& file, std::string_view bytes) {
  detail::OutputState& output = file.output;
  while (!bytes.empty()) {
    std::uint64_t given = output.written + output.count;
    if (given > 0 && given % kOutputBlockSize == 0)
      BlockFilled(file);
    std::size_t room =
        kOutputBlockSize - static_cast<std::size_t>(given % kOutputBlockSize);
    std::size_t take = std::min(bytes.size(), room);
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
  host::Result<int> replacement = host::BeginReplacement(resolved);
  detail::SayReplacementNotes();
  if (replacement.failure != FailureNumber::None)
    RaiseFailure(replacement.failure, RaiseSite::OpenOutputRefused);
  OpenFile& file = detail::FileEntry(fileNumber);
  file.mode = FileMode::Output;
  file.resolvedName = std::move(resolved);
  file.output.slot = replacement.value;
  file.output.name = std::string(name);
  file.output.buffer.resize(kMostHeld);
  file.output.count = 0;
  file.output.written = 0;
  file.output.reserved = 0;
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
  detail::OutputState& output = file.output;
  std::size_t length = 2;
  for (std::string_view text : texts)
    length += text.size();
  std::uint64_t given = output.written + output.count;
  std::size_t inBlock = static_cast<std::size_t>(given % kOutputBlockSize);
  if ((inBlock != 0 || given == 0) && inBlock + length <= kOutputBlockSize) {
    // The line fits in the block as it stands: no block goes out for it.
    char* to = output.buffer.data() + output.count;
    for (std::string_view text : texts)
      to = std::copy(text.begin(), text.end(), to);
    to[0] = '\r';
    to[1] = '\n';
    output.count += length;
  } else {
    for (std::string_view text : texts)
      WriteBytes(file, text);
    WriteBytes(file, "\r\n");
  }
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

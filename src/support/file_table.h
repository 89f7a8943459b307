// SPDX-License-Identifier: MIT
// The open files of a run by number, shared by the input and output services.
// Internal to the support layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/failure.h"
#include "support/files.h"

namespace irtall::support::detail {

inline constexpr std::size_t kInputBlockSize = 64 * 1024;
// Bytes after the block that the line scan may load but never uses.
inline constexpr std::size_t kInputBlockSlack = 64;
// The most lines of a block handed over at once.
inline constexpr std::size_t kLineBatchRoom = 1024;

struct InputState {
  int handle = -1;
  char* block = nullptr;     // the entry's inputBlock, with its slack
  std::size_t position = 0;  // next byte of the block to deliver
  std::size_t limit = 0;     // bytes of the block that hold data
  bool endReached = false;
  int putBack = -1;  // the byte put back, or -1
  // Reads made and reads that gave bytes: while no more than the first has,
  // its bytes are still at the block's start, `firstCount` of them.
  std::size_t reads = 0;
  std::size_t filledReads = 0;
  std::size_t firstCount = 0;
};

// Notes a read that gave `count` bytes into the block of `input`; gives
// `count`.
inline std::size_t NoteRead(InputState& input, std::size_t count) {
  if (++input.reads == 1)
    input.firstCount = count;
  input.filledReads += count > 0 ? 1 : 0;
  return count;
}

struct OutputState {
  int slot = -1;     // the host's replacement slot
  std::string name;  // as the board gives it, for a failure's report
  // The bytes not written yet, `count` of them: those of the 512-byte
  // buffer the file is written through, and before them the full blocks
  // that may wait for one larger write (text_output.cc).
  std::vector<char> buffer;
  std::size_t count = 0;
  std::uint64_t written = 0;   // bytes of the file written out
  std::uint64_t reserved = 0;  // the first bytes with room on the disk
};

enum class FileMode { Free, Input, Output };

struct OpenFile {
  FileMode mode = FileMode::Free;
  std::string resolvedName;
  InputState input;
  OutputState output;
  // Made at the first open for input under this number and kept when the
  // file is closed: a run opens one list after another as file 4.
  std::unique_ptr<char[]> inputBlock;
  // The lines of the block handed over at once, kept with the block.
  std::unique_ptr<std::string_view[]> lineBatch;
};

// The files by number; 0 names none. Shared here, not hidden in files.cc,
// so that the lookup of every byte and line read is inline. They belong to
// the run's own thread; other threads read files of their own (InputFile).
extern std::array<OpenFile, kMaxFileNumber + 1> openFiles;

inline bool IsValidFileNumber(int fileNumber) {
  return fileNumber >= 1 && fileNumber <= kMaxFileNumber;
}

// The file under `fileNumber`, which must lie in 1..255.
inline OpenFile& FileEntry(int fileNumber) {
  return openFiles[static_cast<std::size_t>(fileNumber)];
}

// The blocks of an input file, made at its first open and kept when it is
// closed, or taken over from one that moved to another thread: a run opens
// one list after another on any thread, and never makes them anew.
std::unique_ptr<char[]> TakeInputBlock();
std::unique_ptr<std::string_view[]> TakeLineBatch();
// Keeps the blocks of an entry that another one replaces.
void KeepBlocks(OpenFile& file);

// Writes the buffer out to the file; on a short or refused write the file is
// given up and the failure raised.
void WriteOutBuffer(OpenFile& file);

// Takes the replacement of the bulletin `name` that has been finished and
// waits to be committed until no output file is open any more.
void QueueCommit(int slot, std::string name);
// Raises `failure` as one of the bulletin `name`, whatever the run was at.
[[noreturn]] void RaiseBulletinFailure(FailureNumber failure,
                                       const std::string& name, RaiseSite site);
// Says what the host's bulletin replacement found worth telling.
void SayReplacementNotes();

}  // namespace irtall::support::detail

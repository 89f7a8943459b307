// SPDX-License-Identifier: MIT
// Plain host files outside the board (a web page, a metrics file) replaced
// whole, so that a reader sees the old file or the new one, never a part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure_number.h"

namespace irtall::host {

struct SideFileResult {
  FailureNumber failure = FailureNumber::None;
  std::string problem;  // the system's reason, when it failed
};

// The new file's bytes written as they are made, into a nameless temporary
// file in the folder of the file it is to replace, so that the run holds
// none of them and a signal leaves nothing behind. Where the folder or its
// file system has no such files (or no /proc to name them by), it is not
// open: the bytes are then written whole by ReplaceSideFiles.
class SideDraft {
 public:
  SideDraft() = default;
  explicit SideDraft(const std::string& path);
  SideDraft(SideDraft&& other) noexcept;
  SideDraft& operator=(SideDraft&& other) noexcept;
  ~SideDraft();  // gives the file up, unless it was put in place

  bool open() const { return fd_ >= 0; }
  // Leaves `size` bytes at the end to be written later (a head that is
  // made last).
  void Skip(std::uint64_t size) { length_ += size; }
  // Writes `bytes` at the end; a failure is kept for ReplaceSideFiles.
  void Append(std::string_view bytes);
  std::uint64_t length() const { return length_; }
  // What was written from `offset` to the end; none when it cannot be read.
  std::optional<std::string> ReadFrom(std::uint64_t offset) const;

 private:
  friend struct DraftAccess;
  int fd_ = -1;
  std::uint64_t length_ = 0;
  int error_ = 0;  // of the first write that failed
};

// A file to replace: its path (relative to the folder the process runs in)
// and its bytes: what `draft` holds (when it is open), with `head` written
// in the room it left at its start, then the pieces back to back.
struct SideFileWrite {
  std::string path;
  std::vector<std::string_view> pieces;
  SideDraft* draft = nullptr;
  std::string_view head;
};

// Puts each file of `files` in place of the old one: written to a temporary
// file in the same folder, given the old file's mode (and owner, where it
// may), flushed to disk, renamed over the old one; once all are renamed,
// each folder is flushed once. The files are written first, all of them,
// and their write-back started, so that the disk takes them together. A
// name that is a symbolic link is replaced by the file, never followed.
// Each file goes on its own: one that cannot be replaced keeps its old file,
// leaves no temporary file, and its result says why, with the failure number
// of that refusal; the others go still. Gives the results in order.
std::vector<SideFileResult> ReplaceSideFiles(
    const std::vector<SideFileWrite>& files);
// ReplaceSideFiles of the one file `path`.
SideFileResult ReplaceSideFile(const std::string& path, std::string_view bytes);

}  // namespace irtall::host

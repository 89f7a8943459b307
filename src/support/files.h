// SPDX-License-Identifier: MIT
// The table of open files shared by input and output, and closing.
#pragma once

#include <memory>

namespace irtall::support {

inline constexpr int kMaxFileNumber = 255;

// Closes `fileNumber`: an output file writes out its buffer first. Nothing
// happens for a number that names no open file.
void CloseFile(int fileNumber);
// Closes every open file at the normal end of a run; the bulletins replace
// their old versions. A failure while closing one is raised after the others
// are closed.
void CloseAllFiles();
// Gives up every open file after a failure: input files are closed, output
// files are removed and their old versions stay.
void AbandonAllFiles();

// Gives up the input file `fileNumber` without a word, when it is open.
void AbandonFile(int fileNumber);

// The processors the run may use (as taskset or a cpuset leaves them), at
// least 1.
int UsableProcessors();
// How many files the process may have open at once, all kinds together.
int OpenFileLimit();

namespace detail {
struct OpenFile;
}

// An open input file taken out of the calling thread's files, so that
// another thread may go on reading it as one of its own. Each thread has
// files of its own; a file detached and never attached is closed.
class DetachedFile {
 public:
  DetachedFile();
  DetachedFile(DetachedFile&& other) noexcept;
  DetachedFile& operator=(DetachedFile&& other) noexcept;
  ~DetachedFile();

 private:
  friend DetachedFile DetachFile(int fileNumber);
  friend void AttachFile(int fileNumber, DetachedFile file);
  std::unique_ptr<detail::OpenFile> file_;
};

// Takes the input file `fileNumber` out of this thread's files, which hold
// the number free again.
DetachedFile DetachFile(int fileNumber);
// Makes `file` this thread's file `fileNumber`, which must be free.
void AttachFile(int fileNumber, DetachedFile file);

}  // namespace irtall::support

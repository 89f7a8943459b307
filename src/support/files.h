// SPDX-License-Identifier: MIT
// The table of open files shared by input and output, and closing.
#pragma once

#include <cstdint>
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

struct FailureSubject;
// The subject that the failures of the files open for output name from now
// on, once opened (a write, the close, the commit); none at first.
void SetOutputFileSubject(const FailureSubject* subject);

// The processors the run may use (as taskset or a cpuset leaves them), at
// least 1.
int UsableProcessors();
// How many bytes of address space the process may take; the largest value
// when there is no limit.
std::uint64_t AddressSpaceLimit();
// How many files the process may have open at once, all kinds together.
int OpenFileLimit();

namespace detail {
struct OpenFile;
}

// An input file of the caller's own, apart from the numbered files of the
// run: an area's list is read as one, on whatever thread the area is worked
// on. It keeps its block from one open to the next, and is closed when it
// goes. The text input services take it in place of a number.
class InputFile {
 public:
  InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  detail::OpenFile& entry() { return *file_; }

 private:
  std::unique_ptr<detail::OpenFile> file_;
};

// Closes `file` when it is open, raising what the close raises.
void CloseFile(InputFile& file);
// Gives up `file` without a word, when it is open.
void AbandonFile(InputFile& file);

}  // namespace irtall::support

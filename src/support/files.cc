// SPDX-License-Identifier: MIT
#include "support/files.h"

#include <mutex>
#include <optional>
#include <vector>

#include "host/bulletin_replacement.h"
#include "host/display_lock.h"
#include "host/file_reading.h"
#include "host/process.h"
#include "support/failure.h"
#include "support/file_table.h"
#include "support/findings.h"

namespace irtall::support {

namespace detail {

std::array<OpenFile, kMaxFileNumber + 1> openFiles;

}  // namespace detail

namespace {

using detail::openFiles;

// Finished bulletins; they replace the old ones together once the last
// output file is closed, so a failure on the second leaves the first as it
// was too.
struct PendingCommit {
  // The host's slot of the finished replacement; a failed commit is matched to its bulletin by it.
  int slot;
  std::string name;
};
std::vector<PendingCommit> pendingCommits;

// Read when a failure is raised, not when a file is opened, so a later subject also applies to
// files already open.
const FailureSubject* outputFileSubject = nullptr;

// Looks at the numbered files only; an InputFile keeps its entry outside this table and is never
// open for output.
bool AnyOutputOpen() {
  for (const detail::OpenFile& file : openFiles)
    if (file.mode == detail::FileMode::Output)
      return true;
  return false;
}

// Needs at least one waiting bulletin, which QueueCommit provides by adding its own first.
void CommitPending() {
  std::vector<PendingCommit> pending;
  // The list is emptied before anything can raise, so AbandonAllFiles, called after a failed
  // commit, does not give up the same slots again.
  pending.swap(pendingCommits);
  std::vector<int> slots;
  for (const PendingCommit& commit : pending)
    slots.push_back(commit.slot);
  // A signal between two renames would leave a new bulletin beside an old
  // one. Once the bulletins are in place the run has done its work, and a
  // signal can no longer undo it: from then on they stay held back.
  host::HoldSignals();
  host::CommitResult result = host::CommitReplacements(slots);
  detail::SayReplacementNotes();
  if (result.failure != FailureNumber::None) {
    host::ReleaseSignals();
    // The first bulletin's name serves when the host's result matches none of the slots.
    std::string name = pending.front().name;
    for (const PendingCommit& commit : pending)
      if (commit.slot == result.slot)
        name = commit.name;
    detail::RaiseBulletinFailure(result.failure, name,
                                 RaiseSite::CommitRefused);
  }
}

// Only the entry is reset here: closing the handle or settling the slot is up to the caller. The
// input block, the line batch and the output buffer's memory stay for the next open under this
// entry.
void FreeEntry(detail::OpenFile& file) {
  file.mode = detail::FileMode::Free;
  file.resolvedName.clear();
  file.input = detail::InputState{};
  file.output.slot = -1;
  file.output.name.clear();
  file.output.count = 0;
}

void CloseInput(detail::OpenFile& file) {
  // FreeEntry sets the handle back to -1, so it is copied first. As the entry is free before the
  // close can raise, a later CloseFile does not close the handle twice.
  int handle = file.input.handle;
  FreeEntry(file);
  FailureNumber failure = host::CloseHandle(handle);
  if (failure != FailureNumber::None)
    RaiseFailure(failure, RaiseSite::CloseInputRefused);
}

}  // namespace

namespace detail {

namespace {

// Blocks let go by entries that others replaced, for the next open.
constexpr std::size_t kKeptBlocks = 16;
// Guards both lists below, since an InputFile may be dropped on one thread while another opens its
// own.
std::mutex keptMutex;
std::vector<std::unique_ptr<char[]>> keptInputBlocks;
std::vector<std::unique_ptr<std::string_view[]>> keptLineBatches;

}  // namespace

// A block kept from an earlier file still holds that file's bytes; only what a new read puts in
// counts. The lock is let go before a new block is made.
std::unique_ptr<char[]> TakeInputBlock() {
  {
    std::lock_guard<std::mutex> lock(keptMutex);
    if (!keptInputBlocks.empty()) {
      std::unique_ptr<char[]> block = std::move(keptInputBlocks.back());
      keptInputBlocks.pop_back();
      return block;
    }
  }
  return std::make_unique<char[]>(kInputBlockSize + kInputBlockSlack);
}

// A kept batch still holds the views of its last use, which may point into blocks now filled with
// other data, so only entries set since may be read.
std::unique_ptr<std::string_view[]> TakeLineBatch() {
  {
    std::lock_guard<std::mutex> lock(keptMutex);
    if (!keptLineBatches.empty()) {
      std::unique_ptr<std::string_view[]> batch =
          std::move(keptLineBatches.back());
      keptLineBatches.pop_back();
      return batch;
    }
  }
  return std::make_unique<std::string_view[]>(kLineBatchRoom);
}

// Blocks beyond the limit stay with `file` and are freed along with it.
void KeepBlocks(OpenFile& file) {
  std::lock_guard<std::mutex> lock(keptMutex);
  if (file.inputBlock && keptInputBlocks.size() < kKeptBlocks)
    keptInputBlocks.push_back(std::move(file.inputBlock));
  if (file.lineBatch && keptLineBatches.size() < kKeptBlocks)
    keptLineBatches.push_back(std::move(file.lineBatch));
}

// On success the entry stays open with an empty buffer. On failure the entry is already free when
// the exception leaves, so callers must not go on using it.
void WriteOutBuffer(OpenFile& file) {
  detail::OutputState& output = file.output;
  if (output.count == 0)
    return;
  host::IoResult written =
      host::WriteReplacement(output.slot, output.buffer.data(), output.count);
  if (written.failure == FailureNumber::None && written.count == output.count) {
    output.count = 0;
    return;
  }
  // The bytes that did not reach the file are lost, and so is the file.
  host::AbandonReplacement(output.slot);
  SayReplacementNotes();
  // The name is needed for the report and is moved out before FreeEntry clears it.
  std::string name = std::move(output.name);
  FreeEntry(file);
  // A short write need not carry a failure: 300 of 512 bytes written with None is reported as
  // DiskFull.
  RaiseBulletinFailure(written.failure != FailureNumber::None
                           ? written.failure
                           : FailureNumber::DiskFull,
                       name, RaiseSite::WriteOutRefused);
}

}  // namespace detail

namespace {

void CloseOutput(detail::OpenFile& file) {
  detail::WriteOutBuffer(file);
  int slot = file.output.slot;
  std::string name = std::move(file.output.name);
  // The entry must be free before QueueCommit runs; otherwise AnyOutputOpen would still count this
  // file and the last close would commit nothing.
  FreeEntry(file);
  FailureNumber failure = host::FinishReplacement(slot);
  if (failure != FailureNumber::None) {
    host::AbandonReplacement(slot);
    detail::SayReplacementNotes();
    detail::RaiseBulletinFailure(failure, name, RaiseSite::CloseOutputRefused);
  }
  detail::QueueCommit(slot, std::move(name));
}

}  // namespace

namespace detail {

// Taking the notes and telling them are one step; the failure paths call this before they raise,
// so the notes come ahead of the failure.
void SayReplacementNotes() {
  for (const host::ReplacementNote& note : host::TakeReplacementNotes()) {
    switch (note.kind) {
    case host::ReplacementNote::Kind::Notice: Notice(note.text); break;
    case host::ReplacementNote::Kind::Files:
      Warn(Warning::BulletinFiles, note.text);
      break;
    case host::ReplacementNote::Kind::NoLock:
      Warn(Warning::NoLock, note.text);
      break;
    case host::ReplacementNote::Kind::Link:
      Warn(Warning::LinkedBulletin, note.text);
      break;
    }
  }
}

void RaiseBulletinFailure(FailureNumber failure, const std::string& name,
                          RaiseSite site) {
  FailurePlaceScope place({.subject = outputFileSubject, .name = name});
  RaiseFailure(failure, site);
}

// With files 1 and 2 open for output, closing 1 only queues its bulletin; closing 2 queues the
// second and commits both.
void QueueCommit(int slot, std::string name) {
  pendingCommits.push_back({.slot = slot, .name = std::move(name)});
  if (!AnyOutputOpen())
    CommitPending();
}

}  // namespace detail

// Only the pointer is kept, so the subject must live as long as output failures can still be
// raised.
void SetOutputFileSubject(const FailureSubject* subject) {
  outputFileSubject = subject;
}

void CloseFile(int fileNumber) {
  if (!detail::IsValidFileNumber(fileNumber))
    return;
  detail::OpenFile& file = detail::FileEntry(fileNumber);
  switch (file.mode) {
  case detail::FileMode::Free: return;
  case detail::FileMode::Input: CloseInput(file); return;
  case detail::FileMode::Output: CloseOutput(file); return;
  }
}

// Only the first failure is raised again at the end; later ones are dropped.
void CloseAllFiles() {
  std::optional<RaisedFailure> first;
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    try {
      CloseFile(number);
    } catch (const RaisedFailure& failure) {
      // The failed file is given up; the others are still closed.
      if (!first)
        first = failure;
    }
  }
  if (first)
    throw *first;
}

// Output files are left alone here, and the result of closing the handle is ignored.
void AbandonFile(int fileNumber) {
  if (!detail::IsValidFileNumber(fileNumber))
    return;
  detail::OpenFile& file = detail::FileEntry(fileNumber);
  if (file.mode != detail::FileMode::Input)
    return;
  host::CloseHandle(file.input.handle);
  FreeEntry(file);
}

InputFile::InputFile() : file_(std::make_unique<detail::OpenFile>()) {}
// The moved-from file has no entry left, so entry() must not be used on it until another file is
// assigned to it.
InputFile::InputFile(InputFile&& other) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // The old entry goes to `dropped`, whose destructor closes it and keeps its blocks. Without
    // the test for self-assignment, the file's own entry would be lost this way.
    InputFile dropped(std::move(*this));
    file_ = std::move(other.file_);
  }
  return *this;
}

InputFile::~InputFile() {
  if (!file_)
    return;
  // A destructor cannot report a refused close, so the result is ignored; callers who need it use
  // CloseFile first.
  if (file_->mode == detail::FileMode::Input)
    host::CloseHandle(file_->input.handle);
  detail::KeepBlocks(*file_);
}

void CloseFile(InputFile& file) {
  if (file.entry().mode == detail::FileMode::Input)
    CloseInput(file.entry());
}

void AbandonFile(InputFile& file) {
  detail::OpenFile& entry = file.entry();
  if (entry.mode != detail::FileMode::Input)
    return;
  host::CloseHandle(entry.input.handle);
  FreeEntry(entry);
}

// Covers the numbered files and the finished bulletins still waiting for their commit. Bytes left
// in output buffers are not written, and input files held as InputFile are closed by their owners.
void AbandonAllFiles() {
  for (detail::OpenFile& file : openFiles) {
    if (file.mode == detail::FileMode::Input)
      host::CloseHandle(file.input.handle);
    else if (file.mode == detail::FileMode::Output)
      host::AbandonReplacement(file.output.slot);
    FreeEntry(file);
  }
  for (const PendingCommit& commit : pendingCommits)
    host::AbandonReplacement(commit.slot);
  pendingCommits.clear();
  detail::SayReplacementNotes();
}

int UsableProcessors() {
  return host::UsableProcessors();
}

std::uint64_t AddressSpaceLimit() {
  return host::AddressSpaceLimit();
}

int OpenFileLimit() {
  return host::DescriptorLimit();
}

}  // namespace irtall::support

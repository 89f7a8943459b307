// SPDX-License-Identifier: MIT
#include "host/side_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "host/bulletin_replacement.h"
#include "host/host_errors.h"
#include "host/interrupted.h"
#include "host/replacement_parts.h"

namespace irtall::host {

// What the replacement takes of a draft.
struct DraftAccess {
  static Descriptor& File(SideDraft& draft) { return draft.file_; }
  static int Error(const SideDraft& draft) { return draft.error_; }
};

namespace {

// The call `name` through the fault seam, again while EINTR cuts it short.
template <typename Call>
auto Retried(const char* name, Call call) -> decltype(call()) {
  return RetryInterrupted([&] { return SystemCall(name, call); });
}

SideFileResult Refused(int error, HostOperation operation) {
  return {.failure = FailureForErrno(error, operation),
          .problem = std::strerror(error)};
}

// The folder part of `path` ("." for none) and its last component.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string TemporaryName(const std::string& base) {
  std::random_device seed;
  return "." + base + ".irtall-" + std::to_string(getpid()) + "-" +
         std::to_string(seed() % 1000000u) + ".tmp";
}

// Writes `pieces` back to back from `offset` on, as many as one call takes
// at a time; gives false with errno when it cannot.
bool WriteAll(int fd, std::uint64_t offset,
              std::vector<std::string_view> pieces) {
  std::size_t first = 0;
  while (first < pieces.size()) {
    if (pieces[first].empty()) {
      ++first;
      continue;
    }
    std::vector<iovec> vector;
    for (std::size_t i = first; i < pieces.size() && vector.size() < IOV_MAX;
         ++i)
      if (!pieces[i].empty())
        vector.push_back({.iov_base = const_cast<char*>(pieces[i].data()),
                          .iov_len = pieces[i].size()});
    ssize_t count = Retried("write", [&] {
      return pwritev(fd, vector.data(), static_cast<int>(vector.size()),
                     static_cast<off_t>(offset));
    });
    if (count < 0)
      return false;
    if (count == 0) {
      errno = ENOSPC;
      return false;
    }
    auto left = static_cast<std::size_t>(count);
    offset += left;
    while (first < pieces.size() && left >= pieces[first].size()) {
      left -= pieces[first].size();
      ++first;
    }
    if (left > 0)
      pieces[first].remove_prefix(left);
  }
  return true;
}

// A file of the batch on its way: its folder held open, its temporary file
// written and open until it is flushed.
struct Staged {
  Descriptor folder;
  bool anonymous = false;  // a draft's file, with no name till it is placed
  struct stat folderStatus {};
  std::string base;
  std::string temporary;
  Descriptor fd;
  bool renamed = false;
  SideFileResult result;
};

bool Failed(const Staged& file) {
  return file.result.failure != FailureNumber::None;
}

// Opens the folder of `path` and looks at what the name holds now; gives
// the old file's status in `old` (`replacing` when there is one).
void OpenFolder(const std::string& path, Staged& file, struct stat& old,
                bool& replacing) {
  if (path.empty() || path.back() == '/') {
    file.result = Refused(EISDIR, HostOperation::Create);
    return;
  }
  // Named, not bound: a lambda may not capture a structured binding.
  const std::pair<std::string, std::string> parts = SplitPath(path);
  const std::string& folderPath = parts.first;
  file.base = parts.second;
  file.folder = Descriptor(Retried("openat", [&] {
    return openat(AT_FDCWD, folderPath.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
  if (!file.folder.open()) {
    int error = errno;
    file.result = Refused(error, HostOperation::Create);
    // The file's folder is the path that is not found.
    if (error == ENOENT)
      file.result.failure = FailureNumber::PathNotFound;
    return;
  }
  fstat(file.folder.get(), &file.folderStatus);
  replacing = fstatat(file.folder.get(), file.base.c_str(), &old, 0) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    file.result =
        Refused(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, HostOperation::Create);
    file.result.problem =
        S_ISDIR(old.st_mode) ? "it is a folder" : "it is not a regular file";
  }
}

// Gives the file `fd` the owner (where it may) and the mode of the old file
// `old`; false with errno when the mode cannot be given.
bool TakeOldOwnerAndMode(int fd, const struct stat& old) {
  // Not every owner may be given; the mode is given after it, which a
  // change of owner may clear of set-id bits.
  (void)SystemCall("fchown",
                   [&] { return fchown(fd, old.st_uid, old.st_gid); });
  return SystemCall("fchmod",
                    [&] { return fchmod(fd, old.st_mode & 07777); }) == 0;
}

// Writes the temporary file of `file` whole, as the old file's mode and
// owner have it, and starts its write-back; gives the errno, 0 when done.
int WriteTemporary(Staged& file, const std::vector<std::string_view>& pieces,
                   const struct stat* old) {
  file.temporary = TemporaryName(file.base);
  file.fd = Descriptor(Retried("openat", [&] {
    return openat(file.folder.get(), file.temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  }));
  if (!file.fd.open()) {
    file.temporary.clear();
    return errno;
  }
  if (old != nullptr && !TakeOldOwnerAndMode(file.fd.get(), *old))
    return errno;
  if (!WriteAll(file.fd.get(), 0, pieces))
    return errno;
  // The disk may start on it while the other files are written; the flush
  // before the rename then finds little left to do. Where the call is not
  // had, the flush does it all.
  (void)sync_file_range(file.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return 0;
}

// Writes the rest of a draft's file (its head, then `write`'s pieces), as
// the old file's mode and owner have it, and starts its write-back; gives
// the errno, 0 when done.
int FinishDraft(Staged& file, const SideFileWrite& write,
                const struct stat* old) {
  SideDraft& draft = *write.draft;
  file.fd = std::move(DraftAccess::File(draft));
  file.anonymous = true;
  if (int error = DraftAccess::Error(draft))
    return error;
  if (old != nullptr && !TakeOldOwnerAndMode(file.fd.get(), *old))
    return errno;
  if (!WriteAll(file.fd.get(), 0, {write.head}) ||
      !WriteAll(file.fd.get(), draft.length(), write.pieces))
    return errno;
  (void)sync_file_range(file.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return 0;
}

// Gives the nameless file of `file` a temporary name; gives errno.
int NameDraft(Staged& file) {
  const std::string descriptor =
      "/proc/self/fd/" + std::to_string(file.fd.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temporary = TemporaryName(file.base);
    if (SystemCall("linkat", [&] {
          return linkat(AT_FDCWD, descriptor.c_str(), file.folder.get(),
                        file.temporary.c_str(), AT_SYMLINK_FOLLOW);
        }) == 0)
      return 0;
    int error = errno;
    file.temporary.clear();
    if (error != EEXIST)
      return error;
  }
  return EEXIST;
}

// Flushes the temporary file of `file` to disk and renames it over the old
// one, or says why it cannot.
void PlaceTemporary(Staged& file) {
  int error = 0;
  if (Retried("fsync", [&] { return fsync(file.fd.get()); }) != 0)
    error = errno;
  if (error == 0 && file.anonymous) {
    if (int refused = NameDraft(file)) {
      file.result = Refused(refused, HostOperation::Create);
      return;
    }
  }
  if (SystemCall("close", [&] { return file.fd.Close(); }) != 0 && error == 0 &&
      errno != EINTR)
    error = errno;
  if (error != 0) {
    file.result = Refused(error, HostOperation::Write);
  } else if (SystemCall("renameat", [&] {
               return renameat(file.folder.get(), file.temporary.c_str(),
                               file.folder.get(), file.base.c_str());
             }) != 0) {
    file.result = Refused(errno, HostOperation::Create);
  } else {
    file.renamed = true;
  }
}

bool SameFolder(const Staged& one, const Staged& other) {
  return one.folderStatus.st_dev == other.folderStatus.st_dev &&
         one.folderStatus.st_ino == other.folderStatus.st_ino;
}

// Flushes each folder that a file was renamed in, once; a folder that cannot
// be flushed fails its files, which are in place, but whose names may not
// have reached the disk.
void SyncFolders(std::vector<Staged>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].renamed)
      continue;
    bool synced = false;
    for (std::size_t j = 0; j < i; ++j)
      synced |= files[j].renamed && SameFolder(files[i], files[j]);
    if (synced)
      continue;
    if (Retried("fsync", [&] { return fsync(files[i].folder.get()); }) == 0 ||
        errno == EINVAL)
      continue;
    SideFileResult refused = Refused(errno, HostOperation::Write);
    for (std::size_t j = i; j < files.size(); ++j)
      if (files[j].renamed && SameFolder(files[i], files[j]))
        files[j].result = refused;
  }
}

}  // namespace

SideDraft::SideDraft(const std::string& path) {
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (!canName || path.empty() || path.back() == '/')
    return;
  const std::string folder = SplitPath(path).first;
  file_ = Descriptor(Retried("open_tmpfile", [&] {
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  }));
}

void SideDraft::Append(std::string_view bytes) {
  if (!file_.open() || error_ != 0)
    return;
  if (!WriteAll(file_.get(), length_, {bytes}))
    error_ = errno;
  length_ += bytes.size();
}

std::optional<std::string> SideDraft::ReadFrom(std::uint64_t offset) const {
  if (!file_.open() || error_ != 0)
    return std::nullopt;
  std::string bytes(length_ > offset ? length_ - offset : 0, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = RetryInterrupted([&] {
      return pread(file_.get(), bytes.data() + done, bytes.size() - done,
                   static_cast<off_t>(offset + done));
    });
    if (count <= 0)
      return std::nullopt;
    done += static_cast<std::size_t>(count);
  }
  return bytes;
}

std::vector<SideFileResult> ReplaceSideFiles(
    const std::vector<SideFileWrite>& writes) {
  std::vector<Staged> files(writes.size());
  // A signal from here on would leave a temporary file, or an old file gone.
  HoldSignals();
  for (std::size_t i = 0; i < writes.size(); ++i) {
    struct stat old {};
    bool replacing = false;
    OpenFolder(writes[i].path, files[i], old, replacing);
    if (Failed(files[i]))
      continue;
    const struct stat* oldStatus = replacing ? &old : nullptr;
    int error = writes[i].draft != nullptr && writes[i].draft->open()
                    ? FinishDraft(files[i], writes[i], oldStatus)
                    : WriteTemporary(files[i], writes[i].pieces, oldStatus);
    if (error != 0)
      files[i].result = Refused(error, HostOperation::Write);
  }
  for (Staged& file : files)
    if (!Failed(file))
      PlaceTemporary(file);
  SyncFolders(files);
  std::vector<SideFileResult> results;
  for (Staged& file : files) {
    file.fd = Descriptor();
    if (!file.renamed && !file.temporary.empty())
      unlinkat(file.folder.get(), file.temporary.c_str(), 0);
    file.folder = Descriptor();
    results.push_back(std::move(file.result));
  }
  ReleaseSignals();
  return results;
}

SideFileResult ReplaceSideFile(const std::string& path,
                               std::string_view bytes) {
  return ReplaceSideFiles({{.path = path, .pieces = {bytes}}}).front();
}

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
#include "host/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "host/bulletin_replacement.h"
#include "host/host_errors.h"
#include "host/interrupted.h"
#include "host/replacement_parts.h"

namespace irtall::host {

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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count =
        Retried("write", [&] { return write(fd, bytes.data(), bytes.size()); });
    if (count < 0)
      return false;
    if (count == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Writes the temporary file `name` of `folder` whole, as the old file's
// mode and owner have it; gives the errno, 0 when done.
int WriteTemporary(int folder, const std::string& name, std::string_view bytes,
                   const struct stat* old) {
  int fd = Retried("openat", [&] {
    return openat(folder, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  });
  if (fd < 0)
    return errno;
  int error = 0;
  if (old != nullptr) {
    // Not every owner may be given; the mode is given after it, which a
    // change of owner may clear of set-id bits.
    (void)SystemCall("fchown",
                     [&] { return fchown(fd, old->st_uid, old->st_gid); });
    if (SystemCall("fchmod",
                   [&] { return fchmod(fd, old->st_mode & 07777); }) != 0)
      error = errno;
  }
  if (error == 0 && !WriteAll(fd, bytes))
    error = errno;
  if (error == 0 && Retried("fsync", [&] { return fsync(fd); }) != 0)
    error = errno;
  if (SystemCall("close", [&] { return close(fd); }) != 0 && error == 0 &&
      errno != EINTR)
    error = errno;
  return error;
}

}  // namespace

SideFileResult ReplaceSideFile(const std::string& path,
                               std::string_view bytes) {
  if (path.empty() || path.back() == '/')
    return Refused(EISDIR, HostOperation::Create);
  // Named, not bound: a lambda may not capture a structured binding.
  const std::pair<std::string, std::string> parts = SplitPath(path);
  const std::string& folderPath = parts.first;
  const std::string& base = parts.second;
  int folder = Retried("openat", [&] {
    return openat(AT_FDCWD, folderPath.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (folder < 0) {
    int error = errno;
    SideFileResult result = Refused(error, HostOperation::Create);
    // The file's folder is the path that is not found.
    if (error == ENOENT)
      result.failure = FailureNumber::PathNotFound;
    return result;
  }
  struct stat old {};
  bool replacing = fstatat(folder, base.c_str(), &old, 0) == 0;
  SideFileResult result;
  if (replacing && !S_ISREG(old.st_mode)) {
    result =
        Refused(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, HostOperation::Create);
    result.problem =
        S_ISDIR(old.st_mode) ? "it is a folder" : "it is not a regular file";
    close(folder);
    return result;
  }
  const std::string temporary = TemporaryName(base);
  // A signal now would leave the temporary file, or the old file gone.
  HoldSignals();
  if (int error = WriteTemporary(folder, temporary, bytes,
                                 replacing ? &old : nullptr)) {
    result = Refused(error, HostOperation::Write);
  } else if (SystemCall("renameat", [&] {
               return renameat(folder, temporary.c_str(), folder, base.c_str());
             }) != 0) {
    result = Refused(errno, HostOperation::Create);
  } else if (Retried("fsync", [&] { return fsync(folder); }) != 0 &&
             errno != EINVAL) {
    // The file is in place; only its name may not have reached the disk.
    result = Refused(errno, HostOperation::Write);
  }
  if (result.failure != FailureNumber::None)
    unlinkat(folder, temporary.c_str(), 0);
  ReleaseSignals();
  close(folder);
  return result;
}

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
#include "host/host_errors.h"

#include <cerrno>

namespace irtall::host {

FailureNumber FailureForErrno(int error, HostOperation operation) {
  switch (error) {
  case ENOENT: return FailureNumber::FileNotFound;
  case ENOTDIR:
  case ELOOP: return FailureNumber::PathNotFound;
  case EACCES:
  case EPERM:
  case EISDIR: return FailureNumber::PathFileAccessError;
  case EROFS: return FailureNumber::PermissionDenied;  // write-protected disk
  case ETXTBSY:
  case EBUSY:
  case ENOLCK:
  case EAGAIN: return FailureNumber::PermissionDenied;  // sharing or lock
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK: return FailureNumber::PermissionDenied;
#endif
  case EMFILE:
  case ENFILE:
    // DOS reports no free handle as "file not found" to an input open.
    if (operation == HostOperation::OpenInput)
      return FailureNumber::FileNotFound;
    return FailureNumber::TooManyFiles;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    // A disk too full for one more entry is a full directory on DOS.
    if (operation == HostOperation::Create)
      return FailureNumber::TooManyFiles;
    return FailureNumber::DiskFull;
  case ENOMEM: return FailureNumber::OutOfMemory;
  case EBADF: return FailureNumber::BadFileNameOrNumber;
#ifdef ENOMEDIUM
  case ENOMEDIUM: return FailureNumber::DiskNotReady;
#endif
#ifdef EMEDIUMTYPE
  case EMEDIUMTYPE: return FailureNumber::DiskMediaError;
#endif
  default: return FailureNumber::DeviceIoError;
  }
}

}  // namespace irtall::host

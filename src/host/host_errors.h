// SPDX-License-Identifier: MIT
// Host errors as failure numbers (host_errors.cc).
#pragma once

#include "host/failure_number.h"

namespace irtall::host {

// The one place where errno becomes a failure number.
enum class HostOperation { OpenInput, OpenOutput, Create, Read, Write, Close };
FailureNumber FailureForErrno(int error, HostOperation operation);

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
// The one retry of a system call that a signal interrupted.
#pragma once

#include <cerrno>

namespace irtall::host {

// Makes `call` again for as long as it fails with EINTR, and gives what it
// gave last: the system call's result, -1 with errno when it failed. Not
// for close: Linux frees the descriptor even when close is interrupted.
template <class Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR)
      return result;
  }
}

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <unistd.h>

namespace irtall::host {

void EndProcess(int status) {
  // The console and the files have been written out by now; nothing of the C
  // library's stdio holds bytes of ours.
  _exit(status);
}

}  // namespace irtall::host

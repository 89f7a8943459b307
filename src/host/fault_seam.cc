// SPDX-License-Identifier: MIT
#include "host/fault_seam.h"

namespace irtall::host {

FaultHook faultHook = nullptr;

void SetFaultHook(FaultHook hook) {
  faultHook = hook;
}

}  // namespace irtall::host

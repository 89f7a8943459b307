// SPDX-License-Identifier: MIT
// The outcome of a read or a write: the bytes it moved, or its failure.
#pragma once

#include <cstddef>

#include "host/failure_number.h"

namespace irtall::host {

struct IoResult {
  std::size_t count = 0;
  FailureNumber failure = FailureNumber::None;
};

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
// DOS file names: making a name absolute, upper case and 8.3, or refusing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/failure_number.h"

namespace irtall::support {

// The resolved name of `name` ("C:\HOST\AREAS\FAREA1.BBS"); raises
// BadFileNameOrNumber for an empty name and BadFileName for a refused one.
std::string ResolveName(std::string_view name);

// The same rules with `currentDrive` and `currentDirectory` given, giving the
// failure instead of raising it (for the host side and tests).
struct ResolvedName {
  std::string name;
  host::FailureNumber failure = host::FailureNumber::None;
};
ResolvedName ResolveNameAgainst(std::string_view name, char currentDrive,
                                std::string_view currentDirectory);

}  // namespace irtall::support

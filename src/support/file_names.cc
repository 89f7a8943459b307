// SPDX-License-Identifier: MIT
#include "support/file_names.h"

#include <vector>

#include "host/dos_names.h"
#include "host/drive_map.h"
#include "support/failure.h"

namespace irtall::support {

namespace {

// Counts the whole resolved name with its drive and backslashes: 128 bytes pass, 129 are refused.
constexpr std::size_t kResolvedNameLimit = 128;

ResolvedName Refused(FailureNumber failure) {
  ResolvedName refused;
  refused.failure = failure;
  return refused;
}

// Only ASCII letters can name a drive; in a name like "1:A" the colon stays in the path for
// AddDosComponents to judge.
bool IsLetter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The components of a directory given as "\" or "\DIR\SUB", already fitted.
std::vector<std::string> DirectoryComponents(std::string_view directory) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < directory.size()) {
    std::size_t end = directory.find('\\', start);
    if (end == std::string_view::npos)
      end = directory.size();
    // Empty parts are skipped: "\DIR\SUB" gives an empty part at 0, then "DIR" and "SUB", while
    // "\" gives no components at all.
    if (end > start)
      components.emplace_back(directory.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

std::string ResolveName(std::string_view name) {
  char drive = host::CurrentDrive();
  ResolvedName resolved =
      ResolveNameAgainst(name, drive, host::CurrentDirectory(drive));
  if (resolved.failure != FailureNumber::None)
    RaiseFailure(resolved.failure, RaiseSite::NameRefused);
  return resolved.name;
}

// With C and "\HOST" as current, "AREAS\A.BBS" becomes "C:\HOST\AREAS\A.BBS" and "\A.BBS" becomes
// "C:\A.BBS".
ResolvedName ResolveNameAgainst(std::string_view name, char currentDrive,
                                std::string_view currentDirectory) {
  if (name.empty())
    return Refused(FailureNumber::BadFileNameOrNumber);
  char drive = host::DosUpper(currentDrive);
  std::string_view path = name;
  if (name.size() >= 2 && name[1] == ':' && IsLetter(name[0])) {
    drive = host::DosUpper(name[0]);
    path = name.substr(2);
  }
  std::vector<std::string> components;
  // A drive with nothing behind it, such as "C:", names no file and is refused.
  if (path.empty())
    return Refused(FailureNumber::BadFileName);
  if (host::IsDosSeparator(path.front())) {
    // The current directory belongs to the current drive alone. A relative name on another drive
    // therefore starts at that drive's root: "D:A.BBS" becomes "D:\A.BBS" while C is current.
    path.remove_prefix(1);
  } else if (drive == host::DosUpper(currentDrive)) {
    components = DirectoryComponents(currentDirectory);
  }
  // "\" alone names the root itself.
  if (!path.empty() &&
      !host::AddDosComponents(path, components, host::Wildcards::Refused))
    return Refused(FailureNumber::BadFileName);
  // The root's backslash is already here, so the loop sets one only between components.
  std::string resolved{drive, ':', '\\'};
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0)
      resolved += '\\';
    resolved += components[i];
  }
  if (resolved.size() > kResolvedNameLimit)
    return Refused(FailureNumber::BadFileName);
  return {.name = std::move(resolved)};
}

}  // namespace irtall::support

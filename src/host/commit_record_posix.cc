// SPDX-License-Identifier: MIT
// The intent record of a commit and the recovery of a commit that a run
// left half made (killed, or its undo refused by the disk): what the record
// says of each bulletin, against what its names hold now, tells whether the
// old pair or the new one can be made whole again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/drive_tree.h"
#include "host/host_errors.h"
#include "host/interrupted.h"
#include "host/replacement_parts.h"

namespace irtall::host {

namespace {

constexpr std::string_view kRecordMagic = "irtall commit 1";
constexpr std::string_view kRecordEnd = "end";
constexpr std::string_view kRecordSuffix = ".commit";
// A record is a few hundred bytes; anything larger is none of ours.
constexpr std::size_t kRecordLimit = 65536;

// Records of earlier runs that no whole pair could be made of, with their
// bulletins' names: a commit of all those bulletins ends them.
struct Unsettled {
  std::string record;
  std::vector<std::string> names;
};
std::vector<Unsettled> unsettled;

std::string IdentityText(const FileIdentity& identity) {
  if (!identity.present)
    return "-";
  return std::to_string(identity.inode) + ":" + std::to_string(identity.size) +
         ":" + std::to_string(identity.seconds) + ":" +
         std::to_string(identity.nanoseconds);
}

template <typename Number>
bool TakeNumber(std::string_view& text, Number& number) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc())
    return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ':')
    text.remove_prefix(1);
  return true;
}

std::optional<FileIdentity> ParseIdentity(std::string_view text) {
  if (text == "-")
    return FileIdentity{};
  FileIdentity identity{.present = true};
  if (!TakeNumber(text, identity.inode) || !TakeNumber(text, identity.size) ||
      !TakeNumber(text, identity.seconds) ||
      !TakeNumber(text, identity.nanoseconds) || !text.empty())
    return std::nullopt;
  return identity;
}

int SyncFd(int fd) {
  int result = RetryInterrupted(
      [&] { return SystemCall("fsync", [&] { return fsync(fd); }); });
  return result != 0 && errno != EINVAL ? errno : 0;
}

// The fields of the record `name`, split at its NULs; nothing when it
// cannot be read. Gives errno in `error`.
std::optional<std::vector<std::string>> ReadFields(int folderFd,
                                                   const std::string& name,
                                                   int& error) {
  int fd = SystemCall("openat", [&] {
    return RetryOpenAt(folderFd, name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  });
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t count = RetryInterrupted([&] {
      return SystemCall("read",
                        [&] { return read(fd, buffer, sizeof buffer); });
    });
    if (count < 0) {
      error = errno;
      close(fd);
      return std::nullopt;
    }
    if (count == 0 || bytes.size() > kRecordLimit)
      break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos)
      break;  // a field cut short: the record was not written out
    fields.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// The entries of a whole record; nothing for one cut short, which its run
// was still writing when it ended: no name had changed then.
std::optional<std::vector<IntentEntry>> ParseRecord(
    const std::vector<std::string>& fields) {
  if (fields.size() < 3 || fields.front() != kRecordMagic ||
      fields.back() != kRecordEnd)
    return std::nullopt;
  std::size_t count = 0;
  std::string_view countText = fields[1];
  if (!TakeNumber(countText, count) || !countText.empty() ||
      fields.size() != 3 + count * 5)
    return std::nullopt;
  std::vector<IntentEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* field = &fields[2 + i * 5];
    std::optional<FileIdentity> old = ParseIdentity(field[3]);
    std::optional<FileIdentity> fresh = ParseIdentity(field[4]);
    if (!old || !fresh || field[0].empty() || field[1].empty())
      return std::nullopt;
    entries.push_back({.name = field[0],
                       .temporary = field[1],
                       .backup = field[2],
                       .old = *old,
                       .fresh = *fresh});
  }
  return entries;
}

// What the names of one bulletin hold now.
struct Found {
  const IntentEntry* entry = nullptr;
  bool isOld = false;     // its name holds the old version (or none)
  bool isNew = false;     // its name holds the new version
  std::string oldAt;      // a work name that holds the old version
  bool oldThere = false;  // the old version is somewhere (or was none)
  bool newThere = false;  // the new version is at its name or at T
  bool present = false;   // its name holds something
};

Found Look(int folderFd, const IntentEntry& entry) {
  Found found{.entry = &entry};
  FileIdentity atName = IdentityAt(folderFd, entry.name);
  FileIdentity atTemporary = IdentityAt(folderFd, entry.temporary);
  found.present = atName.present;
  found.isOld = entry.old.present ? atName == entry.old : !atName.present;
  found.isNew = atName == entry.fresh;
  if (!entry.old.present || found.isOld) {
    found.oldThere = true;
  } else if (atTemporary == entry.old) {
    found.oldAt = entry.temporary;
  } else if (!entry.backup.empty() &&
             IdentityAt(folderFd, entry.backup).present) {
    // A backup is made whole under another name, then renamed to K.
    found.oldAt = entry.backup;
  }
  found.oldThere = found.oldThere || !found.oldAt.empty();
  found.newThere = found.isNew || atTemporary == entry.fresh;
  return found;
}

std::string Which(const Found& found) {
  const IntentEntry& entry = *found.entry;
  if (found.isNew)
    return entry.name + " is the new one";
  if (found.isOld)
    return entry.name + (entry.old.present ? " is the old one" : " is absent");
  if (!found.present)
    return entry.name + " is missing";
  return entry.name + " is neither the old one nor the new one";
}

std::string Pair(const std::vector<Found>& founds) {
  std::string text;
  for (const Found& found : founds)
    text += (text.empty() ? "" : ", ") + Which(found);
  return text;
}

int RenameAt(int folderFd, const std::string& from, const std::string& to) {
  return SystemCall("renameat", [&] {
    return renameat(folderFd, from.c_str(), folderFd, to.c_str());
  });
}

// Puts the old version of each bulletin back at its name; gives errno.
int PutOldBack(int folderFd, const std::vector<Found>& founds) {
  for (const Found& found : founds) {
    const IntentEntry& entry = *found.entry;
    if (found.isOld)
      continue;
    int result = entry.old.present
                     ? RenameAt(folderFd, found.oldAt, entry.name)
                     : SystemCall("unlinkat", [&] {
                         return unlinkat(folderFd, entry.name.c_str(), 0);
                       });
    if (result != 0 && !(errno == ENOENT && !entry.old.present))
      return errno;
  }
  return 0;
}

// Puts the new version of each bulletin at its name; gives errno.
int PutNewInPlace(int folderFd, const std::vector<Found>& founds) {
  for (const Found& found : founds)
    if (!found.isNew &&
        RenameAt(folderFd, found.entry->temporary, found.entry->name) != 0)
      return errno;
  return 0;
}

// Renames `from` to `to` unless `to` exists; gives errno.
int RenameNew(int folderFd, const std::string& from, const std::string& to) {
  if (SystemCall("renameat2", [&] {
        return renameat2(folderFd, from.c_str(), folderFd, to.c_str(),
                         RENAME_NOREPLACE);
      }) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // No such flag on this file system: looked at first, under the lock.
  if (IdentityAt(folderFd, to).present)
    return EEXIST;
  return RenameAt(folderFd, from, to) == 0 ? 0 : errno;
}

// Moves each old version that a work name holds to a kept name, which no
// run removes; gives errno.
int KeepOldVersions(int folderFd, const std::vector<Found>& founds) {
  for (const Found& found : founds) {
    if (found.oldAt.empty())
      continue;
    const std::string kept = KeptName(found.entry->name);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      std::string name = attempt == 0 ? kept
                                      : kept.substr(0, kept.rfind('-') + 1) +
                                            std::to_string(attempt) + "-" +
                                            found.entry->name;
      error = RenameNew(folderFd, found.oldAt, name);
    }
    if (error != 0)
      return error;
  }
  return 0;
}

void RemoveRecord(int folderFd, const std::string& folder,
                  const std::string& record) {
  if (SystemCall("unlinkat",
                 [&] { return unlinkat(folderFd, record.c_str(), 0); }) != 0 &&
      errno != ENOENT)
    Say("cannot remove " + JoinPath(folder, record) + ": " +
        std::strerror(errno));
}

// Finishes or undoes the commit of one record; gives the failure of a step
// that could not be made.
FailureNumber Recover(int folderFd, const std::string& folder,
                      const std::string& record,
                      const std::vector<IntentEntry>& entries) {
  std::vector<Found> founds;
  bool allOld = true, allNew = true, oldThere = true, newThere = true;
  for (const IntentEntry& entry : entries) {
    founds.push_back(Look(folderFd, entry));
    allOld &= founds.back().isOld;
    allNew &= founds.back().isNew;
    oldThere &= founds.back().oldThere;
    newThere &= founds.back().newThere;
  }
  // Killed before the first name changed, or after the last: the pair is
  // whole, and the work files are leftovers.
  if (allOld || allNew) {
    RemoveRecord(folderFd, folder, record);
    return FailureNumber::None;
  }
  const std::string found = Pair(founds);
  std::string said = "an interrupted run left the bulletins in " + folder +
                     " half replaced (" + found + ")";
  int error = 0;
  if (oldThere) {
    error = PutOldBack(folderFd, founds);
    if (error == 0) {
      Say(said + ": the old ones are back");
      RemoveRecord(folderFd, folder, record);
      return FailureNumber::None;
    }
  } else if (newThere) {
    error = PutNewInPlace(folderFd, founds);
    if (error == 0) {
      Say(said + ": an old one was gone, so that run's new ones are in place");
      RemoveRecord(folderFd, folder, record);
      return FailureNumber::None;
    }
  } else {
    // Until a run writes them all, every run says which is which.
    error = KeepOldVersions(folderFd, founds);
    if (error == 0) {
      std::vector<std::string> names;
      for (const IntentEntry& entry : entries)
        names.push_back(entry.name);
      unsettled.push_back({.record = record, .names = names});
      Say(said +
          "; neither the old pair nor the new one can be made whole "
          "of what is left, until a run writes them all (" +
          JoinPath(folder, record) + ")");
      return FailureNumber::None;
    }
  }
  Say(said + "; cannot make it whole (" + std::strerror(error) +
      "): nothing more is written until it is");
  return FailureForErrno(error, HostOperation::Create);
}

}  // namespace

FileIdentity IdentityAt(int folderFd, const std::string& name) {
  struct stat info;
  if (folderFd < 0 || name.empty()) {
    errno = ENOENT;
    return {};
  }
  if (SystemCall("newfstatat", [&] {
        return fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
      }) != 0)
    return {};
  return {.present = true,
          .inode = static_cast<unsigned long long>(info.st_ino),
          .size = static_cast<long long>(info.st_size),
          .seconds = static_cast<long long>(info.st_mtim.tv_sec),
          .nanoseconds = info.st_mtim.tv_nsec};
}

bool IsRecordName(std::string_view name) {
  return name.starts_with(".irtall-") && name.ends_with(kRecordSuffix);
}

int WriteIntentRecord(int folderFd, const std::vector<IntentEntry>& entries,
                      std::string& recordName) {
  std::string bytes;
  auto field = [&bytes](std::string_view text) {
    bytes += text;
    bytes += '\0';
  };
  field(kRecordMagic);
  field(std::to_string(entries.size()));
  for (const IntentEntry& entry : entries) {
    field(entry.name);
    field(entry.temporary);
    field(entry.backup);
    field(IdentityText(entry.old));
    field(IdentityText(entry.fresh));
  }
  field(kRecordEnd);
  // The record is named as the run's temporary files are, but its own end.
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = TemporaryFileName();
    name.replace(name.size() - 4, 4, kRecordSuffix);
    fd = SystemCall("openat", [&] {
      return RetryInterrupted([&] {
        return openat(folderFd, name.c_str(),
                      O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      });
    });
    if (fd < 0 && errno != EEXIST)
      return errno;
  }
  if (fd < 0)
    return EEXIST;
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    ssize_t put = RetryInterrupted([&] {
      return SystemCall("write", [&] {
        return write(fd, bytes.data() + done, bytes.size() - done);
      });
    });
    if (put < 0)
      error = errno;
    else if (put == 0)
      error = ENOSPC;
    done += put > 0 ? static_cast<std::size_t>(put) : 0;
  }
  if (error == 0)
    error = SyncFd(fd);
  if (SystemCall("close", [&] { return close(fd); }) != 0 && error == 0 &&
      errno != EINTR)
    error = errno;
  // The record's name must be on the disk before any bulletin's changes.
  if (error == 0)
    error = SyncFd(folderFd);
  if (error != 0) {
    unlinkat(folderFd, name.c_str(), 0);
    return error;
  }
  recordName = name;
  return 0;
}

void RemoveIntentRecords(int folderFd, const std::string& folder,
                         const std::string& recordName,
                         const std::vector<std::string>& names) {
  RemoveRecord(folderFd, folder, recordName);
  std::erase_if(unsettled, [&](const Unsettled& earlier) {
    for (const std::string& name : earlier.names)
      if (std::find(names.begin(), names.end(), name) == names.end())
        return false;
    RemoveRecord(folderFd, folder, earlier.record);
    return true;
  });
}

FailureNumber RecoverCommits(int folderFd, const std::string& folder,
                             const std::vector<std::string>& records) {
  unsettled.clear();
  for (const std::string& record : records) {
    int error = 0;
    std::optional<std::vector<std::string>> fields =
        ReadFields(folderFd, record, error);
    if (!fields) {
      if (error == ENOENT)
        continue;
      Say("cannot read " + JoinPath(folder, record) +
          ", the record of an interrupted run: " + std::strerror(error));
      return FailureForErrno(error, HostOperation::OpenInput);
    }
    std::optional<std::vector<IntentEntry>> entries = ParseRecord(*fields);
    if (!entries) {
      if (SystemCall("unlinkat", [&] {
            return unlinkat(folderFd, record.c_str(), 0);
          }) == 0)
        Tell("removed " + JoinPath(folder, record) +
             ", left by an earlier run");
      continue;
    }
    if (FailureNumber failure = Recover(folderFd, folder, record, *entries);
        failure != FailureNumber::None)
      return failure;
  }
  return FailureNumber::None;
}

}  // namespace irtall::host

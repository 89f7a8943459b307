// SPDX-License-Identifier: MIT
// DOSBox short names on the host: a component of the form PREFIX~N that
// names no host entry as it stands is matched against the short names DOSBox
// gives the long names of the folder, in the order the folder lists them.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/dos_names.h"
#include "host/drive_tree.h"
#include "host/name_lookup.h"

namespace irtall::host {

namespace {

// Only queues the note in the state ThisThreadLookups gives; nothing is printed here, and the
// notes wait until TakeLookupNotes collects them.
void Note(LookupNote::Kind kind, std::string key, std::string text) {
  ThisThreadLookups().notes.push_back(
      {.kind = kind, .key = std::move(key), .text = std::move(text)});
}

// Needs `found.match` to be set, since it is dereferenced without a check; it and the candidates
// are positions in `names`, so `names` must be the very list that was matched.
void TellDoubt(const std::string& folder, const std::string& component,
               const std::vector<std::string>& names,
               const ShortNameMatch& found) {
  std::string candidates;
  for (std::size_t at = 0; at < found.candidates.size(); ++at) {
    // The separator goes before each name: candidates A, B and C give "A", "B" or "C", and two
    // give "A" or "B".
    candidates += at == 0                             ? ""
                  : at + 1 == found.candidates.size() ? " or "
                                                      : ", ";
    candidates += "\"" + names[found.candidates[at]] + "\"";
  }
  // The NUL between folder and component keeps the key unambiguous, as no host path can contain
  // one.
  Note(LookupNote::Kind::ShortNameDoubt, folder + '\0' + component,
       component + " in " + folder + " may be " + candidates +
           ": DOSBox numbers such names in the order the folder lists them, "
           "which took \"" +
           names[*found.match] +
           "\"; give them names that fit 8.3 (8 characters, a dot and 3) to be "
           "sure");
}

}  // namespace

// Appends to `names` without clearing it, in the order readdir gives, which the short name
// numbering depends on. Gives 0 or an errno; after a failure part way, the names read so far stay
// in `names`.
int ReadHostNames(const std::string& folder, std::vector<std::string>& names) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr)
    return errno;
  for (;;) {
    // readdir gives null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr)
      break;
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  // Saved first, because closedir may change errno.
  int error = errno;
  closedir(listing);
  return error;
}

// A folder that cannot be read is Failed with its errno, while one read through without a match is
// Missing.
EntryLookup LookUpShortName(const std::string& folder,
                            const std::string& component) {
  std::vector<std::string> names;
  if (int error = ReadHostNames(folder, names); error != 0)
    return {.outcome = Outcome::Failed, .error = error};
  ShortNameMatch found = MatchShortName(component, names);
  if (!found.match)
    return {.outcome = Outcome::Missing};
  // Doubt only adds a note; the match is still given as Found.
  if (!found.candidates.empty())
    TellDoubt(folder, component, names, found);
  return {.outcome = Outcome::Found, .hostName = names[*found.match]};
}

void NoteSharedNames(const std::string& folder, std::string_view dosName,
                     const std::string& taken,
                     const std::vector<std::string>& others) {
  std::string passed;
  for (const std::string& other : others)
    passed += (passed.empty() ? "" : ", ") + JoinPath(folder, other);
  // The others are found, as in DOSBox, under the short names it gives them.
  std::vector<std::string> names;
  std::vector<std::string> shortNames;
  if (ReadHostNames(folder, names) == 0)
    shortNames = DosboxShortNames(names);
  std::string reached;
  bool allReached = true;
  for (const std::string& other : others) {
    auto name = std::find(names.begin(), names.end(), other);
    std::string shortName =
        name == names.end()
            ? ""
            : shortNames[static_cast<std::size_t>(name - names.begin())];
    // One name without a short name is enough to drop the closing remark about DOSBox's short
    // names from the whole note.
    allReached = allReached && !shortName.empty();
    reached += (reached.empty() ? "" : ", ") + JoinPath(folder, other) +
               (shortName.empty() ? " is never seen" : " is " + shortName);
  }
  Note(LookupNote::Kind::SharedName, folder + "\0=" + std::string(dosName),
       JoinPath(folder, taken) + " and " + passed + " have the same DOS name " +
           std::string(dosName) + "; " + JoinPath(folder, taken) +
           " was taken, and " + reached +
           (allReached ? others.size() == 1 ? " (DOSBox's short name)"
                                            : " (DOSBox's short names)"
                       : ""));
}

// The exchange leaves an empty list behind, so each note is handed out once.
std::vector<LookupNote> TakeLookupNotes() {
  return std::exchange(ThisThreadLookups().notes, {});
}

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
// The case-insensitive 8.3 name lookup's notes and state of a thread
// (name_lookup_posix.cc, short_names_posix.cc).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace irtall::host {

// A warning of a name lookup, with the key under which it is told once a
// run: a DOSBox short name that more than one host name may have, host
// names that share one DOS name.
struct LookupNote {
  enum class Kind { ShortNameDoubt, SharedName };
  Kind kind;
  std::string key;
  std::string text;
};
// The notes of the name lookups this thread made since it last asked, one
// for each time a lookup met the doubt: telling each once is the caller's,
// in the order the run wants them told.
std::vector<LookupNote> TakeLookupNotes();
// The lookups of this thread start afresh, for a piece of work of their own
// (an area): the notes not taken are dropped, and nothing found before is
// taken over.
void BeginLookups();

// The host path of the resolved name of a file that this thread's lookups
// found just before (a file list the run opened), from what they hold,
// asking the host at most once; where they hold too little, ExplainName's.
std::string FoundHostPath(std::string_view resolvedName);

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
// What the host's calls give back, in one of two shapes by how a refusal
// reaches the sysop.
#pragma once

#include <optional>
#include <string>

#include "host/failure_number.h"

namespace irtall::host {

// A call that can fail in the board's terms gives its failure as a failure
// number, which the support service that made the call raises: Result<T>
// holds the value, meaningful only while `failure` is None. A call with no
// value gives the FailureNumber alone (None: done).
template <class T>
struct Result {
  T value{};
  FailureNumber failure = FailureNumber::None;

  bool ok() const { return failure == FailureNumber::None; }
};

// A call whose refusal is told to the sysop in words and raises nothing
// (the drives' set-up, a host file outside the board, an answer written to
// the standard output) gives the words: a Problem is one line of UTF-8, the
// system's reason or a sentence of the host's, and none when the call did
// its work. Told<T> holds the value, meaningful only while there is no
// problem; a call with no value gives the Problem alone.
using Problem = std::optional<std::string>;
template <class T>
struct Told {
  T value{};
  Problem problem;

  bool ok() const { return !problem; }
};

}  // namespace irtall::host

// SPDX-License-Identifier: MIT
// The board's files as the failure report tells of them: what a failure was
// working on, with the causes particular to it.
#pragma once

#include "support/failure.h"

namespace irtall::bulletin {

// AREAS\FAREA1.BBS, the area list, read by records of three lines.
extern const support::FailureSubject kAreaListSubject;
// An area's FILES.BBS, read by lines with the size field in columns 14-21.
extern const support::FailureSubject kFileListSubject;
// DISPLAY\BULL<n>.ANS or .ASC, written.
extern const support::FailureSubject kBulletinSubject;
// The grand totals of the areas' bytes.
extern const support::FailureSubject kTotalsSubject;

}  // namespace irtall::bulletin

// SPDX-License-Identifier: MIT
// The folder of a DOS file name surveyed as the board's lookups see it: its
// entries, which entry a name finds, and each file's size and date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/folder_survey.h"

namespace irtall::support {

// The folder that holds the file `name` ("FILES\UTIL\FILES.BBS"); raises the
// failure of a name DOS refuses or a folder that cannot be found or listed.
host::FolderSurvey SurveyFolderOf(std::string_view name);
// The size and date of entry `index`, a link followed; raises the failure of
// a file that may not be asked.
host::FileFacts FactsOf(const host::FolderSurvey& survey, std::size_t index);
// Lets the lookups forget the listing of the survey's folder, once the
// survey is done with the lookups there.
void ForgetListingOf(const host::FolderSurvey& survey);
// The local date of `seconds` since 1970-01-01 UTC.
host::LocalDate LocalDateOf(std::int64_t seconds);

}  // namespace irtall::support

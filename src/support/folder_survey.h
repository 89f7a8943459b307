// SPDX-License-Identifier: MIT
// The folder of a DOS file name surveyed as the board's lookups see it: its
// entries, which entry a name finds, and each file's size and date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/folder_survey.h"

namespace irtall::support {

class SurveyedFolder {
 public:
  SurveyedFolder(SurveyedFolder&&) noexcept = default;
  SurveyedFolder& operator=(SurveyedFolder&&) noexcept = default;

  const std::string& folder() const { return survey_.folder; }
  // The host name of the file the survey was made for; empty when none.
  const std::string& listHost() const { return survey_.listHost; }
  // In DOS name order; Find and ShortName may add names with no 8.3 form.
  const std::vector<host::SurveyedEntry>& entries() const {
    return survey_.entries;
  }
  // The entry the fitted DOS name `component` finds, as a lookup finds it:
  // its DOS name as it stands, else a DOSBox short name.
  std::optional<std::size_t> Find(std::string_view component) {
    return survey_.Find(component);
  }
  // The short name DOSBox gives entry `index`; empty when it needs none.
  std::string ShortName(std::size_t index) { return survey_.ShortName(index); }
  // The size and date of entry `index`, a link followed; raises the failure
  // of a file that may not be asked. Safe on any thread.
  host::FileFacts Facts(std::size_t index) const;
  // Lets the lookups forget the folder's listing, once the survey is done
  // with the lookups there.
  void ForgetListing() const;

 private:
  friend SurveyedFolder SurveyFolderOf(std::string_view name);
  explicit SurveyedFolder(host::FolderSurvey survey)
      : survey_(std::move(survey)) {}
  host::FolderSurvey survey_;
};

// The folder that holds the file `name` ("UTIL\README.TXT"); raises the
// failure of a name DOS refuses or a folder that cannot be found or listed.
SurveyedFolder SurveyFolderOf(std::string_view name);
// `name` as one component of a DOS name: upper case and fitted to 8.3; none
// for a name DOS refuses, a wildcard among them.
std::optional<std::string> FittedName(std::string_view name);
// The local date of `seconds` since 1970-01-01 UTC.
host::LocalDate LocalDateOf(std::int64_t seconds);

}  // namespace irtall::support

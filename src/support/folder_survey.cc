// SPDX-License-Identifier: MIT
#include "support/folder_survey.h"

#include <string>
#include <utility>

#include "host/dos_names.h"
#include "support/failure.h"
#include "support/file_names.h"

namespace irtall::support {

// Turns the host's folder survey, which reports failures in its results, into calls that raise
// them, each with its own RaiseSite. SurveyFolderOf resolves the name and makes the
// SurveyedFolder, whose methods then work on the survey it owns.
host::FileFacts SurveyedFolder::Facts(std::size_t index) const {
  host::Result<host::FileFacts> facts = survey_.Facts(index);
  if (facts.failure != FailureNumber::None)
    RaiseFailure(facts.failure, RaiseSite::FileFactsRefused);
  return facts.value;
}

void SurveyedFolder::ForgetListing() const {
  host::ForgetListing(survey_.folder);
}

SurveyedFolder SurveyFolderOf(std::string_view name) {
  host::Result<host::FolderSurvey> survey =
      host::SurveyFolder(ResolveName(name));
  // The failure is tested before the value is moved out, so a SurveyedFolder holds only a survey
  // that succeeded.
  if (survey.failure != FailureNumber::None)
    RaiseFailure(survey.failure, RaiseSite::SurveyRefused);
  return SurveyedFolder(std::move(survey.value));
}

std::optional<std::string> FittedName(std::string_view name) {
  return host::FitComponent(name, host::Wildcards::Refused);
}

host::LocalDate LocalDateOf(std::int64_t seconds) {
  return host::LocalDateOf(seconds);
}

}  // namespace irtall::support

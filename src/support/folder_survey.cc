// SPDX-License-Identifier: MIT
#include "support/folder_survey.h"

#include <string>

#include "support/failure.h"
#include "support/file_names.h"

namespace irtall::support {

host::FolderSurvey SurveyFolderOf(std::string_view name) {
  host::FolderSurvey survey = host::SurveyFolder(ResolveName(name));
  if (survey.failure != FailureNumber::None)
    RaiseFailure(survey.failure, RaiseSite::SurveyRefused);
  return survey;
}

host::FileFacts FactsOf(const host::FolderSurvey& survey, std::size_t index) {
  host::FileFacts facts = survey.Facts(index);
  if (facts.failure != FailureNumber::None)
    RaiseFailure(facts.failure, RaiseSite::FileFactsRefused);
  return facts;
}

void ForgetListingOf(const host::FolderSurvey& survey) {
  host::ForgetListing(survey.folder);
}

host::LocalDate LocalDateOf(std::int64_t seconds) {
  return host::LocalDateOf(seconds);
}

}  // namespace irtall::support

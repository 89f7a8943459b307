// SPDX-License-Identifier: MIT
#include "bulletin/area_list.h"

#include <string>
#include <string_view>

#include "support/failure.h"
#include "support/field_reader.h"
#include "support/text_input.h"

namespace irtall::bulletin {

// Reads one area record from file 3, which must be open: ReadDescription takes the first line,
// then ReadAreaFields the two fields after it, so the calls must keep that order.
void ReadDescription(AreaRecord& record) {
  support::ReadRawLine(kAreaListFile, record.description);
}

namespace {

// A failure of `read` names the field that was being read.
template <typename Read>
auto ReadNamed(std::string_view field, Read read) {
  try {
    return read();
  } catch (support::RaisedFailure& failure) {
    // The failure is caught by reference and rethrown as it is, so its number and earlier detail
    // are kept.
    failure.SetDetail(failure.place().detail + ", at its " +
                      std::string(field));
    throw;
  }
}

}  // namespace

void ReadAreaFields(AreaRecord& record) {
  support::BeginFieldRead(kAreaListFile);
  record.numericField =
      ReadNamed("number", [] { return support::ReadNumberField(); });
  record.directory =
      ReadNamed("folder", [] { return support::ReadTextField(); });
  support::EndFieldRead();
}

}  // namespace irtall::bulletin

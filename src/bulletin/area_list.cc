// SPDX-License-Identifier: MIT
#include "bulletin/area_list.h"

#include "support/field_reader.h"
#include "support/text_input.h"

namespace irtall::bulletin {

void ReadDescription(AreaRecord& record) {
  support::ReadRawLine(kAreaListFile, record.description);
}

void ReadAreaFields(AreaRecord& record) {
  support::BeginFieldRead(kAreaListFile);
  record.numericField = support::ReadNumberField();
  record.directory = support::ReadTextField();
  support::EndFieldRead();
}

}  // namespace irtall::bulletin

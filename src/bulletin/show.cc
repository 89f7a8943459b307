#include "bulletin/show.h"

namespace irtall::bulletin {

int ShowBulletin(const std::string&) { return 0; }

}  // namespace irtall::bulletin

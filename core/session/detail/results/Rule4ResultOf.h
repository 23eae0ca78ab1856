#pragma once

#include "core/session/records/master/Rule4Result.h"

namespace korvane::session::detail {

class MasterJob;

/** The rule-4 result a finished master job leaves for its row; invalid unless the job walked a
    rule-4 landing to its end. */
Rule4Result rule4ResultOf(const MasterJob& job);

} // namespace korvane::session::detail

#pragma once

#include "core/session/records/SourceReport.h"
#include "core/text/Fact.h"

namespace korvane::session::detail {

/** A source already as loud as its rule-4 mode at `atLufs`: delivered as is, or its peaks
    limited by `limiterDb` (and the rest taken by `gainDb` when that lowers it by 0.05 dB or
    more), or only turned down by `gainDb` when the limiter took less than 0.05 dB. */
text::Fact rule4AsIsFact(double atLufs, DeliveryMode mode, double limiterDb, double gainDb);

/** As loud as the mode, but its peaks are `overDb` too far over the ceiling to be trimmed. */
text::Fact rule4AsIsTooHotFact(double atLufs, double overDb);

/** A quiet target reached as a ceiling by gain and a little limiting; by gain alone when the
    limiter took less than 0.05 dB. */
text::Fact rule4QuietFact(double targetLufs, double gainDb, double limiterDb);

/** The limiter stopped at its allowance, short of a quiet target by `underLu`. */
text::Fact rule4QuietHeldFact(double limiterDb, double underLu);

} // namespace korvane::session::detail

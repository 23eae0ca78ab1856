/*
 * Chooses the sentence that reports how a rule4 landing treated a source, and fills in its
 * numbers. Each function picks a fact by which steps did something visible at one decimal, then
 * passes the figures through `number`, so they share one format. The argument order belongs to the
 * chosen fact and must change together with it.
 */
#include "core/experiment/Rule4Facts.h"

#include "core/text/Facts.h"

namespace korvane::session::detail {

namespace {

text::Arg number(double v, text::Unit unit)
{
    return text::Arg::value(v, unit, 1, text::Sign::plain, text::Bound::exact);
}

/** The limiter took at least what one decimal shows as 0.1 dB (0.05 dB). */
bool worked(double limiterDb) { return limiterDb >= 0.05; }

} // namespace

// The mode decides first: an as-is delivery reports only its loudness, whatever the other readings
// are.
text::Fact rule4AsIsFact(double atLufs, DeliveryMode mode, double limiterDb, double gainDb)
{
    using text::Unit;
    if (mode == DeliveryMode::asIs)
        return text::Fact::of(text::facts::rule4AsIs, number(atLufs, Unit::lufs));
    // A limiter that took nothing shown (under 0.05 dB) is not named as at work.
    if (!worked(limiterDb))
        return text::Fact::of(text::facts::rule4AsIsGain, number(atLufs, Unit::lufs), number(gainDb, Unit::db));
    // Only a visible reduction is named. With 0.3 dB of limiting, a gain of -0.2 dB is reported
    // beside it, while -0.02 dB would show as zero and is left out.
    if (gainDb <= -0.05)
        return text::Fact::of(text::facts::rule4AsIsPeaksGain, number(atLufs, Unit::lufs), number(limiterDb, Unit::db),
                              number(gainDb, Unit::db));
    return text::Fact::of(text::facts::rule4AsIsPeaks, number(atLufs, Unit::lufs), number(limiterDb, Unit::db));
}

text::Fact rule4AsIsTooHotFact(double atLufs, double overDb)
{
    return text::Fact::of(text::facts::rule4AsIsTooHot, number(atLufs, text::Unit::lufs),
                          number(overDb, text::Unit::db));
}

text::Fact rule4QuietFact(double targetLufs, double gainDb, double limiterDb)
{
    if (!worked(limiterDb))
        return text::Fact::of(text::facts::rule4QuietGain, number(targetLufs, text::Unit::lufs),
                              number(gainDb, text::Unit::db));
    return text::Fact::of(text::facts::rule4Quiet, number(targetLufs, text::Unit::lufs), number(gainDb, text::Unit::db),
                          number(limiterDb, text::Unit::db));
}

text::Fact rule4QuietHeldFact(double limiterDb, double underLu)
{
    return text::Fact::of(text::facts::rule4QuietHeld, number(limiterDb, text::Unit::db),
                          number(underLu, text::Unit::lu));
}

} // namespace korvane::session::detail

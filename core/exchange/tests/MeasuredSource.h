#pragma once

#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"

#include <memory>

#include <array>

namespace korvane::session::detail::fixtures {

inline const char kIntegrated[] = "integratedLufs";
inline const char kTruePeak[] = "truePeakDb";
/** A loudness result's two headline numbers. */
inline const std::array<MeasurementNumber, 2> kLoudness = {
    MeasurementNumber{kIntegrated, sizeof kIntegrated - 1, -14.0, true, MeasurementReason::none, 0},
    MeasurementNumber{kTruePeak, sizeof kTruePeak - 1, -3.0, true, MeasurementReason::none, 0},
};

/** A measured stereo source of spotify whose devices are placed and whose plan awaits nothing. */
inline std::unique_ptr<Session> measuredSession()
{
    auto s = Session::create().session;
    SessionProbe::setSource(*s, 2, 48000, 180u * 48000u);
    for (std::size_t slot = 0; slot < 14; ++slot) {
        SessionProbe::result(*s, slot).status = 1;
        SessionProbe::result(*s, slot).reason = MeasurementReason::none;
    }
    SessionProbe::result(*s, 0).numbers = kLoudness.data();
    SessionProbe::result(*s, 0).numberCount = kLoudness.size();
    SessionProbe::setState(*s, 3, 1, 0);
    Project& p = SessionProbe::project(*s);
    p.target = *rules().find("spotify");
    // The peak clipper off by hand: the plan then waits for no needles measurement.
    p.devices.limiter.hand.needles = {NeedlesMode::off, true};
    s->place(p);
    SessionProbe::setPlacedFlag(*s, 1);
    s->replan();
    return s;
}

} // namespace korvane::session::detail::fixtures

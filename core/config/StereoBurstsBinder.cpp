/*
 * Binds the stereo burst settings, then asks the analyzer itself whether it accepts them as a set.
 */
#include "core/analysis/StereoBandBursts.h"
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

namespace korvane::session::config::detail {

void bindStereoBursts(EngineBinding& binding, TableReader& stereoBursts)
{
    Engine::StereoBursts& s = binding.engine.stereoBursts;
    const Bounds wide{-1e9, 1e9};
    bool all = true;
    // The read stands left of && in the loop body so that it runs for each key even after an
    // earlier failure, and one pass covers them all.
    for (const auto& [key, out] : {std::pair<std::string_view, double*>{"bandLowHz", &s.bandLowHz},
                                   {"bandHighHz", &s.bandHighHz},
                                   {"hopMs", &s.hopMs},
                                   {"baselineMs", &s.baselineMs},
                                   {"enterDb", &s.enterDb},
                                   {"exitDb", &s.exitDb}})
        all = stereoBursts.readNumber(key, out, wide) && all;
    all = stereoBursts.readInt("eventCapacity", &s.eventCapacity) && all;
    stereoBursts.rejectUnread();
    // A set with a failed read is not tried, so the analyzer does not judge incomplete settings.
    if (!all)
        return;
    const analysis::StereoBandBurstsParams params{s.bandLowHz, s.bandHighHz, s.hopMs,        s.baselineMs,
                                                  s.enterDb,   s.exitDb,     s.eventCapacity};
    // The settings must be accepted at each of these rates; the first rejection refuses the whole
    // table on the root and stops, so one bad set yields one refusal.
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        if (!analysis::StereoBandBursts::parametersAccepted(params, 2, rate)) {
            binding.root.refuse("stereoBursts", Refusal::AnalyzerRefuses);
            return;
        }
    }
}

} // namespace korvane::session::config::detail

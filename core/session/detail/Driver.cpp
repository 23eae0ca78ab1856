#include "core/session/detail/Driver.h"

#include "core/session/Session.h"
#include "core/session/detail/StorageOverflow.h"

#include <array>

namespace korvane::session::detail {
namespace {

constexpr std::uint32_t kLastJobId = 4294967295u;

// One row per event: its number, then 1 for the columns 0 to 14 that accept it.
constexpr std::array<std::array<std::uint8_t, 16>, 3> kAllowed = {{
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},
    {2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1},
}};

// The slots the end of the measurement closes when they never reported, in this order.
constexpr Analyzer kUnreported[] = {Analyzer::lowEnd,   Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics,
                                    Analyzer::stereo,   Analyzer::crest,     Analyzer::hum,      Analyzer::bursts,
                                    Analyzer::tempo,    Analyzer::loudness,  Analyzer::clipRuns,
                                    Analyzer::loudnessMeasurement};

} // namespace

std::uint32_t Driver::continueMeasurement(Session& s)
{
    if (s.source_.channels == 0 || s.measurementJob_ != 0 || s.state_ == 3 || s.jobCounter_ == kLastJobId ||
        Session::checkFloatingPointEnvironment())
        return 0;
    if (s.state_ == 4)
        s.state_ = s.haltedFrom_;
    s.jobCounter_ += 1;
    s.measurementJob_ = s.jobCounter_;
    for (MeasurementResult& r : s.results_) {
        if (r.analyzer != static_cast<std::uint8_t>(Analyzer::needles) && r.status == 3) {
            r.status = 0;
            r.reason = MeasurementReason::pending;
        }
    }
    s.revision_ += 1;
    s.replan();
    return s.measurementJob_;
}

bool Driver::allowed(const Session& s, Event event)
{
    const auto row = static_cast<std::size_t>(event);
    if (row >= kAllowed.size())
        storageOverflow();
    return kAllowed[row][1 + s.column()] == 1;
}

bool Driver::measured1(Session& s, std::uint32_t job, std::uint64_t sourceKey)
{
    if (job == 0 || job != s.measurementJob_ || sourceKey != s.source_.key ||
        Session::checkFloatingPointEnvironment() || !allowed(s, Event::firstStageMeasured))
        return false;
    s.state_ = 2;
    s.placedFlag_ = 1;
    s.measurementStage_ = 5;
    s.place(s.project_);
    s.requestNeedles();
    s.replan();
    s.refreshEqCurve();
    s.revision_ += 1;
    return true;
}

bool Driver::measured2(Session& s, std::uint32_t job, std::uint64_t sourceKey)
{
    if (job == 0 || job != s.measurementJob_ || sourceKey != s.source_.key ||
        Session::checkFloatingPointEnvironment() || !allowed(s, Event::secondStageMeasured))
        return false;
    s.state_ = 3;
    s.measurementJob_ = 0;
    for (Analyzer a : kUnreported) {
        MeasurementResult& r = s.results_[static_cast<std::size_t>(a)];
        if (r.status == 0) {
            r.status = 2;
            r.reason = MeasurementReason::notImplemented;
        }
    }
    s.replan();
    s.revision_ += 1;
    return true;
}

} // namespace korvane::session::detail

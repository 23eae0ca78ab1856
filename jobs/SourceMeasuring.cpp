#include "jobs/SourceMeasuring.h"

#include "core/session/Session.h"
#include "core/session/records/measurement/SourceKey.h"

#include <algorithm>
#include <chrono>
#include <cfenv>
#include <memory>
#include <thread>

namespace orvello::vantrel {

using korvane::units::StepResult;

namespace {

/** How long a unit that waits for another leaves its core before it looks again. */
constexpr std::chrono::microseconds kWaitingStep{50};

/** The samples a key takes in between two looks at a cancel: a few milliseconds' work. */
constexpr std::uint64_t kKeyStep = std::uint64_t(1) << 20;

} // namespace

std::optional<std::uint64_t> SourceMeasuring::keyOf(const korvane::session::Pcm& pcm, const std::atomic<bool>& cancel,
                                                     const std::function<void(double)>& progress)
{
    const double samples = static_cast<double>(pcm.frames) * static_cast<double>(pcm.channelCount);
    korvane::session::detail::SourceKeyHasher hasher(pcm);
    double done = 0;
    for (;;)
    {
        if (cancel.load())
            return std::nullopt;
        const bool whole = hasher.step(kKeyStep);
        done += static_cast<double>(kKeyStep);
        if (progress)
            progress(whole || !(samples > 0) ? 1.0 : std::min(done / samples, 1.0));
        if (whole)
            return hasher.key();
    }
}

void SourceMeasuring::prepare(korvane::session::Session& session, bool apart)
{
    // The masters' sessions measure their own needles: a measurement alone needs none.
    session.measureOnly();
    if (apart)
        session.measureApart();
}

bool SourceMeasuring::runUnits(korvane::session::Session& session, korvane::session::SourceAnalyserUnits& units,
                               const std::atomic<bool>& cancel, const std::function<void(double)>& advance,
                               const UnitCrew::Spread& spread)
{
    const std::size_t count = units.count();
    const std::unique_ptr<std::atomic<double>[]> fractions(new std::atomic<double>[count]);
    for (std::size_t i = 0; i < count; ++i)
        fractions[i].store(0.0);
    // The first stage's share of the bar, which this thread's steps of the session fill.
    double first = 0.0;
    const auto fractionNow = [&] {
        return unitsFraction(
            units, [&](std::size_t i) { return units.fractionLive(i) ? units.fraction(i) : fractions[i].load(); },
            first);
    };
    // The heaviest units go first, one helper each: this thread steps the session's first stage
    // meanwhile and then takes what is left, so the units end even when no helper ever starts.
    const UnitCrew crew(spread, count);
    std::uint32_t ticks = 0;
    const bool whole = crew.run(
        static_cast<std::int32_t>(count),
        [&](std::int32_t unit) {
            const auto i = static_cast<std::size_t>(unit);
            // The core refuses to work under a flushing or non-nearest environment.
            std::fesetenv(FE_DFL_ENV);
            const bool done = units.step(i);
            fractions[i].store(units.fraction(i));
            if (!done && units.waits(i))
            {
                // Its part waits for another unit at work, a fraction of a stretch's time:
                // the core goes to the others meanwhile rather than to a spin.
                std::this_thread::sleep_for(kWaitingStep);
                return StepResult::waiting;
            }
            if (!done)
                return StepResult::running;
            return units.ended(i) ? StepResult::done : StepResult::failed;
        },
        [&] { return cancel.load(); },
        [&] {
            if (++ticks % 8 == 0)
                advance(fractionNow());
        },
        [&] {
            if (session.awaitsAnalyserUnits())
                return StepResult::done;
            const korvane::session::StepReport report = session.step(16);
            const int state = session.state();
            for (const auto& event : session.events())
                if (event.kind == korvane::session::NotificationKind::progress)
                    first = std::max(first, std::min(fractionOf(state, event.phase), kFirstStage));
            advance(fractionNow());
            // A refused step, or a session idle before its analysers, measures nothing more.
            if (report.refused || (report.idle && !session.awaitsAnalyserUnits()))
                return StepResult::failed;
            return StepResult::running;
        });
    if (!whole || cancel.load())
        return false;
    first = kFirstStage;
    advance(fractionNow());
    return true;
}

SourceMeasuring::End SourceMeasuring::run(korvane::session::Session& session, const std::atomic<bool>& cancel,
                                          const std::function<void(double)>& progress, const UnitCrew::Spread& spread)
{
    using korvane::session::NotificationKind;

    double last = 0.0;
    const std::function<void(double)> advance = [&](double value) {
        if (value <= last)
            return;
        last = value;
        if (progress)
            progress(value);
    };
    // The analysers need nothing of the first stage: their units start at once, beside it.
    if (std::unique_ptr<korvane::session::SourceAnalyserUnits> units = session.analyserUnits())
    {
        if (!runUnits(session, *units, cancel, advance, spread))
            return cancel.load() ? End::cancelled : End::stopped;
        session.adoptAnalyserUnits(std::move(units));
    }
    for (;;)
    {
        if (session.state() == codeOf(korvane::session::SessionState::Measured))
            return End::measured;
        if (cancel.load())
            return End::cancelled;
        const korvane::session::StepReport report = session.step(16);
        // A refused step does no work and would refuse again: nothing more can be measured.
        if (report.refused)
            return End::stopped;
        const int state = session.state();
        for (const auto& event : session.events())
            if (event.kind == NotificationKind::progress)
                advance(fractionOf(state, event.phase));
        if (report.idle && session.state() != codeOf(korvane::session::SessionState::Measured))
            return End::stopped;
    }
}

double SourceMeasuring::fractionOfUnits(const korvane::session::SourceAnalyserUnits& units,
                                        const std::function<double(std::size_t)>& unit)
{
    return unitsFraction(units, unit, kFirstStage);
}

double SourceMeasuring::unitsFraction(const korvane::session::SourceAnalyserUnits& units,
                                      const std::function<double(std::size_t)>& unit, double first)
{
    double done = 0.0;
    bool all = true;
    for (std::size_t i = 0; i < units.count(); ++i)
    {
        const double f = std::clamp(unit(i), 0.0, 1.0);
        done += units.weight(i) * f;
        all = all && f == 1.0;
    }
    // The weights' sum may miss 1 by a rounding: units that have all ended fill their share.
    return first + (1.0 - kFirstStage) * (all ? 1.0 : std::clamp(done, 0.0, 1.0));
}

double SourceMeasuring::fractionOf(int state, const korvane::session::Phase& phase)
{
    using korvane::session::PhaseKind;
    if (state <= korvane::session::codeOf(korvane::session::SessionState::Loaded))
    {
        if (phase.kind == PhaseKind::scan)
            return phase.bar ? kFirstStage * std::clamp(*phase.bar, 0.0, 1.0) : 0.0;
        return kFirstStage;
    }
    return kFirstStage + (1.0 - kFirstStage) * std::clamp(phase.fraction, 0.0, 1.0);
}

} // namespace orvello::vantrel

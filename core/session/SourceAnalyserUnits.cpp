// The source analysers as independent work units: each runs the steps the session's second stage
// runs for its analyser, over a workspace and a record of its own, and leaves its status and
// store for the session to close in its stage order.

#include "core/session/SourceAnalyserUnits.h"

#include "core/session/detail/measurement/AnalyserSteps.h"
#include "core/session/detail/measurement/MeasurementStore.h"
#include "core/session/detail/StorageOverflow.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>

namespace korvane::session {

namespace detail {

/** One analyser (the trio: all three low-end analysers) run from its make to its status. */
struct AnalyserUnit
{
    /** The analyser of the unit; lowEnd for the trio. */
    Analyzer analyzer = Analyzer::lowEnd;
    MeasurementWorkspace workspace;
    SourceMeasurementState record;
    /** The trio member whose rows and status run (0..2). */
    std::size_t member = 0;
    bool ended = false;
};

} // namespace detail

namespace {

/** The units' analysers, the heaviest first by the engine's analysis weights. */
constexpr std::array<Analyzer, 7> kUnitAnalyzers{Analyzer::crest,     Analyzer::lowEnd, Analyzer::hum,
                                                 Analyzer::forensics, Analyzer::bursts, Analyzer::tempo,
                                                 Analyzer::stereo};

constexpr std::array<Analyzer, 3> kTrio{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow};

double unitWeight(Analyzer a)
{
    if (a != Analyzer::lowEnd)
        return detail::analysisWeight(a);
    double w = 0.0;
    for (const Analyzer x : kTrio)
        w += detail::analysisWeight(x);
    return w;
}

} // namespace

SourceAnalyserUnits::SourceAnalyserUnits()
{
    double total = 0.0;
    for (std::size_t i = 0; i < kUnitAnalyzers.size(); ++i)
    {
        weights_[i] = unitWeight(kUnitAnalyzers[i]);
        total += weights_[i];
    }
    for (double& w : weights_)
        w = total > 0.0 ? w / total : 0.0;
}

SourceAnalyserUnits::~SourceAnalyserUnits() = default;

std::span<const Analyzer> SourceAnalyserUnits::analyzers()
{
    return kUnitAnalyzers;
}

std::unique_ptr<SourceAnalyserUnits> SourceAnalyserUnits::make(const Pcm& pcm, std::uint8_t bitDepth,
                                                               std::uint64_t key)
{
    std::unique_ptr<SourceAnalyserUnits> units(new (std::nothrow) SourceAnalyserUnits);
    if (!units || pcm.channelCount > units->channels_.size())
        return nullptr;
    for (std::uint32_t c = 0; c < pcm.channelCount; ++c)
        units->channels_[c] = pcm.channels[c];
    units->pcm_ = {units->channels_.data(), pcm.channelCount, pcm.frames, pcm.sampleRate};
    units->bitDepth_ = bitDepth;
    units->key_ = key;
    for (std::size_t i = 0; i < kUnitAnalyzers.size(); ++i)
    {
        units->units_[i].reset(new (std::nothrow) detail::AnalyserUnit);
        if (!units->units_[i])
            return nullptr;
        units->units_[i]->analyzer = kUnitAnalyzers[i];
    }
    return units;
}

bool SourceAnalyserUnits::ended(std::size_t i) const
{
    return i >= units_.size() || !units_[i] || units_[i]->ended;
}

double SourceAnalyserUnits::weight(std::size_t i) const
{
    return i < weights_.size() ? weights_[i] : 0.0;
}

double SourceAnalyserUnits::fraction(std::size_t i) const
{
    if (ended(i))
        return 1.0;
    const detail::SourceMeasurementState& m = units_[i]->record;
    if (m.phase >= 2)
        return 1.0;
    if (m.phase == 0 || pcm_.frames == 0)
        return 0.0;
    return static_cast<double>(m.framesFed) / static_cast<double>(pcm_.frames);
}

bool SourceAnalyserUnits::step(std::size_t i)
{
    if (ended(i))
        return true;
    detail::AnalyserUnit& u = *units_[i];
    detail::SourceMeasurementState& m = u.record;
    detail::AnalyserSteps steps{u.workspace, m};
    const Analyzer a = u.analyzer;
    const bool trio = a == Analyzer::lowEnd;
    const std::span<const Analyzer> mine = trio ? std::span<const Analyzer>(kTrio) : std::span<const Analyzer>(&u.analyzer, 1);
    // Ends the unit: its stores go to its analysers' outcomes, its analysers are freed.
    const auto end = [&] {
        for (const Analyzer x : mine)
        {
            Outcome& o = outcomes_[static_cast<std::size_t>(x)];
            o.ended = true;
            o.store = std::move(m.stores[static_cast<std::size_t>(x)]);
            u.workspace.release(x);
        }
        u.ended = true;
    };
    const auto refuse = [&](MeasurementReason why) {
        for (const Analyzer x : mine)
        {
            outcomes_[static_cast<std::size_t>(x)].status = 2;
            outcomes_[static_cast<std::size_t>(x)].reason = why;
        }
        end();
    };
    switch (m.phase)
    {
    case 0:
    {
        const detail::MeasurementPlan plan =
            detail::MeasurementPlan::storageFor(pcm_, detail::MeasurementPlan::parametersFor(pcm_));
        const bool supported = trio ? std::all_of(kTrio.begin(), kTrio.end(),
                                                  [&](Analyzer x) { return plan.entry(x).supported; })
                                    : plan.entry(a).supported;
        if (!supported)
            refuse(MeasurementReason::unsupported);
        else if (!steps.make(a, pcm_, plan))
            refuse(MeasurementReason::memory);
        break;
    }
    case 1: steps.feed(a, pcm_); break;
    case 2: steps.finish(a, pcm_, bitDepth_); break;
    case 3:
        if (a == Analyzer::crest)
            steps.crestRows();
        else
            steps.rows(trio ? kTrio[u.member] : a);
        break;
    case 4:
        if (a == Analyzer::crest)
        {
            steps.crestActivity();
            break;
        }
        [[fallthrough]];
    case 5:
    {
        if (m.phase == 5 && a != Analyzer::crest)
            detail::storageOverflow();
        const Analyzer x = trio ? kTrio[u.member] : a;
        const detail::AnalyserSteps::Status s = steps.status(x, pcm_.channelCount);
        Outcome& o = outcomes_[static_cast<std::size_t>(x)];
        o.status = s.status;
        o.reason = s.reason;
        if (trio && u.member + 1 < kTrio.size())
        {
            // The next trio member's rows, from the analysers the shared pass finished.
            u.member += 1;
            m.phase = 3;
            m.rowCursor = 0;
            break;
        }
        end();
        break;
    }
    default: detail::storageOverflow();
    }
    return u.ended;
}

} // namespace korvane::session

// The source analysers as independent work units: each runs the steps the session's second stage
// runs for its analyser, over a workspace and a record of its own, and leaves its status and
// store for the session to close in its stage order. The band crest's feed runs in three: a bank
// per channel a few stretches ahead, and the crest's own unit summing the stretches in order.

#include "core/session/SourceAnalyserUnits.h"

#include "core/analysis/BandCrest.h"
#include "core/session/detail/measurement/AnalyserSteps.h"
#include "core/session/detail/measurement/MeasurementStore.h"
#include "core/session/detail/results/LowEndResults.h"
#include "core/analysis/LowEnd.h"
#include "core/numbers/StorageOverflow.h"
#include "core/units/StagedRing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <optional>
#include <span>

namespace korvane::session {

namespace detail {

/** One analyser (or two of the low-end trio) run from its make to its status, or one channel's
    bank of the crest's feed. */
struct AnalyserUnit
{
    /** The analyser of the unit; lowEnd150 for the low-end pair; crest for the crest's banks. */
    Analyzer analyzer = Analyzer::lowEnd;
    /** The channel of a crest bank unit; -1 for an analyser's unit. */
    int bank = -1;
    MeasurementWorkspace workspace;
    SourceMeasurementState record;
    /** The member whose rows and status run (the pair's 0..1). */
    std::size_t member = 0;
    /** For a low-end unit: its analysers' outcomes are written. */
    bool closed = false;
    /** For the spectral low-end unit: the pair's unit, whose close it runs after its own. */
    AnalyserUnit* closes = nullptr;
    std::atomic<bool> ended{false};
    /** For a crest unit: its last step found nothing it could do. */
    bool waited = false;
    /** For a crest unit: what it remembers of the other crest units' steps while it waits. */
    units::StagedRing<3>::Patience patience{};
};

/**
    The crest's feed between its units, on a staged ring (korvane::units::StagedRing): stretch k (the
    source's frames from k x 1,024 on, as the stage feeds them) goes through bank c into slot k of
    the ring, each channel's samples and band values, and the crest's unit sums the slot once
    every channel's bank has filled it. A bank runs at most kSlots stretches ahead of the sums.
    Each part runs under its stage's token, held for the part's scope; the stages' counts hand the
    slots over, and their ends close the feed: the sums end once the crest is fed (or refused
    before it), each bank once the sums ended or it banked every stretch.
*/
struct CrestPipe
{
    static constexpr std::uint64_t kSlots = 4;
    static constexpr std::uint64_t kFrames = AnalyserSteps::kFeedFrames;
    /** Per slot and channel: 4 samples and 16 band values per frame. */
    static constexpr std::size_t kSamples = 4 * kFrames;
    static constexpr std::size_t kBands = 16 * kFrames;
    static constexpr std::size_t kSlotChannel = kSamples + kBands;
    /** The ring's stages: a bank per channel, then the sums over the channels. */
    enum Stage : std::size_t { firstBank = 0, sums = 2 };
    using Ring = units::StagedRing<3>;

    std::unique_ptr<float[]> slots;
    std::uint32_t channels = 0;
    std::uint64_t stretches = 0;
    /** The crest's analyser, set before `open`. */
    analysis::BandCrest* crest = nullptr;
    /** The crest is made: its banks may run. */
    std::atomic<bool> open{false};
    /** The stretches each bank has filled and the sums have taken (while the feed runs, the
        crest's fraction), each part's token and end, and the steps of the crest's unit and its
        banks': a unit that is being stepped does its part itself. */
    Ring stages;

    float* samples(std::uint64_t stretch, std::size_t channel) const
    {
        return slots.get() + ((stretch % kSlots) * channels + channel) * kSlotChannel;
    }
    float* bands(std::uint64_t stretch, std::size_t channel) const { return samples(stretch, channel) + kSamples; }
    std::uint64_t summed() const { return static_cast<std::uint64_t>(stages.passed(sums)); }
    std::uint64_t banked(std::size_t channel) const { return static_cast<std::uint64_t>(stages.passed(channel)); }
    /** The crest's feed is over (fed, or refused before it): its banks end. */
    bool closed() const { return stages.state(sums) != units::StepResult::running; }
};

} // namespace detail

namespace {

/** The low-end trio in two units: the member that runs the spectrum, and the other two, which
    take its band findings once both are fed. */
constexpr std::array<Analyzer, 1> kSpectral{Analyzer::lowEnd};
constexpr std::array<Analyzer, 2> kPair{Analyzer::lowEnd150, Analyzer::infraLow};

bool lowUnit(Analyzer a)
{
    return a == Analyzer::lowEnd || a == Analyzer::lowEnd150;
}

std::span<const Analyzer> lowMembers(Analyzer a)
{
    return a == Analyzer::lowEnd ? std::span<const Analyzer>(kSpectral) : std::span<const Analyzer>(kPair);
}

analysis::LowEnd* lowEndOf(detail::MeasurementWorkspace& w, Analyzer a)
{
    return a == Analyzer::lowEnd ? w.lowEnd.get() : a == Analyzer::infraLow ? w.infraLow.get() : w.lowEnd150.get();
}

/** The units' analysers, the heaviest first by the engine's analysis weights. */
constexpr std::array<Analyzer, 7> kUnitAnalyzers{Analyzer::crest,     Analyzer::lowEnd, Analyzer::hum,
                                                 Analyzer::forensics, Analyzer::bursts, Analyzer::tempo,
                                                 Analyzer::stereo};

constexpr std::array<Analyzer, 3> kTrio{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow};

/** The units in the order to start them: the crest's two banks, which sum the stretches behind
    them while they lack room, then the other analysers' by weight, and last the crest's own
    unit, which makes and closes the crest and sums beside the banks when a thread is left for
    it. A unit of its own for the sums from the start would hold a thread that mostly waits. */
struct UnitKind
{
    Analyzer analyzer;
    int bank;
};
constexpr std::array<UnitKind, SourceAnalyserUnits::kUnits> kUnitKinds{{
    {Analyzer::crest, 0},
    {Analyzer::crest, 1},
    {Analyzer::lowEnd, -1},
    {Analyzer::lowEnd150, -1},
    {Analyzer::hum, -1},
    {Analyzer::forensics, -1},
    {Analyzer::bursts, -1},
    {Analyzer::tempo, -1},
    {Analyzer::stereo, -1},
    {Analyzer::crest, -1},
}};

constexpr std::size_t kFirstBankUnit = 0;
constexpr std::size_t kLowUnit = 2;
constexpr std::size_t kPairUnit = 3;
constexpr std::size_t kCrestUnit = SourceAnalyserUnits::kUnits - 1;

/** The steps a crest unit waits on a part whose unit is being stepped before it does the part
    itself: long past one stretch's work, so that only a unit nobody steps any more (its thread
    had to leave) is relieved. */
constexpr std::uint32_t kPatience = 4096;

double unitWeight(Analyzer a)
{
    if (!lowUnit(a))
        return detail::analysisWeight(a);
    double w = 0.0;
    for (const Analyzer x : lowMembers(a))
        w += detail::analysisWeight(x);
    return w;
}

/** The crest pipe's stage of crest unit `unit` (0 the crest's, 1 and 2 the banks'). */
std::size_t stageOf(std::size_t unit)
{
    return unit == kCrestUnit ? detail::CrestPipe::sums : unit - kFirstBankUnit;
}

} // namespace

SourceAnalyserUnits::SourceAnalyserUnits()
{
    double total = 0.0;
    for (std::size_t i = 0; i < kUnitKinds.size(); ++i)
    {
        weights_[i] = kUnitKinds[i].bank < 0 ? unitWeight(kUnitKinds[i].analyzer) : 0.0;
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
    for (std::size_t i = 0; i < kUnitKinds.size(); ++i)
    {
        units->units_[i].reset(new (std::nothrow) detail::AnalyserUnit);
        if (!units->units_[i])
            return nullptr;
        units->units_[i]->analyzer = kUnitKinds[i].analyzer;
        units->units_[i]->bank = kUnitKinds[i].bank;
    }
    units->crest_.reset(new (std::nothrow) detail::CrestPipe);
    if (!units->crest_)
        return nullptr;
    detail::CrestPipe& pipe = *units->crest_;
    pipe.channels = pcm.channelCount;
    pipe.stretches = (pcm.frames + detail::CrestPipe::kFrames - 1) / detail::CrestPipe::kFrames;
    pipe.slots.reset(new (std::nothrow) float[detail::CrestPipe::kSlots * pcm.channelCount *
                                              detail::CrestPipe::kSlotChannel]);
    if (!pipe.slots)
        return nullptr;
    // The sums take from every channel's bank; a bank without a channel stands apart.
    pipe.stages.shape({0, 0, pcm.channelCount > 1 ? 0b11u : 0b01u}, detail::CrestPipe::kSlots);
    pipe.stages.open();
    return units;
}

bool SourceAnalyserUnits::ended(std::size_t i) const
{
    return i >= units_.size() || !units_[i] || units_[i]->ended.load(std::memory_order_acquire);
}

double SourceAnalyserUnits::weight(std::size_t i) const
{
    return i < weights_.size() ? weights_[i] : 0.0;
}

double SourceAnalyserUnits::fraction(std::size_t i) const
{
    if (ended(i))
        return 1.0;
    const detail::AnalyserUnit& u = *units_[i];
    if (u.analyzer == Analyzer::crest)
    {
        // Another thread may be doing the crest's work: its counts tell how far it is.
        const detail::CrestPipe& pipe = *crest_;
        if (pipe.closed())
            return 1.0;
        if (pipe.stretches == 0)
            return 0.0;
        const std::uint64_t done = u.bank < 0 ? pipe.summed() : pipe.banked(static_cast<std::size_t>(u.bank));
        return static_cast<double>(std::min(done * detail::CrestPipe::kFrames, pcm_.frames)) /
               static_cast<double>(pcm_.frames);
    }
    const detail::SourceMeasurementState& m = u.record;
    if (m.phase >= 2)
        return 1.0;
    if (m.phase == 0 || pcm_.frames == 0)
        return 0.0;
    return static_cast<double>(m.framesFed) / static_cast<double>(pcm_.frames);
}

bool SourceAnalyserUnits::fractionLive(std::size_t i) const
{
    return i < units_.size() && units_[i] && units_[i]->analyzer == Analyzer::crest;
}

bool SourceAnalyserUnits::waits(std::size_t i) const
{
    return !ended(i) && units_[i]->waited;
}

bool SourceAnalyserUnits::step(std::size_t i)
{
    if (ended(i))
        return true;
    detail::AnalyserUnit& u = *units_[i];
    if (u.analyzer == Analyzer::crest)
        return u.bank < 0 ? stepCrest() : stepBank(static_cast<std::size_t>(u.bank));
    stepAnalyser(u);
    return ended(i);
}

bool SourceAnalyserUnits::mayDo(detail::AnalyserUnit& self, std::size_t unit)
{
    return crest_->stages.mayRelieve(self.patience, stageOf(unit), kPatience);
}

bool SourceAnalyserUnits::stepCrest()
{
    detail::CrestPipe& pipe = *crest_;
    detail::AnalyserUnit& u = *units_[kCrestUnit];
    pipe.stages.markStepped(detail::CrestPipe::sums);
    u.waited = false;
    if (pipe.closed())
    {
        // Past the feed the crest's unit alone goes on.
        if (const auto held = pipe.stages.hold(detail::CrestPipe::sums))
        {
            if (!u.ended.load(std::memory_order_relaxed))
                stepAnalyser(u);
        }
        else
            u.waited = true;
        return ended(kCrestUnit);
    }
    if (crestPart(false))
        return ended(kCrestUnit);
    // The sums wait for a bank: do its stretch if nobody steps its unit, then sum; with no bank
    // stepped by anybody and none ahead, feed the stretch whole, which spares the hand-over.
    bool whole = false;
    bool banked = false;
    {
        std::array<std::optional<detail::CrestPipe::Ring::Held>, 2> held;
        bool all = pipe.channels > 0;
        for (std::size_t c = 0; c < pipe.channels; ++c)
        {
            if (mayDo(u, kFirstBankUnit + c))
                held[c].emplace(pipe.stages, c);
            all = all && held[c] && *held[c];
        }
        whole = all && crestPart(true);
        for (std::size_t c = 0; c < pipe.channels; ++c)
            banked = (!whole && held[c] && *held[c] && bankStretch(c)) || banked;
    }
    if (banked)
        crestPart(false);
    u.waited = !whole && !banked;
    return ended(kCrestUnit);
}

bool SourceAnalyserUnits::stepBank(std::size_t channel)
{
    detail::CrestPipe& pipe = *crest_;
    detail::AnalyserUnit& u = *units_[kFirstBankUnit + channel];
    const auto over = [&] {
        return channel >= pipe.channels || pipe.closed() ||
               (pipe.open.load(std::memory_order_acquire) &&
                pipe.banked(channel) == pipe.stretches);
    };
    pipe.stages.markStepped(channel);
    // A bank without room sums the stretches it waits on, whoever else may be at them; one that
    // waits for the other bank does that bank's stretch if nobody steps its unit.
    bool did = false;
    if (!over())
    {
        did = bankPart(channel) || crestPart(false);
        for (std::size_t c = 0; !did && c < pipe.channels; ++c)
            did = c != channel && mayDo(u, kFirstBankUnit + c) && bankPart(c);
    }
    if (over())
    {
        // The bank's stage ends with the feed, whoever else holds a part of it.
        if (pipe.stages.state(channel) == units::StepResult::running)
            pipe.stages.end(channel, units::StepResult::done);
        u.ended.store(true, std::memory_order_release);
    }
    u.waited = !did;
    return u.ended.load(std::memory_order_relaxed);
}

bool SourceAnalyserUnits::crestPart(bool whole)
{
    detail::CrestPipe& pipe = *crest_;
    const auto held = pipe.stages.hold(detail::CrestPipe::sums);
    if (!held)
        return false;
    detail::AnalyserUnit& u = *units_[kCrestUnit];
    detail::SourceMeasurementState& m = u.record;
    bool done = false;
    if (!u.ended.load(std::memory_order_relaxed) && m.phase == 0)
    {
        stepAnalyser(u);
        if (u.ended.load(std::memory_order_relaxed))
            pipe.stages.end(detail::CrestPipe::sums, units::StepResult::done); // refused before the feed
        else if (m.phase == 1)
        {
            pipe.crest = u.workspace.crest.get();
            pipe.open.store(true, std::memory_order_release);
        }
        done = true;
    }
    else if (!u.ended.load(std::memory_order_relaxed) && m.phase == 1)
    {
        const std::uint64_t k = pipe.summed();
        bool ready = k < pipe.stretches;
        for (std::size_t c = 0; ready && c < pipe.channels; ++c)
        {
            const std::uint64_t banked = pipe.banked(c);
            ready = whole ? banked == k : banked > k;
        }
        if (ready)
        {
            const std::uint64_t first = k * detail::CrestPipe::kFrames;
            const auto frames = static_cast<std::int32_t>(std::min(detail::CrestPipe::kFrames, pcm_.frames - first));
            const auto count = static_cast<std::int32_t>(pipe.channels);
            std::array<const float*, 2> at{};
            std::array<const float*, 2> samples{};
            std::array<const float*, 2> bands{};
            for (std::size_t c = 0; c < pipe.channels; ++c)
            {
                at[c] = pcm_.channels[c] + first;
                samples[c] = pipe.samples(k, c);
                bands[c] = pipe.bands(k, c);
            }
            if (!pipe.crest->feedable(at.data(), count, frames))
                detail::storageOverflow();
            if (whole)
            {
                pipe.crest->feed(at.data(), count, frames);
                for (std::size_t c = 0; c < pipe.channels; ++c)
                    pipe.stages.pass(c, static_cast<std::int64_t>(k + 1));
            }
            else
                pipe.crest->sumFeed(at.data(), count, frames, samples.data(), bands.data());
            m.framesFed += static_cast<std::uint64_t>(frames);
            pipe.stages.pass(detail::CrestPipe::sums, static_cast<std::int64_t>(k + 1));
        }
        if (k + (ready ? 1 : 0) == pipe.stretches)
        {
            m.phase = 2;
            pipe.stages.end(detail::CrestPipe::sums, units::StepResult::done);
        }
        done = ready || m.phase == 2;
    }
    return done;
}

bool SourceAnalyserUnits::bankPart(std::size_t channel)
{
    detail::CrestPipe& pipe = *crest_;
    if (channel >= pipe.channels)
        return false;
    const auto held = pipe.stages.hold(channel);
    return held && bankStretch(channel);
}

bool SourceAnalyserUnits::bankStretch(std::size_t channel)
{
    detail::CrestPipe& pipe = *crest_;
    if (!pipe.open.load(std::memory_order_acquire))
        return false;
    const std::uint64_t k = pipe.banked(channel);
    if (k >= pipe.stretches || !pipe.stages.hasRoom(channel))
        return false;
    const std::uint64_t first = k * detail::CrestPipe::kFrames;
    const auto frames = static_cast<std::int32_t>(std::min(detail::CrestPipe::kFrames, pcm_.frames - first));
    std::array<const float*, 2> at{};
    for (std::size_t c = 0; c < pipe.channels; ++c)
        at[c] = pcm_.channels[c] + first;
    pipe.crest->bankFeed(static_cast<std::int32_t>(channel), at.data(), static_cast<std::int32_t>(pipe.channels), frames,
                         first, pipe.samples(k, channel), pipe.bands(k, channel));
    pipe.stages.pass(channel, static_cast<std::int64_t>(k + 1));
    return true;
}

void SourceAnalyserUnits::endLow(detail::AnalyserUnit& u)
{
    detail::SourceMeasurementState& m = u.record;
    for (const Analyzer x : lowMembers(u.analyzer))
    {
        Outcome& o = outcomes_[static_cast<std::size_t>(x)];
        o.ended = true;
        o.store = std::move(m.stores[static_cast<std::size_t>(x)]);
        // The pair may still take the spectrum's findings: it goes with the units.
        if (x != Analyzer::lowEnd)
            u.workspace.release(x);
    }
    u.closed = true;
    u.ended.store(true, std::memory_order_release);
}

void SourceAnalyserUnits::refuseLow(detail::AnalyserUnit& u, MeasurementReason why)
{
    for (const Analyzer x : lowMembers(u.analyzer))
    {
        outcomes_[static_cast<std::size_t>(x)].status = 2;
        outcomes_[static_cast<std::size_t>(x)].reason = why;
        u.record.stores[static_cast<std::size_t>(x)].reset();
    }
    endLow(u);
}

void SourceAnalyserUnits::closePair()
{
    detail::AnalyserUnit& low = *units_[kLowUnit];
    detail::AnalyserUnit& pair = *units_[kPairUnit];
    if (pair.closed)
        return;
    const analysis::LowEnd* e = low.workspace.lowEnd.get();
    if (e == nullptr || !e->finished)
    {
        // Without the spectrum's findings the pair measures nothing: the trio is refused.
        refuseLow(pair, MeasurementReason::memory);
        return;
    }
    const detail::LowEndResults::Rules rules = detail::LowEndResults::engineRules();
    for (const Analyzer x : kPair)
    {
        analysis::LowEnd* own = lowEndOf(pair.workspace, x);
        if (own == nullptr || !own->adoptSpectrum(*e))
            detail::storageOverflow();
        detail::LowEndResults::write(*pair.record.stores[static_cast<std::size_t>(x)], *own, rules);
    }
    pair.record.phase = 3;
}

void SourceAnalyserUnits::meetLow(detail::AnalyserUnit& u)
{
    // The second of the two low-end units to come here closes the pair.
    const bool second = lowMet_.fetch_add(1, std::memory_order_acq_rel) == 1;
    if (u.analyzer == Analyzer::lowEnd)
    {
        if (second)
        {
            closePair();
            if (!units_[kPairUnit]->closed)
                u.closes = units_[kPairUnit].get();
        }
        return;
    }
    if (!second)
    {
        // The spectral unit closes it once its own findings are done.
        u.ended.store(true, std::memory_order_release);
        return;
    }
    closePair();
}

void SourceAnalyserUnits::stepLow(detail::AnalyserUnit& u)
{
    detail::SourceMeasurementState& m = u.record;
    const bool spectral = u.analyzer == Analyzer::lowEnd;
    const std::span<const Analyzer> members = lowMembers(u.analyzer);
    switch (m.phase)
    {
    case 0:
    {
        const detail::MeasurementPlan plan =
            detail::MeasurementPlan::storageFor(pcm_, detail::MeasurementPlan::parametersFor(pcm_));
        if (!std::all_of(kTrio.begin(), kTrio.end(), [&](Analyzer x) { return plan.entry(x).supported; }))
        {
            refuseLow(u, MeasurementReason::unsupported);
            meetLow(u);
            break;
        }
        bool made = true;
        for (const Analyzer x : members)
        {
            std::unique_ptr<detail::MeasurementStore>& store = m.stores[static_cast<std::size_t>(x)];
            store.reset(new (std::nothrow) detail::MeasurementStore);
            made = made && store && store->reserveValues(plan.entry(x).resultValues);
        }
        for (const Analyzer x : members)
            switch (made ? u.workspace.prepare(x, pcm_, plan, spectral)
                         : detail::MeasurementWorkspace::Prepared::outOfMemory)
            {
            case detail::MeasurementWorkspace::Prepared::ready: break;
            case detail::MeasurementWorkspace::Prepared::outOfMemory: made = false; break;
            case detail::MeasurementWorkspace::Prepared::refused: detail::storageOverflow();
            }
        if (!made)
        {
            refuseLow(u, MeasurementReason::memory);
            meetLow(u);
            break;
        }
        m.phase = 1;
        break;
    }
    case 1:
    {
        const std::uint64_t n = std::min<std::uint64_t>(pcm_.frames - m.framesFed, detail::AnalyserSteps::kFeedFrames);
        const std::array<const float*, 2> at{pcm_.channels[0] + m.framesFed,
                                             pcm_.channelCount > 1 ? pcm_.channels[1] + m.framesFed : nullptr};
        for (const Analyzer x : members)
        {
            analysis::LowEnd* e = lowEndOf(u.workspace, x);
            if (e == nullptr || !e->feed(at.data(), static_cast<std::int32_t>(pcm_.channelCount),
                                         static_cast<std::int32_t>(n), spectral))
                detail::storageOverflow();
        }
        m.framesFed += n;
        if (m.framesFed >= pcm_.frames)
            m.phase = 2;
        break;
    }
    case 2:
        if (spectral)
        {
            analysis::LowEnd& e = *u.workspace.lowEnd;
            e.finish();
            detail::LowEndResults::write(*m.stores[static_cast<std::size_t>(Analyzer::lowEnd)], e,
                                         detail::LowEndResults::engineRules());
            m.phase = 3;
        }
        meetLow(u);
        break;
    case 3: detail::AnalyserSteps{u.workspace, m}.rows(members[u.member]); break;
    case 4:
    {
        const Analyzer x = members[u.member];
        const detail::AnalyserSteps::Status st = detail::AnalyserSteps{u.workspace, m}.status(x, pcm_.channelCount);
        outcomes_[static_cast<std::size_t>(x)].status = st.status;
        outcomes_[static_cast<std::size_t>(x)].reason = st.reason;
        if (u.member + 1 < members.size())
        {
            u.member += 1;
            m.phase = 3;
            m.rowCursor = 0;
            break;
        }
        if (u.closes != nullptr)
        {
            m.phase = 5;
            break;
        }
        endLow(u);
        break;
    }
    case 5:
        // The pair's rows and statuses, which fell to this unit.
        stepLow(*u.closes);
        if (u.closes->closed)
            endLow(u);
        break;
    default: detail::storageOverflow();
    }
}

void SourceAnalyserUnits::stepAnalyser(detail::AnalyserUnit& u)
{
    if (lowUnit(u.analyzer))
    {
        stepLow(u);
        return;
    }
    detail::SourceMeasurementState& m = u.record;
    detail::AnalyserSteps steps{u.workspace, m};
    const Analyzer a = u.analyzer;
    // Ends the unit: its store goes to its analyser's outcome, its analyser is freed.
    const auto end = [&] {
        Outcome& o = outcomes_[static_cast<std::size_t>(a)];
        o.ended = true;
        o.store = std::move(m.stores[static_cast<std::size_t>(a)]);
        u.workspace.release(a);
        u.ended.store(true, std::memory_order_release);
    };
    const auto refuse = [&](MeasurementReason why) {
        outcomes_[static_cast<std::size_t>(a)].status = 2;
        outcomes_[static_cast<std::size_t>(a)].reason = why;
        end();
    };
    switch (m.phase)
    {
    case 0:
    {
        const detail::MeasurementPlan plan =
            detail::MeasurementPlan::storageFor(pcm_, detail::MeasurementPlan::parametersFor(pcm_));
        if (!plan.entry(a).supported)
            refuse(MeasurementReason::unsupported);
        else if (!steps.make(a, pcm_, plan))
            refuse(MeasurementReason::memory);
        break;
    }
    case 1:
        // The crest's feed goes through its banks and sums.
        if (a == Analyzer::crest)
            detail::storageOverflow();
        steps.feed(a, pcm_);
        break;
    case 2: steps.finish(a, pcm_, bitDepth_); break;
    case 3:
        if (a == Analyzer::crest)
            steps.crestRows();
        else
            steps.rows(a);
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
        const detail::AnalyserSteps::Status s = steps.status(a, pcm_.channelCount);
        Outcome& o = outcomes_[static_cast<std::size_t>(a)];
        o.status = s.status;
        o.reason = s.reason;
        end();
        break;
    }
    default: detail::storageOverflow();
    }
}

} // namespace korvane::session

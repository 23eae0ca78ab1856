/*
 * Checks a Load against the session's limits and prices it, then swaps the new source in, and
 * serves a fed source's samples through small windows. The measurement key, built from the source
 * key, the measurement parameters and the versions, links the parts: it tells whether an offered
 * analysis fits and whether the source already held may keep its results. Missing or non-finite
 * samples are looked for by two separate scans, one for samples in memory and one for a feed.
 * After a fed load the passes read frames by reader number, and one failed read stops all readers
 * until the next load.
 */
#include "core/session/Session.h"
#include "core/session/detail/results/ForensicsResults.h"

#include "core/config/Config.h"
#include "core/session/records/measurement/SourceKey.h"
#include "core/toml/TextCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace korvane::session {
namespace {

constexpr std::uint32_t kLastJobId = 4294967295u;
// At four bytes a sample this limit comes to 2^53 - 4 bytes, so sample byte counts stay whole
// numbers a double holds exactly.
constexpr std::uint64_t kMostSamples = (std::uint64_t{1} << 51) - 1;
constexpr std::uint64_t kMostBytes = (std::uint64_t{1} << 53) - 1;
// A name below 2^50 bytes keeps 8 times its length below 2^53, so the sums in checkLoad cannot
// wrap.
constexpr std::uint64_t kLongestName = std::uint64_t{1} << 50;
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kCreateBytes = 210536.0;
// What the session adds beside the samples while a Load copies them.
constexpr double kLoadOverhead = 85368.0;
constexpr double kLoadFixed = 197504.0;

// A double figure of the plan as a byte count (figures past 2^64 were refused by the plan).
std::uint64_t bytesOf(double figure)
{
    // Converting a negative double to an unsigned integer is undefined, hence the test first.
    // Fractions are cut off, not rounded.
    return figure <= 0.0 ? 0 : static_cast<std::uint64_t>(figure);
}

} // namespace

detail::MeasurementPlan Session::measurementStorage(const Pcm& pcm) const
{
    // These shapes yield a default plan. checkLoad refuses each of them with its own code before
    // it asks for storage, so the early return matters to other callers.
    if (pcm.sampleRate < 8000 || (pcm.channelCount != 1 && pcm.channelCount != 2) || pcm.frames == 0)
        return {};
    detail::MeasurementPlan plan = detail::MeasurementPlan::storageFor(pcm, detail::MeasurementPlan::parametersFor(pcm));
    // Takes the larger of two totals. With 1,000,000 bytes live and a 4,000,000 byte source the
    // first is 1,000,000 + 4,000,000 + 85,368 + 197,504 = 5,282,872; a planner figure of 3,000,000
    // gives 3,210,536 for the second, so 5,282,872 is kept.
    plan.loadBytes = std::max(liveBytes() + plan.sourceBytes + kLoadOverhead + kLoadFixed, kCreateBytes + plan.loadBytes);
    plan.measureBytes += kCreateBytes;
    plan.peakBytes = std::max(plan.measureBytes, plan.loadBytes);
    return plan;
}

std::uint64_t Session::releasableBytes() const
{
    return damageBytes_ + lateCrestBytes_;
}

// Judges the command without applying it, and stops at the first refusal. The order matters:
// channel count, frame count and name length are bounded before the arithmetic that relies on
// those bounds, and the storage plan is asked for last of these because it needs a valid shape.
Session::Verdict Session::checkLoad(const command::Load& load) const
{
    Verdict v;
    auto refuse = [&](AnswerCode c) {
        v.checked.code = codeOf(c);
        return v;
    };
    const Pcm& pcm = load.pcm;
    const std::uint64_t nameLength = load.name.size();
    // applyLoad adds one to the counter. From this value it would wrap to 0, which the session
    // uses for "no job".
    if (jobCounter_ == kLastJobId)
        return refuse(AnswerCode::NoJobId);
    // A name too long to hold is refused before its bytes are read.
    if (nameLength >= kLongestName)
        return refuse(AnswerCode::TooLong);
    if (!toml::isValidUtf8(load.name))
        return refuse(AnswerCode::InvalidUtf8);
    if (pcm.channelCount != 1 && pcm.channelCount != 2)
        return refuse(AnswerCode::BadChannels);
    if (pcm.sampleRate < 8000)
        return refuse(AnswerCode::BadRate);
    if (pcm.sampleRate > capabilities_.maxRate)
        return refuse(AnswerCode::RateAboveLimit);
    if (pcm.frames == 0)
        return refuse(AnswerCode::NoAudio);
    // Dividing the limit instead of multiplying the frames avoids a wrapped product. The channel
    // count is 1 or 2 by now, so the division is defined; for stereo the most frames are 2^50 - 1.
    if (pcm.frames > kMostSamples / pcm.channelCount)
        return refuse(AnswerCode::TooLong);
    const std::uint64_t samples = pcm.frames * pcm.channelCount;
    if (samples * 4 > kMostBytes - nameLength)
        return refuse(AnswerCode::TooLong);
    const detail::MeasurementPlan plan = measurementStorage(pcm);
    if (plan.refusal != AnswerCode::Accepted) {
        v.checked.code = plan.refusal;
        return v;
    }
    if (offeredAnalysisMismatch(load))
        return refuse(AnswerCode::Contract);
    const std::uint64_t peak = bytesOf(plan.peakBytes);
    if (8 * nameLength >= kMostBytes + 1 - peak)
        return refuse(AnswerCode::TooLong);
    // A Load replaces all the session holds but what it releases: afterwards it holds 8 L + B.
    const std::uint64_t after = 8 * nameLength + peak;
    const auto live = static_cast<std::uint64_t>(liveBytes());
    const std::uint64_t released = releasableBytes();
    // The min keeps the subtraction from wrapping when the releasable bytes exceed the live ones.
    // With 10 MB live and 2 MB released, 8 MB is kept: an after figure of 20 MB asks for 12 MB
    // more, and one of 5 MB asks for 0.
    const std::uint64_t kept = live - std::min(released, live);
    v.checked.bytes = after > kept ? after - kept : 0;
    v.checked.largest = bytesOf(plan.largestBytes) + 6 * nameLength;
    v.checked.released = released;
    return v;
}

// True when an analysis was offered that does not belong to this source. Without an offer, or
// without every channel pointer, no key is formed and the answer is false; scanSamples reports
// missing pointers itself.
bool Session::offeredAnalysisMismatch(const command::Load& load) const
{
    const Pcm& pcm = load.pcm;
    if (offeredAnalysis_ == nullptr || pcm.channels == nullptr)
        return false;
    for (std::uint32_t ch = 0; ch < pcm.channelCount; ++ch)
        if (pcm.channels[ch] == nullptr)
            return false;
    const std::uint64_t key = detail::MeasurementPlan::key(loadSourceKey(pcm), detail::MeasurementPlan::parametersFor(pcm),
                                                           config::Config::versions().full, coreVersion(), version());
    // The same source keeps its own measurement and does not consult the analysis.
    if (source_.channels != 0 && measurementKey_ == key)
        return false;
    // The key is built without the declared bit depth, so the depth has to be compared beside it.
    return offeredAnalysis_->key() != key || offeredAnalysis_->bitDepth() != load.bitDepth;
}

// Remembers the key while applying_ is set, so that the check and the load of one command read the
// samples once. The remembered value is not tied to pcm and must be emptied before another source
// is keyed.
std::uint64_t Session::loadSourceKey(const Pcm& pcm) const
{
    if (applying_ && loadSourceKey_)
        return *loadSourceKey_;
    const std::uint64_t key = detail::sourceKey(pcm);
    if (applying_)
        loadSourceKey_ = key;
    return key;
}

Checked Session::scanSamples(const Pcm& pcm)
{
    Checked c;
    if (pcm.channels == nullptr) {
        c.code = codeOf(AnswerCode::NoAudio);
        return c;
    }
    for (std::uint32_t ch = 0; ch < pcm.channelCount; ++ch)
        if (pcm.channels[ch] == nullptr) {
            c.code = codeOf(AnswerCode::NoAudio);
            return c;
        }
    // Compares bit patterns with the sign masked off. Infinity is 0x7f800000 and every NaN lies
    // above it, so both exceed the largest finite value; negative infinity, 0xff800000, masks to
    // the same 0x7f800000. Being an integer test, it also holds under floating-point options that
    // assume finite values.
    constexpr std::uint32_t kLargestFinite = 0x7f7fffffu;
    for (std::uint32_t ch = 0; ch < pcm.channelCount; ++ch) {
        const float* x = pcm.channels[ch];
        for (std::uint64_t i = 0; i < pcm.frames; ++i)
            if ((std::bit_cast<std::uint32_t>(x[i]) & 0x7fffffffu) > kLargestFinite) {
                c.code = codeOf(AnswerCode::NotFinite);
                return c;
            }
    }
    return c;
}

// Needs load.feed to be set. A feed that gives no verdict counts as no audio, which is kept apart
// from a verdict of non-finite samples.
Checked Session::scanFed(const command::Load& load)
{
    Checked c;
    const std::optional<bool> finite = detail::fedSamplesFinite(*load.feed, load.pcm);
    if (!finite)
        c.code = codeOf(AnswerCode::NoAudio);
    else if (!*finite)
        c.code = codeOf(AnswerCode::NotFinite);
    return c;
}

// Points `at` to n frames starting at `from`, in the window of this reader. The pointers last
// until the same reader moves its window or a new source is loaded; the second is null for mono.
bool Session::fedFrames(std::uint32_t reader, std::uint64_t from, std::uint64_t n, std::array<const float*, 2>& at)
{
    // Readers count from 1. Reader 0 wraps to a huge index, which the size test below turns away.
    const std::size_t w = reader - 1;
    if (feed_ == nullptr || feedFailed_ || w >= windowFrom_.size() || n > detail::kFedBlockFrames || from >= source_.frames)
        return false;
    // Each reader owns two blocks side by side, one per channel. For reader 2 the first channel
    // starts at block 2 and the second at block 3, which is why applyLoad allocates 2 * 2 blocks.
    float* const base = feedWindows_.get() + w * 2 * detail::kFedBlockFrames;
    const std::uint64_t end = windowFrom_[w] + windowFrames_[w];
    if (from < windowFrom_[w] || from + n > end) {
        // Frames of the window that the asked ones begin with stay, moved to its start, so that
        // the feed is asked for each frame of a pass once, in order.
        const std::uint64_t kept = from >= windowFrom_[w] && from < end ? end - from : 0;
        // If the window holds frames 0 to 4095 and 4000 is asked for, 96 frames are kept and the
        // feed goes on at 4096. A jump outside the window keeps nothing. The move overlaps itself
        // whenever more than half stays, so it has to be memmove.
        for (std::uint32_t ch = 0; ch < source_.channels && kept != 0; ++ch) {
            float* const channel = base + ch * detail::kFedBlockFrames;
            std::memmove(channel, channel + (from - windowFrom_[w]), kept * sizeof(float));
        }
        const std::uint64_t count = std::min(detail::kFedBlockFrames, source_.frames - from);
        float* const into[2] = {base + kept, base + detail::kFedBlockFrames + kept};
        // Marks the window empty before the read. Its frames have already been shifted, so after a
        // failed read the old start and length would describe the wrong samples.
        windowFrames_[w] = 0;
        if (n > count || !feed_->read(reader, from + kept, count - kept, into)) {
            feedFailed_ = true;
            return false;
        }
        windowFrom_[w] = from;
        windowFrames_[w] = count;
    }
    const std::uint64_t offset = from - windowFrom_[w];
    at[0] = base + offset;
    at[1] = source_.channels > 1 ? base + detail::kFedBlockFrames + offset : nullptr;
    return true;
}

// Takes a command that checkLoad has accepted. Returns false only before any held source, result
// or name is replaced, and sets job to the measurement's id, or to 0 when the same source is
// already fully measured.
bool Session::applyLoad(const command::Load& load, std::uint32_t& job)
{
    const Pcm& pcm = load.pcm;
    const bool fed = load.feed != nullptr;
    const detail::MeasurementParameters parameters = detail::MeasurementPlan::parametersFor(pcm);
    std::uint64_t sourceKey = 0;
    if (fed) {
        const std::optional<std::uint64_t> k = detail::fedSourceKey(*load.feed, pcm);
        if (!k)
            return false;
        sourceKey = *k;
    } else
        sourceKey = loadSourceKey(pcm);
    // A fed source never gets a waveform index, whatever the command asks for.
    const bool skipWaveform = load.skipWaveform != 0 || fed;
    const std::uint64_t key = detail::MeasurementPlan::key(sourceKey, parameters, config::Config::versions().full,
                                                           coreVersion(), version());
    // A source measured with a waveform index and one without are measured apart.
    const bool same = source_.channels != 0 && measurementKey_ == key && waveformSkipped_ == skipWaveform;

    // Every block first, so that a platform that cannot supply one leaves the session as it was.
    std::unique_ptr<char[]> name;
    if (!load.name.empty()) {
        name.reset(new (std::nothrow) char[load.name.size()]);
        if (!name)
            return false;
        std::memcpy(name.get(), load.name.data(), load.name.size());
    }
    const std::uint64_t samples = pcm.frames * pcm.channelCount;
    // A borrowed source is read in place; a copied one is copied anew unless the same source's
    // own copy is held already.
    const bool copies = load.borrow == 0 && !fed && (!same || !samples_);
    std::unique_ptr<float[]> copy;
    std::unique_ptr<float[]> windows;
    if (fed) {
        windows.reset(new (std::nothrow) float[2 * 2 * detail::kFedBlockFrames]);
        if (!windows)
            return false;
    }
    std::unique_ptr<detail::MeasurementWorkspace> workspace;
    if (copies) {
        copy.reset(new (std::nothrow) float[samples]);
        if (!copy)
            return false;
    }
    if (!same) {
        workspace.reset(new (std::nothrow) detail::MeasurementWorkspace());
        if (!workspace)
            return false;
    }

    // Loading the same source again while halted returns to the state from before the halt, so
    // that state is read here, before the members are overwritten.
    const std::uint8_t stateBefore = state_ == codeOf(SessionState::Halted) ? haltedFrom_ : state_;
    const Phase progressBefore = measurementPhase_;

    name_ = std::move(name);
    source_.name = name_.get();
    source_.nameLength = load.name.size();
    endAllDamage();
    clearMasters();
    clearNeedles();
    measurementJob_ = 0;
    measurementPhase_ = {};

    // source_ is overwritten further down; the old depth is needed afterwards to tell whether a
    // same-source load changed it.
    const std::uint8_t bitDepthBefore = source_.bitDepth;
    if (!same) {
        waveform_.reset();
        waveformSkipped_ = skipWaveform;
        queryCache_.reset();
        workspace_ = std::move(workspace);
    }
    // Skipped only when the session already holds its own copy of this source, whose pointers then
    // stay. A borrowed source leaves sourceChannels_ pointing into the caller's memory, which must
    // outlive the session's reads; a fed one leaves them null.
    if (copies || load.borrow != 0 || fed) {
        samples_.reset();
        sourceChannels_ = {};
        if (copies)
            for (std::uint32_t ch = 0; ch < pcm.channelCount; ++ch)
                std::memcpy(copy.get() + std::uint64_t{ch} * pcm.frames, pcm.channels[ch], pcm.frames * sizeof(float));
        samples_ = std::move(copy);
        if (!fed)
            for (std::uint32_t ch = 0; ch < pcm.channelCount && ch < sourceChannels_.size(); ++ch)
                sourceChannels_[ch] = samples_ ? samples_.get() + std::uint64_t{ch} * pcm.frames : pcm.channels[ch];
    }
    // A fed source is read through its windows, each empty until its pass first asks.
    feed_ = fed ? load.feed : nullptr;
    feedFailed_ = false;
    feedWindows_ = std::move(windows);
    windowFrom_ = {};
    windowFrames_ = {};
    if (!same) {
        const detail::MeasurementPlan plan = detail::MeasurementPlan::storageFor(pcm, parameters);
        for (std::size_t a = 0; a < kAnalyzerCount; ++a) {
            const auto slot = static_cast<Analyzer>(a);
            MeasurementResult fresh;
            fresh.analyzer = static_cast<std::uint8_t>(a);
            // Forensics depends on the declared bit depth too, so its key is derived from both,
            // while the other analyzers share the plain measurement key.
            fresh.key = slot == Analyzer::forensics ? detail::MeasurementPlan::forensicsKey(key, load.bitDepth) : key;
            if (slot != Analyzer::needles && !plan.entry(slot).supported) {
                fresh.status = code(MeasurementStatus::willNotCome);
                fresh.reason = MeasurementReason::unsupported;
            }
            results_[a] = fresh;
            ownedResults_[a] = OwnedMeasurements{};
        }
        ownedResultBytes_ = 0;
        sharedAnalysis_ = nullptr;
        adoptedForensics_.reset();
        // The same samples measured anew (with or without the waveform index) start both stages
        // again rather than taking up the states kept under their key.
        if (measurementKey_ == key) {
            readings_.reset();
            sourceMeasurement_.reset();
        }
    }

    measurementKey_ = key;
    source_.channels = pcm.channelCount;
    source_.rate = pcm.sampleRate;
    source_.frames = pcm.frames;
    source_.key = sourceKey;
    source_.fileRate = load.fileRate;
    source_.fromFile = load.fromFile;
    source_.bitDepth = load.bitDepth;
    machineDifferenceCount_ = 0;
    imported_ = false;
    project_.manual = false;
    project_.devices = {};
    if (!same)
        placedFlag_ = 0;

    state_ = codeOf(SessionState::Loaded);
    // A new id is used up even when the same source is loaded again and ends with no measurement
    // job.
    jobCounter_ += 1;
    measurementJob_ = jobCounter_;

    if (same) {
        state_ = stateBefore;
        measurementPhase_ = progressBefore;
        if (state_ == codeOf(SessionState::Measured))
            measurementJob_ = 0;
        // Analyzers stopped earlier are made pending again so that the measurement can go on with
        // them. Needles are left out because requestNeedles deals with them below.
        for (MeasurementResult& r : results_)
            if (r.analyzer != static_cast<std::uint8_t>(Analyzer::needles) && r.status == MeasurementStatus::stopped) {
                r.status = code(MeasurementStatus::pending);
                r.reason = MeasurementReason::pending;
            }
        // The devices were emptied above, so a project that had been placed for this source is
        // placed anew.
        if (placedFlag_ == 1)
            place(project_);
        // A changed depth alone does not cause a new measurement: the forensics result gets a new
        // key, its stored metadata is updated in place, and listeners are told.
        if (load.bitDepth != bitDepthBefore) {
            MeasurementResult& forensics = results_[static_cast<std::size_t>(Analyzer::forensics)];
            forensics.key = detail::MeasurementPlan::forensicsKey(key, load.bitDepth);
            // The low bits the file never uses are counted against its declared word length.
            if (sourceMeasurement_) {
                const auto& store = sourceMeasurement_->stores[static_cast<std::size_t>(Analyzer::forensics)];
                if (store)
                    detail::ForensicsResults::metadata(*store, load.bitDepth);
            }
            Notification n;
            n.job = measurementJob_;
            n.kind = NotificationKind::analyzer;
            n.result.analyzer = Analyzer::forensics;
            n.result.status = forensics.status;
            n.result.reason = forensics.reason;
            n.result.key = forensics.key;
            n.result.sourceKey = sourceKey;
            n.result.revision = revision_;
            n.result.frames = forensics.frames;
            n.result.total = forensics.total;
            n.result.done = forensics.done;
            n.result.complete = forensics.complete;
            emit(n);
        }
    }
    // Adoption comes before mandatoryReady is asked, so that any results it brings in count there.
    if (!same && offeredAnalysis_ != nullptr)
        adoptAnalysis();
    if (same || mandatoryReady())
        requestNeedles();
    job = measurementJob_;
    return true;
}

} // namespace korvane::session

// The first measurement stage of a loaded source: the loudness meter of slot 0 with its 100 ms
// momentary and short-term rows, the clip runs of slot 1 and the loudness measurement of slot 2,
// fed the same slices and stored as the three results' numbers and arrays.

#include "core/analysis/ClipRunDetector.h"
#include "core/analysis/LoudnessMeasurement.h"
#include "core/analysis/LoudnessMeter.h"
#include "core/config/Config.h"
#include "core/math/math.h"
#include "core/session/records/measurement/MeasurementText.h"
#include "core/session/Session.h"
#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace korvane::session::detail {

namespace {

// Upper bound on the frames one feeding call hands to the analyzers. A slice also ends at the next
// block boundary and at the end of the source, so at 48000 Hz a 4800-frame block is fed as four
// slices of 1024 and one of 704.
constexpr std::uint64_t kMostFramesPerSlice = 1024;
// Work allowance of one finishStep call; stage 5 repeats, one call of run at a time, until
// finishStep reports that it is done.
constexpr std::int32_t kFinishBudget = 1024;
// Caps the clip rows copied per call, so a long list of runs is drained over several calls instead
// of stalling one.
constexpr std::size_t kMostRunsPerCall = 4;
// Size of the pending queue. No stage adds more than two events in one call, and going past the
// limit ends in storageOverflow, so check this when a stage gains events.
constexpr std::size_t kMostEventsPerCall = 6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(Analyzer a)
{
    return static_cast<std::size_t>(a);
}

// Clamps instead of wrapping: a count above 4294967295 stays at that value, so a step counter
// can't fall back to a small number.
std::uint32_t saturated(std::uint64_t v)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xffffffffu));
}

// Maps an analysis code to the session's reason by position. The table must keep the order of the
// ReadingCode values: code 5 gives tooShort and code 8 gives capacity. A new code beyond the
// twelve entries ends in storageOverflow until the table is extended.
MeasurementReason reasonOf(analysis::ReadingCode code)
{
    using R = MeasurementReason;
    static constexpr std::array<R, 12> reasons{R::none,     R::unsupported, R::unsupported, R::noSignal,
                                               R::nonFinite, R::tooShort,   R::tooShort,    R::tooShort,
                                               R::capacity,  R::nonFinite,  R::nonFinite,   R::noSignal};
    const auto c = static_cast<std::size_t>(code);
    if (c >= reasons.size())
        storageOverflow();
    return reasons[c];
}

// Stores a reading that may be absent. A present value gets the reason none whatever its code
// says, while the raw code is stored beside it in both cases. Channel -1 stands for the whole
// source.
void reading(MeasurementStore& store, std::string_view name, const analysis::ReadingValue& v, int channel = -1)
{
    store.number(name, v.value, channel, v.present ? MeasurementReason::none : reasonOf(v.code),
                 static_cast<std::uint32_t>(v.code));
}

// Stores a number that is always present, so it carries no reason and a zero code.
void count(MeasurementStore& store, std::string_view name, double v, int channel = -1)
{
    store.number(name, v, channel, MeasurementReason::none, 0);
}

// Returns the first number with this name and ignores its channel. For a name stored both per
// channel and for the whole source, such as rms in store 2, that would be the entry of channel 0,
// so look up only names that occur once. The pointer refers into the store itself.
const MeasurementNumber* find(const MeasurementStore& store, std::string_view name)
{
    for (std::uint64_t i = 0; i < store.numberCount(); ++i)
    {
        const MeasurementNumber& n = store.numbers()[i];
        if (std::string_view(n.name, n.nameLength) == name)
            return &n;
    }
    return nullptr;
}

// Builds the fixed part of an array; refreshLive later fills in its rows, values and source
// frames. Only a pointer to the name's characters is kept, so the name must outlive the array,
// which the string literals passed here do.
MeasurementArray liveArray(std::string_view name, std::uint32_t columns, std::uint64_t hop, std::uint32_t rate)
{
    MeasurementArray a;
    a.name = name.data();
    a.nameLength = name.size();
    a.grid = {0, hop, 0, static_cast<std::int32_t>(rate)};
    a.columns = columns;
    return a;
}

} // namespace

// The stage's work on the session's record; one call of run is one step.
struct FirstStage
{
    // This object lives for a single call, so whatever the next call needs must be kept in the
    // session or in r, not in a member here.
    Session& s;
    ReadingsState& r;
    // pcm points at this member array, so a copied FirstStage would still refer to the channel
    // pointers of the object it was copied from.
    std::array<const float*, 2> pointers{};
    Pcm pcm;
    // Events wait here until run has computed the new phase, so each is emitted with the phase
    // after the step rather than before it.
    std::array<Notification, kMostEventsPerCall> pending{};
    std::size_t pendingCount = 0;

    FirstStage(Session& session, ReadingsState& state) : s(session), r(state)
    {
        // Sets at most two channel pointers. They are used for reading only when the session has
        // no feed; otherwise feedSlice gets its slices from fedFrames.
        const std::uint64_t frames = s.source_.frames;
        for (std::uint32_t c = 0; c < s.source_.channels && c < pointers.size(); ++c)
            pointers[c] = s.sourceChannel(c);
        pcm = {pointers.data(), s.source_.channels, frames, s.source_.rate};
    }

    MeasurementResult& result(Analyzer a) { return s.results_[at(a)]; }

    // Hands out the next queue slot, reset and stamped with the job, for the caller to complete in
    // place.
    Notification& add(NotificationKind kind)
    {
        if (pendingCount == pending.size())
            storageOverflow();
        Notification& n = pending[pendingCount++];
        n = Notification{};
        n.job = s.measurementJob_;
        n.kind = kind;
        return n;
    }

    void fact(text::FactId id) { add(NotificationKind::fact).fact.assign(text::Fact::of(id)); }

    // Queues a memory fault whose total is the number of bytes that could not be had.
    void memory(double total)
    {
        Notification& n = add(NotificationKind::fault);
        n.fault = 3;
        n.faultFact.assign(text::Fact::of(text::facts::sessionMemory));
        n.faultBytes = total;
    }

    // Copies the slot's status, reason and counts as they stand now, so the result must be
    // complete before this is called.
    void analyzerEvent(Analyzer a)
    {
        const MeasurementResult& m = result(a);
        Notification& n = add(NotificationKind::analyzer);
        n.result = {a, m.status, m.reason, m.key, s.source_.key, s.revision_, m.frames, m.total, m.done, m.complete};
    }

    // Marks the slot as one that will not come and queues the fault. The memory reason is read
    // again later: storeLoudness uses it to decide completeness and to explain numbers that are
    // missing.
    void refuse(Analyzer a, double total)
    {
        MeasurementResult& m = result(a);
        m.status = code(MeasurementStatus::willNotCome);
        m.reason = MeasurementReason::memory;
        memory(total);
    }

    // Demands and prepares slot `a`; answers the bytes of its result values when it was
    // prepared, or nothing when it was refused or is not supported.
    std::optional<std::uint64_t> prepare(Analyzer a)
    {
        const MeasurementParameters parameters = MeasurementPlan::parametersFor(pcm);
        const MeasurementPlan plan = MeasurementPlan::storageFor(pcm, parameters);
        const AnalyzerStorage& entry = plan.entry(a);
        // An unsupported slot asks for no working bytes, though it may still ask for result bytes.
        // The allowance is added to each part that is not zero.
        const std::uint64_t work = entry.supported ? entry.workBytes + MeasurementWorkspace::kSlotAllowance : 0;
        const std::uint64_t values
            = entry.resultValues > 0 ? entry.resultValues * 8 + MeasurementWorkspace::kSlotAllowance : 0;
        // The demand names both the sum and the largest single part: with 1000 working bytes and
        // 200 result bytes it asks for 1200 in total and 1000 in one piece.
        Checked asked;
        asked.bytes = work + values;
        asked.largest = std::max(work, values);
        const Checked answer = s.demand(asked);
        if (answer.code != AnswerCode::Accepted)
        {
            refuse(a, answer.total);
            return std::nullopt;
        }
        // An unsupported slot ends here without a fault or a changed status, unlike a refused one.
        if (!entry.supported)
            return std::nullopt;
        // An accepted demand does not guarantee the allocation, so running out of memory is
        // handled again here, with the live bytes plus the amount asked for as the total.
        switch (s.workspace_->prepare(a, pcm, plan, true))
        {
        case MeasurementWorkspace::Prepared::ready: return values;
        case MeasurementWorkspace::Prepared::outOfMemory:
            refuse(a, s.liveBytes() + static_cast<double>(asked.bytes));
            return std::nullopt;
        case MeasurementWorkspace::Prepared::refused: break;
        }
        // Reached only when the workspace refuses a slot that the plan calls supported, which
        // counts as a broken internal rule and not as a lack of memory.
        storageOverflow();
    }

    void prepareLoudness()
    {
        const double rate = s.source_.rate;
        // A block is ten hops of 10 ms, each rounded to whole frames: 44100 Hz gives 441 and so
        // 4410 frames, 22050 Hz gives 221 and so 2210. The minimum of one frame per hop keeps the
        // divisions by blockFrames valid at very low rates.
        r.blockFrames = 10 * std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(0.01 * rate + 0.5)));
        r.blockCapacity = 0;
        if (const auto values = prepare(Analyzer::loudness))
        {
            // One row more than the full blocks, so the capacity is never zero: 10000 frames with
            // blocks of 4410 give 2 + 1 = 3 rows.
            const std::uint64_t k = pcm.frames / r.blockFrames + 1;
            // One allocation holds four columns of k rows one after another: momentary, short-term
            // and then the reasons of each. recordBlock, refreshLive and readingsSoFar rely on
            // this layout.
            r.blockValues.reset(new (std::nothrow) double[4 * k]);
            if (r.blockValues)
            {
                std::fill_n(r.blockValues.get(), 4 * k, 0.0);
                r.blockCapacity = k;
                r.heldBytes += *values;
            }
            else
            {
                // A meter without room for its rows is of no use, so its slot is given back before
                // the refusal is reported. blockCapacity stays zero, which keeps recordBlock from
                // being called.
                s.workspace_->release(Analyzer::loudness);
                refuse(Analyzer::loudness, s.liveBytes() + static_cast<double>(*values));
            }
        }
        static constexpr std::array<std::string_view, 4> names{"momentary", "shortTerm", "momentaryReasons",
                                                                 "shortTermReasons"};
        // The four arrays are described even when the slot was refused, so the result keeps the
        // same shape and just has no rows. Their order must match the columns in blockValues.
        for (std::size_t i = 0; i < names.size(); ++i)
            r.blockArrays[i] = liveArray(names[i], 1, r.blockFrames, s.source_.rate);
        MeasurementResult& m = result(Analyzer::loudness);
        m.arrays = r.blockArrays.data();
        m.arrayCount = r.blockArrays.size();
    }

    void prepareClipRuns()
    {
        r.clipCapacity = 0;
        if (const auto values = prepare(Analyzer::clipRuns))
        {
            // The detector decides how many runs it can store, so the row buffer is sized from its
            // capacity after it has been prepared.
            const auto capacity = static_cast<std::uint64_t>(s.workspace_->clipRuns->capacity);
            // Six doubles per run, and at least one double so that a capacity of zero still yields
            // a real allocation and is not mistaken for a failure.
            r.clipRows.reset(new (std::nothrow) double[std::max<std::uint64_t>(6 * capacity, 1)]);
            if (r.clipRows)
            {
                r.clipCapacity = capacity;
                r.heldBytes += *values;
            }
            else
            {
                s.workspace_->release(Analyzer::clipRuns);
                refuse(Analyzer::clipRuns, s.liveBytes() + static_cast<double>(*values));
            }
        }
        // Described even without a detector, so the result has one clips array with no rows. The
        // hop is zero because runs do not fall on a regular grid.
        r.clipsArray = liveArray("clips", 6, 0, s.source_.rate);
        MeasurementResult& m = result(Analyzer::clipRuns);
        m.arrays = &r.clipsArray;
        m.arrayCount = 1;
    }

    // Copies the detector's next stored runs into the clip rows; false when none was waiting.
    bool publishRuns()
    {
        const analysis::ClipRunDetector* d = s.workspace_->clipRuns.get();
        if (d == nullptr)
            return false;
        // The detector may accept more runs than it stores, so only those present in its list can
        // be copied.
        const auto ready = std::min<std::uint64_t>(static_cast<std::uint64_t>(d->acceptedRuns()), d->runs().size());
        if (r.clipsCopied >= ready)
            return false;
        // clipsCopied is both the resume point in the detector's list and the next free row, so
        // calls continue where the last one stopped and the rows keep the detector's order.
        for (std::size_t k = 0; k < kMostRunsPerCall && r.clipsCopied < ready; ++k, ++r.clipsCopied)
        {
            const analysis::ClipRun& run = d->runs()[r.clipsCopied];
            double* row = r.clipRows.get() + 6 * r.clipsCopied;
            row[0] = static_cast<double>(run.start);
            row[1] = static_cast<double>(run.length);
            row[2] = run.channel;
            row[3] = run.polarity;
            row[4] = run.level;
            row[5] = run.kind;
        }
        // True tells run that this call was spent on copying, so no slice is fed until the waiting
        // runs are out.
        return true;
    }

    // Feeds one slice to every prepared analyzer. The caller must make sure that frames remain;
    // with none left the slice would be empty, and a block that had just closed would be recorded
    // twice.
    void feedSlice()
    {
        const std::uint64_t b = r.blockFrames;
        // Ending the slice at the block boundary lets the meter be read exactly when a block
        // closes, and means that at most one block closes per call.
        const std::uint64_t n = std::min({kMostFramesPerSlice, pcm.frames - r.fed, b - r.fed % b});
        std::array<const float*, 2> slice{};
        if (s.feed_ != nullptr)
        {
            // If the feed does not deliver the frames, nothing has advanced, so the next call asks
            // for the same range again.
            if (!s.fedFrames(1, r.fed, n, slice))
                return;
        }
        else
            for (std::size_t c = 0; c < pcm.channelCount && c < slice.size(); ++c)
                slice[c] = pointers[c] + r.fed;
        const auto channels = static_cast<std::int32_t>(pcm.channelCount);
        const auto frames = static_cast<std::int32_t>(n);
        MeasurementWorkspace& ws = *s.workspace_;
        // Slots that were refused or are unsupported are empty and skipped. All the others get the
        // same frames, which keeps their counts comparable; a feed that fails ends in
        // storageOverflow.
        if (ws.loudness && !ws.loudness->feed(slice.data(), channels, frames))
            storageOverflow();
        if (ws.clipRuns && !ws.clipRuns->feed(slice.data(), channels, frames))
            storageOverflow();
        if (ws.loudnessMeasurement && !ws.loudnessMeasurement->feed(slice.data(), channels, frames))
            storageOverflow();
        // Advanced only after all analyzers have taken the slice, since recordBlock measures its
        // windows against this position.
        r.fed += n;
        // Only full blocks get a row. The frames after the last full block still reach the
        // analyzers and are reported as tailFrames.
        if (r.fed % b == 0 && ws.loudness && r.blocks < r.blockCapacity)
            recordBlock(*ws.loudness);
    }

    // Writes one row for the block that has just closed, reading the meter at its current
    // position.
    void recordBlock(const analysis::LoudnessMeter& meter)
    {
        double momentary = kNaN;
        double shortTerm = kNaN;
        auto momentaryReason = MeasurementReason::nonFinite;
        auto shortTermReason = MeasurementReason::nonFinite;
        // Once the meter has counted a non-finite hop, both values stay NaN with the reason
        // nonFinite, whatever levels it reports.
        if (meter.nonFiniteHops == 0)
        {
            const auto level = [&](std::uint64_t window, double lufs, double& value, MeasurementReason& reason) {
                // A level counts only when its whole window has been fed. At 48000 Hz the
                // momentary window of four blocks is 19200 frames, so rows 0 to 2 are tooShort and
                // row 3 is the first that can hold a value; the short-term window of thirty blocks
                // first fills at row 29.
                if (r.fed < window)
                {
                    value = kNaN;
                    reason = MeasurementReason::tooShort;
                }
                else if (lufs <= -120.0)
                {
                    // Levels at or below -120 are stored as minus infinity with noSignal, so the
                    // meter's floor is not shown as a measured level.
                    value = -std::numeric_limits<double>::infinity();
                    reason = MeasurementReason::noSignal;
                }
                else
                {
                    value = lufs;
                    reason = MeasurementReason::none;
                }
            };
            level(4 * r.blockFrames, meter.momentaryLufs(), momentary, momentaryReason);
            level(30 * r.blockFrames, meter.shortTermLufs(), shortTerm, shortTermReason);
        }
        const std::uint64_t k = r.blockCapacity;
        double* v = r.blockValues.get();
        // The row goes to the same position in each column: with k = 3 and blocks = 1 the indexes
        // are 1, 4, 7 and 10. The reasons are stored as doubles because all columns share one
        // buffer.
        v[r.blocks] = momentary;
        v[k + r.blocks] = shortTerm;
        v[2 * k + r.blocks] = static_cast<double>(momentaryReason);
        v[3 * k + r.blocks] = static_cast<double>(shortTermReason);
        r.blocks += 1;
    }

    // Brings the published arrays and counts up to date after each reading call, so a view taken
    // between calls shows the rows finished so far.
    void refreshLive()
    {
        for (std::size_t i = 0; i < r.blockArrays.size(); ++i)
        {
            MeasurementArray& a = r.blockArrays[i];
            a.grid.sourceFrames = r.fed;
            a.expectedRows = r.blocks;
            a.rows = r.blocks;
            // Column i starts i times the capacity into the buffer, not i times the rows filled so
            // far. The pointer stays null until there is a row.
            a.values = r.blocks > 0 ? r.blockValues.get() + i * r.blockCapacity : nullptr;
            a.count = r.blocks;
        }
        const analysis::ClipRunDetector* d = s.workspace_->clipRuns.get();
        r.clipsArray.grid.sourceFrames = r.fed;
        // Expected rows are all accepted runs, while rows are those copied, so the difference
        // shows runs still waiting or beyond the detector's capacity.
        r.clipsArray.expectedRows = d ? static_cast<std::uint64_t>(d->acceptedRuns()) : 0;
        r.clipsArray.rows = r.clipsCopied;
        r.clipsArray.values = r.clipsCopied > 0 ? r.clipRows.get() : nullptr;
        r.clipsArray.count = 6 * r.clipsCopied;
        for (const Analyzer a : {Analyzer::loudness, Analyzer::clipRuns, Analyzer::loudnessMeasurement})
            result(a).frames = static_cast<std::int64_t>(r.fed);
        result(Analyzer::loudness).total = static_cast<std::int64_t>(r.blocks);
        result(Analyzer::loudness).done = static_cast<std::int64_t>(r.blocks);
        result(Analyzer::clipRuns).total = static_cast<std::int64_t>(r.clipsArray.expectedRows);
        result(Analyzer::clipRuns).done = static_cast<std::int64_t>(r.clipsCopied);
        // Reports clipping at the first accepted run. The flag lives in the readings state, so the
        // fact is queued once per loaded source and not on each call.
        if (r.clipsArray.expectedRows > 0 && !r.clippingReported)
        {
            r.clippingReported = true;
            fact(text::facts::sourceClipping);
        }
    }

    // Fills store 2, first with the readings per channel and then with the whole-source readings,
    // which reuse some of the names with channel -1.
    void storeMeasurementNumbers(const analysis::LoudnessReadings& m)
    {
        MeasurementStore& st = r.numbers[2];
        const int channels = m.channels;
        for (int c = 0; c < channels; ++c)
        {
            const analysis::ChannelReadings& ch = m.channel[static_cast<std::size_t>(c)];
            reading(st, "dcOffset", ch.dcOffset, c);
            reading(st, "samplePeak", ch.samplePeak, c);
            reading(st, "rms", ch.rms, c);
            reading(st, "crestFactorDb", ch.crestFactorDb, c);
            reading(st, "infraLowFraction", ch.infraLowFraction, c);
            reading(st, "lastSample", ch.lastSample, c);
            reading(st, "lastSignalSample", ch.lastSignalSample, c);
        }
        reading(st, "samplePeak", m.samplePeak);
        reading(st, "rms", m.rms);
        reading(st, "crestFactorDb", m.crestFactorDb);
        reading(st, "infraLowFraction", m.infraLowFraction);
        reading(st, "programmeMeanSquare", m.programmeMeanSquare);
        reading(st, "tailEnergyRatio", m.tailEnergyRatio);
        reading(st, "stereoBalanceDb", m.stereoBalanceDb);
        reading(st, "stereoCorrelation", m.stereoCorrelation);
        reading(st, "stereoSideToMidRatio", m.stereoSideToMidRatio);
        reading(st, "integratedLufs", m.integratedLufs);
        reading(st, "truePeakDbtp", m.truePeakDbtp);
        reading(st, "plrDb", m.plrDb);
        reading(st, "lraLu", m.lraLu);
        reading(st, "shortTermP10", m.shortTermP10);
        reading(st, "shortTermP50", m.shortTermP50);
        reading(st, "shortTermP95", m.shortTermP95);
        reading(st, "shortTermSpreadLu", m.shortTermSpreadLu);

        // Counts are stored as doubles, which are exact up to 2 to the power of 53.
        const auto d = [](std::uint64_t v) { return static_cast<double>(v); };
        count(st, "channels", channels);
        count(st, "totalSamples", d(r.fed));
        for (int c = 0; c < channels; ++c)
        {
            const analysis::ChannelReadings& ch = m.channel[static_cast<std::size_t>(c)];
            count(st, "finiteSamples", d(ch.finiteSamples), c);
            count(st, "nonFiniteSamples", d(ch.nonFiniteSamples), c);
            count(st, "absentSamples", d(ch.absentSamples), c);
        }
        count(st, "programmeSpanSamples", d(m.programmeSpanSamples));
        count(st, "programmeSpanFinite", d(m.programmeSpanFinite));
        // Each silence edge is spread over three plain counts, its length, a 0 or 1 for validity
        // and the raw code, because count itself carries no reason.
        count(st, "leadingSilenceSamples", d(m.leadingSilence.samples));
        count(st, "leadingSilenceValid", m.leadingSilence.valid ? 1.0 : 0.0);
        count(st, "leadingSilenceReason", static_cast<double>(m.leadingSilence.code));
        count(st, "trailingSilenceSamples", d(m.trailingSilence.samples));
        count(st, "trailingSilenceValid", m.trailingSilence.valid ? 1.0 : 0.0);
        count(st, "trailingSilenceReason", static_cast<double>(m.trailingSilence.code));
        count(st, "leadingDigitalSilenceSamples", d(m.leadingDigitalSilence));
        count(st, "trailingDigitalSilenceSamples", d(m.trailingDigitalSilence));
        count(st, "silenceEdges", d(m.silenceEdges));
        count(st, "tailWindowSamples", d(m.tailWindowSamples));
        count(st, "tailWindowFinite", d(m.tailWindowFinite));
        count(st, "stereoFrames", d(m.stereoFrames));
        count(st, "stereoBitIdenticalFrames", d(m.stereoBitIdenticalFrames));
        count(st, "stereoValueEqualFrames", d(m.stereoValueEqualFrames));
        count(st, "shortTermObservations", d(m.shortTermObservations));
        count(st, "shortTermGatedObservations", d(m.shortTermGatedObservations));
        count(st, "uncoveredSubHopSamples", d(m.uncoveredSubHopSamples));
        count(st, "nonFiniteInputSamples", d(m.nonFiniteInputSamples));
        count(st, "nonFiniteIntermediates", d(m.nonFiniteIntermediates));
        count(st, "loudnessDroppedBlocks", d(m.loudnessDroppedBlocks));
        count(st, "loudnessNonFiniteSubHops", d(m.loudnessNonFiniteSubHops));
        count(st, "shortTermDroppedObservations", d(m.shortTermDroppedObservations));
        count(st, "sampleRate", m.rate);
    }

    // Completes slot 0, whose headline numbers come from the measurement of slot 2. It must
    // therefore run before storeMeasurement releases that slot.
    void storeLoudness()
    {
        const analysis::LoudnessMeasurement* lm = s.workspace_->loudnessMeasurement.get();
        MeasurementStore& st = r.numbers[0];
        if (lm != nullptr)
        {
            // Store 2 is filled here, while its own slot is published two stages later;
            // storeMeasurement only points its result at these numbers.
            storeMeasurementNumbers(lm->readings());
            reading(st, "integratedLufs", lm->readings().integratedLufs);
            // Stored under truePeakDb here, whereas store 2 calls it truePeakDbtp. The lookups
            // below, in storeMeasurement and in Session::buildView use the name given here.
            reading(st, "truePeakDb", lm->readings().truePeakDbtp);
        }
        // Frames after the last full block: 10000 frames with blocks of 4410 leave 1180.
        count(st, "tailFrames", static_cast<double>(r.fed % r.blockFrames));
        count(st, "momentaryWindowFrames", static_cast<double>(4 * r.blockFrames));
        count(st, "shortTermWindowFrames", static_cast<double>(30 * r.blockFrames));

        MeasurementResult& m = result(Analyzer::loudness);
        // Must be read before the status is overwritten below. A meter refused for memory leaves
        // the block rows incomplete even if the headline numbers turn out to be ready.
        const bool complete = !(m.status == MeasurementStatus::willNotCome && m.reason == MeasurementReason::memory);
        for (MeasurementArray& a : r.blockArrays)
            a.complete = complete;
        m.complete = complete;
        m.total = static_cast<std::int64_t>(r.blocks);
        m.done = static_cast<std::int64_t>(r.blocks);
        m.frames = static_cast<std::int64_t>(r.fed);
        // Taken after the last number has been added, so the pointer and the count describe the
        // finished store.
        m.numbers = st.numbers().data();
        m.numberCount = st.numberCount();

        const MeasurementNumber* integrated = find(st, "integratedLufs");
        const MeasurementNumber* truePeak = find(st, "truePeakDb");
        // The two numbers are missing only when slot 2 had no measurement, so the reason depends
        // on whether that slot was refused for memory.
        if (integrated == nullptr || truePeak == nullptr)
        {
            m.status = code(MeasurementStatus::willNotCome);
            m.reason = result(Analyzer::loudnessMeasurement).reason == MeasurementReason::memory
                           ? MeasurementReason::memory
                           : MeasurementReason::unsupported;
        }
        else if (integrated->hasValue && truePeak->hasValue)
        {
            m.status = code(MeasurementStatus::ready);
            m.reason = MeasurementReason::none;
        }
        else
        {
            m.status = code(MeasurementStatus::willNotCome);
            // The reason of the integrated loudness comes first; that of the true peak is used
            // only if the loudness itself has a value.
            m.reason = integrated->reason != MeasurementReason::none ? integrated->reason : truePeak->reason;
        }
        analyzerEvent(Analyzer::loudness);
        s.workspace_->release(Analyzer::loudness);
        // At most one fact is sent: the reason for a missing result, or capacity when the result
        // is ready but its block rows are incomplete.
        if (m.status != MeasurementStatus::ready)
            fact(MeasurementText::fact(m.reason));
        else if (!m.complete)
            fact(MeasurementText::fact(MeasurementReason::capacity));
    }

    // Completes slot 1. Without a detector the result keeps the status that prepare left, and only
    // the event is sent.
    void storeClipRuns()
    {
        const analysis::ClipRunDetector* d = s.workspace_->clipRuns.get();
        MeasurementResult& m = result(Analyzer::clipRuns);
        if (d != nullptr)
        {
            MeasurementStore& st = r.numbers[1];
            const double peak = d->peak();
            const auto accepted = static_cast<double>(d->acceptedRuns());
            // Incomplete means that more runs were accepted than the detector could store;
            // runCount still covers them all, while storedRunCount stops at the capacity.
            const bool complete = d->capacity >= d->acceptedRuns();
            count(st, "samplePeak", peak);
            // A peak of 0.5 gives about -6.02 dB. At or below 1e-10 the result is fixed at -200,
            // the value the formula has at that point, so there is no jump and no logarithm of
            // zero.
            count(st, "samplePeakDb", peak > 1e-10 ? 20.0 * math::log10(peak) : -200.0);
            count(st, "runCount", accepted);
            count(st, "storedRunCount", static_cast<double>(std::min(d->capacity, d->acceptedRuns())));
            count(st, "runsComplete", complete ? 1.0 : 0.0);
            count(st, "runCountLowerBound", accepted);
            for (int c = 0; c < d->channels(); ++c)
            {
                const analysis::ClipRunDetector::Channel& ch = d->channel(c);
                count(st, "samplePeak", ch.peak, c);
                // The mean over the finite samples only; a channel without any gets 0 instead of a
                // division by zero.
                count(st, "dcOffset",
                      ch.finiteSamples > 0 ? ch.dcSum / static_cast<double>(ch.finiteSamples) : 0.0, c);
                count(st, "finiteSamples", static_cast<double>(ch.finiteSamples), c);
                count(st, "nonFiniteSamples", static_cast<double>(ch.nonFiniteSamples), c);
                count(st, "runCount", static_cast<double>(ch.runs), c);
                count(st, "clippedSamples", static_cast<double>(ch.clippedSamples), c);
                count(st, "longestRun", static_cast<double>(ch.longestRun), c);
            }
            m.status = code(MeasurementStatus::ready);
            m.reason = MeasurementReason::none;
            m.frames = static_cast<std::int64_t>(r.fed);
            m.total = d->acceptedRuns();
            // Stage 4 leaves only when no stored run is waiting, so by now every run the detector
            // kept has been copied.
            m.done = static_cast<std::int64_t>(r.clipsCopied);
            m.complete = complete;
            r.clipsArray.complete = complete;
            m.numbers = st.numbers().data();
            m.numberCount = st.numberCount();
        }
        analyzerEvent(Analyzer::clipRuns);
        s.workspace_->release(Analyzer::clipRuns);
        if (d != nullptr && !m.complete)
            fact(MeasurementText::fact(MeasurementReason::capacity));
    }

    // Completes slot 2 and ends the stage with the stageDone event.
    void storeMeasurement()
    {
        MeasurementResult& m = result(Analyzer::loudnessMeasurement);
        m.numbers = r.numbers[2].numbers().data();
        m.numberCount = r.numbers[2].numberCount();
        m.frames = static_cast<std::int64_t>(r.fed);
        // Ready means that the measurement ran. Individual readings may still be absent and then
        // carry their own reasons.
        if (s.workspace_->loudnessMeasurement)
        {
            m.status = code(MeasurementStatus::ready);
            m.reason = MeasurementReason::none;
            m.complete = true;
        }
        analyzerEvent(Analyzer::loudnessMeasurement);
        s.workspace_->release(Analyzer::loudnessMeasurement);
        // This makes firstStageRunning answer false for the current source, so stepMeasurements
        // does nothing more until the key changes.
        r.stage = ReadingsState::kDone;
        s.measurementStage_ = 2;

        Notification& n = add(NotificationKind::stageDone);
        n.stage.frames = r.fed;
        // Looked up in store 0, the only one that has truePeakDb. Numbers that are missing or have
        // no value are reported as NaN.
        const MeasurementNumber* integrated = find(r.numbers[0], "integratedLufs");
        const MeasurementNumber* truePeak = find(r.numbers[0], "truePeakDb");
        n.stage.integratedLufs = integrated && integrated->hasValue ? integrated->value : kNaN;
        n.stage.truePeakDb = truePeak && truePeak->hasValue ? truePeak->value : kNaN;
    }

    /** The readings so far, for the progress event of a call that read the source. */
    MeasurementStage readingsSoFar(std::uint64_t blocksBefore, std::uint64_t clipsBefore) const
    {
        MeasurementStage m;
        m.frames = r.fed;
        m.blockFrames = r.blockFrames;
        m.rate = pcm.sampleRate;
        m.tailFrames = r.blockFrames != 0 ? r.fed % r.blockFrames : 0;
        const analysis::ClipRunDetector* d = s.workspace_->clipRuns.get();
        m.clipRuns = d ? static_cast<std::uint64_t>(d->acceptedRuns()) : 0;
        m.clipsCopied = r.clipsCopied;
        // Only the rows copied during this call, so a listener can append them without comparing
        // whole lists.
        m.newClips = static_cast<std::uint32_t>(r.clipsCopied - clipsBefore);
        m.runsComplete = d == nullptr || d->capacity >= d->acceptedRuns();
        m.fed = r.stage >= 4;
        // Slices stop at block boundaries, so at most one block can have closed, and the last row
        // is the new one.
        if (r.blocks > blocksBefore) {
            const std::uint64_t k = r.blockCapacity;
            const std::uint64_t b = r.blocks - 1;
            const double* v = r.blockValues.get();
            m.blockClosed = true;
            m.block = b;
            m.momentaryLufs = v[b];
            m.shortTermLufs = v[k + b];
            // Turns the double written by recordBlock back into the reason it came from.
            m.momentaryReason = static_cast<MeasurementReason>(static_cast<std::uint8_t>(v[2 * k + b]));
            m.shortTermReason = static_cast<MeasurementReason>(static_cast<std::uint8_t>(v[3 * k + b]));
        }
        return m;
    }

    // Does one bounded step and then emits its events. Stages 0 to 2 prepare the slots, 3 feeds
    // and copies, 4 copies the remaining runs, 5 finishes the measurement and 6 to 8 store the
    // results.
    void run()
    {
        // Taken before the switch, which may change the stage, so the call that moves from 3 to 4
        // or from 4 to 5 still reports its readings.
        const bool reading = r.stage == 3 || r.stage == 4;
        const std::uint64_t blocksBefore = r.blocks;
        const std::uint64_t clipsBefore = r.clipsCopied;
        switch (r.stage)
        {
        case 0:
            prepareLoudness();
            r.stage = 1;
            break;
        case 1:
            prepareClipRuns();
            r.stage = 2;
            break;
        case 2:
            // The returned size is not needed, as this slot has no arrays to allocate. A refusal
            // leaves the slot empty, which the later stages check for.
            prepare(Analyzer::loudnessMeasurement);
            r.stage = 3;
            break;
        case 3:
        case 4:
            // Waiting runs are copied before new frames are fed, so the detector's backlog is
            // cleared first.
            if (!publishRuns())
            {
                if (r.stage == 4)
                {
                    r.stage = 5;
                }
                else if (r.fed < pcm.frames)
                {
                    feedSlice();
                }
                else
                {
                    // Finishing may leave further runs to copy, which is why stage 4 follows
                    // instead of going straight to stage 5.
                    if (s.workspace_->clipRuns)
                        s.workspace_->clipRuns->finish();
                    r.stage = 4;
                }
            }
            refreshLive();
            break;
        case 5:
            // Without a measurement there is nothing to finish and the stage passes at once.
            if (!s.workspace_->loudnessMeasurement || s.workspace_->loudnessMeasurement->finishStep(kFinishBudget))
                r.stage = 6;
            break;
        case 6:
            storeLoudness();
            r.stage = 7;
            break;
        case 7:
            storeClipRuns();
            r.stage = 8;
            break;
        case 8: storeMeasurement(); break;
        default: break;
        }

        r.calls += 1;
        Phase& phase = s.measurementPhase_;
        const double frames = static_cast<double>(pcm.frames);
        const double share = pcm.frames > 0 ? static_cast<double>(r.fed) / frames : 1.0;
        phase = Phase{};
        phase.kind = r.stage >= 5 ? PhaseKind::settle : PhaseKind::scan;
        // Reading covers the first tenth of the overall fraction, so half the source fed gives
        // 0.05. Settling shows 0.15 and the finished stage 0.2. An empty source shows the full 0.1
        // without dividing by zero.
        phase.fraction = r.stage < 5 ? (pcm.frames > 0 ? 0.1 * static_cast<double>(r.fed) / frames : 0.1)
                         : r.stage < ReadingsState::kDone ? 0.15
                                                          : 0.2;
        phase.version = config::Config::versions().full;
        phase.step = saturated(r.calls);
        // A generous ceiling, since a fed slice holds at least one frame and a copying call moves
        // at least one run. With 48000 frames and room for 100 runs it is 48132, though far fewer
        // calls are usually needed.
        phase.steps = saturated(r.clipCapacity + pcm.frames + 32);
        if (r.stage <= 4)
            phase.bar = share;

        // The step's own events go out before its progress event, all with the same phase.
        for (std::size_t i = 0; i < pendingCount; ++i)
            s.emit(pending[i], phase);
        Notification progress;
        progress.job = s.measurementJob_;
        progress.kind = NotificationKind::progress;
        progress.phase = phase;
        if (reading)
            progress.stage = readingsSoFar(blocksBefore, clipsBefore);
        s.emit(progress);
    }
};

} // namespace korvane::session::detail

namespace korvane::session {

// Also true when no readings exist yet or when they belong to another key, because the stage then
// still has to start for the current source.
bool Session::firstStageRunning() const
{
    if (measurementJob_ == 0 || source_.channels == 0 || !readsSource() || !workspace_)
        return false;
    return !readings_ || readings_->key != measurementKey_ || readings_->stage < detail::ReadingsState::kDone;
}

void Session::stepMeasurements()
{
    if (!firstStageRunning())
        return;
    if (!readings_ || readings_->key != measurementKey_)
    {
        // A fresh source (whose Load gave it a fresh workspace): its first stage starts over.
        auto readings = std::unique_ptr<detail::ReadingsState>(new (std::nothrow) detail::ReadingsState);
        // On a failed allocation the old state stays as it was, so the next call simply tries
        // again.
        if (!readings)
            return;
        readings->key = measurementKey_;
        readings_ = std::move(readings);
        measurementStage_ = 1;
    }
    // The stage object is temporary; the progress between calls is kept in readings_.
    detail::FirstStage(*this, *readings_).run();
}

} // namespace korvane::session

// Plot-ready answers to measurement queries about the loaded source and its masters: the checks,
// the storage figures, each kind's cut and thinning, and the two-entry cache of source answers.

#include "core/master/LandingOps.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/detail/DitherFloor.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/session/detail/measurement/QueryCache.h"
#include "core/numbers/StorageOverflow.h"
#include "core/session/records/measurement/WaveformIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace korvane::session {

namespace detail {

namespace {

// Answers queries by first working out a status code and storage figure, then asking the budget
// for it, computing the points into a local buffer and returning a copy. Session::query handles
// the source kinds, reading analyzer slots, the waveform index or the plan's dither, and keeps
// slot-based answers in a cache guarded by a hash of the slot's header. Master kinds branch off to
// masterQuery, which reads the kept master rows and their parallel records uncached. The storage
// pass and the computing pass must agree on point counts, because buffers are sized from the
// former's rules.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr std::uint32_t kMostResolution = 2048;

double reasonValue(MeasurementReason reason)
{
    return static_cast<double>(static_cast<std::uint8_t>(reason));
}

// Kinds 3 and 4 serve both sides: with a master id they read that master's loudness, without one
// the source's. Kinds 7 to 13 concern masters alone.
bool isMasterKind(const MeasurementQuery& q)
{
    return ((q.kind == 3 || q.kind == 4) && q.master != 0) || (q.kind >= 7 && q.kind <= 13);
}

// The number of doubles in one point. The byte factors in the storage code follow from it: 3
// doubles are 24 bytes, 7 are 56, and a column of four 13-double lanes is 416. Kind 11 has none,
// as it delivers a whole row instead of points.
std::uint32_t strideOf(std::uint8_t kind)
{
    switch (kind) {
    case 0:
    case 10:
        return 13;
    case 5:
    case 6:
        return 6;
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
        return 7;
    case 11:
        return 0;
    default:
        return 3;
    }
}

/** The index of the j-th of c points thinned from a available ones; the first and the last are
    always among them. */
std::uint64_t thinned(std::uint64_t a, std::uint64_t c, std::uint64_t j)
{
    // One point is the first one, and this also keeps c - 1 from being a zero divisor below.
    if (c <= 1)
        return 0;
    // Spreads the remainder over the points: a = 11 and c = 4 give q = 3, r = 1 and the indices 0,
    // 3, 6, 10. Splitting the quotient off keeps the products smaller than j * (a - 1) would be.
    // Callers pass c no greater than a, so no index repeats.
    const std::uint64_t q = (a - 1) / (c - 1);
    const std::uint64_t r = (a - 1) % (c - 1);
    return j * q + (j * r) / (c - 1);
}

// Returns the first array with that name, or null; the callers then answer zero points.
const MeasurementArray* arrayNamed(const MeasurementResult& r, std::string_view name)
{
    for (std::size_t i = 0; i < r.arrayCount; ++i)
        if (std::string_view(r.arrays[i].name, r.arrays[i].nameLength) == name)
            return &r.arrays[i];
    return nullptr;
}

/** The result header's hash: key, frames, done, then status, reason and the complete flag. */
std::uint64_t headerHash(const MeasurementResult& r)
{
    // Covers the header alone, not the array values. A slot that moves on in frames, done, status
    // or completeness gets a new hash, so cached points from an earlier stage are no longer found.
    std::uint64_t h = (static_cast<std::uint64_t>(r.frames) ^ r.key) * kFnvPrime;
    h = (h ^ static_cast<std::uint64_t>(r.done)) * kFnvPrime;
    h = (h ^ r.status) * kFnvPrime;
    h = (h ^ static_cast<std::uint8_t>(r.reason)) * kFnvPrime;
    h = (h ^ (r.complete ? 1u : 0u)) * kFnvPrime;
    return h;
}

/** The first of `count` values stamped start + i x hop that lies after `frame`. */
std::uint64_t firstAfter(std::uint64_t frame, std::uint64_t start, std::uint64_t hop, std::uint64_t count)
{
    // With start 4800 and hop 4800, frame 9600 gives 2: values 0 and 1 are stamped at 4800 and
    // 9600, and value 2 is the first one later. The hop must not be zero. Taking this for both
    // ends of a range selects the stamps after its start and up to its end.
    return frame >= start ? std::min((frame - start) / hop + 1, count) : 0;
}

/** A lane's reason: non-finite samples left out, else no energy, else none. */
MeasurementReason laneReason(const dsp::WaveColumnMeter::Stats& st, std::uint64_t frames)
{
    // The count is tested first, so a lane with 999 finite samples out of 1000 says nonFinite even
    // if those were silent; its figures still describe the 999.
    if (static_cast<std::uint64_t>(st.count) != frames)
        return MeasurementReason::nonFinite;
    return st.sumSquares > 0.0 ? MeasurementReason::none : MeasurementReason::noSignal;
}

/** One lane point: start, end, lane, minimum, maximum, peak, envelope, RMS, the three band
    energies, the count and the reason. */
void writeLane(double* p, std::uint64_t a, std::uint64_t b, std::uint32_t lane, const dsp::WaveColumnMeter::Stats& st,
               MeasurementReason reason)
{
    // With nothing counted the measures become NaN, which also avoids dividing by zero for the
    // RMS; the bounds, count and reason are still written.
    const bool none = st.count == 0;
    p[0] = static_cast<double>(a);
    p[1] = static_cast<double>(b);
    p[2] = lane;
    p[3] = none ? kNaN : st.min;
    p[4] = none ? kNaN : st.max;
    p[5] = none ? kNaN : std::max(std::fabs(st.min), std::fabs(st.max));
    p[6] = none ? kNaN : st.envelope;
    p[7] = none ? kNaN : std::sqrt(st.sumSquares / static_cast<double>(st.count));
    p[8] = none ? kNaN : st.lowSquares;
    p[9] = none ? kNaN : st.midSquares;
    p[10] = none ? kNaN : st.highSquares;
    p[11] = static_cast<double>(st.count);
    p[12] = reasonValue(reason);
}

} // namespace

/** The columns of a chunk of master audio: per column and channel the extremes, RMS and count
    (kind 9), or the four lanes of a column meter run over the whole chunk (kind 10). */
std::uint64_t chunkColumns(QueryView& v, double* out, const Pcm& pcm)
{
    // Needs at least one frame and a resolution of at least 1, or the division by columns fails;
    // masterWaveformChunkStorage refuses both cases. Positions written out are shifted by the
    // query's start, since the chunk's first frame is frame `from` of the master.
    const MeasurementQuery& q = v.query;
    const std::uint64_t frames = pcm.frames;
    const std::uint64_t columns = std::min<std::uint64_t>(frames, q.resolution);
    const std::uint64_t qq = frames / columns;
    const std::uint64_t rr = frames % columns;
    const std::uint32_t m = pcm.channelCount;
    // Column edges without gaps or overlap: 10 frames in 4 columns give the edges 0, 2, 5, 7, 10.
    // As columns never outnumber frames, none is empty.
    auto bound = [&](std::uint64_t k) { return k * qq + (k * rr) / columns; };
    std::uint64_t at = 0;
    if (q.kind == 9)
    {
        for (std::uint64_t k = 0; k < columns; ++k)
            for (std::uint32_t ch = 0; ch < m; ++ch)
            {
                double least = kNaN;
                double largest = kNaN;
                double energy = 0.0;
                std::uint64_t counted = 0;
                for (std::uint64_t f = bound(k); f < bound(k + 1); ++f)
                {
                    const double x = pcm.channels[ch][f];
                    // Samples that are not finite are left out; the lower count in the last field
                    // shows that this happened.
                    if (!std::isfinite(x))
                        continue;
                    least = counted == 0 ? x : std::min(least, x);
                    largest = counted == 0 ? x : std::max(largest, x);
                    energy += x * x;
                    ++counted;
                }
                out[at++] = static_cast<double>(q.from + bound(k));
                out[at++] = static_cast<double>(q.from + bound(k + 1));
                out[at++] = ch;
                out[at++] = least;
                out[at++] = largest;
                out[at++] = counted == 0 ? kNaN : std::sqrt(energy / static_cast<double>(counted));
                out[at++] = static_cast<double>(counted);
            }
        v.available = v.returned = columns * m;
        return at;
    }
    // The column meter is run for one or two channels at rates from 8000 to 768000. Anything else
    // turns the answer into unavailable, overriding the complete flag the caller had set.
    if (pcm.sampleRate < 8000 || pcm.sampleRate > 768000 || m < 1 || m > 2)
    {
        v.status = code(QueryStatus::unavailable);
        v.reason = MeasurementReason::unsupported;
        v.complete = false;
        return 0;
    }
    // The meter lives across the columns and only its statistics are reset for each one, so
    // whatever it carries from frame to frame is not restarted at a column edge.
    dsp::WaveColumnMeter meter;
    meter.prepare(pcm.sampleRate, static_cast<int>(m));
    for (std::uint64_t k = 0; k < columns; ++k)
    {
        for (auto& st : meter.stats)
            st = dsp::WaveColumnMeter::Stats{};
        const std::uint64_t a = bound(k);
        const std::uint64_t b = bound(k + 1);
        for (std::uint64_t f = a; f < b; ++f)
            meter.addFrame(pcm.channels[0][f], m == 2 ? pcm.channels[1][f] : 0.0);
        foldEnvelopeWindow(meter);
        for (std::uint32_t lane = 0; lane < 4; ++lane)
        {
            // Lanes 1 and 3 need a second channel. A mono chunk still gets points for them, marked
            // unsupported, so a column always holds four.
            const MeasurementReason reason = m == 1 && (lane == 1 || lane == 3) ? MeasurementReason::unsupported
                                                                                 : laneReason(meter.stats[lane], b - a);
            writeLane(out + at, q.from + a, q.from + b, lane, meter.stats[lane], reason);
            at += 13;
        }
    }
    v.available = v.returned = 4 * columns;
    return at;
}

/** The session's side of the measurement queries. */
struct QueryAnswers
{
    const Session& s;

    /** Asks the budget for an answer's storage; a refusal sets status 7, reason memory. */
    bool granted(QueryView& v, const QueryStorage& storage) const
    {
        Checked asked;
        asked.bytes = storage.total;
        asked.largest = storage.largest;
        if (s.demand(asked).code == AnswerCode::Accepted)
            return true;
        v.status = code(QueryStatus::memory);
        v.reason = MeasurementReason::memory;
        return false;
    }

    /** The answer when an allocation failed after the budget granted it. */
    static QueryResult memoryRefusal(QueryView v)
    {
        // The buffer the view pointed into is gone once the exception has been caught, so the span
        // is emptied before the view is copied.
        v.status = code(QueryStatus::memory);
        v.reason = MeasurementReason::memory;
        v.values = {};
        return QueryResult::copy(v);
    }

    // Checks what can be judged without looking up a master row, and answers 0 or a query status
    // code. The order decides which code is reported when several apply, for example a wrong
    // source key before a bad range.
    std::uint8_t check(const MeasurementQuery& q) const
    {
        // The crossover must be exactly 120 or 150 for every kind, including those that make no
        // use of it.
        if (q.kind > 14 || q.option > 1 || !std::isfinite(q.crossoverHz) ||
            (q.crossoverHz != 120.0 && q.crossoverHz != 150.0) || !std::isfinite(q.lowHz) || !std::isfinite(q.highHz))
            return 8;
        const bool badResolution = q.resolution < 1 || q.resolution > kMostResolution;
        if (isMasterKind(q))
        {
            if (q.key == 0 || q.master == 0)
                return 8;
            // A row answer has no points, so its resolution is not looked at. Range checks for
            // master kinds follow in masterStorage, where the row's length is known.
            if (q.kind == 11)
                return 0;
            return badResolution ? 5 : 0;
        }
        const SourceDescription& src = s.source_;
        // The remaining kinds describe the source, so a query that names a master is malformed.
        if (q.master != 0)
            return 8;
        if (q.key == 0 || q.key != src.key)
            return 6;
        if (badResolution)
            return 5;
        if (q.from > q.to || q.to > src.frames)
            return 4;
        if (q.from == q.to)
            return 3;
        // Spectral kinds are measured over the whole source and cannot be cut to a part of it.
        // Kinds 1 and 2 also keep the frequencies between 0 and half the source rate.
        const bool whole = q.from == 0 && q.to == src.frames;
        if (q.kind == 1 || q.kind == 2)
            if (!whole || q.lowHz < 0.0 || q.lowHz > q.highHz || q.highHz > static_cast<double>(src.rate) / 2.0)
                return 4;
        // A low frequency of zero is refused here, unlike for kinds 1 and 2, and no upper limit is
        // set.
        if (q.kind == 14)
            if (!whole || !(q.lowHz > 0.0) || q.lowHz > q.highHz)
                return 4;
        return 0;
    }

    const MeasurementResult& resultOf(const MeasurementQuery& q) const
    {
        return s.results_[static_cast<std::size_t>(QueryCache::readsOf(q))];
    }

    // An entry counts as a hit only while the slot's header still hashes to the value it was
    // stored under.
    const QueryCache::Entry* hit(const MeasurementQuery& q) const
    {
        if (!s.queryCache_)
            return nullptr;
        return s.queryCache_->find(q, headerHash(resultOf(q)));
    }

    bool waveformReady(const MeasurementQuery& q) const
    {
        // The index need not cover the whole source: a range can be answered as soon as the frames
        // done reach its end.
        const WaveformIndex& w = s.waveformState();
        return w.ready && w.nodes && w.framesDone >= q.to;
    }

    /** The row with the asked master id and its index; null when none. */
    const Kept* rowOf(const MeasurementQuery& q, std::size_t& index) const
    {
        // The index is also the position in masterRecords_, so rows and records have to stay in
        // the same order. When no row matches, the index is left at the number of rows.
        const std::span<const Kept> rows = s.masters();
        for (index = 0; index < rows.size(); ++index)
            if (rows[index].master == q.master)
                return &rows[index];
        return nullptr;
    }

    /** The gain-reduction trace a master kind reads; null when the row has none. */
    const LandingTrace* traceOf(const MeasurementQuery& q, const Kept& row, std::size_t index) const
    {
        // Kinds 7 and 8 take the limiter and cut-peaks traces from the row's landing, while 12 and
        // 13 take the glue and saturation traces from the record at the same index. The pointer
        // refers into that storage and is valid as long as the row is kept.
        if (q.kind == 7 || q.kind == 8)
        {
            if (!row.landing)
                return nullptr;
            const std::optional<LandingTrace>& t = q.kind == 7 ? row.landing->limiterTrace : row.landing->cutPeaksTrace;
            return t ? &*t : nullptr;
        }
        if (!s.masterRecords_)
            return nullptr;
        const MasterJobRecord& record = s.masterRecords_[index];
        const std::optional<LandingTrace>& t = q.kind == 12 ? record.glueTrace : record.saturationTrace;
        return t ? &*t : nullptr;
    }

    static const MasterCost* costOf(const Kept& row)
    {
        return row.report && row.report->cost ? &*row.report->cost : nullptr;
    }

    static std::uint32_t masterChannels(const MasterCost& cost)
    {
        // Columns of a stereo master are stored as pairs, channel 0 then 1, so the second entry's
        // channel tells the layout. A single entry counts as mono.
        return cost.columns.size() > 1 && cost.columns[1].channel == 1 ? 2 : 1;
    }

    /** How many of the master's columns reach into [from, to). */
    static std::uint64_t overlappingColumns(const MasterCost& cost, std::uint64_t from, std::uint64_t to)
    {
        // Both ranges exclude their end: with columns 0 to 100 and 100 to 200, the range 100 to
        // 150 reaches the second alone. The loop steps over a pair at a time for stereo, so the
        // count is in columns, not entries.
        const std::uint32_t m = masterChannels(cost);
        std::uint64_t overlapping = 0;
        for (std::size_t c = 0; c < cost.columns.size(); c += m)
            if (cost.columns[c].startFrame < to && cost.columns[c].endFrame > from)
                ++overlapping;
        return overlapping;
    }

    // Finds the row and answers a status code, the total bytes, the largest block and the bytes of
    // the values. A nonzero code comes with zero sizes. For each kind the tests run from absent
    // data, through bad and empty ranges, to data that is not ready; masterQuery relies on code 0
    // meaning that row and data exist.
    QueryStorage masterStorage(const MeasurementQuery& q) const
    {
        std::size_t index = 0;
        const Kept* row = rowOf(q, index);
        if (row == nullptr)
            return {2, 0, 0, 0};
        // The master exists but was made from another source than the query names.
        if (row->recipe.sourceKey != q.key)
            return {6, 0, 0, 0};
        std::uint64_t v = 0;
        switch (q.kind) {
        case 7:
        case 8:
        case 12:
        case 13: {
            const LandingTrace* t = traceOf(q, *row, index);
            if (t == nullptr)
                return {2, 0, 0, 0};
            if (q.from < t->startFrame || q.to < q.from || q.to > t->endFrame)
                return {4, 0, 0, 0};
            if (q.from == q.to)
                return {3, 0, 0, 0};
            if (!t->ready)
                return {1, 0, 0, 0};
            // bucketRange packs two bucket indices into one number, the end in the upper 32 bits
            // and the first in the lower. An end of 9 and a first of 4 leave 5 buckets.
            const std::uint64_t range = LandingOps::bucketRange(*t, q.from, q.to);
            const std::uint64_t a = (range >> 32) - (range & 0xffffffffu);
            v = std::min<std::uint64_t>(a, q.resolution) * 56;
            break;
        }
        case 9: {
            const MasterCost* cost = costOf(*row);
            if (cost == nullptr || cost->columns.empty())
                return {2, 0, 0, 0};
            if (q.to < q.from || q.to > cost->deliveryFrames)
                return {4, 0, 0, 0};
            if (q.from == q.to)
                return {3, 0, 0, 0};
            const std::uint32_t m = masterChannels(*cost);
            const std::uint64_t overlapping = overlappingColumns(*cost, q.from, q.to);
            v = std::min<std::uint64_t>(overlapping, q.resolution) * m * 56;
            break;
        }
        case 3:
        case 4: {
            const MasterLoudness l = loudnessOf(q, *row, index);
            if (l.values == nullptr)
                return {2, 0, 0, 0};
            if (q.to < q.from || q.to > l.renderFrames)
                return {4, 0, 0, 0};
            if (q.from == q.to)
                return {3, 0, 0, 0};
            // The difference counts the values stamped after `from` and up to `to`, 24 bytes each
            // for stamp, value and reason.
            v = std::min<std::uint64_t>(l.last(q.to) - l.last(q.from), q.resolution) * 24;
            break;
        }
        case 10: {
            const MasterCost* cost = costOf(*row);
            // The waveform needs an envelope box for each column as well as the cost, so a master
            // that lacks them has no answer of this kind, though kind 9 may still work.
            if (cost == nullptr || cost->columns.empty() || boxesOf(*cost, index) == nullptr)
                return {2, 0, 0, 0};
            if (q.to < q.from || q.to > cost->deliveryFrames)
                return {4, 0, 0, 0};
            if (q.from == q.to)
                return {3, 0, 0, 0};
            const std::uint64_t overlapping = overlappingColumns(*cost, q.from, q.to);
            v = std::min<std::uint64_t>(overlapping, q.resolution) * 416;
            break;
        }
        default:
            return rowStorage(*row);
        }
        // Room for the computed values and for the copy that is returned, each with 128 bytes on
        // top. 100 loudness points take 2400 bytes, so the total is 5056 and the largest block
        // 2528.
        return {0, 2 * v + 256, v + 128, v};
    }

    /** The view of one row alone, whose snapshot copy is the row kind's answer. */
    static SnapshotView rowView(const Kept& row)
    {
        // The view borrows the row, so the row must outlive it.
        SnapshotView one;
        one.masters = {&row, 1};
        return one;
    }

    // Sizes the deep copy of one row. The budget also wants the largest single block, so the parts
    // that can grow are compared in turn: passes, trace buckets, crest figures, sections and
    // columns.
    static QueryStorage rowStorage(const Kept& row)
    {
        std::uint64_t largest = 22976;
        std::uint64_t crest = 0;
        if (row.landing)
        {
            const auto buckets = [](const std::optional<LandingTrace>& t) {
                return t && t->data != nullptr ? t->size : 0;
            };
            largest = std::max<std::uint64_t>(largest, sizeof(LandingPass) * row.landing->rows.size());
            // The buckets of both traces are added up and treated as one block. A trace without
            // data counts as zero.
            largest = std::max<std::uint64_t>(
                largest, sizeof(LandingTraceBucket) * (buckets(row.landing->limiterTrace) + buckets(row.landing->cutPeaksTrace)));
        }
        if (row.report)
        {
            crest = 8 * (row.report->crest.numbers.size() + row.report->crest.reference.size());
            largest = std::max(largest, crest);
            if (row.report->cost)
            {
                largest = std::max<std::uint64_t>(largest, sizeof(MasterSection) * row.report->cost->sections.size());
                largest = std::max<std::uint64_t>(largest, sizeof(MasterColumn) * row.report->cost->columns.size());
            }
        }
        return {0, Snapshot::storageFor(rowView(row)) + 23104, 128 + largest, crest};
    }

    /** A master's loudness values of the kind asked for, stamped in render frames. */
    struct MasterLoudness
    {
        // Stays null when any part is absent. stamp divides by the delivery rate, so the null
        // check has to come before any use of stamp or last.
        const double* values = nullptr;
        std::uint64_t count = 0;
        std::uint64_t hop = 0;
        std::uint64_t renderRate = 0;
        std::uint64_t deliveryRate = 0;
        std::uint64_t renderFrames = 0;

        /** The render frame value k stands for. */
        std::uint64_t stamp(std::uint64_t k) const
        {
            // Converts a hop counted at the delivery rate into render frames, rounded to the
            // nearest. With a hop of 4800, delivery at 48000 and rendering at 96000, value 0 is
            // stamped 9600: a value stands for the end of its hop. The product is formed in 128
            // bits so that it cannot overflow for long masters.
            const auto wide = static_cast<unsigned __int128>(hop) * renderRate * (k + 1) + deliveryRate / 2;
            return static_cast<std::uint64_t>(wide / deliveryRate);
        }

        /** How many values are stamped at or before `frame`. */
        std::uint64_t last(std::uint64_t frame) const
        {
            // Binary search, which works because stamps never decrease with k. For the stamps
            // 9600, 19200 and 28800, frame 19200 answers 2 and frame 9599 answers 0.
            std::uint64_t lo = 0;
            std::uint64_t hi = count;
            while (lo < hi)
            {
                const std::uint64_t mid = lo + (hi - lo) / 2;
                if (stamp(mid) <= frame)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        }
    };

    /** The loudness values of the row at `index`; no values when any part is missing. */
    MasterLoudness loudnessOf(const MeasurementQuery& q, const Kept& row, std::size_t index) const
    {
        MasterLoudness l;
        const MasterCost* cost = costOf(row);
        if (!s.masterRecords_ || cost == nullptr)
            return l;
        const MasterMeterRow& meter = s.masterRecords_[index].meter;
        const std::span<double> values = q.kind == 3 ? meter.momentary : meter.shortTerm;
        // Limited by the buffer as well as by the reported readings, so no index runs past the
        // stored values.
        l.count = std::min<std::uint64_t>(meter.readings, values.size());
        l.hop = meter.hopFrames;
        l.renderRate = cost->renderRate;
        l.deliveryRate = cost->deliveryRate;
        l.renderFrames = cost->renderFrames;
        // A zero count, hop or rate leaves the pointer null, which masterStorage turns into status
        // 2 before anything divides by the rate.
        if (values.data() != nullptr && l.count != 0 && l.hop != 0 && l.renderRate != 0 && l.deliveryRate != 0)
            l.values = values.data();
        return l;
    }

    /** The row's envelope boxes, one per column of its cost; null when it has not one per column. */
    const WaveSummary* boxesOf(const MasterCost& cost, std::size_t index) const
    {
        if (!s.masterRecords_)
            return nullptr;
        const MasterMeterRow& meter = s.masterRecords_[index].meter;
        const std::uint64_t columns = cost.columns.size() / masterChannels(cost);
        // A summary count that differs from the column count would pair boxes with the wrong
        // columns, so it is treated as having none.
        return meter.summaries.data() != nullptr && meter.summaryCount == columns ? meter.summaries.data() : nullptr;
    }

    // Picks the values stamped in the range and thins them to the resolution. It reads l.values
    // without a test, relying on masterStorage having refused a row that has none.
    std::uint64_t masterLoudness(QueryView& v, std::vector<double>& out, const Kept& row, std::size_t index) const
    {
        const MeasurementQuery& q = v.query;
        const MasterLoudness l = loudnessOf(q, row, index);
        const std::uint64_t first = l.last(q.from);
        const std::uint64_t a = l.last(q.to) - first;
        const std::uint64_t c = std::min<std::uint64_t>(a, q.resolution);
        // Values before the fourth momentary or the thirtieth short-term one are reported as too
        // short. This goes by the index from the master's start, so a range that begins later is
        // not affected.
        const std::uint64_t warmUp = q.kind == 3 ? 4 : 30;
        v.rate = static_cast<std::uint32_t>(l.renderRate);
        v.channels = s.source_.channels;
        v.available = a;
        v.returned = c;
        v.complete = q.resolution >= a;
        out.resize(3 * c);
        for (std::uint64_t j = 0; j < c; ++j)
        {
            const std::uint64_t k = first + thinned(a, c, j);
            double value = l.values[k];
            MeasurementReason reason = MeasurementReason::none;
            if (k + 1 < warmUp)
            {
                value = kNaN;
                reason = MeasurementReason::tooShort;
            }
            else if (std::isnan(value))
                reason = MeasurementReason::nonFinite;
            else if (value <= -120.0)
            {
                value = -std::numeric_limits<double>::infinity();
                reason = MeasurementReason::noSignal;
            }
            out[3 * j] = static_cast<double>(l.stamp(k));
            out[3 * j + 1] = value;
            out[3 * j + 2] = reasonValue(reason);
        }
        return out.size();
    }

    std::uint64_t masterWaveform(QueryView& v, std::vector<double>& out, const MasterCost& cost, std::size_t index) const
    {
        const MeasurementQuery& q = v.query;
        const std::uint32_t m = masterChannels(cost);
        const std::uint64_t count = cost.columns.size() / m;
        const WaveSummary* boxes = boxesOf(cost, index);
        // For stereo this takes the channel 0 entry of the pair; both entries of a column are
        // taken to span the same frames, and k also indexes the boxes.
        auto column = [&](std::uint64_t k) -> const MasterColumn& { return cost.columns[k * m]; };
        std::uint64_t d = 0;
        // d is the first column that ends after the range starts and e the first that begins at or
        // past its end, the same overlap rule that masterStorage counted with.
        while (d < count && column(d).endFrame <= q.from)
            ++d;
        std::uint64_t e = d;
        while (e < count && column(e).startFrame < q.to)
            ++e;
        const std::uint64_t a = e - d;
        const std::uint64_t g = std::min<std::uint64_t>(a, q.resolution);
        v.rate = cost.deliveryRate;
        v.channels = m;
        v.complete = true;
        v.available = v.returned = 4 * g;
        out.resize(4 * g * 13);
        // No column reaches into the range, so the divisions by g below must not run.
        if (g == 0)
            return 0;
        const std::uint64_t qq = a / g;
        const std::uint64_t rr = a % g;
        for (std::uint64_t j = 0; j < g; ++j)
        {
            // Groups whole columns: 7 columns into 3 points give the edges 0, 2, 4, 7. A column is
            // never split, so the first and last points can reach beyond the range asked for.
            const std::uint64_t lo = d + j * qq + (j * rr) / g;
            const std::uint64_t hi = d + (j + 1) * qq + ((j + 1) * rr) / g;
            EnvelopeBox box;
            for (std::uint64_t k = lo; k < hi; ++k)
            {
                EnvelopeBox one;
                one.lanes = boxes[k];
                EnvelopeBox::merge(box, one);
            }
            const std::uint64_t start = column(lo).startFrame;
            const std::uint64_t end = column(hi - 1).endFrame;
            for (std::uint32_t lane = 0; lane < 4; ++lane)
            {
                // The merged lane should have counted as many samples as lie between the group's
                // edges; fewer means some were not finite.
                const MeasurementReason reason = m == 1 && (lane == 1 || lane == 3)
                                                     ? MeasurementReason::unsupported
                                                     : laneReason(box.lanes[lane], end - start);
                writeLane(out.data() + (4 * j + lane) * 13, start, end, lane, box.lanes[lane], reason);
            }
        }
        return out.size();
    }

    std::uint64_t masterTrace(QueryView& v, std::vector<double>& out, const LandingTrace& t) const
    {
        const MeasurementQuery& q = v.query;
        const std::uint64_t range = LandingOps::bucketRange(t, q.from, q.to);
        const std::uint64_t first = range & 0xffffffffu;
        const std::uint64_t last = range >> 32;
        v.rate = t.rate;
        v.available = last - first;
        v.returned = std::min<std::uint64_t>(v.available, q.resolution);
        v.complete = q.resolution >= v.available && t.ready;
        // Looks through all buckets in the range, not just the thinned points, so one bad bucket
        // marks the answer even when thinning hides it. The size test keeps the loop within the
        // stored data.
        for (std::uint64_t k = first; k < last && t.data != nullptr && k < t.size; ++k)
            if (!std::isfinite(t.data[k].min) || !std::isfinite(t.data[k].max) || !std::isfinite(t.data[k].mean))
                v.reason = MeasurementReason::nonFinite;
        out.resize(v.returned * 7);
        const std::uint32_t rows = LandingOps::query(t, q.from, q.to, q.resolution, out);
        // The buffer was sized from the bucket range, so a different row count from the query
        // means that the two disagree about the range.
        if (rows != v.returned)
            storageOverflow();
        return out.size();
    }

    std::uint64_t masterColumns(QueryView& v, std::vector<double>& out, const MasterCost& cost) const
    {
        const MeasurementQuery& q = v.query;
        const std::uint32_t m = masterChannels(cost);
        const std::uint64_t count = cost.columns.size() / m;
        // Entries are interleaved by channel, so column k of channel ch lies at k * m + ch.
        auto column = [&](std::uint64_t k, std::uint32_t ch) -> const MasterColumn& { return cost.columns[k * m + ch]; };
        std::uint64_t d = 0;
        while (d < count && column(d, 0).endFrame <= q.from)
            ++d;
        std::uint64_t e = d;
        while (e < count && column(e, 0).startFrame < q.to)
            ++e;
        const std::uint64_t a = e - d;
        const std::uint64_t g = std::min<std::uint64_t>(a, q.resolution);
        v.rate = cost.deliveryRate;
        v.channels = m;
        v.complete = true;
        v.available = a * m;
        v.returned = g * m;
        out.resize(v.returned * 7);
        // With no overlapping column the answer is empty but complete, and the divisions by g are
        // skipped.
        if (g == 0)
            return 0;
        const std::uint64_t qq = a / g;
        const std::uint64_t rr = a % g;
        std::size_t at = 0;
        for (std::uint64_t j = 0; j < g; ++j)
        {
            const std::uint64_t lo = d + j * qq + (j * rr) / g;
            const std::uint64_t hi = d + (j + 1) * qq + ((j + 1) * rr) / g;
            for (std::uint32_t ch = 0; ch < m; ++ch)
            {
                double least = kNaN;
                double largest = kNaN;
                double energy = 0.0;
                std::uint64_t counted = 0;
                for (std::uint64_t k = lo; k < hi; ++k)
                {
                    const MasterColumn& c = column(k, ch);
                    // An entry without counted samples has no extremes or level to offer and would
                    // spoil the merged ones.
                    if (c.count == 0)
                        continue;
                    least = std::isnan(least) ? c.minimum : std::min(least, c.minimum);
                    largest = std::isnan(largest) ? c.maximum : std::max(largest, c.maximum);
                    // Count times squared RMS restores the sum of squares, so columns are weighted
                    // by length. 100 samples at 0.5 and 300 at 0.1 give 25 + 3 = 28, and the root
                    // of 28 / 400 is about 0.265, not the mean of the two levels.
                    energy += static_cast<double>(c.count) * c.rms * c.rms;
                    counted += c.count;
                }
                out[at++] = static_cast<double>(column(lo, ch).startFrame);
                out[at++] = static_cast<double>(column(hi - 1, ch).endFrame);
                out[at++] = ch;
                out[at++] = least;
                out[at++] = largest;
                out[at++] = counted == 0 ? kNaN : std::sqrt(energy / static_cast<double>(counted));
                out[at++] = static_cast<double>(counted);
            }
        }
        return at;
    }

    // The figure that query() will ask the budget for. Code 0 with a total of 0 means the query
    // can be answered, but with a status and no points.
    QueryStorage storage(const MeasurementQuery& q) const
    {
        if (Session::checkFloatingPointEnvironment())
            return {code(QueryStatus::floatingPointEnvironment), 0, 0, 0};
        if (const std::uint8_t code = check(q); code != QueryStatus::answered)
            return {code, 0, 0, 0};
        if (isMasterKind(q))
            return masterStorage(q);
        if (q.kind == 14)
        {
            // The dither floor comes from the plan, not from an analyzer slot, so it is ready once
            // the plan has settled on a bit depth. Until then the status tells whether waiting can
            // help: pending while a measurement job runs, halted or unavailable otherwise.
            if (s.plan_.view.dither.bits != 0)
            {
                const std::uint64_t v = std::uint64_t{q.resolution} * 24;
                return {0, 2 * v + 256, v + 128, v};
            }
            const QueryStatus status = s.plan_.view.state == PlanState::mandatoryMissing ? QueryStatus::unavailable
                                       : s.state_ == codeOf(SessionState::Halted)      ? QueryStatus::halted
                                       : s.measurementJob_ != 0                        ? QueryStatus::pending
                                                                                       : QueryStatus::unavailable;
            return {code(status), 0, 0, 0};
        }
        if (q.kind == 0)
        {
            if (!waveformReady(q))
                return {0, 0, 0, 0};
        }
        else
        {
            const MeasurementResult& r = resultOf(q);
            if (r.status == MeasurementStatus::willNotCome || r.arrayCount == 0)
                return {0, 0, 0, 0};
        }
        if (const QueryCache::Entry* e = hit(q))
        {
            // A cached answer needs no computing, just the copy that is handed back.
            const std::uint64_t bytes = QueryResult::storageFor(e->answer.view());
            return {0, bytes, bytes, e->answer.view().values.size() * 8};
        }
        // Upper bounds: a waveform has four lanes per column and no more columns than frames, and
        // other kinds are sized for the full resolution even if fewer points exist.
        const std::uint64_t points =
            q.kind == 0 ? 4 * std::min<std::uint64_t>(q.to - q.from, q.resolution) : q.resolution;
        const std::uint64_t h = points * strideOf(q.kind) * 8;
        const std::uint64_t c = s.queryCache_ ? 0 : QueryCache::kRecordBytes;
        // Three blocks of the same size live at once in query(): the computed values, the copy in
        // the cache and the copy returned. 100 clips take 4800 bytes, so the three come to 3 x
        // 4928 = 14784, and the cache's own record is added while it does not exist yet.
        return {0, 3 * (h + 128) + c, std::max(h + 128, c), h};
    }

    // Each kind writes its points into `out` (room for the sized values) and fills the view's
    // counts; they answer the number of values written.

    std::uint64_t waveform(QueryView& v, double* out) const
    {
        // Cuts the range into columns and merges the index over each one. Range and resolution are
        // at least 1 here, since check has refused the rest.
        const MeasurementQuery& q = v.query;
        const WaveformIndex& w = s.waveformState();
        if (!s.holdsSource())
            storageOverflow();
        const float* channels[2] = {s.sourceChannel(0), s.source_.channels > 1 ? s.sourceChannel(1) : nullptr};
        const std::uint64_t length = q.to - q.from;
        const std::uint64_t columns = std::min<std::uint64_t>(length, q.resolution);
        const std::uint64_t qq = length / columns;
        const std::uint64_t rr = length % columns;
        const bool mono = s.source_.channels < 2;
        std::uint64_t written = 0;
        for (std::uint64_t k = 0; k < columns; ++k)
        {
            const std::uint64_t a = q.from + k * qq + (k * rr) / columns;
            const std::uint64_t b = q.from + (k + 1) * qq + ((k + 1) * rr) / columns;
            // The index gets the source's samples as well, and framesRead gathers how many it had
            // to read itself.
            const EnvelopeBox box = w.range(channels, a, b, &v.framesRead);
            for (std::uint32_t lane = 0; lane < 4; ++lane)
            {
                const dsp::WaveColumnMeter::Stats& st = box.lanes[lane];
                const MeasurementReason reason =
                    mono && (lane == 1 || lane == 3) ? MeasurementReason::unsupported : laneReason(st, b - a);
                writeLane(out + written, a, b, lane, st, reason);
                written += 13;
            }
        }
        v.available = v.returned = 4 * columns;
        // The slot may still be pending while the index already covers this range. The answer is
        // final for the range then, so the status set by query() is replaced.
        v.status = code(QueryStatus::answered);
        v.reason = MeasurementReason::none;
        v.complete = true;
        return written;
    }

    // Interpolates the band table at evenly spaced frequencies: a level for kind 1, the side's
    // share of the energy for kind 2.
    std::uint64_t lowEnd(QueryView& v, double* out, const MeasurementResult& r) const
    {
        const MeasurementQuery& q = v.query;
        const MeasurementArray* bands = arrayNamed(r, "bands");
        // Fewer than 16 columns would put the column numbers below outside the row.
        if (bands == nullptr || bands->rows == 0 || bands->columns < 16)
            return 0;
        constexpr std::size_t kFrequency = 1, kMid = 4, kSide = 5, kFirstLevel = 13, kSecondLevel = 14;
        const std::uint64_t count = bands->rows;
        auto at = [&](std::uint64_t row, std::size_t column) { return bands->values[row * bands->columns + column]; };
        const bool noSide = q.kind == 2 && s.source_.channels < 2;
        const std::uint32_t n = q.resolution;
        for (std::uint32_t j = 0; j < n; ++j)
        {
            // Both ends are included: 5 points from 20 to 120 Hz fall at 20, 45, 70, 95 and 120. A
            // single point sits at the low end, which avoids dividing by n - 1 = 0.
            const double f = n == 1 ? q.lowHz
                                    : q.lowHz + static_cast<double>(j) * (q.highHz - q.lowHz) / static_cast<double>(n - 1);
            double value = kNaN;
            MeasurementReason reason = MeasurementReason::unsupported;
            if (!noSide)
                for (std::uint64_t b = 0; b < count; ++b)
                {
                    const std::uint64_t next = b + 1 < count ? b + 1 : b;
                    const double fb = at(b, kFrequency);
                    const double fn = at(next, kFrequency);
                    // Finds the first neighbouring pair that encloses f; a NaN frequency fails the
                    // test and is passed over. Points outside the table find no pair and keep NaN
                    // with the reason unsupported.
                    if (!(fb <= f && fn >= f))
                        continue;
                    // The position between the two bands: f = 42.5 between 40 and 50 gives 0.25.
                    // The last band, paired with itself, would divide by zero, so it takes 0.
                    const double t = next == b || fn == fb ? 0.0 : (f - fb) / (fn - fb);
                    auto lerp = [&](std::size_t column) { return at(b, column) + t * (at(next, column) - at(b, column)); };
                    const double side = lerp(kSide);
                    const double energy = lerp(kMid) + side;
                    if (q.kind == 1)
                        value = lerp(q.option == 1 ? kFirstLevel : kSecondLevel);
                    else
                        value = energy > 0.0 ? side / energy : kNaN;
                    // The energy decides first, for kind 1 as well, so a level read from a silent
                    // band is reported as no signal.
                    reason = !(energy > 0.0)        ? MeasurementReason::noSignal
                             : !std::isfinite(value) ? MeasurementReason::nonFinite
                                                     : MeasurementReason::none;
                    break;
                }
            out[3 * j] = f;
            out[3 * j + 1] = value;
            out[3 * j + 2] = reasonValue(reason);
        }
        v.available = v.returned = n;
        v.complete = r.complete;
        return 3 * std::uint64_t{n};
    }

    // The source's counterpart to masterLoudness. Its stamps lie on a regular grid, so the range
    // is found by division rather than by search.
    std::uint64_t trace(QueryView& v, double* out, const MeasurementResult& r) const
    {
        const MeasurementQuery& q = v.query;
        const MeasurementArray* values = arrayNamed(r, q.kind == 3 ? "momentary" : "shortTerm");
        const MeasurementArray* reasons = arrayNamed(r, q.kind == 3 ? "momentaryReasons" : "shortTermReasons");
        if (values == nullptr || reasons == nullptr || values->grid.framesPerRow == 0)
            return 0;
        const std::uint64_t start = values->grid.firstFrame;
        const std::uint64_t hop = values->grid.framesPerRow;
        // Values and reasons are read by the same index, so the shorter array sets the limit.
        const std::uint64_t count = std::min(values->rows, reasons->rows);
        const std::uint64_t first = firstAfter(q.from, start, hop, count);
        const std::uint64_t last = firstAfter(q.to, start, hop, count);
        const std::uint64_t a = last - first;
        const std::uint64_t c = std::min<std::uint64_t>(a, q.resolution);
        for (std::uint64_t j = 0; j < c; ++j)
        {
            const std::uint64_t i = first + thinned(a, c, j);
            out[3 * j] = static_cast<double>(start + i * hop);
            out[3 * j + 1] = values->values[i * values->columns];
            out[3 * j + 2] = reasons->values[i * reasons->columns];
        }
        v.available = a;
        v.returned = c;
        // Thinned points are not complete even when the arrays behind them are.
        v.complete = c == a && values->complete && reasons->complete;
        return 3 * c;
    }

    std::uint64_t clips(QueryView& v, double* out, const MeasurementResult& r) const
    {
        const MeasurementQuery& q = v.query;
        const MeasurementArray* runs = arrayNamed(r, "clips");
        if (runs == nullptr || runs->columns < 6)
            return 0;
        std::uint64_t available = 0;
        std::uint64_t returned = 0;
        for (std::uint64_t i = 0; i < runs->rows; ++i)
        {
            const double* row = runs->values + i * runs->columns;
            const double from = static_cast<double>(q.from);
            const double to = static_cast<double>(q.to);
            // A run is its start and its length. One that starts at 900 and lasts 200 belongs to
            // the range 1000 to 2000, because it ends at 1100.
            if (!(row[0] < to && row[0] + row[1] > from))
                continue;
            ++available;
            // Clips are not thinned: the first ones in table order are returned, and counting goes
            // on so that available tells how many there were.
            if (returned < q.resolution)
            {
                std::copy(row, row + 6, out + 6 * returned);
                ++returned;
            }
        }
        v.available = available;
        v.returned = returned;
        v.complete = returned == available && runs->complete;
        return 6 * returned;
    }

    // Cuts the stereo columns to the range. The table holds no positions, so each column's frames
    // are derived from its index and the source length.
    std::uint64_t stereoColumns(QueryView& v, double* out, const MeasurementResult& r) const
    {
        const MeasurementQuery& q = v.query;
        const MeasurementArray* columns = arrayNamed(r, "columns");
        if (columns == nullptr || columns->columns < 3)
            return 0;
        const std::uint64_t n = columns->rows;
        // 128 bits keep frames times k from overflowing. 1000 frames in 3 columns start at 0, 333
        // and 666, and each ends where the next begins.
        const auto frames = static_cast<unsigned __int128>(s.source_.frames);
        auto startOf = [&](std::uint64_t k) { return static_cast<std::uint64_t>(frames * k / n); };
        auto endOf = [&](std::uint64_t k) {
            return std::min<std::uint64_t>(s.source_.frames, static_cast<std::uint64_t>(frames * (k + 1) / n));
        };
        std::uint64_t lo = 0;
        while (lo < n && endOf(lo) <= q.from)
            ++lo;
        std::uint64_t hi = lo;
        while (hi < n && startOf(hi) < q.to)
            ++hi;
        const std::uint64_t a = hi - lo;
        const std::uint64_t c = std::min<std::uint64_t>(a, q.resolution);
        for (std::uint64_t j = 0; j < c; ++j)
        {
            // A single point takes the middle column of the range, where thinned would take the
            // first.
            const std::uint64_t k = lo + (c == 1 ? a / 2 : thinned(a, c, j));
            const double* row = columns->values + k * columns->columns;
            double* p = out + 6 * j;
            p[0] = static_cast<double>(startOf(k));
            p[1] = static_cast<double>(endOf(k));
            p[2] = row[0];
            p[3] = row[1];
            p[4] = row[2];
            // The third value decides the reason and must be finite and above zero. The negated
            // comparison is reached for finite values alone, as the line before handles the
            // others.
            const MeasurementReason reason = !std::isfinite(row[2]) ? MeasurementReason::nonFinite
                                             : !(row[2] > 0.0)     ? MeasurementReason::noSignal
                                                                   : MeasurementReason::none;
            p[5] = reasonValue(reason);
        }
        v.available = a;
        v.returned = c;
        v.complete = columns->complete && a != 0 && c == a;
        return 6 * c;
    }

    std::uint64_t compute(QueryView& v, double* out, const MeasurementResult& r) const
    {
        switch (v.query.kind) {
        case 0:
            return waveform(v, out);
        case 1:
        case 2:
            return lowEnd(v, out, r);
        case 3:
        case 4:
            return trace(v, out, r);
        case 5:
            return clips(v, out, r);
        // Kind 6 is what remains here: query() handles kind 14 itself and sends the master kinds
        // to masterQuery.
        default:
            return stereoColumns(v, out, r);
        }
    }
};

} // namespace detail

// Lets a caller learn the status and the bytes beforehand; query() works the same figure out
// again, so the two can differ if the session changes in between.
QueryStorage Session::queryStorage(const MeasurementQuery& query) const
{
    return detail::QueryAnswers{*this}.storage(query);
}

// Runs the checks, asks the budget, looks in the cache, then computes and stores. The view points
// into local or cached storage throughout, so each way out returns a copy that owns its values.
QueryResult Session::query(const MeasurementQuery& query)
{
    const detail::QueryAnswers answers{*this};
    QueryView v;
    v.query = query;
    if (checkFloatingPointEnvironment())
    {
        v.status = code(QueryStatus::floatingPointEnvironment);
        v.reason = MeasurementReason::unsupported;
        return QueryResult::copy(v);
    }
    // Refused before strideOf, whose default would give an unknown kind a stride of 3.
    if (query.kind > 14)
    {
        v.status = code(QueryStatus::malformedQuery);
        v.reason = MeasurementReason::unsupported;
        return QueryResult::copy(v);
    }
    v.revision = revision_;
    v.stride = detail::strideOf(query.kind);
    const QueryStorage storage = answers.storage(query);
    v.status = storage.code;
    if (detail::isMasterKind(query))
        return masterQuery(v, storage);
    v.key = source_.key;
    v.origin = measurementKey_;
    v.rate = source_.rate;
    v.channels = source_.channels;
    if (storage.code != QueryStatus::answered)
    {
        v.reason = storage.code == QueryStatus::emptyRange   ? MeasurementReason::none
                   : storage.code == QueryStatus::pending ? MeasurementReason::pending
                   : storage.code == QueryStatus::halted ? MeasurementReason::cancelled
                                       : MeasurementReason::unsupported;
        // An empty range is fully answered by no points at all, so it alone of the refusals counts
        // as complete.
        v.complete = storage.code == QueryStatus::emptyRange;
        return QueryResult::copy(v);
    }
    if (!answers.granted(v, storage))
        return QueryResult::copy(v);
    try
    {
        if (query.kind == 14)
        {
            // Dither answers depend on the plan and the project's target, which the header hash
            // does not cover, so they are returned without entering the cache.
            std::vector<double> values(storage.valuesBytes / 8);
            const std::int32_t delivery = detail::rules().row(project_.target).sampleRate;
            // A target that names no positive delivery rate keeps the source's rate.
            const std::uint32_t deliveryRate = delivery > 0 ? static_cast<std::uint32_t>(delivery) : source_.rate;
            const std::uint64_t points =
                detail::ditherFloor(v, values.data(), plan_.view.dither, source_.rate, deliveryRate);
            v.values = std::span<const double>(values.data(), points * 3);
            return QueryResult::copy(v);
        }
        const MeasurementResult& r = answers.resultOf(query);
        const std::uint64_t hash = detail::headerHash(r);
        if (queryCache_)
            if (const detail::QueryCache::Entry* e = queryCache_->find(query, hash))
            {
                // The cached view is brought up to date for this call: the present query and
                // revision, and no frames read, as nothing was measured for it.
                QueryView w = e->answer.view();
                w.query = query;
                w.revision = revision_;
                w.fromCache = true;
                w.framesRead = 0;
                return QueryResult::copy(w);
            }
        v.reason = r.reason;
        // Stopped and pending results go on to compute, so the points measured so far are
        // delivered under that status. A result that will not come has none and returns at once.
        switch (static_cast<MeasurementStatus>(r.status)) {
        case MeasurementStatus::willNotCome:
            v.status = code(QueryStatus::unavailable);
            return QueryResult::copy(v);
        case MeasurementStatus::stopped:
            v.status = code(QueryStatus::halted);
            break;
        case MeasurementStatus::pending:
            v.status = code(QueryStatus::pending);
            break;
        default:
            v.status = code(QueryStatus::answered);
            break;
        }
        // There is nothing to compute from yet, either an index short of the range or a slot
        // without arrays, and the status alone is the answer.
        if (storage.total == 0)
            return QueryResult::copy(v);
        std::vector<double> values(storage.valuesBytes / 8);
        const std::uint64_t written = answers.compute(v, values.data(), r);
        v.values = std::span<const double>(values.data(), written);
        if (!queryCache_)
        {
            queryCache_.reset(new (std::nothrow) detail::QueryCache);
            // Throwing sends a failed cache allocation through the same handler as the vector and
            // the copies.
            if (!queryCache_)
                throw std::bad_alloc();
        }
        queryCache_->store(query, hash, QueryResult::copy(v));
        return QueryResult::copy(v);
    }
    catch (const std::bad_alloc&)
    {
        // Starts from a fresh view, because v may still point into the values vector, which has
        // been destroyed by now.
        QueryView refused;
        refused.query = query;
        refused.key = source_.key;
        refused.revision = revision_;
        refused.status = code(QueryStatus::memory);
        refused.reason = MeasurementReason::memory;
        return QueryResult::copy(refused);
    }
}

// Expects query() to have filled in the revision, stride and status. Answers are computed anew
// each time and do not enter the cache.
QueryResult Session::masterQuery(QueryView& v, const QueryStorage& storage)
{
    const detail::QueryAnswers answers{*this};
    const MeasurementQuery& q = v.query;
    v.key = q.key;
    v.reason = storage.code == QueryStatus::answered ? MeasurementReason::none : MeasurementReason::unsupported;
    std::size_t index = 0;
    const Kept* row = answers.rowOf(q, index);
    // The master is there but its glue or saturation trace is not, which is reported as no signal
    // rather than unsupported.
    if (storage.code == QueryStatus::unavailable && (q.kind == 12 || q.kind == 13) && row != nullptr && row->recipe.sourceKey == q.key)
        v.reason = MeasurementReason::noSignal;
    if (storage.code != QueryStatus::answered)
        return QueryResult::copy(v);
    if (!answers.granted(v, storage))
        return QueryResult::copy(v);
    // The row cannot be null here: masterStorage answers code 0 only after finding it.
    v.origin = row->master;
    try
    {
        if (q.kind == 11)
        {
            Snapshot copied = Snapshot::copy(detail::QueryAnswers::rowView(*row));
            // A copy that did not come out with exactly one master is answered as a memory
            // refusal, before element 0 is read.
            if (copied.view().masters.size() != 1)
                return detail::QueryAnswers::memoryRefusal(v);
            v.complete = true;
            if (const MasterCost* cost = detail::QueryAnswers::costOf(*row))
                v.rate = cost->deliveryRate;
            v.channels = source_.channels;
            // The row shown is the one inside the copy, and the copy is moved into the result with
            // it, so the answer does not depend on the session keeping the master.
            v.row = copied.view().masters[0];
            return QueryResult::copy(v, std::move(copied));
        }
        std::vector<double> values;
        if (q.kind == 9)
            answers.masterColumns(v, values, *detail::QueryAnswers::costOf(*row));
        else if (q.kind == 10)
            answers.masterWaveform(v, values, *detail::QueryAnswers::costOf(*row), index);
        else if (q.kind == 3 || q.kind == 4)
            answers.masterLoudness(v, values, *row, index);
        else
            answers.masterTrace(v, values, *answers.traceOf(q, *row, index));
        v.values = std::span<const double>(values);
        return QueryResult::copy(v);
    }
    catch (const std::bad_alloc&)
    {
        return detail::QueryAnswers::memoryRefusal(v);
    }
}

// Checks a chunk of master audio that the caller supplies. Its length, rate and channels must
// match the query and the kept master, because chunkColumns takes them from the chunk without
// testing them against the master.
QueryStorage Session::masterWaveformChunkStorage(const MeasurementQuery& q, const Pcm& pcm) const
{
    if (checkFloatingPointEnvironment())
        return {10, 0, 0, 0};
    const detail::QueryAnswers answers{*this};
    if (const std::uint8_t code = answers.check(q); code != QueryStatus::answered)
        return {code, 0, 0, 0};
    if (q.kind != 9 && q.kind != 10)
        return {4, 0, 0, 0};
    // One chunk holds 1 to 65536 frames and must cover the asked range exactly.
    if (q.to <= q.from || pcm.frames != q.to - q.from || pcm.frames > 65536)
        return {4, 0, 0, 0};
    std::size_t index = 0;
    const Kept* row = answers.rowOf(q, index);
    const MasterCost* cost = row != nullptr ? detail::QueryAnswers::costOf(*row) : nullptr;
    if (cost == nullptr)
        return {2, 0, 0, 0};
    if (row->recipe.sourceKey != q.key)
        return {6, 0, 0, 0};
    if (q.to > cost->deliveryFrames || pcm.sampleRate != cost->deliveryRate ||
        pcm.channelCount != detail::QueryAnswers::masterChannels(*cost))
        return {8, 0, 0, 0};
    // A kind 10 column is four lanes of 13 doubles, so 52. With 1000 frames and a resolution of
    // 200 that is 200 x 52 x 8 = 83200 bytes; kind 9 in stereo takes 200 x 14 x 8 = 22400.
    const std::uint64_t v =
        std::min<std::uint64_t>(pcm.frames, q.resolution) * (q.kind == 10 ? 52 : pcm.channelCount * 7) * 8;
    return {0, 2 * v + 256, v + 128, v};
}

// Works from the audio passed in, so neither the source's samples nor the cache is involved. The
// storage check runs first and settles what chunkColumns depends on, such as a range that is not
// empty.
QueryResult Session::masterWaveformChunk(const MeasurementQuery& q, const Pcm& pcm)
{
    QueryView v;
    v.query = q;
    v.key = q.key;
    v.revision = revision_;
    v.stride = q.kind == 10 ? 13 : 7;
    const detail::QueryAnswers answers{*this};
    const QueryStorage storage = masterWaveformChunkStorage(q, pcm);
    v.status = storage.code;
    v.reason = storage.code == QueryStatus::answered ? MeasurementReason::none : MeasurementReason::unsupported;
    if (storage.code != QueryStatus::answered)
        return QueryResult::copy(v);
    // The channel count is known to be 1 or 2 by now, since it matched the master's, so looking at
    // two pointers is enough.
    if (pcm.channels == nullptr || pcm.channels[0] == nullptr || (pcm.channelCount == 2 && pcm.channels[1] == nullptr))
    {
        v.status = code(QueryStatus::malformedQuery);
        v.reason = MeasurementReason::unsupported;
        return QueryResult::copy(v);
    }
    if (!answers.granted(v, storage))
        return QueryResult::copy(v);
    std::size_t index = 0;
    // The row is looked up again without a null test, which holds because the storage check has
    // just found it.
    v.origin = answers.rowOf(q, index)->master;
    v.rate = pcm.sampleRate;
    v.channels = pcm.channelCount;
    v.framesRead = pcm.frames;
    // Set before the columns are computed, so that chunkColumns can still withdraw it for a rate
    // the meter does not take.
    v.complete = true;
    try
    {
        std::vector<double> values(storage.valuesBytes / 8);
        const std::uint64_t written = detail::chunkColumns(v, values.data(), pcm);
        v.values = std::span<const double>(values.data(), written);
        return QueryResult::copy(v);
    }
    catch (const std::bad_alloc&)
    {
        return detail::QueryAnswers::memoryRefusal(v);
    }
}

// Drops the cached answers that belong to one analyzer; before the first cached answer there is no
// cache and nothing to do.
void Session::invalidateQueryCache(Analyzer analyzer)
{
    if (queryCache_)
        queryCache_->invalidate(analyzer);
}

} // namespace korvane::session

// The file form of a source analysis: written field by field, little-endian, and read back only
// whole, checked at every count before anything is allocated for it.

#include "core/session/SourceAnalysisFile.h"

#include "core/config/Config.h"
#include "core/session/Session.h"
#include "core/session/SourceAnalysisCheck.h"
#include "core/session/records/measurement/MeasurementPlan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

namespace korvane::session {
namespace {

constexpr std::size_t kChecksumBytes = 8;
// The longest name Reader::name() accepts: a length of 64 passes, 65 fails the reader. The writing
// side does not test it, so a longer name would produce a file that read() refuses.
constexpr std::size_t kMostNameBytes = 64;

} // namespace

// Whole 8-byte words go in first, then one tail word, then the byte count. An input of 20 bytes
// gives two words, a tail of 4 bytes and the count 20. Any change to these steps makes existing
// files fail the comparison in read(), so it needs a new kFormat.
std::uint64_t SourceAnalysisFile::checksum(std::span<const std::uint8_t> bytes)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8)
    {
        std::uint64_t word = 0;
        // Bytes are taken from the highest address down, so the first byte ends up lowest in the
        // word and the result is the same on hosts of either byte order.
        for (int b = 7; b >= 0; --b)
            word = (word << 8) | bytes[at + static_cast<std::size_t>(b)];
        h = (h ^ word) * 0x100000001b3u;
    }
    // With a length that is a multiple of 8 the tail stays zero, yet it is still mixed in below,
    // so the sequence of steps is the same for every length.
    std::uint64_t tail = 0;
    for (std::size_t b = bytes.size(); b > at; --b)
        tail = (tail << 8) | bytes[b - 1];
    h = (h ^ tail) * 0x100000001b3u;
    // The count separates inputs that differ only in trailing zeros: the single byte 01 and the
    // three bytes 01 00 00 give the same tail, but counts of 1 and 3.
    return (h ^ bytes.size()) * 0x100000001b3u;
}

namespace {

// Appends to a vector it only refers to, so the vector must outlive the writer. Growing it may
// throw std::bad_alloc, which passes through the put functions up to bytesOf().
class Writer
{
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void flag(bool v) { u8(v ? 1 : 0); }
    void u32(std::uint32_t v) { le(v, 4); }
    void u64(std::uint64_t v) { le(v, 8); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    // The bits are stored rather than a rounded text form, so NaN, infinities and negative zero
    // come back exactly as they were.
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    void name(const char* p, std::size_t n)
    {
        u32(static_cast<std::uint32_t>(n));
        // An empty name may have a null pointer; the test keeps it out of the pointer arithmetic
        // and leaves just the zero length in the file.
        if (n != 0)
            out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(p), reinterpret_cast<const std::uint8_t*>(p) + n);
    }

private:
    void le(std::uint64_t v, int bytes)
    {
        // Shifting makes the order independent of the host: the 4-byte value 0x0102 is stored as
        // 02 01 00 00.
        for (int b = 0; b < bytes; ++b)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }

    std::vector<std::uint8_t>& out_;
};

/** Reads fields in order; once anything is missing or out of range every later read gives zero
    and good() stays false. */
class Reader
{
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    bool good() const { return good_; }
    void fail() { good_ = false; }
    // A failed reader reports nothing left, which looks the same as a clean end. A caller that
    // tests for the end must therefore test good() as well, as read() does.
    std::size_t left() const { return good_ ? in_.size() - at_ : 0; }
    /** Whether `count` items of `bytes` each are still there; false marks the reader failed. */
    bool has(std::uint64_t count, std::uint64_t bytes)
    {
        // Dividing what is left avoids the overflow that multiplying `count` by `bytes` could
        // bring: 2^61 items of 8 bytes would wrap to zero and seem to fit. With 20 bytes left and
        // items of 8, two fit and three fail. A zero `bytes` skips the division.
        if (!good_ || (bytes != 0 && count > left() / bytes))
            good_ = false;
        return good_;
    }

    std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
    bool flag()
    {
        // A bool has exactly two valid bytes, 0 and 1. Any other value fails the whole read
        // instead of counting as true.
        const std::uint8_t v = u8();
        if (v > 1)
            good_ = false;
        return v == 1;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
    std::uint64_t u64() { return le(8); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64() { return std::bit_cast<double>(u64()); }
    /** A name of 0..64 bytes. */
    std::string_view name()
    {
        // The returned view points into the input and is not terminated, so it lives only as long
        // as the file's bytes. A failed length read gives 0, and has() then still reports the
        // failure.
        const std::uint32_t n = u32();
        if (n > kMostNameBytes || !has(n, 1))
        {
            good_ = false;
            return {};
        }
        const std::string_view v(reinterpret_cast<const char*>(in_.data() + at_), n);
        at_ += n;
        return v;
    }

private:
    std::uint64_t le(int bytes)
    {
        // The test comes before any access and the position does not move on failure, so no read
        // goes past the end of the input.
        if (!has(static_cast<std::uint64_t>(bytes), 1))
            return 0;
        std::uint64_t v = 0;
        for (int b = bytes - 1; b >= 0; --b)
            v = (v << 8) | in_[at_ + static_cast<std::size_t>(b)];
        at_ += static_cast<std::size_t>(bytes);
        return v;
    }

    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
    bool good_ = true;
};

// The fixed parts, each written and read by one pair so that the two stay in step.

void put(Writer& w, const dsp::WaveColumnMeter::Stats& s)
{
    // The order of this list is the order in the file; the list in the matching get() must name
    // the same fields in the same order.
    for (const double v : {s.min, s.max, s.sumSquares, s.envelope, s.lowSquares, s.midSquares, s.highSquares})
        w.f64(v);
    w.i64(s.count);
}

void get(Reader& r, dsp::WaveColumnMeter::Stats& s)
{
    for (double* v : {&s.min, &s.max, &s.sumSquares, &s.envelope, &s.lowSquares, &s.midSquares, &s.highSquares})
        *v = r.f64();
    s.count = r.i64();
}

/** The bytes of one EnvelopeBox and of one WaveFilterState in the file. */
constexpr std::uint64_t kBoxBytes = dsp::WaveColumnMeter::signalCount * (7 * 8 + 8);
// Both sizes mirror what is written per node and per leaf state: seven doubles and a count for
// each signal, and eight doubles for a filter state. getWaveform() tests them before it allocates
// and mostBytesFor() adds them up, so a change to the written fields must be made here too.
constexpr std::uint64_t kFilterStateBytes = 8 * 8;

void put(Writer& w, const dsp::WaveColumnMeter& m)
{
    w.u32(static_cast<std::uint32_t>(m.channels));
    w.f64(m.lowCoefficient);
    w.f64(m.midCoefficient);
    for (int s = 0; s < dsp::WaveColumnMeter::signalCount; ++s)
    {
        w.f64(m.lowState[s]);
        w.f64(m.midState[s]);
        put(w, m.stats[s]);
        w.f64(m.meanSums[s]);
        w.u32(m.meanCounts[s]);
    }
    w.u64(m.frames);
    w.u32(m.foldInterval);
}

void get(Reader& r, dsp::WaveColumnMeter& m)
{
    m.channels = static_cast<std::int32_t>(r.u32());
    m.lowCoefficient = r.f64();
    m.midCoefficient = r.f64();
    for (int s = 0; s < dsp::WaveColumnMeter::signalCount; ++s)
    {
        m.lowState[s] = r.f64();
        m.midState[s] = r.f64();
        get(r, m.stats[s]);
        m.meanSums[s] = r.f64();
        m.meanCounts[s] = r.u32();
    }
    m.frames = r.u64();
    m.foldInterval = r.u32();
}

// An absent optional is written as a false flag followed by a placeholder value, and every
// analyzer slot is written whatever `count` says. A Phase therefore takes the same number of bytes
// in every file.
void put(Writer& w, const Phase& p)
{
    w.u8(static_cast<std::uint8_t>(p.kind));
    w.f64(p.fraction);
    w.u64(p.version);
    for (const std::uint32_t v : {p.pass, p.passes, p.step, p.steps})
        w.u32(v);
    w.flag(p.bar.has_value());
    w.f64(p.bar.value_or(0.0));
    w.flag(p.analyzers.has_value());
    const PhaseAnalyzers analyzers = p.analyzers.value_or(PhaseAnalyzers{});
    w.u8(analyzers.count);
    for (const PhaseAnalyzer& a : analyzers.items)
    {
        w.u8(static_cast<std::uint8_t>(a.analyzer));
        w.flag(a.fraction.has_value());
        w.f64(a.fraction.value_or(0.0));
    }
}

void get(Reader& r, Phase& p)
{
    p.kind = static_cast<PhaseKind>(r.u8());
    p.fraction = r.f64();
    p.version = r.u64();
    for (std::uint32_t* v : {&p.pass, &p.passes, &p.step, &p.steps})
        *v = r.u32();
    const bool bar = r.flag();
    // The value is read even when the flag is false, because the placeholder is in the file;
    // skipping it would shift every later field.
    const double barValue = r.f64();
    if (bar)
        p.bar = barValue;
    const bool analyzers = r.flag();
    PhaseAnalyzers items;
    items.count = r.u8();
    for (PhaseAnalyzer& a : items.items)
    {
        a.analyzer = static_cast<Analyzer>(r.u8());
        // Tested for every slot, including those past `count`, so an enumerator out of range
        // cannot enter the Phase through an unused one.
        if (static_cast<std::size_t>(a.analyzer) >= kAnalyzerCount)
            r.fail();
        const bool fraction = r.flag();
        const double value = r.f64();
        if (fraction)
            a.fraction = value;
    }
    // A count equal to the number of slots is still valid; only a larger one would lead a loop
    // over the items past their end.
    if (items.count > items.items.size())
        r.fail();
    if (analyzers)
        p.analyzers = items;
}

void put(Writer& w, const MeasurementNumber& n)
{
    w.name(n.name, n.nameLength);
    w.f64(n.value);
    // The value goes out whether or not `hasValue` is set, so a number's size varies only with its
    // name.
    w.flag(n.hasValue);
    w.u8(static_cast<std::uint8_t>(n.reason));
    w.u32(n.tag);
}

/** A number whose name points into the file's bytes. */
MeasurementNumber getNumber(Reader& r)
{
    MeasurementNumber n;
    const std::string_view name = r.name();
    // The pointer refers to the file's bytes, so it has to be copied or replaced before those go
    // away: results go through OwnedMeasurements::copy, the index's numbers are pointed at new
    // names in getWaveform().
    n.name = name.empty() ? nullptr : name.data();
    n.nameLength = name.size();
    n.value = r.f64();
    n.hasValue = r.flag();
    n.reason = static_cast<MeasurementReason>(r.u8());
    n.tag = r.u32();
    return n;
}

/** The least bytes a number and an array take in the file. */
constexpr std::uint64_t kLeastNumberBytes = 4 + 8 + 1 + 1 + 4;
// Sums of the fixed fields with an empty name and no values: 18 bytes for a number, 61 for an
// array, 44 for a result. They let a claimed count be tested against the bytes left before storage
// is set aside for it.
constexpr std::uint64_t kLeastArrayBytes = 4 + 8 + 8 + 8 + 4 + 4 + 8 + 8 + 1 + 8;
constexpr std::uint64_t kLeastResultBytes = 3 + 8 * 4 + 1 + 4 + 4;

/** The results read from a file, the records pointing into `numbers`, `arrays`, `values` and the
    file's bytes, ready to be copied into an analysis of their own. */
struct ReadResults
{
    // Entry k of each of the four vectors belongs to result k. The records hold plain pointers
    // into the other three, so this struct must stay alive and unchanged until the results have
    // been copied.
    std::vector<MeasurementResult> results;
    std::vector<std::vector<MeasurementNumber>> numbers;
    std::vector<std::vector<MeasurementArray>> arrays;
    std::vector<std::vector<double>> values;
};

void put(Writer& w, std::span<const MeasurementResult> results)
{
    w.u32(static_cast<std::uint32_t>(results.size()));
    for (const MeasurementResult& r : results)
    {
        w.u8(r.analyzer);
        w.u8(r.status);
        w.u8(static_cast<std::uint8_t>(r.reason));
        w.u64(r.key);
        w.i64(r.frames);
        w.i64(r.total);
        w.i64(r.done);
        w.flag(r.complete);
        // Both counts come before the items they count, so the reader can test them against its
        // limits before it reads the first item.
        w.u32(static_cast<std::uint32_t>(r.numberCount));
        w.u32(static_cast<std::uint32_t>(r.arrayCount));
        for (std::size_t i = 0; i < r.numberCount; ++i)
            put(w, r.numbers[i]);
        for (std::size_t i = 0; i < r.arrayCount; ++i)
        {
            const MeasurementArray& a = r.arrays[i];
            w.name(a.name, a.nameLength);
            w.u64(a.grid.firstFrame);
            w.u64(a.grid.framesPerRow);
            w.u64(a.grid.sourceFrames);
            w.u32(static_cast<std::uint32_t>(a.grid.sampleRate));
            w.u32(a.columns);
            w.u64(a.expectedRows);
            w.u64(a.rows);
            w.flag(a.complete);
            w.u64(a.count);
            for (std::uint64_t v = 0; v < a.count; ++v)
                w.f64(a.values[v]);
        }
    }
}

bool get(Reader& r, ReadResults& out)
{
    const std::uint32_t count = r.u32();
    // Bounded twice, by the number of analyzers and by the bytes left, so a damaged count cannot
    // cause a large allocation.
    if (count > kAnalyzerCount || !r.has(count, kLeastResultBytes))
        return false;
    // The outer vectors get their final size before the loop, so the references it takes to their
    // entries stay valid.
    out.results.resize(count);
    out.numbers.resize(count);
    out.arrays.resize(count);
    out.values.resize(count);
    for (std::uint32_t k = 0; k < count && r.good(); ++k)
    {
        MeasurementResult& m = out.results[k];
        m.analyzer = r.u8();
        m.status = r.u8();
        m.reason = static_cast<MeasurementReason>(r.u8());
        m.key = r.u64();
        m.frames = r.i64();
        m.total = r.i64();
        m.done = r.i64();
        m.complete = r.flag();
        const std::uint32_t numbers = r.u32();
        const std::uint32_t arrays = r.u32();
        if (numbers > MeasurementResult::kMostNumbers || arrays > MeasurementResult::kMostArrays ||
            !r.has(numbers, kLeastNumberBytes))
            return false;
        std::vector<MeasurementNumber>& ns = out.numbers[k];
        ns.reserve(numbers);
        for (std::uint32_t i = 0; i < numbers; ++i)
            ns.push_back(getNumber(r));
        // Tested only now, because the arrays follow the numbers and have just the bytes that
        // remain after them.
        if (!r.has(arrays, kLeastArrayBytes))
            return false;
        std::vector<MeasurementArray>& as = out.arrays[k];
        as.resize(arrays);
        std::uint64_t totalValues = 0;
        // The bytes left before the first array bound the values of all arrays together, at 8
        // bytes each.
        const std::size_t valuesAt = r.left();
        std::vector<std::uint64_t> counts(arrays);
        // The values of all arrays of a result lie in one vector, filled in array order.
        std::vector<double>& vs = out.values[k];
        for (std::uint32_t i = 0; i < arrays && r.good(); ++i)
        {
            MeasurementArray& a = as[i];
            const std::string_view name = r.name();
            a.name = name.empty() ? nullptr : name.data();
            a.nameLength = name.size();
            a.grid.firstFrame = r.u64();
            a.grid.framesPerRow = r.u64();
            a.grid.sourceFrames = r.u64();
            a.grid.sampleRate = static_cast<std::int32_t>(r.u32());
            a.columns = r.u32();
            a.expectedRows = r.u64();
            a.rows = r.u64();
            a.complete = r.flag();
            a.count = r.u64();
            // The count is proved against the remaining bytes before the reserve below, so memory
            // use stays in proportion to the file's size.
            if (!r.has(a.count, 8))
                return false;
            counts[i] = a.count;
            totalValues += a.count;
            if (totalValues > valuesAt / 8)
                return false;
            vs.reserve(static_cast<std::size_t>(totalValues));
            for (std::uint64_t v = 0; v < a.count; ++v)
                vs.push_back(r.f64());
        }
        // A reader that failed inside the loop may have left arrays unread, so the result is
        // dropped before any pointer to its values is set.
        if (!r.good())
            return false;
        std::uint64_t at = 0;
        for (std::uint32_t i = 0; i < arrays; ++i)
        {
            // Pointers are taken in a second pass because `vs` may move its storage while it
            // grows. Counts of 3, 0 and 5 give offset 0, null and offset 3.
            as[i].values = counts[i] != 0 ? vs.data() + at : nullptr;
            at += counts[i];
        }
        m.numbers = ns.empty() ? nullptr : ns.data();
        m.numberCount = ns.size();
        m.arrays = as.empty() ? nullptr : as.data();
        m.arrayCount = as.size();
    }
    return r.good();
}

void put(Writer& w, const detail::WaveformIndex& x)
{
    w.flag(x.ready);
    w.u64(x.leafCount);
    w.u64(x.nodeCount);
    w.u32(x.envelopeBoxFrames);
    w.u32(x.leafFrames);
    w.u64(x.frames);
    w.u64(x.framesDone);
    w.u64(x.leavesDone);
    // All kMostLevels entries are written, not just the first `levels`, since `levels` itself
    // comes later in the file and the reader does not know it yet.
    for (std::size_t l = 0; l < detail::WaveformIndex::kMostLevels; ++l)
    {
        w.u64(x.levelStart[l]);
        w.u64(x.levelCount[l]);
    }
    w.u32(x.channels);
    w.u32(x.levels);
    put(w, x.meter);
    for (const MeasurementNumber& n : x.numbers)
        put(w, n);
    w.u64(x.bytesHeld);
    w.flag(x.started);
    w.flag(x.finished);
    // The flag tells whether the node array follows. Its length is not repeated: the reader uses
    // `nodeCount` from above, and `leafCount` in the same way for the leaf states.
    w.flag(x.nodes != nullptr);
    if (x.nodes)
        for (std::uint64_t i = 0; i < x.nodeCount; ++i)
            for (const dsp::WaveColumnMeter::Stats& s : x.nodes[i].lanes)
                put(w, s);
    w.flag(x.leafStates != nullptr);
    if (x.leafStates)
        for (std::uint64_t i = 0; i < x.leafCount; ++i)
        {
            for (const double v : x.leafStates[i].low)
                w.f64(v);
            for (const double v : x.leafStates[i].high)
                w.f64(v);
        }
}

/** A waveform index read back; its numbers' names point at the same names among `named`, the
    waveform result's numbers. Null for a file whose index does not hold together. */
std::unique_ptr<detail::WaveformIndex> getWaveform(Reader& r, std::span<const MeasurementNumber> named)
{
    // Allocation here returns null instead of throwing, and a null result makes read() refuse the
    // file just as a damaged index does.
    std::unique_ptr<detail::WaveformIndex> x(new (std::nothrow) detail::WaveformIndex);
    if (!x)
        return nullptr;
    x->ready = r.flag();
    x->leafCount = r.u64();
    x->nodeCount = r.u64();
    x->envelopeBoxFrames = r.u32();
    x->leafFrames = r.u32();
    x->frames = r.u64();
    x->framesDone = r.u64();
    x->leavesDone = r.u64();
    for (std::size_t l = 0; l < detail::WaveformIndex::kMostLevels; ++l)
    {
        x->levelStart[l] = r.u64();
        x->levelCount[l] = r.u64();
    }
    x->channels = r.u32();
    x->levels = r.u32();
    get(r, x->meter);
    for (MeasurementNumber& n : x->numbers)
    {
        n = getNumber(r);
        // A number without a name already has a null pointer and needs no partner among `named`.
        if (n.nameLength == 0)
            continue;
        const std::string_view name(n.name, n.nameLength);
        const auto same = std::find_if(named.begin(), named.end(), [&](const MeasurementNumber& m) {
            return std::string_view(m.name, m.nameLength) == name;
        });
        if (same == named.end())
            return nullptr;
        // Moves the pointer from the file's bytes to the analysis's own copy, which lives as long
        // as the index does. The length stays, as the two names are equal.
        n.name = same->name;
    }
    x->bytesHeld = r.u64();
    x->started = r.flag();
    x->finished = r.flag();
    // good() is tested first, because a failed reader supplies zeros and zeros would satisfy the
    // comparisons. Only an index that covers all its frames and leaves is accepted.
    if (!r.good() || x->levels > detail::WaveformIndex::kMostLevels || x->framesDone != x->frames ||
        x->leavesDone != x->leafCount)
        return nullptr;
    // Each level must lie inside the node array. Subtracting after the first test avoids a sum
    // that could wrap: with 10 nodes, a level starting at 8 with 3 nodes fails because 3 is more
    // than 2.
    for (std::uint32_t l = 0; l < x->levels; ++l)
        if (x->levelStart[l] > x->nodeCount || x->levelCount[l] > x->nodeCount - x->levelStart[l])
            return nullptr;
    if (r.flag())
    {
        // `nodeCount` comes from the file, so the bytes for that many boxes must be present before
        // an array of that length is allocated.
        if (!r.has(x->nodeCount, kBoxBytes))
            return nullptr;
        x->nodes.reset(new (std::nothrow) detail::EnvelopeBox[x->nodeCount]);
        if (!x->nodes)
            return nullptr;
        for (std::uint64_t i = 0; i < x->nodeCount; ++i)
            for (dsp::WaveColumnMeter::Stats& s : x->nodes[i].lanes)
                get(r, s);
    }
    if (r.flag())
    {
        if (!r.has(x->leafCount, kFilterStateBytes))
            return nullptr;
        x->leafStates.reset(new (std::nothrow) detail::WaveFilterState[x->leafCount]);
        if (!x->leafStates)
            return nullptr;
        for (std::uint64_t i = 0; i < x->leafCount; ++i)
        {
            for (double& v : x->leafStates[i].low)
                v = r.f64();
            for (double& v : x->leafStates[i].high)
                v = r.f64();
        }
    }
    // Also catches a bad or missing flag above: it reads as false and skips its block, but leaves
    // the reader failed.
    return r.good() ? std::move(x) : nullptr;
}

} // namespace

// Writes the header in the order opens() reads it, then the stage, the Phase, the results and the
// optional waveform in the order read() takes them.
std::vector<std::uint8_t> SourceAnalysisFile::bytesOf(const SourceAnalysis& analysis)
{
    std::vector<std::uint8_t> out;
    try
    {
        // An estimate that saves regrowth; the vector still grows if the file turns out longer.
        out.reserve(static_cast<std::size_t>(analysis.bytes()) + 4096);
        Writer w(out);
        out.insert(out.end(), kMagic.begin(), kMagic.end());
        w.u32(kFormat);
        w.u64(analysis.key_);
        w.u8(analysis.bitDepth_);
        w.u32(analysis.measurementStage_);
        put(w, analysis.measurementPhase_);
        put(w, analysis.results());
        w.flag(analysis.waveform_ != nullptr);
        if (analysis.waveform_)
            put(w, *analysis.waveform_);
        // The checksum is computed over `out` before its own 8 bytes are appended, so it covers
        // the header and the body but not itself.
        w.u64(checksum(out));
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    return out;
}

bool SourceAnalysisFile::opens(std::span<const std::uint8_t> header, std::uint64_t key, std::uint8_t bitDepth)
{
    // The length test comes first because the comparison and the subspan below both rely on at
    // least kHeaderBytes being there.
    if (header.size() < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), header.begin()))
        return false;
    Reader r(header.subspan(kMagic.size(), kHeaderBytes - kMagic.size()));
    // The left-to-right order of && is the order of the fields in the file, and each read moves
    // the position on, so the terms cannot be swapped.
    return r.u32() == kFormat && r.u64() == key && r.u8() == bitDepth;
}

std::uint64_t SourceAnalysisFile::mostBytesFor(const Pcm& source)
{
    constexpr std::uint64_t kFixedBytes = std::uint64_t{32} << 20;
    constexpr std::uint64_t kWaveformFixedBytes = 4096;
    // A source of 1,000,000 frames whose shape has no supported index gets 33,554,432 + 1,000,000
    // = 34,554,432 bytes; a supported one adds its nodes and leaf states.
    std::uint64_t most = kFixedBytes + source.frames;
    const detail::WaveformIndex::Geometry g =
        detail::WaveformIndex::geometry(source.sampleRate, source.channelCount, source.frames);
    if (g.supported)
        most += kWaveformFixedBytes + g.nodeCount * kBoxBytes + g.leafCount * kFilterStateBytes;
    return most;
}

std::unique_ptr<SourceAnalysis> SourceAnalysisFile::read(std::span<const std::uint8_t> bytes, std::uint64_t key,
                                                         std::uint8_t bitDepth, const Pcm& source)
{
    // The cheap tests come first: size, then header, then the checksum over the whole body, and
    // parsing only after that. The lower size bound also keeps the first(), last() and subspan()
    // calls below in range.
    if (bytes.size() < kHeaderBytes + kChecksumBytes || bytes.size() > mostBytesFor(source) ||
        !opens(bytes, key, bitDepth))
        return nullptr;
    const std::span<const std::uint8_t> body = bytes.first(bytes.size() - kChecksumBytes);
    Reader tail(bytes.last(kChecksumBytes));
    if (tail.u64() != checksum(body))
        return nullptr;
    Reader r(body.subspan(kHeaderBytes));

    std::unique_ptr<SourceAnalysis> analysis(new (std::nothrow) SourceAnalysis);
    if (!analysis)
        return nullptr;
    try
    {
        // opens() has matched these two against the header, so the arguments stand for the stored
        // fields and the body reader starts after them.
        analysis->key_ = key;
        analysis->bitDepth_ = bitDepth;
        analysis->measurementStage_ = r.u32();
        get(r, analysis->measurementPhase_);
        ReadResults results;
        if (!get(r, results) || !OwnedMeasurements::valid(results.results))
            return nullptr;
        // The records still point into the local `results` and the file's bytes, both of which may
        // go away after this call, so the analysis needs its own copy. It is made only after
        // valid() has accepted them.
        analysis->measurements_ = OwnedMeasurements::copy(results.results);
        if (r.flag())
        {
            // The index's numbers name the waveform result's numbers, now in the analysis's own copy.
            std::span<const MeasurementNumber> named;
            for (const MeasurementResult& m : analysis->results())
                if (m.analyzer == static_cast<std::uint8_t>(Analyzer::waveform))
                    named = std::span(m.numbers, m.numberCount);
            // Must follow the copy above, since the index's names are bound to the copied numbers.
            // Without a waveform result `named` is empty, and any named number in the index then
            // refuses the file.
            analysis->waveform_ = getWaveform(r, named);
            if (!analysis->waveform_)
                return nullptr;
        }
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    // Bytes left over after the last field refuse the file, even with a matching checksum. The
    // check against the source's samples runs last, as it is the one step that reads them all.
    if (!r.good() || r.left() != 0 || !SourceAnalysisCheck::fits(*analysis, source))
        return nullptr;
    return analysis;
}

std::uint64_t SourceAnalysisFile::keyFor(std::uint64_t sourceKey, const Pcm& pcm)
{
    // `pcm` enters only through the measurement parameters; the audio is represented by
    // `sourceKey`, which the caller supplies.
    return detail::MeasurementPlan::key(sourceKey, detail::MeasurementPlan::parametersFor(pcm),
                                        config::Config::versions().full, Session::coreVersion(), Session::version());
}

} // namespace korvane::session

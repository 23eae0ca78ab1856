/*
 * Estimates the memory that measuring a source takes, analyser by analyser, and derives the hash
 * keys that tell measurements apart. storageFor turns the source's frames, channels and rate into
 * one storage entry per analyser through the helper functions, then sums the entries into
 * workspace, record, copy and load figures and takes their peak. An analyser that refuses its
 * parameters loses only its own entry, whereas an unusable source shape or a peak of 2^53 bytes or
 * more refuses the whole plan. The key functions work apart from this, over a byte-wise hash in
 * which the order of the values fed is part of the result.
 */
#include "core/session/records/measurement/MeasurementPlan.h"

#include "core/analysis/BandCrest.h"
#include "core/analysis/ForensicsPlan.h"
#include "core/analysis/HumDetector.h"
#include "core/analysis/LoudnessMeasurementPlan.h"
#include "core/analysis/LowEnd.h"
#include "core/analysis/StereoBandBursts.h"
#include "core/tempo/WindowCount.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvane::session::detail {

namespace {

// The fixed charges of the records and tables the formulas count.
constexpr std::uint64_t kResultRecordBytes = 29264;
constexpr std::uint64_t kWaveformRecordBytes = 1664;
constexpr double kStoreBytes = 28200.0;
// From here on a double no longer holds every whole number, so byte totals have to stay below it
// to be exact.
constexpr double kTwoTo53 = 9007199254740992.0;

std::size_t at(Analyzer a)
{
    return static_cast<std::size_t>(a);
}

// A negative value would wrap to a huge count, so the entries call this only after the analyser's
// plan has been accepted.
std::uint64_t u(std::int64_t v)
{
    return static_cast<std::uint64_t>(v);
}

// An entry with the usual result record: its values at 8 bytes each on top of the header.
AnalyzerStorage supported(std::uint64_t workBytes, std::uint64_t resultValues)
{
    return {true, workBytes, resultValues * 8 + kResultRecordBytes, resultValues};
}

// Frames in 10 ms, rounded to nearest and at least 1: 44100 Hz gives 441, 48000 Hz gives 480.
std::int64_t hopOf(double rate)
{
    return std::max<std::int64_t>(1, std::lround(0.01 * rate));
}

AnalyzerStorage loudnessEntry(const MeasurementParameters& p, std::uint64_t frames, double rate)
{
    // Blocks here are ten hops long, about 100 ms, and the quotient may be fractional. At 48000 Hz
    // a block is 4800 frames, so 12000 frames make 2.5 blocks.
    const double blocks = std::ceil(p.loudnessMeasurement.seconds * rate) / (10.0 * static_cast<double>(hopOf(rate)));
    // The first bound keeps ten rounded hops within a signed 32-bit integer. Both tests are
    // negated so that a NaN is refused too.
    if (!(0.01 * rate < 214748364.5) || !(blocks <= 2147483639.0))
        return {};
    const auto roundedHop = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(0.01 * rate + 0.5)));
    // The block count is charged once rounded down and once rounded up: 2.5 blocks count as 2 + 3,
    // which gives 8 * 5 + 7536 = 7576 bytes.
    const auto work = 8 * (static_cast<std::uint64_t>(std::trunc(blocks)) + static_cast<std::uint64_t>(std::ceil(blocks))) + 7536;
    return supported(work, 4 * (frames / (10 * roundedHop)) + 4);
}

AnalyzerStorage clipRunsEntry(const MeasurementParameters& p, std::uint64_t ch, double rate)
{
    if (p.clipRunCapacity < 0 || p.clipRunCapacity > 16777216 || !(rate <= 768000.0))
        return {};
    const auto capacity = static_cast<std::uint64_t>(p.clipRunCapacity);
    // Frames in 20 ms, rounded down: 960 at 48000 Hz, 882 at 44100 Hz. The rate limit tested above
    // also keeps a NaN from reaching this cast.
    const auto w = static_cast<std::uint64_t>(std::trunc(rate * 20.0 / 1000.0));
    return supported(168 + 280 * ch + 40 * capacity + ch * (32 * w + 152 * (w / 2) + 368), 6 * capacity);
}

AnalyzerStorage loudnessMeasurementEntry(const MeasurementParameters& p, std::uint64_t ch, double rate)
{
    const auto plan = analysis::LoudnessMeasurementPlan::of(p.blockFrames, static_cast<std::int32_t>(ch),
                                                            p.loudnessMeasurement, rate);
    if (!plan.accepted)
        return {};
    const std::uint64_t g = u(plan.windowSamples);
    const std::uint64_t work = 23776
                               + 8 * (2 * g + u(plan.blockCount) + plan.meter.momentaryCapacity + plan.meter.shortTermCapacity)
                               + 4 * (2 * g + u(p.blockFrames) * ch + 4096) + 2312 * ch;
    // Built by hand because this analyser stores no arrays: its result is the bare record, and it
    // adds nothing to the value total in storageFor.
    return {true, work, kResultRecordBytes, 0};
}

AnalyzerStorage lowEndEntry(const analysis::LowEndParams& p, std::uint32_t ch, double rate)
{
    const auto plan = analysis::LowEnd::plan(ch, p, rate);
    if (!plan.ok)
        return {};
    // The shift relies on the accepted plan above for a usable fftOrder; an order of 12 gives 4096
    // points.
    const std::uint64_t n = std::uint64_t{1} << p.fftOrder;
    const std::uint64_t capacity = p.hopCapacity;
    return supported(2824 + 42 * n + 148 * plan.notes + 24 * (plan.totalBins + capacity),
                     16 * plan.notes + 8 * capacity + 100);
}

AnalyzerStorage forensicsEntry(const analysis::ForensicsParameters& p, std::uint64_t ch, double rate)
{
    const auto plan = analysis::ForensicsPlan::of(static_cast<std::int32_t>(ch), p, rate);
    if (!plan.ok)
        return {};
    const std::uint64_t n = u(plan.fftSize);
    const std::uint64_t c = u(plan.bins);
    // One buffer length is charged for both spans, so it has to fit the larger of the two.
    const std::uint64_t spans = u(std::max(plan.plateauSpanCells, plan.floorSpanCells));
    return supported(11144 + 24 * n + 5 * ch * n + 4 * ch * u(plan.hashSize) + 24 * ch * c + 8 * c
                         + 32 * u(plan.cellCount) + 8 * spans,
                     ch * (c + 27));
}

AnalyzerStorage stereoEntry(const MeasurementParameters& p, std::uint64_t frames)
{
    if (p.stereoColumns < 1 || p.stereoColumns > 1048576 || frames > (std::uint64_t{1} << 53))
        return {};
    // A short source gets no more columns than it has frames. With 1200 columns and enough frames
    // the work is 14576 bytes and the result 3600 values, or 58064 bytes with its record.
    const std::uint64_t c = std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(p.stereoColumns));
    return supported(12 * c + 176, 3 * c);
}

AnalyzerStorage waveformEntry(std::uint64_t frames, std::uint32_t rate)
{
    if (frames > (std::uint64_t{1} << 53) - 1 || rate < 8000 || rate > 768000)
        return {false, 0, kWaveformRecordBytes, 0};
    // The rate divided by 8000, rounded to nearest: 6 for both 44100 and 48000 Hz. The lower rate
    // limit keeps it at 1 or more, so the remainder below never divides by zero.
    const std::uint64_t c0 = (rate + 4000) / 8000;
    // Rounds 256 up to a multiple of c0, so that a column holds whole groups of c0 frames: c0 = 6
    // gives 261 - 3 = 258.
    const std::uint64_t s = c0 + 255 - ((c0 + 255) % c0);
    // Columns of the finest level; a partly filled last column counts as a whole one.
    const std::uint64_t z = frames / s + (frames % s != 0 ? 1 : 0);
    std::uint64_t p = z;
    if (z > 1)
        for (std::uint64_t level = z; level > 1;)
        {
            level = level / 2 + level % 2;
            p += level;
        }
    if (p >= (std::uint64_t{1} << 56) || 4 * p + z >= (std::uint64_t{1} << 58))
        return {false, 0, kWaveformRecordBytes, 0};
    // The result size is given in bytes with a value count of 0, which is why storageFor adds it
    // separately from the 8-byte values.
    return {true, 256 * p + 64 * z + 1488, 256 * p + 64 * z + kWaveformRecordBytes, 0};
}

AnalyzerStorage burstsEntry(const analysis::StereoBandBurstsParams& p, std::uint64_t ch, double rate)
{
    if (!analysis::StereoBandBursts::parametersAccepted(p, static_cast<std::int32_t>(ch), rate))
        return {};
    // The baseline length in whole hops, to the nearest: a baseline of 500 ms with hops of 10 ms
    // makes 50. Dividing relies on the parameters accepted above.
    const long long baselineHops = std::llround(p.baselineMs / p.hopMs);
    if (baselineHops < 1 || baselineHops > 65536 || p.eventCapacity < 0)
        return {};
    const auto e = static_cast<std::uint64_t>(p.eventCapacity);
    return supported(20992 + 224 * e + 34 * static_cast<std::uint64_t>(baselineHops), 32 * e + 2048);
}

AnalyzerStorage crestEntry(const analysis::BandCrestParams& p, std::uint32_t ch, std::uint64_t frames, double rate)
{
    const auto plan = analysis::BandCrest::plan(ch, frames, p, rate);
    if (!plan.ok)
        return {};
    return supported(2840 + 18864 * static_cast<std::uint64_t>(ch) + 104 * plan.capacity, 16 * plan.capacity);
}

AnalyzerStorage humEntry(const analysis::HumParameters& p, std::uint64_t ch, double rate)
{
    const auto plan = analysis::HumDetector::plan(p, rate);
    if (!plan.valid || plan.order < 4 || plan.order > 22 || plan.hop < 1 || plan.hop > plan.fftSize
        || p.stretchCapacity < 0 || p.traceCapacity < 0)
        return {};
    const std::uint64_t n = u(plan.fftSize);
    const auto stretches = static_cast<std::uint64_t>(p.stretchCapacity);
    const auto harmonics = static_cast<std::uint64_t>(p.harmonicCount);
    // Sums the tables that hold 8-byte elements, so the work formula below can multiply the count
    // by 8 once; n / 2 + 1 is the number of bins of a real transform of n points.
    const std::uint64_t tables = ch * (n / 2 + 1) + n + ch * static_cast<std::uint64_t>(plan.usableBins)
                                 + 3 * ch * static_cast<std::uint64_t>(plan.searchBins)
                                 + static_cast<std::uint64_t>(plan.noiseBins)
                                 + static_cast<std::uint64_t>(plan.mainsIntervalCapacity);
    const std::uint64_t work = 928 + 16 * n + 5 * ch * n + 32 * ch * stretches + 112 * ch * harmonics + 888 * ch
                               + 168 * static_cast<std::uint64_t>(p.traceCapacity) + 8 * tables;
    return supported(work, 26 * ch * harmonics + 5 * ch * stretches + 72 * ch);
}

AnalyzerStorage tempoEntry(const tempo::TempoParameters& p, std::uint64_t frames, double rate)
{
    // The comparisons are negated so that NaN parameters are refused as well. A minBpm of at least
    // 1 also bounds the lag count computed below.
    if (!(rate <= 768000.0) || frames > (std::uint64_t{1} << 33) || !(p.minBpm >= 1.0) || !(p.minBpm <= p.maxBpm)
        || !(p.maxBpm <= 1000.0) || !(p.windowSeconds > 0.0) || !std::isfinite(p.windowSeconds)
        || !(p.hopSeconds > 0.0) || !std::isfinite(p.hopSeconds))
        return {};
    // Counts the 1024-frame windows that fit whole at steps of 512: 48000 frames give 91 + 1 = 92.
    // Shorter sources are caught first because the unsigned subtraction would wrap.
    const std::uint64_t q = frames < 1024 ? 0 : (frames - 1024) / 512 + 1;
    // The longest beat period in steps of 512 frames, plus one, but no more than the steps there
    // are. At 60 BPM and 48000 Hz that is 94 + 1 = 95, which 92 steps cut to 92.
    const std::uint64_t lags
        = frames < 1024 ? 0 : std::min(q, static_cast<std::uint64_t>(std::ceil(60.0 / p.minBpm * rate / 512.0)) + 1);
    const auto w = static_cast<std::uint64_t>(tempo::windowCount(static_cast<std::int64_t>(q), p, rate / 512.0));
    return supported(37648 + 104 * lags + 72 * w + 16 * q, 6 * w + 10);
}

} // namespace

MeasurementPlan MeasurementPlan::storageFor(const Pcm& pcm, const MeasurementParameters& parameters)
{
    MeasurementPlan plan;
    plan.parameters = parameters;
    const std::uint32_t channels = pcm.channelCount;
    const std::uint64_t frames = pcm.frames;
    // Bounding frames times channels below 2^51 keeps the source's 4-byte samples under 2^53
    // bytes, exact in a double. A wrong channel count, a low rate or an empty source gets the same
    // refusal code as an overlong one, and the plan then carries only its parameters and that
    // code.
    if (channels < 1 || channels > 2 || pcm.sampleRate < 8000 || frames < 1
        || frames > ((std::uint64_t{1} << 51) - 1) / channels)
    {
        plan.refusal = kRefusedTooLong;
        return plan;
    }
    const std::uint64_t ch = channels;
    const auto rate = static_cast<double>(pcm.sampleRate);
    const auto& p = parameters;

    for (auto& e : plan.analyzers)
        e = {false, 0, kResultRecordBytes, 0};
    auto& slots = plan.analyzers;
    slots[at(Analyzer::loudness)] = loudnessEntry(p, frames, rate);
    slots[at(Analyzer::clipRuns)] = clipRunsEntry(p, ch, rate);
    slots[at(Analyzer::loudnessMeasurement)] = loudnessMeasurementEntry(p, ch, rate);
    slots[at(Analyzer::lowEnd)] = lowEndEntry(p.lowEnd, channels, rate);
    slots[at(Analyzer::infraLow)] = lowEndEntry(p.infraLow, channels, rate);
    slots[at(Analyzer::forensics)] = forensicsEntry(p.forensics, ch, rate);
    slots[at(Analyzer::stereo)] = stereoEntry(p, frames);
    slots[at(Analyzer::waveform)] = waveformEntry(frames, pcm.sampleRate);
    slots[at(Analyzer::bursts)] = burstsEntry(p.bursts, ch, rate);
    slots[at(Analyzer::crest)] = crestEntry(p.crest, channels, frames, rate);
    slots[at(Analyzer::hum)] = humEntry(p.hum, ch, rate);
    slots[at(Analyzer::tempo)] = tempoEntry(p.tempo, frames, rate);
    // This slot gets no storage formula; the loop below leaves it at zero bytes, without even an
    // empty record.
    slots[at(Analyzer::needles)] = {};
    slots[at(Analyzer::lowEnd150)] = lowEndEntry(p.lowEnd150, channels, rate);
    // An entry the analyser refused still counts its empty result record.
    for (std::size_t i = 0; i < kAnalyzerCount; ++i)
        if (!slots[i].supported && i != at(Analyzer::waveform))
            slots[i] = {false, 0, i == at(Analyzer::needles) ? 0 : kResultRecordBytes, 0};

    const auto d = [](std::uint64_t v) { return static_cast<double>(v); };
    const double waveformResult = d(slots[at(Analyzer::waveform)].resultBytes);
    plan.sourceBytes = 4.0 * d(frames) * d(ch);
    double values = 0.0;
    for (const auto& e : slots)
        values += d(e.resultValues) * 8.0;
    // Entries without arrays count zero values, so the waveform's bytes come in whole here. A
    // refused waveform still adds its bare record.
    plan.resultValueBytes = values + waveformResult;

    double workspace = 83704.0;
    for (const Analyzer a : {Analyzer::loudness, Analyzer::clipRuns, Analyzer::loudnessMeasurement})
        workspace += d(slots[at(a)].workBytes);
    // Each of these analysers carries a fixed store charge on top of its work, even when its entry
    // was refused; the three above do not.
    for (const Analyzer a : {Analyzer::lowEnd, Analyzer::infraLow, Analyzer::forensics, Analyzer::stereo, Analyzer::bursts,
                             Analyzer::crest, Analyzer::hum, Analyzer::tempo, Analyzer::lowEnd150})
        workspace += d(slots[at(a)].workBytes) + kStoreBytes;
    // The scratch charge grows only between 237 and 2048 frames: below that the floor of 12288
    // holds, and from 2048 frames on it stays at 32 * 106496 bytes.
    workspace += 26056.0 + 32.0 * std::max(52.0 * d(std::min<std::uint64_t>(frames, 2048)), 12288.0);
    plan.workspaceBytes = workspace;

    double records = 1168.0;
    // The waveform is left out because its result is already counted whole in resultValueBytes.
    for (std::size_t i = 0; i < kAnalyzerCount; ++i)
        if (i != at(Analyzer::waveform) && i != at(Analyzer::needles))
            records += d(slots[i].resultBytes);
    plan.resultRecordBytes = records;

    const double arrays = plan.resultValueBytes - waveformResult;
    // resultRecordBytes holds the array values as well as the fixed records, so subtracting arrays
    // leaves the fixed part. That part is charged six times, the values once.
    plan.copyBytes = arrays + 6.0 * (plan.resultRecordBytes - arrays) + 3379200.0;
    plan.reserveBytes = 197504.0;
    plan.loadBytes = 2.0 * plan.sourceBytes + 85368.0 + 197504.0;
    // Array values enter this sum three times, through the value, record and copy totals, so one
    // more result value raises it by 24 bytes.
    plan.measureBytes = plan.resultValueBytes + plan.sourceBytes + plan.workspaceBytes + plan.resultRecordBytes
                        + plan.copyBytes + 197504.0;
    // Loading and measuring are taken as separate phases: the peak is the larger of the two, not
    // their sum.
    plan.peakBytes = std::max(plan.measureBytes, plan.loadBytes);
    plan.largestBytes = std::max({plan.copyBytes, plan.workspaceBytes, plan.resultValueBytes, plan.sourceBytes});
    if (!std::isfinite(plan.peakBytes) || plan.peakBytes >= kTwoTo53 || plan.largestBytes > 18446744073709551616.0)
    {
        plan.refusal = kRefusedTooLong;
        // Clears the entries so that a refused plan offers no analyser as supported; the byte
        // totals worked out above stay in place.
        for (auto& e : slots)
            e = {};
    }
    return plan;
}

namespace {

// FNV-1a 64 over little-endian 64-bit words.
class KeyHash
{
public:
    static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t kPrime = 0x100000001b3ULL;

    explicit KeyHash(std::uint64_t state = kOffsetBasis) : state_(state) {}

    // FNV-1a mixes the byte in before multiplying; swapping the two steps would give a different
    // hash and so change every key.
    void byte(std::uint8_t b)
    {
        state_ ^= b;
        state_ *= kPrime;
    }
    // Shifts take the low byte first whatever the machine's byte order, so the same values give
    // the same key everywhere.
    void word(std::uint64_t w)
    {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    // Widening to 64 bits keeps the sign: a 32-bit -1 is hashed as eight bytes of 0xff.
    void integer(std::int64_t v) { word(static_cast<std::uint64_t>(v)); }
    // Hashes the exact bits, so nearly equal values give separate inputs, and 0.0 and -0.0 count
    // as different.
    void real(double v) { word(std::bit_cast<std::uint64_t>(v)); }

    void lowEnd(const analysis::LowEndParams& p)
    {
        real(p.crossoverHz);
        real(p.lowNoteHz);
        real(p.highNoteHz);
        real(p.noteTopHz);
        real(p.lowestNoteFromHz);
        real(p.referenceHz);
        integer(p.fftOrder);
        integer(p.fftHop);
        real(p.dutyThresholdDb);
        integer(p.skipBlocks);
        integer(p.hopCapacity);
    }

    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_;
};

} // namespace

// The sequence is fixed: moving, adding or dropping a value changes the keys of unchanged
// measurements. A parameter that is not fed in here cannot tell two measurements apart, so a new
// one that affects results has to be added.
std::uint64_t MeasurementPlan::key(std::uint64_t sourceKey, const MeasurementParameters& p,
                                   std::uint64_t configVersions, Version core, Version session)
{
    KeyHash h;
    h.word(sourceKey);
    h.word(configVersions);
    // A constant word in every key; giving it another value changes the key of any otherwise equal
    // input.
    h.word(1);
    for (const Version& v : {core, session})
    {
        h.integer(v.major);
        h.integer(v.minor);
        h.integer(v.patch);
    }
    h.integer(p.blockFrames);
    h.integer(p.clipRunCapacity);
    h.integer(p.stereoColumns);
    h.integer(p.reservedColumns);
    h.integer(p.reservedMode);
    const auto& m = p.loudnessMeasurement;
    h.real(m.floorDb);
    h.real(m.windowMs);
    h.real(m.crossoverHz);
    h.real(m.seconds);
    // The three low-end sets are fed through the same code, so only their position tells them
    // apart; exchanging two calls would exchange their roles in the key.
    h.lowEnd(p.lowEnd);
    h.lowEnd(p.infraLow);
    h.lowEnd(p.lowEnd150);
    const auto& f = p.forensics;
    h.integer(f.fftOrder);
    h.integer(f.hopSamples);
    for (const double v : {f.cellHz, f.searchFromHz, f.plateauSpanHz, f.floorSpanHz, f.edgeDropDb, f.floorToleranceDb,
                           f.wallDropDb, f.sharpTransitionHz})
        h.real(v);
    h.integer(f.exemptCells);
    for (const double v : {f.nearNyquistFraction, f.emptyBelowDb, f.emptyMinHz, f.robustShare})
        h.real(v);
    h.integer(f.distinctLimit);
    const auto& b = p.bursts;
    for (const double v : {b.bandLowHz, b.bandHighHz, b.hopMs, b.baselineMs, b.enterDb, b.exitDb})
        h.real(v);
    h.integer(b.eventCapacity);
    const auto& c = p.crest;
    for (const double v : c.bandEdgesHz)
        h.real(v);
    h.real(c.hopMs);
    h.integer(c.blockHops);
    h.real(c.floorDb);
    h.real(c.bandShareFloorDb);
    const auto& u = p.hum;
    h.integer(u.fftOrder);
    h.integer(u.hop);
    for (const double v : {u.quietDb, u.toleranceHz, u.wanderHz, u.neighbourhoodHz, u.guardHz, u.minProminenceDb,
                           u.floorDb, u.harmonicToleranceBins})
        h.real(v);
    h.integer(u.minStretchFrames);
    h.integer(u.harmonicCount);
    h.integer(u.stretchCapacity);
    h.integer(u.traceCapacity);
    const auto& t = p.tempo;
    for (const double v : {t.minBpm, t.maxBpm, t.windowSeconds, t.hopSeconds})
        h.real(v);
    return h.value();
}

// Continues the hash from sourceKey as its starting state instead of the usual offset basis, and
// feeds just the four bytes of bits, low byte first. Using word here would feed eight bytes and
// give other keys.
std::uint64_t MeasurementPlan::forensicsKey(std::uint64_t sourceKey, std::uint32_t bits)
{
    KeyHash h(sourceKey);
    for (int i = 0; i < 4; ++i)
        h.byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    return h.value();
}

} // namespace korvane::session::detail

/*
 * Keeps the probe key in step with the records it is made from. The first test compares the number
 * of members each aggregate has, counted at compile time, with the fields its visitor passes, so a
 * member added without its visitor fails. The next ones change one field at a time through the
 * same visitors and check whether the key or the fingerprint moves. The last one looks from the
 * other side: rules left out of the key must not alter the needle report.
 */
#include "core/master/Curve3Landing.h"
#include "core/master/CurveRules.h"
#include "core/master/MasterJob.h"
#include "core/mastering/chain/FrontFields.h"
#include "core/planner/Rules.h"
#include "core/session/records/master/MasterReady.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace korvane;
using session::ProbeKey;
using session::command::MasterReady;
using session::detail::CurveRules;
using session::detail::MasterJob;
using session::detail::Rule4ProbeReads;

/** Converts to whatever a member of an aggregate takes: counts the aggregate's members. */
struct AnyField {
    // Declared without a body: it is named only inside a requires expression, which is not
    // evaluated.
    template <class T>
    operator T() const;
};

// Tries one more AnyField at a time until the braces refuse it: a record of three members takes 1,
// 2 and 3 but not 4, so the result is 3. A nested record or array counts as one member, because
// AnyField converts to the whole of it; callers that want its fields must add them.
template <class T, class... Given>
constexpr std::size_t memberCount()
{
    if constexpr (requires { T{Given{}..., AnyField{}}; })
        return memberCount<T, Given..., AnyField>();
    else
        return sizeof...(Given);
}

/** Counts a visitor's fields and the distinct addresses among them. */
struct Visits {
    std::size_t count = 0;
    // A set holds an address once, so a field passed twice raises `count` but not the size of this
    // set.
    std::set<const void*> at;

    template <class F>
    void operator()(const F& a, const F&)
    {
        ++count;
        at.insert(&a);
    }
};

/** Changes the `target`-th field a visitor passes (a bool flips, a number moves). */
struct Nudge {
    std::size_t target = 0;
    // Goes up for each field passed, also before and after the target, so after a run it holds the
    // number of fields the visitor has.
    std::size_t at = 0;

    template <class F>
    void operator()(F& a, F&)
    {
        // The old value is compared, so targets count from 0.
        if (at++ != target)
            return;
        // A NaN plus 0.25 would still be a NaN and might leave the key as it was, so it becomes 1
        // instead. Other floating values move by a quarter, such as 1.5 to 1.75. Small integers
        // are widened by the addition and need the cast back.
        if constexpr (std::is_same_v<F, bool>)
            a = !a;
        else if constexpr (std::is_floating_point_v<F>)
            a = std::isnan(a) ? F(1) : a + F(0.25);
        else
            a = static_cast<F>(a + 1);
    }
};

// The visitors walk a pair of records, so the one record is passed as both; Visits looks at the
// first only.
template <class Record, class Fields>
Visits visit(const Record& r, Fields fields)
{
    Visits v;
    fields(r, r, v);
    return v;
}

TEST(FieldVisitors, EachVisitsEveryFieldOfItsRecordOnce)
{
    using namespace mastering;
    // A function template cannot be handed over as an argument by name alone, so each visitor is
    // wrapped in a generic lambda.
    const auto clipper = [](auto& a, auto& b, auto& m) { clipperFields(a, b, m); };
    const auto compressor = [](auto& a, auto& b, auto& m) { compressorFields(a, b, m); };
    const auto dither = [](auto& a, auto& b, auto& m) { ditherFields(a, b, m); };
    const auto limiter = [](auto& a, auto& b, auto& m) { limiterFields(a, b, m); };
    const auto monoBass = [](auto& a, auto& b, auto& m) { monoBassFields(a, b, m); };
    const auto stereoAir = [](auto& a, auto& b, auto& m) { stereoAirFields(a, b, m); };
    const auto lane = [](auto& a, auto& b, auto& m) { eq::laneFields(a, b, m); };
    const auto band = [](auto& a, auto& b, auto& m) { eq::bandFields(a, b, m); };
    const auto config = [](auto& a, auto& b, auto& m) { chainConfigFields(a, b, m); };
    // Neither half covers the record by itself; run together, front and back must pass each field
    // once.
    const auto params = [](auto& a, auto& b, auto& m) {
        frontFields(a, b, m);
        backFields(a, b, m);
    };
    const auto ready = [](auto& a, auto& b, auto& m) { session::command::masterReadyFields(a, b, m); };
    const auto rules = [](auto& a, auto& b, auto& m) {
        session::detail::needleRuleFields(a, b, m);
        session::detail::steeringRuleFields(a, b, m);
    };
    const auto reads = [](auto& a, auto& b, auto& m) { session::detail::rule4ReadFields(a, b, m); };

    // An array is one member to memberCount, so the sums below take it off and add the fields of
    // its elements. A record of 5 members, one of them an array of 2 lanes with 4 fields each,
    // would count 5 - 1 + 2 x 4 = 12.
    constexpr std::size_t kLanes = std::tuple_size_v<decltype(eq::BandParams{}.lanes)>;
    constexpr std::size_t kBands = std::tuple_size_v<decltype(MasteringChainParams{}.eqBands)>;
    // A band's own fields and its lanes'; the chain's own, its bands' and its devices' (seven records).
    constexpr std::size_t band_ = memberCount<eq::BandParams>() - 1 + kLanes * memberCount<eq::LaneParams>();
    constexpr std::size_t devices = memberCount<MonoBassParams>() + memberCount<StereoAirParams>() +
                                    memberCount<CompressorParams>() + memberCount<ClipperParams>() +
                                    memberCount<LimiterParams>() + memberCount<DitherParams>();
    // The 7 taken off are the band array and the six device records summed in `devices`.
    constexpr std::size_t params_ = memberCount<MasteringChainParams>() - 7 + kBands * band_ + devices;
    // The 2 taken off are the config and the params, which are counted by their own fields
    // instead.
    constexpr std::size_t ready_ = memberCount<MasterReady>() - 2 + memberCount<MasteringChainConfig>() + params_;
    // The reads' plain fields: all but its three records, its clipper and its drive.
    constexpr std::size_t reads_ = memberCount<Rule4ProbeReads>() - 5;

    const struct {
        const char* record;
        Visits visits;
        std::size_t fields;
    } cases[] = {
        {"ClipperParams", visit(ClipperParams{}, clipper), memberCount<ClipperParams>()},
        {"CompressorParams", visit(CompressorParams{}, compressor), memberCount<CompressorParams>()},
        {"DitherParams", visit(DitherParams{}, dither), memberCount<DitherParams>()},
        {"LimiterParams", visit(LimiterParams{}, limiter), memberCount<LimiterParams>()},
        {"MonoBassParams", visit(MonoBassParams{}, monoBass), memberCount<MonoBassParams>()},
        {"StereoAirParams", visit(StereoAirParams{}, stereoAir), memberCount<StereoAirParams>()},
        {"LaneParams", visit(eq::LaneParams{}, lane), memberCount<eq::LaneParams>()},
        {"BandParams", visit(eq::BandParams{}, band), band_},
        {"MasteringChainConfig", visit(MasteringChainConfig{}, config), memberCount<MasteringChainConfig>()},
        {"MasteringChainParams (front and back)", visit(MasteringChainParams{}, params), params_},
        {"MasterReady", visit(MasterReady{}, ready), ready_},
        {"CurveRules (needle and steering)", visit(CurveRules{}, rules), memberCount<CurveRules>()},
        {"Rule4ProbeReads", visit(Rule4ProbeReads{}, reads), reads_},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.visits.count, c.fields) << c.record << ": a field not visited (or one too many)";
        // The count alone would miss a visitor that skips one field and passes another twice; the
        // distinct addresses reveal it.
        EXPECT_EQ(c.visits.at.size(), c.visits.count) << c.record << ": a field visited twice";
    }
}

/** A probe's reads, the records they point at its own. */
struct Probe {
    MasterReady ready;
    mastering::MasteringChainParams front;
    CurveRules rules;
    Rule4ProbeReads reads{};

    Probe()
    {
        // The start peak values affect a request's fingerprint only while this is on, and the
        // chain request group below expects each of its fields to change the key.
        ready.config.startPeakClip = true;
        ready.deliveryRate = 48000;
        front.inputGainDb = 1.5;
        rules.cutMaxDb = 3;
        rules.curveStepDb = 0.5;
        reads.clipper.driveDb = 4;
        reads.driveDb = 2.25;
        reads.latency = 64;
        reads.internalBlock = 256;
        reads.factor = 4;
        reads.channels = 2;
        // The sizes agree with each other: 441000 frames at 44100 Hz and 480000 at 48000 Hz both
        // last 10 s, and 10000 columns of 48 frames cover the 480000.
        reads.sourceRate = 44100;
        reads.sourceFrames = 441000;
        reads.deliveryRate = 48000;
        reads.deliveryFrames = 480000;
        reads.framesPerColumn = 48;
        reads.columnCapacity = 10000;
        reads.columnSeconds = 0.001;
    }

    ProbeKey key()
    {
        // The pointers are set at each call, not in the constructor, because a copied Probe would
        // keep pointing at the records of the one it came from. A nudge to the copy would then not
        // reach its key.
        reads.ready = &ready;
        reads.front = &front;
        reads.rules = &rules;
        return MasterJob::rule4ProbeKey(reads);
    }
};

TEST(Rule4ProbeKey, EachFieldTheProbeReadsChangesTheKeyAndEachLeftOutDoesNot)
{
    using Fields = std::function<void(Probe&, Nudge&)>;
    // The drive is handed to the nudge directly and the clipper has a group of its own, since the
    // visitor of the sizes and formats passes neither.
    const struct {
        const char* fields;
        Fields nudge;
        bool read;
    } groups[] = {
        {"the chain request", [](Probe& p, Nudge& m) { session::command::masterReadyFields(p.ready, p.ready, m); },
         true},
        {"the front at the drive", [](Probe& p, Nudge& m) { mastering::frontFields(p.front, p.front, m); }, true},
        {"the probe's clipper", [](Probe& p, Nudge& m) { mastering::clipperFields(p.reads.clipper, p.reads.clipper, m); },
         true},
        {"the sizes and formats", [](Probe& p, Nudge& m) { session::detail::rule4ReadFields(p.reads, p.reads, m); },
         true},
        {"the drive", [](Probe& p, Nudge& m) { m(p.reads.driveDb, p.reads.driveDb); }, true},
        {"the needle rules", [](Probe& p, Nudge& m) { session::detail::needleRuleFields(p.rules, p.rules, m); }, true},
        // Left out: the back of the working parameters (the probe renders the front only) and
        // the rules that steer which drive is probed.
        {"the back at the drive", [](Probe& p, Nudge& m) { mastering::backFields(p.front, p.front, m); }, false},
        {"the steering rules", [](Probe& p, Nudge& m) { session::detail::steeringRuleFields(p.rules, p.rules, m); },
         false},
    };
    Probe base;
    const ProbeKey key = base.key();
    // A copy holds its records at other addresses, so this shows that the key depends on values
    // and not on pointers.
    EXPECT_EQ(Probe(base).key(), key);
    for (const auto& g : groups) {
        // The largest size_t is a target no visitor reaches, so this run changes nothing and only
        // counts the fields.
        Nudge count{static_cast<std::size_t>(-1)};
        Probe scratch(base);
        g.nudge(scratch, count);
        // A group without fields would skip the loop below and pass with nothing checked.
        ASSERT_GT(count.at, 0u) << g.fields;
        for (std::size_t k = 0; k < count.at; ++k) {
            // Each field starts from a new copy of the base, so exactly one differs from the key
            // compared against.
            Probe p(base);
            Nudge n{k};
            g.nudge(p, n);
            if (g.read)
                EXPECT_NE(p.key(), key) << g.fields << ", field " << k << " changes no key";
            else
                EXPECT_EQ(p.key(), key) << g.fields << ", field " << k << " changes the key";
        }
    }
}

TEST(Rule4ProbeKey, TheStartPeakClippersValuesCountOnlyWhileItIsOn)
{
    for (const bool on : {false, true}) {
        Probe base;
        base.ready.config.startPeakClip = on;
        // Taken after the switch is set, so only the nudged field can make a difference.
        const std::uint64_t print = MasterJob::fingerprint(base.ready);
        for (std::size_t k = 0; k < 3; ++k) {
            Probe p(base);
            Nudge n{k};
            mastering::startPeakFields(p.ready.params, p.ready.params, n);
            // The expected outcome is the switch itself: while on, each field must move the
            // fingerprint; while off, none may.
            EXPECT_EQ(MasterJob::fingerprint(p.ready) != print, on) << "start peak field " << k;
        }
    }
}

/** The needle report's figures as bits, a NaN equal to itself. */
std::vector<std::uint64_t> bitsOf(const session::detail::Curve3NeedleReport& r)
{
    std::vector<std::uint64_t> bits{std::bit_cast<std::uint64_t>(r.peakDb), std::bit_cast<std::uint64_t>(r.thresholdDb),
                                    std::bit_cast<std::uint64_t>(r.cutDb), std::bit_cast<std::uint64_t>(r.eventsPerSecond),
                                    std::bit_cast<std::uint64_t>(r.runMs), r.depths};
    // Both arrays are read up to the size of the first, so they must be equally long. Their values
    // are floats, hence the 32-bit casts, widened as they are stored.
    for (std::size_t i = 0; i < r.eventsPerSecondAt.size(); ++i) {
        bits.push_back(std::bit_cast<std::uint32_t>(r.eventsPerSecondAt[i]));
        bits.push_back(std::bit_cast<std::uint32_t>(r.runMsAt[i]));
    }
    return bits;
}

TEST(Rule4ProbeKey, TheNeedleReportReadsNoRuleTheKeyLeavesOut)
{
    using session::detail::Curve3NeedleWork;
    const CurveRules base = session::detail::curveRules(session::detail::rules().engine, session::LoudnessMode::curve3Dense);
    // Half-millisecond columns of a quiet bed under needles of several heights and lengths.
    constexpr double kColumnSeconds = 24.0 / 48000.0;
    std::vector<float> columns(40000);
    // A fixed seed and wrapping unsigned arithmetic give the same columns on every run.
    std::uint32_t random = 12345;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        random = random * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1, so the
        // bed lies between 0.001 and about 0.002.
        columns[i] = 0.001f + 0.001f * static_cast<float>(random >> 8) / 16777216.0f;
        // A needle starts every 4999 columns. At 0 the test holds for columns 0, 1 and 2, at 4999
        // for two columns and at 9998 for one, so the lengths run 3, 2, 1 and repeat.
        if (i % 4999 < 1 + i % 3)
            columns[i] = 0.8f + 0.05f * static_cast<float>(i % 5);
    }
    Curve3NeedleWork work;
    ASSERT_TRUE(work.reserve(columns.size()));
    // The event limit is passed from the same rules, so a nudge to it would count as well. The
    // work is reserved once for all columns and reused by each report.
    const auto report = [&](const CurveRules& r) {
        return bitsOf(session::detail::curve3Needles(r, columns.data(), columns.size(), kColumnSeconds,
                                                     r.cutEventsPerSecond, work));
    };
    const std::vector<std::uint64_t> figures = report(base);
    // The fixture's report follows the rules it reads: its depth and its step.
    CurveRules deeper = base;
    deeper.cutMaxDb += 3.0;
    // Without this and the next such check, a report that ignored its rules would pass the loop
    // below.
    ASSERT_NE(report(deeper), figures) << "the fixture's report does not follow the depth";
    CurveRules finer = base;
    finer.curveStepDb *= 0.5;
    ASSERT_NE(report(finer), figures) << "the fixture's report does not follow the step";
    Nudge count{static_cast<std::size_t>(-1)};
    CurveRules scratch = base;
    session::detail::steeringRuleFields(scratch, scratch, count);
    for (std::size_t k = 0; k < count.at; ++k) {
        CurveRules r = base;
        Nudge n{k};
        session::detail::steeringRuleFields(r, r, n);
        // A steering rule that the report started to read would fail here: two probes could then
        // share a key although their reports differ.
        EXPECT_EQ(report(r), figures) << "steering rule " << k << " changes the needle report";
    }
}

} // namespace

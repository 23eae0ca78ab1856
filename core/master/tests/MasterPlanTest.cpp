/*
 * Asks MasterJob::plan for plans and checks the answer code and the planned figures; no master is
 * rendered here. Loaded gives a session a generated sine and then writes a loudness and a true
 * peak of the test's choice straight into the session's first measurement result, so the expected
 * gains follow from those two numbers and not from the samples. A plan is made from a command and
 * a copy of the session's project, usually with the machine layer placed. The tests vary the
 * command, the project, the reading or the session's memory budget and compare the plans that come
 * back.
 */
#include "core/mastering/landing/LandingChecks.h"
#include "core/master/MasterJob.h"
#include "core/master/MasterSizing.h"
#include "core/planner/Rules.h"
#include "core/session/Session.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace korvane::session::detail {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/** A session holding a generated stereo sine with a finished loudness reading. */
struct Loaded {
    std::unique_ptr<Session> session = Session::create().session;
    std::vector<float> left;
    std::vector<float> right;
    std::array<const float*, 2> pointers{};
    // After setLoudness the session's result points into this array, so a Loaded has to stay where
    // it is while its session is used.
    std::array<MeasurementNumber, 2> numbers{};

    // The defaults give 2 s at 48000, which is 96000 frames. lufs and truePeak are what the
    // session will report; they need not agree with the sine.
    Loaded(double seconds = 2.0, std::uint32_t rate = 48000, double lufs = -14.0, double truePeak = -1.0,
           std::uint32_t channels = 2)
    {
        const auto frames = static_cast<std::size_t>(seconds * rate);
        left.resize(frames);
        right.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
            right[i] = static_cast<float>(0.4 * std::sin(0.031 * static_cast<double>(i)));
        }
        pointers = {left.data(), right.data()};
        command::Load load;
        load.pcm.channels = pointers.data();
        // With 1 channel the second pointer is still in the array, but the count keeps it out of
        // the load, so the source is the left sine alone.
        load.pcm.channelCount = channels;
        load.pcm.frames = frames;
        load.pcm.sampleRate = rate;
        load.name = "sine.wav";
        load.fileRate = rate;
        load.fromFile = 1;
        load.bitDepth = 24;
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(session->apply(Command{load}).code, AnswerCode::Accepted);
        setLoudness(lufs, truePeak);
    }

    // Overwrites the first measurement result in place and marks it ready, so a test can call it
    // again to give the loaded source another reading without a new load.
    void setLoudness(double lufs, double truePeak)
    {
        // Static because numbers keeps the pointers after the call returns. The length is sizeof
        // less 1, which leaves out the closing zero byte.
        static const char kIntegrated[] = "integratedLufs";
        static const char kTruePeak[] = "truePeakDb";
        numbers[0] = {kIntegrated, sizeof kIntegrated - 1, lufs, true, MeasurementReason::none, 0};
        numbers[1] = {kTruePeak, sizeof kTruePeak - 1, truePeak, true, MeasurementReason::none, 0};
        MeasurementResult& r = SessionProbe::result(*session, 0);
        r.status = code(MeasurementStatus::ready);
        r.reason = MeasurementReason::none;
        r.numbers = numbers.data();
        r.numberCount = numbers.size();
    }

    /** The session's project with its machine layer placed, as a client masters it. */
    Project placed() const
    {
        // A copy, so neither the placing nor a test's later edits reach the session's own project.
        Project project = session->project();
        session->place(project);
        return project;
    }

    MasterPlan plan(const command::Master& master) const { return MasterJob::plan(*session, master, placed()); }
    // For a project the test has edited or moved to another target; it is planned as given and not
    // placed again.
    MasterPlan plan(const command::Master& master, const Project& project) const
    {
        return MasterJob::plan(*session, master, project);
    }
};

// Gives a default command with one change made to it, so a case can be written in a single table
// row. change is a plain function pointer, so the lambdas passed to it cannot capture anything.
command::Master masterWith(void (*change)(command::Master&))
{
    command::Master m;
    change(m);
    return m;
}

// A plan that nobody has filled in must not read as accepted: its answer starts as Contract, and
// the target and ceiling start as NaN, which no comparison takes for a real level.
TEST(MasterPlanTest, DefaultPlanIsARefusal)
{
    const MasterPlan p;
    EXPECT_EQ(p.answer, AnswerCode::Contract);
    EXPECT_TRUE(std::isnan(p.landing.targetLufs));
    EXPECT_TRUE(std::isnan(p.landing.ceilingDbTp));
    EXPECT_EQ(p.landing.passes, 4u);
    EXPECT_EQ(p.landing.limiterBudgetDb, kInf);
    EXPECT_EQ(p.crest.bandEdgesHz[1], 2000.0);
    EXPECT_TRUE(p.ready.params.monoBass.enabled);
    EXPECT_FALSE(p.ready.config.monoBass);
}

TEST(MasterPlanTest, PlansAMasterOfTheLoadedSource)
{
    Loaded s;
    // Taken before planning and compared at the end, to show that a plan neither claims memory nor
    // moves the revision nor adds events.
    const double live = s.session->liveBytes();
    const std::uint64_t revision = s.session->revision();
    const std::size_t events = s.session->events().size();
    const MasterPlan p = s.plan(command::Master{});
    ASSERT_EQ(p.answer, AnswerCode::Accepted);
    const TargetRules row = rules().row(s.session->project().target);
    // A row without a rate of its own is expected to deliver at 48000, the rate the source was
    // loaded with.
    EXPECT_EQ(p.deliveryRate, row.sampleRate > 0 ? static_cast<std::uint32_t>(row.sampleRate) : 48000u);
    EXPECT_EQ(p.sourceLufs, -14.0);
    // The reference is -18 LUFS and the source reads -14, so the gain to the reference is -18 -
    // -14 = -4 dB.
    EXPECT_EQ(p.landing.referenceGainDb, -4.0);
    EXPECT_EQ(p.landing.passes, 12u);
    EXPECT_TRUE(p.landing.planned);
    EXPECT_EQ(p.landing.budgetKind, 1u);
    EXPECT_EQ(p.landing.ceilingMarginDb, 0.15);
    // The limiter is set below the target's true peak by the ceiling margin: a row of -1 dBTP
    // would give -1.15.
    EXPECT_EQ(p.ready.params.limiter.ceilingDbTp, row.tp.toDouble() - 0.15);
    EXPECT_EQ(p.landing.deliveryBits, static_cast<std::uint32_t>(row.bitDepth));
    EXPECT_EQ(p.traceBuckets, 1000);
    EXPECT_GT(p.storageBytes, p.rowBytes);
    EXPECT_GT(p.largestBytes, 117184u);
    EXPECT_GT(p.preLimiterCacheBytes, 0u);
    EXPECT_TRUE(landingSettingsFit(p.landing, p.ready.params.inputGainDb, kLandingPassLimit));

    // Planning again gives the same plan and changes nothing in the session.
    const MasterPlan q = s.plan(command::Master{});
    EXPECT_EQ(q.storageBytes, p.storageBytes);
    EXPECT_EQ(q.largestBytes, p.largestBytes);
    EXPECT_EQ(q.rowBytes, p.rowBytes);
    EXPECT_EQ(q.preLimiterCacheBytes, p.preLimiterCacheBytes);
    // Compared as bytes, so a NaN figure in the landing matches itself, which it would not do with
    // ==.
    EXPECT_EQ(std::memcmp(&q.landing, &p.landing, sizeof p.landing), 0);
    EXPECT_EQ(s.session->liveBytes(), live);
    EXPECT_EQ(s.session->revision(), revision);
    EXPECT_EQ(s.session->events().size(), events);
}

TEST(MasterPlanTest, RefusalsOfTheCommand)
{
    Loaded s;
    const TargetRules row = rules().row(s.session->project().target);
    struct Case {
        const char* what;
        command::Master master;
        std::uint8_t answer;
    };
    command::Master m;
    // Each row changes one field of a default command. The resolution may be 0.05 to 1 with both
    // ends included; a finite value outside gets 14, while NaN and infinity get 12. Delivery bits
    // of 0 make no demand and pass, but a value that is not the target's gets 34.
    const std::vector<Case> cases = {
        {"resolution 0.05", masterWith([](command::Master& c) { c.fraction = 0.05; }), 0},
        {"resolution 1", masterWith([](command::Master& c) { c.fraction = 1.0; }), 0},
        {"resolution 0.0499", masterWith([](command::Master& c) { c.fraction = 0.0499; }), 14},
        {"resolution 1.0001", masterWith([](command::Master& c) { c.fraction = 1.0001; }), 14},
        {"resolution NaN", masterWith([](command::Master& c) { c.fraction = kNaN; }), 12},
        {"resolution inf", masterWith([](command::Master& c) { c.fraction = kInf; }), 12},
        {"stale revision", masterWith([](command::Master& c) { c.revision = 987654321; }), 31},
        {"other source", masterWith([](command::Master& c) { c.sourceKey = 12345; }), 31},
        {"chain kind 2", masterWith([](command::Master& c) { c.ready.kind = 2; }), 31},
        {"bits 0", masterWith([](command::Master& c) { c.ready.deliveryBits = 0; }), 0},
        {"bits 8", masterWith([](command::Master& c) { c.ready.deliveryBits = 8; }), 34},
        {"rate 12345", masterWith([](command::Master& c) { c.ready.deliveryRate = 12345; }), 34},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.plan(c.master).answer, c.answer) << c.what;

    // The same fields as in the refused rows, now filled with the values the session and the
    // target really have. It passes, so the refusals above come from the mismatch and not from the
    // field being set.
    command::Master own;
    own.ready.deliveryBits = static_cast<std::uint8_t>(row.bitDepth);
    own.ready.deliveryRate = row.sampleRate > 0 ? static_cast<std::uint32_t>(row.sampleRate) : 48000u;
    own.revision = s.session->revision();
    own.sourceKey = s.session->source().key;
    EXPECT_EQ(s.plan(own).answer, AnswerCode::Accepted);
    const MasterPlan fine = s.plan(masterWith([](command::Master& c) { c.fraction = 0.05; }));
    EXPECT_EQ(fine.landing.budgetResolutionDb, 0.05);
}

TEST(MasterPlanTest, SourceChecks)
{
    {
        // Nothing was loaded into this session, so the plan stops at the missing source.
        std::unique_ptr<Session> empty = Session::create().session;
        EXPECT_EQ(MasterJob::plan(*empty, command::Master{}, empty->project()).answer, AnswerCode::NoAudio);
    }
    Loaded s;
    // A delivered master whose audio waits to be taken: no plan until it is taken or released,
    // and that check comes before the source's.
    SessionProbe::handOverMaster(*s.session, std::make_unique<float[]>(2 * 480), 480, 2, 48000, 24, 77);
    ASSERT_EQ(s.session->pendingMaster().job, 77u);
    EXPECT_EQ(s.plan(command::Master{}).answer, AnswerCode::OutputPending);
    {
        std::unique_ptr<Session> empty = Session::create().session;
        // This session lacks a source and also has a master waiting, so the answer tells which of
        // the two checks comes first.
        SessionProbe::handOverMaster(*empty, std::make_unique<float[]>(480), 480, 1, 48000, 24, 5);
        EXPECT_EQ(MasterJob::plan(*empty, command::Master{}, empty->project()).answer, AnswerCode::OutputPending);
    }
    ASSERT_EQ(s.session->releaseMaster(s.session->pendingMaster()), 0);
    EXPECT_EQ(s.plan(command::Master{}).answer, AnswerCode::Accepted);

    // The result is still marked ready but holds no numbers. Without an integrated loudness there
    // is nothing to work the gain out from, and the plan is refused.
    SessionProbe::result(*s.session, 0).numberCount = 0;
    EXPECT_EQ(s.plan(command::Master{}).answer, AnswerCode::MandatoryUnavailable);
    struct Case {
        double lufs;
        std::uint8_t answer;
    };
    // The reference is -18 LUFS: 60 dB away is accepted, a hair further is not.
    for (const Case& c : {Case{-120, 33}, Case{-78, 0}, Case{-78.000001, 33}, Case{42, 0}, Case{42.000001, 33}}) {
        // Also puts numberCount back to 2 after the 0 set above. The gain needed is -18 less the
        // reading: -78 needs 60 dB and 42 needs -60 dB, both still accepted, while -120 needs 102
        // dB.
        s.setLoudness(c.lufs, -1.0);
        EXPECT_EQ(s.plan(command::Master{}).answer, c.answer) << c.lufs;
    }
}

TEST(MasterPlanTest, LoudnessModes)
{
    Loaded s;
    // This one project is edited step by step through the test, so an edit stays in force until a
    // later line replaces or clears it.
    Project project = s.placed();
    // An edit is a value with a flag that says it is set; an empty edit leaves the matter to the
    // target.
    project.targetEdits.loudnessMode = {LoudnessMode::maxDense, true};
    const MasterPlan max = s.plan(command::Master{}, project);
    ASSERT_EQ(max.answer, AnswerCode::Accepted);
    EXPECT_TRUE(max.landing.maxMode);
    EXPECT_EQ(max.landing.targetLufs, -5.0);
    EXPECT_EQ(max.landing.limiterBudgetDb, 1.75);
    EXPECT_EQ(max.maxFloorLufs, -14.0);
    EXPECT_EQ(max.mode, LoudnessMode::maxDense);
    // No asked share: no cleaner.
    EXPECT_FALSE(max.cleaner);

    // The curve and curve3 modes plan a curve landing; the rule-4 landings of curve4 are not offered.
    for (LoudnessMode m : {LoudnessMode::curveClean, LoudnessMode::curve3Dense}) {
        project.targetEdits.loudnessMode = {m, true};
        const MasterPlan curve = s.plan(command::Master{}, project);
        EXPECT_EQ(curve.answer, AnswerCode::Accepted) << static_cast<int>(m);
        EXPECT_TRUE(curve.curve) << static_cast<int>(m);
    }
    project.targetEdits.loudnessMode = {LoudnessMode::curve4Nuke, true};
    EXPECT_EQ(s.plan(command::Master{}, project).answer, AnswerCode::MandatoryUnavailable);
    // A number that stands for no mode, as could come from outside the enum's names. The plan has
    // to refuse it rather than pick a mode.
    project.targetEdits.loudnessMode = {static_cast<LoudnessMode>(200), true};
    EXPECT_EQ(s.plan(command::Master{}, project).answer, AnswerCode::NotFinite);

    project.targetEdits.loudnessMode = {LoudnessMode::manual, true};
    project.targetEdits.lufs = {-9.0, true};
    const MasterPlan manual = s.plan(command::Master{}, project);
    ASSERT_EQ(manual.answer, AnswerCode::Accepted);
    EXPECT_EQ(manual.landing.targetLufs, -9.0);
    EXPECT_EQ(manual.landing.limiterBudgetDb, 7.0);
    EXPECT_EQ(manual.landing.limiterSlopeBelow, 0.2);
    EXPECT_FALSE(manual.landing.maxMode);
    // The edit is marked as set, so its NaN is not replaced by the target's own loudness; the plan
    // is refused instead.
    project.targetEdits.lufs = {kNaN, true};
    EXPECT_EQ(s.plan(command::Master{}, project).answer, AnswerCode::MandatoryUnavailable);
    // The NaN is cleared first, so that the next refusal can come only from the target number,
    // which is no row of the rules.
    project.targetEdits.lufs = {};
    project.target = 60000;
    EXPECT_EQ(s.plan(command::Master{}, project).answer, AnswerCode::Contract);
}

TEST(MasterPlanTest, ClientChainIsChecked)
{
    Loaded s;
    using Change = void (*)(command::Master&);
    struct Case {
        const char* what;
        Change change;
        std::uint8_t answer;
    };
    // Each row spoils one value of an otherwise default chain. In the parameters a finite value
    // out of range, such as a gain of 64.1 dB, gets the same 12 as a NaN; a block of 0 in the
    // config gets 14.
    const Case cases[] = {
        {"as given", [](command::Master&) {}, 0},
        {"input gain NaN", [](command::Master& c) { c.ready.params.inputGainDb = kNaN; }, 12},
        {"input gain 64.1", [](command::Master& c) { c.ready.params.inputGainDb = 64.1; }, 12},
        {"eq type 9", [](command::Master& c) { c.ready.params.eqBands[5].type = 9; }, 12},
        {"clipper shape 8", [](command::Master& c) { c.ready.params.clipper.shape = code(SaturationType::tape) + 1; }, 12},
        {"dither mode 3", [](command::Master& c) { c.ready.params.dither.shaping = 3; }, 12},
        {"lane gain inf", [](command::Master& c) { c.ready.params.eqBands[0].lanes[4].gainDb = kInf; }, 12},
        {"block 0", [](command::Master& c) { c.ready.config.internalBlock = 0; }, 14},
    };
    for (const Case& c : cases) {
        command::Master m;
        // Kind 1 says that the client brings its own chain, which is what makes the plan look at
        // these values.
        m.ready.kind = 1;
        c.change(m);
        EXPECT_EQ(s.plan(m).answer, c.answer) << c.what;
    }
}

TEST(MasterPlanTest, RandomCommandsAlwaysGetACode)
{
    Loaded s;
    // The seed is fixed, so a failing round comes back on the next run with the same standard
    // library.
    std::mt19937_64 random(20261219);
    const double specials[] = {kNaN, kInf, -kInf, 1e308, -1e308, 0.0, -0.0, 1e-320, 60.0, -60.0};
    // About one draw in three is a special value: NaN, an infinity, a number near the end of the
    // double range, a signed zero or the subnormal 1e-320. The others lie between -100 and 100.
    const auto real = [&]() {
        return random() % 3 == 0 ? specials[random() % std::size(specials)]
                                 : std::uniform_real_distribution<double>(-100, 100)(random);
    };
    for (int round = 0; round < 300; ++round) {
        command::Master m;
        m.ready.kind = static_cast<std::uint32_t>(random() % 3);
        auto& p = m.ready.params;
        p.inputGainDb = real();
        p.preLimiterGainDb = real();
        // The indexes are held to 24 bands and 5 lanes because these writes go straight into the
        // arrays; only the values may be out of range.
        p.eqBands[random() % 24].type = static_cast<std::int32_t>(random() % 12);
        p.eqBands[random() % 24].lanes[random() % 5].freq = real();
        p.clipper.shape = static_cast<std::int32_t>(random() % 10);
        p.clipper.driveDb = static_cast<float>(real());
        p.dither.shaping = static_cast<std::int32_t>(random() % 5);
        p.compressor.ratio = real();
        p.limiter.ceilingDbTp = real();
        p.peakClipCutDb = real();
        m.ready.config.internalBlock = static_cast<std::int32_t>(random() % 9000);
        m.ready.config.oversampleFactor = static_cast<std::int32_t>(random() % 20);
        m.ready.config.limiterLookaheadMs = real();
        m.ready.deliveryBits = static_cast<std::uint8_t>(random());
        // Half of the rounds leave the rate at 0, which makes no demand, as a random 32-bit rate
        // hardly ever equals the target's.
        m.ready.deliveryRate = random() % 2 == 0 ? 0 : static_cast<std::uint32_t>(random());
        if (random() % 2 == 0)
            m.fraction = real();
        const MasterPlan plan = s.plan(m);
        // The source, its reading and the project are the same in every round, so codes such as
        // the one for missing audio do not belong in this list.
        const std::uint8_t codes[] = {0, 12, 14, 17, 18, 31, 33, 34};
        EXPECT_NE(std::find(std::begin(codes), std::end(codes), plan.answer), std::end(codes))
            << static_cast<int>(plan.answer);
    }
}

TEST(MasterPlanTest, PreLimiterCacheOnlyWhenTheBudgetHoldsIt)
{
    Loaded s;
    const MasterPlan roomy = s.plan(command::Master{});
    ASSERT_EQ(roomy.answer, AnswerCode::Accepted);
    // Without a cache in the roomy plan the comparison below would show nothing.
    ASSERT_GT(roomy.preLimiterCacheBytes, 0u);
    Capacity tight;
    // Exactly what the session holds now, the room for the master's record and the plan's storage
    // without the cache. The plan fits to the byte and the cache no longer does.
    tight.budgetBytes = s.session->liveBytes() + static_cast<double>(s.session->masterRoomBytes())
                        + static_cast<double>(roomy.storageBytes - roomy.preLimiterCacheBytes);
    // 2^53 - 1, so large that the limit on a single block plays no part and the budget alone
    // decides.
    tight.blockBytes = 9007199254740991.0;
    ASSERT_EQ(s.session->setCapacity(tight), 0);
    const MasterPlan plan = s.plan(command::Master{});
    ASSERT_EQ(plan.answer, AnswerCode::Accepted);
    // The cache is given up rather than the plan: the answer stays Accepted and the storage
    // shrinks by just the cache.
    EXPECT_EQ(plan.preLimiterCacheBytes, 0u);
    EXPECT_EQ(plan.storageBytes, roomy.storageBytes - roomy.preLimiterCacheBytes);
}

TEST(MasterPlanTest, MasterRoomBytes)
{
    Loaded s;
    // The first two terms grow with the slots. With 2 and 4 the 17280 term drops out and 19696
    // counts 4 times; with 4 and 4 there is no free slot, so both count 5 times, one more than
    // before.
    EXPECT_EQ(s.session->masterRoomBytes(), 17280u + 19696u + 4096u);
    SessionProbe::setMasterSlots(*s.session, 2, 4);
    EXPECT_EQ(s.session->masterRoomBytes(), 4u * 19696u + 4096u);
    SessionProbe::setMasterSlots(*s.session, 4, 4);
    EXPECT_EQ(s.session->masterRoomBytes(), 17280u * 5 + 5u * 19696u + 4096u);
    // Puts the made-up slot counts back to 0 before the session is destroyed.
    SessionProbe::setMasterSlots(*s.session, 0, 0);
}

Project onTarget(const Loaded& s, std::string_view name)
{
    // placed has set the machine layer for the session's own target, so it is placed again once
    // the target has changed. name has to be a target the rules hold, as the result of find is
    // dereferenced at once.
    Project project = s.placed();
    project.target = *rules().find(name);
    s.session->place(project);
    return project;
}

TEST(MasterPlanTest, PeaksOnlyDeliveryOfAFinishedMaster)
{
    // A loud source with a small crest is already mastered; its peaks sit above the delivery
    // ceiling of -2 dBTP, so only the peaks are brought down.
    Loaded s(2.0, 48000, -8.0, -0.5);
    const Project cd = onTarget(s, "cdDynamic");
    const MasterPlan p = s.plan(command::Master{}, cd);
    ASSERT_EQ(p.answer, AnswerCode::Accepted);
    EXPECT_EQ(p.delivery, DeliveryMode::peaksOnly);
    // The peaks are at -0.5 dBTP and the ceiling is -2, so -2 - -0.5 = -1.5 dB brings them just
    // under it.
    EXPECT_EQ(p.asIsGainDb, -1.5);
    EXPECT_EQ(p.asIsCeilingDbTp, -2.0);
    EXPECT_EQ(p.landing.ceilingDbTp, -2.0);
    EXPECT_TRUE(p.asIsDither); // 16 bits
    EXPECT_EQ(p.deliveryRate, 44100u);
    // 2 s of source are 96000 frames at 48000 and 88200 at 44100.
    EXPECT_EQ(p.deliveryFrames, 88200);
    const auto& cfg = p.ready.config;
    // The sound is left as it is: every processing stage is off, and the gain goes in as the input
    // gain with dither as the only stage left on.
    EXPECT_FALSE(cfg.eq || cfg.monoBass || cfg.stereoAir || cfg.compressor || cfg.clipper || cfg.limiter);
    EXPECT_TRUE(cfg.dither);
    EXPECT_EQ(p.ready.params.inputGainDb, -1.5);
    EXPECT_EQ(p.ready.params.preLimiterGainDb, 0.0);
    EXPECT_EQ(p.ready.deliveryBits, 16);
    EXPECT_FALSE(p.vinyl.present);
    const std::uint64_t c = chainBytes(2, cfg, 44100);
    const std::uint64_t r = resamplerBytes(2, 1024, 48000, 44100);
    // The first term is the delivered audio: 2 channels of 88200 frames at 4 bytes, 705600 bytes.
    // The resampler counts because the rate changes from 48000 to 44100.
    EXPECT_EQ(p.storageBytes, 2ull * 88200 * 4 + 150000 + c + r + 4096 * 2 + 2312 * 2 + 16384);
    EXPECT_GE(p.largestBytes, 117184u + 4096);

    const MasterPlan wide = s.plan(command::Master{}, onTarget(s, "bandcamp"));
    ASSERT_EQ(wide.answer, AnswerCode::Accepted);
    EXPECT_EQ(wide.delivery, DeliveryMode::peaksOnly);
    EXPECT_FALSE(wide.asIsDither); // 24 bits
    EXPECT_FALSE(wide.ready.config.dither);
    EXPECT_EQ(wide.deliveryRate, 48000u);

    // Mastering anyway renders the source.
    command::Master anyway;
    // Source and target are the same as in the first plan, so force alone turns the delivery from
    // peaksOnly to mastered.
    anyway.force = true;
    const MasterPlan mastered = s.plan(anyway, cd);
    ASSERT_EQ(mastered.answer, AnswerCode::Accepted);
    EXPECT_EQ(mastered.delivery, DeliveryMode::mastered);
    EXPECT_TRUE(mastered.ready.config.limiter);
}

TEST(MasterPlanTest, VinylCheck)
{
    Loaded stereo;
    const MasterPlan p = stereo.plan(command::Master{}, onTarget(stereo, "lp"));
    ASSERT_EQ(p.answer, AnswerCode::Accepted);
    ASSERT_TRUE(p.vinyl.present);
    EXPECT_TRUE(p.vinyl.vinyl);
    EXPECT_EQ(p.vinyl.needMonoBassHz, 150.0);
    EXPECT_EQ(p.vinyl.needCeilingDbTp, -3.0);
    // Written as a relation, so it holds whichever of the four points departs: the master is ready
    // for vinyl only when none does.
    EXPECT_EQ(p.vinyl.ready, !p.vinyl.foldDeparts && !p.vinyl.highPassDeparts && !p.vinyl.ceilingDeparts
                                 && !p.vinyl.needlesDepart);

    // A mono source never departs on the fold, whatever its mono bass.
    Loaded mono(2.0, 48000, -14.0, -1.0, 1);
    Project project = onTarget(mono, "lp");
    // Switched off by hand. On a stereo source this could count against the fold, but one channel
    // has no sides to fold.
    project.devices.monoBass.hand.on = {false, true};
    const MasterPlan m = mono.plan(command::Master{}, project);
    ASSERT_EQ(m.answer, AnswerCode::Accepted);
    EXPECT_FALSE(m.vinyl.foldDeparts);
    EXPECT_EQ(m.vinyl.monoBassHz, 0.0);

    const MasterPlan other = stereo.plan(command::Master{}, onTarget(stereo, "club"));
    ASSERT_EQ(other.answer, AnswerCode::Accepted);
    EXPECT_FALSE(other.vinyl.vinyl);
    EXPECT_FALSE(other.vinyl.foldDeparts || other.vinyl.highPassDeparts || other.vinyl.ceilingDeparts);

    // A chain given by the client is not checked.
    command::Master own;
    own.ready.kind = 1;
    EXPECT_FALSE(stereo.plan(own, onTarget(stereo, "lp")).vinyl.present);
}

TEST(MasterPlanTest, AskedSharesGiveTheCleanerAndThePeakClipper)
{
    Loaded s;
    Project project = onTarget(s, "maxDense");
    const MasterPlan none = s.plan(command::Master{}, project);
    ASSERT_EQ(none.answer, AnswerCode::Accepted);
    EXPECT_FALSE(none.cleaner);
    // NaN means that no share was asked for, which is different from a share of 0.
    EXPECT_TRUE(std::isnan(none.landing.machineGlueDb));
    EXPECT_FALSE(none.ready.config.startPeakClip);
    EXPECT_EQ(none.landing.needlesMaxDb, 6.0);

    // Each hand setting is a value with its own set flag. The glue gets a share of 0.4 and the
    // needles, in manual mode, a cut share of 0.25; saturation is left unasked and so stays NaN in
    // the landing.
    project.devices.glue.hand.on = {true, true};
    project.devices.glue.hand.share = {0.4, true};
    project.devices.limiter.hand.needles = {NeedlesMode::manual, true};
    project.devices.limiter.hand.cutShare = {0.25, true};
    const MasterPlan asked = s.plan(command::Master{}, project);
    ASSERT_EQ(asked.answer, AnswerCode::Accepted);
    EXPECT_EQ(asked.landing.machineGlueDb, 0.4);
    EXPECT_EQ(asked.landing.machineNeedlesDb, 0.25);
    EXPECT_TRUE(std::isnan(asked.landing.machineSaturationDb));
    EXPECT_TRUE(asked.cleaner);
    EXPECT_EQ(asked.cleanerParams.limiter.ceilingDbTp, asked.ready.params.limiter.ceilingDbTp);
    // Without measured glue the chain's compressor and clipper stay off, and a peak clipper
    // between stages that do not run is never planned.
    ASSERT_FALSE(asked.ready.config.compressor);
    ASSERT_FALSE(asked.ready.config.clipper);
    EXPECT_FALSE(asked.ready.config.startPeakClip);

    // An asked share in manual mode gives no cleaner.
    project.targetEdits.loudnessMode = {LoudnessMode::manual, true};
    EXPECT_FALSE(s.plan(command::Master{}, project).cleaner);
}

} // namespace
} // namespace korvane::session::detail

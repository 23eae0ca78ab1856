/*
 * Checks what loading a source does to a session: which loads are refused, what a load costs in
 * bytes, how the source is keyed, and when an existing measurement survives. The tests build
 * synthetic audio, wrap it in a load command and apply it to a fresh session. They then either
 * step the session to idle or push it through its two measurement stages with Driver, and read
 * internals back through SessionProbe. Expected keys come from a separate FNV-1a over the same
 * bytes, and expected byte counts are built up from the 210536 bytes an empty default session
 * reports. Jobs are numbered from 1 in each session, so the job numbers passed to Driver depend on
 * how many loads came before.
 */
#include "core/config/Config.h"
#include "core/planner/EqCurve.h"
#include "core/planner/Rules.h"
#include "core/session/detail/measurement/MeasurementWorkspace.h"
#include "core/session/Session.h"
#include "core/session/detail/Driver.h"
#include "core/session/records/measurement/SourceKey.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::detail::Driver;
using korvane::session::detail::MeasurementPlan;
using korvane::session::detail::SessionProbe;

// Planar test audio: a sine per channel, one octave apart.
struct Audio
{
    // The pcm points into pointers, and pointers points into data. Samples may therefore be
    // rewritten in place and are seen through pcm at once, but resizing a channel leaves its
    // pointer stale, and a copied Audio would still refer to the vectors of the one it was copied
    // from.
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
    Pcm pcm;

    Audio(std::uint32_t channels, std::uint64_t frames, std::uint32_t rate, double hz = 440.0)
    {
        data.resize(channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
            data[c].resize(frames);
            // Channel c runs at hz * (c + 1), so the default gives 440 Hz on the first channel and
            // 880 Hz on the second. The peak of 0.5 leaves both channels finite and well inside
            // full scale.
            for (std::uint64_t i = 0; i < frames; ++i)
                data[c][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * (c + 1) * double(i) / rate));
        }
        for (auto& d : data)
            pointers.push_back(d.data());
        pcm.channels = pointers.data();
        pcm.channelCount = channels;
        pcm.frames = frames;
        pcm.sampleRate = rate;
    }
};

// The command only borrows: its pcm points into the Audio and its name views the caller's
// characters, so both must live until apply returns, and the Audio longer still if the load is
// changed to borrow. The id 77 is what a rejected event is later matched against.
command::Load loadOf(const Audio& a, std::string_view name = "take 1.wav", std::uint8_t bits = 24)
{
    command::Load l;
    l.id = 77;
    l.pcm = a.pcm;
    l.name = name;
    l.fileRate = a.pcm.sampleRate;
    l.fromFile = 1;
    l.bitDepth = bits;
    return l;
}

// A reference hash kept apart from the session's own hasher, so that the two can be compared. The
// multiplication is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3u;
    }
    return h;
}

// Appends the lowest bytes of v, least significant first, by shifting rather than copying memory,
// so the result does not depend on the host's byte order. For example, 48000 is 0xBB80 and in four
// bytes becomes 80 BB 00 00.
void little(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

/** What a source's key hashes, in order: rate, channel count, frame count, then every sample. */
std::vector<std::uint8_t> keyedBytes(const Audio& a)
{
    std::vector<std::uint8_t> bytes;
    little(bytes, a.pcm.sampleRate, 4);
    little(bytes, a.pcm.channelCount, 4);
    little(bytes, a.pcm.frames, 8);
    // Whole channels follow one another; samples are not interleaved by frame. The bit pattern is
    // hashed rather than the value, so 0.0 and -0.0 would give different keys. Two channels of
    // 9600 frames make 16 + 2 * 9600 * 4 = 76816 bytes.
    for (const auto& channel : a.data)
        for (float x : channel)
            little(bytes, std::bit_cast<std::uint32_t>(x), 4);
    return bytes;
}

TEST(SessionLoad, RefusalsOfTheSourceAndItsName)
{
    const Audio stereo(2, 4800, 48000);
    Audio nan(2, 4800, 48000);
    nan.data[1][4000] = std::numeric_limits<float>::quiet_NaN();
    Audio inf(1, 4800, 48000);
    inf.data[0][0] = -std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        command::Load load;
        std::uint8_t code;
    };
    // Each case starts from the same acceptable stereo load and changes one field, so the expected
    // code can only be due to that field.
    auto with = [&](auto edit) {
        command::Load l = loadOf(stereo);
        edit(l);
        return l;
    };
    // These are static so that the captureless lambdas below can name them, and so that the views
    // they store stay valid. The lengths given below leave out the terminating zero.
    static const char overlong[] = "a\xc0\xaf";
    static const char surrogate[] = "\xed\xa0\x80";
    static const char cut[] = "take \xe2\x82";
    static const char above[] = "\xf4\x90\x80\x80";
    static const float* nullChannels[2] = {nullptr, nullptr};
    // Two entries also pin the order of the checks. With 2^50 frames on two channels the load
    // claims 2^51 samples although only 4800 per channel exist, and the 2^50-byte name covers a
    // four-byte array that starts with an ill-formed sequence. Both must be refused by size, with
    // 18, before any sample or name byte past the real storage is read.
    const std::vector<Case> cases = {
        {"three channels", with([](command::Load& l) { l.pcm.channelCount = 3; }), 15},
        {"no channels", with([](command::Load& l) { l.pcm.channelCount = 0; }), 15},
        {"rate 7,999", with([](command::Load& l) { l.pcm.sampleRate = 7999; }), 16},
        {"no frames", with([](command::Load& l) { l.pcm.frames = 0; }), 17},
        {"overlong name", with([](command::Load& l) { l.name = std::string_view(overlong, 3); }), 20},
        {"surrogate name", with([](command::Load& l) { l.name = std::string_view(surrogate, 3); }), 20},
        {"cut name", with([](command::Load& l) { l.name = std::string_view(cut, 7); }), 20},
        {"name above U+10FFFF", with([](command::Load& l) { l.name = std::string_view(above, 4); }), 20},
        {"2^51 samples", with([](command::Load& l) { l.pcm.frames = std::uint64_t{1} << 50; }), 18},
        {"2^50-byte name", with([](command::Load& l) { l.name = std::string_view(overlong, std::size_t{1} << 50); }), 18},
        {"null channel array", with([](command::Load& l) { l.pcm.channels = nullptr; }), 17},
        {"null channel", with([](command::Load& l) { l.pcm.channels = nullChannels; }), 17},
        {"NaN sample", loadOf(nan), 12},
        {"infinite sample", loadOf(inf), 12},
    };
    for (const Case& c : cases) {
        // A new session for each case keeps the event count and the live bytes free of earlier
        // refusals.
        std::unique_ptr<Session> s = Session::create().session;
        const Answer a = s->apply(c.load);
        EXPECT_EQ(a.code, c.code) << c.what;
        EXPECT_EQ(a.field, 255) << c.what;
        // Asking check after apply must give the same code. As the events are counted only
        // afterwards, the single rejected event also shows that check posts none of its own.
        EXPECT_EQ(s->check(c.load).code, c.code) << c.what;
        EXPECT_EQ(s->state(), codeOf(SessionState::Empty)) << c.what;
        EXPECT_EQ(s->source().channels, 0u) << c.what;
        EXPECT_EQ(s->liveBytes(), 210536.0) << c.what;
        ASSERT_EQ(s->events().size(), 1u) << c.what;
        EXPECT_EQ(s->events()[0].kind, NotificationKind::rejected);
    }

    Capabilities low;
    low.maxRate = 44100;
    std::unique_ptr<Session> s = Session::create(low, config::Config::versions().full).session;
    EXPECT_EQ(s->apply(loadOf(stereo)).code, AnswerCode::RateAboveLimit);
    // A rate equal to maxRate is accepted, so the limit is inclusive. The temporary Audio lives
    // until the end of the full expression, which is long enough because this load does not
    // borrow.
    EXPECT_EQ(s->apply(loadOf(Audio(1, 4410, 44100))).code, AnswerCode::Accepted);
}

TEST(SessionLoad, NewSourceIsHeldAndKeyed)
{
    const Audio a(2, 9600, 48000);
    std::unique_ptr<Session> s = Session::create().session;
    const command::Load load = loadOf(a, "mix.wav", 16);
    const Answer answer = s->apply(load);
    ASSERT_EQ(answer.code, AnswerCode::Accepted);
    EXPECT_EQ(answer.job, 1u);
    EXPECT_EQ(answer.revision, 1u);
    EXPECT_EQ(s->state(), codeOf(SessionState::Loaded));
    EXPECT_EQ(s->column(), 1);
    EXPECT_EQ(s->measurementJob(), 1u);
    EXPECT_TRUE(s->events().empty());
    // The charge is the baseline, 2 * 9600 * 4 = 76800 bytes of samples, the 7 characters of
    // "mix.wav" and the workspace's own fixed bytes. Nothing has been prepared for a single
    // analyser yet.
    EXPECT_EQ(s->liveBytes(), 210536.0 + 2 * 9600 * 4 + 7 + detail::MeasurementWorkspace::kOwnBytes);

    const std::vector<std::uint8_t> bytes = keyedBytes(a);
    const SourceDescription src = s->source();
    EXPECT_EQ(src.key, fnv1a(bytes));
    EXPECT_EQ(src.channels, 2u);
    EXPECT_EQ(src.rate, 48000u);
    EXPECT_EQ(src.frames, 9600u);
    EXPECT_EQ(src.fileRate, 48000u);
    EXPECT_EQ(src.fromFile, 1);
    EXPECT_EQ(src.bitDepth, 16);
    EXPECT_EQ(std::string_view(src.name, src.nameLength), "mix.wav");
    // The description must point at the session's own copy of the name, since the caller's
    // characters may be gone after the load.
    EXPECT_NE(src.name, load.name.data());

    const auto parameters = MeasurementPlan::parametersFor(a.pcm);
    // The measurement key is rebuilt from everything that can change a result: the source key, the
    // parameters, the full config version and the two code versions. A change to what goes into
    // the key has to be mirrored here.
    const std::uint64_t key = MeasurementPlan::key(src.key, parameters, config::Config::versions().full,
                                                   Session::coreVersion(), Session::version());
    const MeasurementPlan plan = MeasurementPlan::storageFor(a.pcm, parameters);
    for (std::size_t slot = 0; slot < kAnalyzerCount; ++slot) {
        const MeasurementResult& r = SessionProbe::result(*s, slot);
        EXPECT_EQ(r.analyzer, slot);
        // Only slot 5, the forensics result, mixes in the declared bit depth, here 16. That is why
        // another bit depth later re-keys this one result and leaves the others alone.
        EXPECT_EQ(r.key, slot == 5 ? MeasurementPlan::forensicsKey(key, 16) : key) << slot;
        // An analyser the plan does not support for this source is settled at load time instead of
        // staying pending. Slot 12 is expected to be pending whatever the plan's entry for it
        // says.
        const bool off = slot != 12 && !plan.entry(static_cast<Analyzer>(slot)).supported;
        EXPECT_EQ(r.status, off ? MeasurementStatus::willNotCome : MeasurementStatus::pending) << slot;
        EXPECT_EQ(r.reason, off ? MeasurementReason::unsupported : MeasurementReason::pending) << slot;
    }
}

TEST(SessionLoad, TheKeyFoundInStepsIsTheSourcesAndALoadGivenAKeyTakesIt)
{
    const Audio a(2, 9600, 48000);
    const std::vector<std::uint8_t> bytes = keyedBytes(a);
    // Steps within a channel, ending on its end, crossing into the next, and all at once.
    for (const std::uint64_t step : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{9599}, std::uint64_t{9600},
                                     std::uint64_t{9601}, ~std::uint64_t{0}}) {
        detail::SourceKeyHasher hasher(a.pcm);
        // The count starts at 1 because the call that returns true does work too but does not
        // enter the loop body.
        std::uint64_t steps = 1;
        while (!hasher.step(step))
            ++steps;
        EXPECT_EQ(hasher.key(), fnv1a(bytes)) << step;
        // There are 2 * 9600 = 19200 samples over both channels, so the count is 19200 / step
        // rounded up: 2743 for 7, 3 for 9599, and 2 for both 9600 and 9601. The largest step is
        // handled apart because adding it to 19200 would wrap around and give 0.
        EXPECT_EQ(steps, step >= 2 * 9600 ? 1u : (2 * 9600 + step - 1) / step) << step;
    }
    EXPECT_EQ(detail::sourceKey(a.pcm), fnv1a(bytes));

    // The session takes the key it is given and reads no sample for it.
    command::Load given = loadOf(a);
    // The value does not match the hash of these samples, so finding it in the source description
    // proves that it was taken over and not recomputed.
    given.sourceKey = 12345;
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(given).code, AnswerCode::Accepted);
    EXPECT_EQ(s->source().key, 12345u);
}

TEST(SessionLoad, BudgetOneByteShortIsRefusedWithAFault)
{
    const Audio a(2, 48000, 48000);
    const command::Load load = loadOf(a);
    std::unique_ptr<Session> s = Session::create().session;
    const Checked need = s->check(load);
    ASSERT_EQ(need.code, AnswerCode::Accepted);
    ASSERT_GT(need.bytes, 0u);
    EXPECT_EQ(need.total, 0.0);
    // The bytes reported by check are what the load adds, while the capacity covers the whole
    // session, so the baseline has to be added before the two can be compared.
    const double exact = 210536.0 + static_cast<double>(need.bytes);
    ASSERT_EQ(s->setCapacity({exact - 1.0, exact}), 0);
    const Answer refused = s->apply(load);
    EXPECT_EQ(refused.code, AnswerCode::Memory);
    // Unlike the figure from check, the refusal reports the full total needed, baseline included,
    // which is a capacity that would let the load through.
    EXPECT_EQ(refused.bytes, exact);
    // The fault comes before the rejection, and both come from the one refused command.
    ASSERT_EQ(s->events().size(), 2u);
    EXPECT_EQ(s->events()[0].kind, NotificationKind::fault);
    EXPECT_EQ(s->events()[0].fault, 3);
    EXPECT_EQ(s->events()[0].faultFact.fact.id, 303);
    EXPECT_EQ(s->events()[0].faultBytes, exact);
    EXPECT_EQ(s->events()[1].kind, NotificationKind::rejected);
    EXPECT_EQ(s->events()[1].command, 77u);
    EXPECT_EQ(s->events()[1].answer, AnswerCode::Memory);
    EXPECT_EQ(s->state(), codeOf(SessionState::Empty));
    EXPECT_EQ(s->source().channels, 0u);
    EXPECT_EQ(s->revision(), 0u);

    // Exactly the needed amount is enough, so the comparison with the budget is inclusive. The
    // refused attempt must have left nothing behind, or this second try would come out above it.
    ASSERT_EQ(s->setCapacity({exact, exact}), 0);
    EXPECT_EQ(s->apply(load).code, AnswerCode::Accepted);
    // The need is an upper bound on what the load leaves behind, so the live bytes may end below
    // it.
    EXPECT_LE(s->liveBytes(), exact);
}

/** The numbers of an analyser's result, in order. */
std::vector<double> numbersOf(Session& s, std::size_t analyzer)
{
    const MeasurementResult& r = SessionProbe::result(s, analyzer);
    std::vector<double> values;
    for (std::size_t i = 0; i < r.numberCount; ++i)
        values.push_back(r.numbers[i].hasValue ? r.numbers[i].value : -1e300);
    return values;
}

TEST(SessionLoad, BorrowedSourceIsReadInPlaceWithTheSameFiguresAndResults)
{
    const Audio a(2, 9600, 48000);
    // The same samples in separate storage: the keys must agree, while the addresses tell whether
    // a session reads the caller's memory or its own.
    Audio lent(2, 9600, 48000);
    std::unique_ptr<Session> copied = Session::create().session;
    std::unique_ptr<Session> borrowed = Session::create().session;
    ASSERT_EQ(copied->apply(loadOf(a)).code, AnswerCode::Accepted);
    command::Load borrow = loadOf(lent);
    borrow.borrow = 1;
    ASSERT_EQ(borrowed->apply(borrow).code, AnswerCode::Accepted);

    // The caller's channels themselves, charged as a copy would be.
    EXPECT_EQ(SessionProbe::sourceChannel(*borrowed, 0), lent.data[0].data());
    EXPECT_EQ(SessionProbe::sourceChannel(*borrowed, 1), lent.data[1].data());
    EXPECT_NE(SessionProbe::sourceChannel(*copied, 0), a.data[0].data());
    EXPECT_EQ(borrowed->liveBytes(), copied->liveBytes());
    EXPECT_EQ(borrowed->source().key, copied->source().key);

    // Both sessions have had one load, so job 1 is current in each. The stages go in order, and
    // each must be given the current job and source key to be accepted.
    for (Session* s : {copied.get(), borrowed.get()}) {
        ASSERT_TRUE(Driver::measured1(*s, 1, s->source().key));
        ASSERT_TRUE(Driver::measured2(*s, 1, s->source().key));
        ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
    }
    for (std::size_t slot = 0; slot < kAnalyzerCount; ++slot)
        EXPECT_EQ(numbersOf(*borrowed, slot), numbersOf(*copied, slot)) << slot;
    EXPECT_EQ(borrowed->liveBytes(), copied->liveBytes());

    // The same source loaded again without borrowing: the session takes its own copy, so the
    // lender may change or free its channels from then on.
    ASSERT_EQ(borrowed->apply(loadOf(a)).code, AnswerCode::Accepted);
    EXPECT_EQ(borrowed->state(), codeOf(SessionState::Measured));
    // Silencing the lent channels makes a leftover borrow visible: the held samples would turn to
    // zeros and no longer equal those of the other Audio.
    for (auto& channel : lent.data)
        std::fill(channel.begin(), channel.end(), 0.0f);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const float* held = SessionProbe::sourceChannel(*borrowed, c);
        ASSERT_NE(held, lent.data[c].data());
        ASSERT_NE(held, a.data[c].data());
        EXPECT_TRUE(std::equal(a.data[c].begin(), a.data[c].end(), held)) << c;
    }
    EXPECT_EQ(borrowed->liveBytes(), copied->liveBytes());
}

TEST(SessionLoad, BorrowedSamplesChangedInPlaceAreKeyedAnewByTheNextLoad)
{
    // The key a Load hashes once for its checks and its apply is that Load's alone: a lender that
    // rewrites its channels in place and loads them again gets the new samples' key.
    Audio lent(2, 9600, 48000);
    command::Load borrow = loadOf(lent);
    borrow.borrow = 1;
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(borrow).code, AnswerCode::Accepted);
    const std::uint64_t before = s->source().key;
    // The command still points at the same addresses, so only the contents differ between the two
    // loads. Anything remembered by pointer or by size would miss the change.
    for (auto& channel : lent.data)
        for (float& x : channel)
            x *= 0.5f;
    ASSERT_EQ(s->apply(borrow).code, AnswerCode::Accepted);
    // A session that never saw the old samples gives the reference key. The first result's key
    // must agree as well, because measurement keys are derived from the source key.
    std::unique_ptr<Session> fresh = Session::create().session;
    ASSERT_EQ(fresh->apply(loadOf(lent)).code, AnswerCode::Accepted);
    EXPECT_NE(s->source().key, before);
    EXPECT_EQ(s->source().key, fresh->source().key);
    EXPECT_EQ(SessionProbe::result(*s, 0).key, SessionProbe::result(*fresh, 0).key);
}

/** Steps the session until it has nothing left to do; whether it ended measured. */
bool measureWhole(Session& s)
{
    // The guard ends the loop if the session never goes idle, so such a session fails the test
    // instead of hanging it. Idle alone does not mean success, since a measurement ended by a
    // failing feed also leaves nothing to do; hence the state is what gets returned.
    for (int guard = 0; guard < 1000000 && !s.step(64).idle; ++guard)
        s.events();
    return s.state() == codeOf(SessionState::Measured);
}

TEST(SessionLoad, SkippedWaveformIndexTakesNoStorageAndLeavesEveryOtherResult)
{
    const Audio a(2, 96000, 48000);
    std::unique_ptr<Session> drawn = Session::create().session;
    std::unique_ptr<Session> skipped = Session::create().session;
    ASSERT_EQ(drawn->apply(loadOf(a)).code, AnswerCode::Accepted);
    command::Load skip = loadOf(a);
    skip.skipWaveform = 1;
    ASSERT_EQ(skipped->apply(skip).code, AnswerCode::Accepted);
    ASSERT_TRUE(measureWhole(*drawn));
    ASSERT_TRUE(measureWhole(*skipped));

    const auto waveform = static_cast<std::size_t>(Analyzer::waveform);
    for (std::size_t slot = 0; slot < kAnalyzerCount; ++slot)
        if (slot != waveform)
            EXPECT_EQ(numbersOf(*skipped, slot), numbersOf(*drawn, slot)) << slot;
    EXPECT_EQ(SessionProbe::result(*drawn, waveform).status, MeasurementStatus::ready);
    EXPECT_EQ(SessionProbe::result(*skipped, waveform).status, MeasurementStatus::willNotCome);
    // A skipped index reads as cancelled, which keeps it apart from an analyser the source cannot
    // support.
    EXPECT_EQ(SessionProbe::result(*skipped, waveform).reason, MeasurementReason::cancelled);
    EXPECT_EQ(skipped->waveformState().bytesHeld, 0u);
    ASSERT_GT(drawn->waveformState().bytesHeld, 0u);
    // The two sessions may differ by exactly the bytes of the index, so skipping it must not shift
    // any other charge.
    EXPECT_EQ(skipped->liveBytes() + drawn->waveformState().bytesHeld, drawn->liveBytes());

    // The same samples loaded again asking for the index are measured again, with it.
    ASSERT_EQ(skipped->apply(loadOf(a)).code, AnswerCode::Accepted);
    EXPECT_EQ(skipped->state(), codeOf(SessionState::Loaded));
    ASSERT_TRUE(measureWhole(*skipped));
    EXPECT_EQ(SessionProbe::result(*skipped, waveform).status, MeasurementStatus::ready);
    EXPECT_EQ(skipped->liveBytes(), drawn->liveBytes());
}

/** A feed over held channels that checks each pass asks in rising order, and can fail from a
    given frame on. */
struct VectorFeed final : SourceFeed
{
    // Held by reference, so the Audio must outlive the feed, and samples edited after construction
    // are what the next read returns.
    const Audio& audio;
    // The initial value is the largest 64-bit number, which no read can go past, so a feed does
    // not fail until a test lowers it.
    std::uint64_t failFrom = ~std::uint64_t{0};
    std::array<std::uint64_t, 3> next{};
    std::array<int, 3> passes{};
    bool ordered = true;

    explicit VectorFeed(const Audio& a) : audio(a) {}

    bool read(std::uint32_t reader, std::uint64_t from, std::uint64_t frames, float* const* into) override
    {
        // A read is refused whole if it would go past the end or past failFrom: with 100000, a
        // read ending at frame 100000 succeeds and one ending at 100001 fails. A refused read
        // leaves the counters alone, so it does not count as a pass.
        if (reader >= next.size() || from + frames > audio.pcm.frames || from + frames > failFrom)
            return false;
        // Frame 0 starts a new pass for that reader and is allowed at any time. Any other start
        // must continue exactly where the reader's last successful read ended, and one gap or
        // repeat clears ordered for good.
        if (from == 0)
            passes[reader] += 1;
        else if (from != next[reader])
            ordered = false;
        next[reader] = from + frames;
        for (std::uint32_t c = 0; c < audio.pcm.channelCount; ++c)
            std::copy_n(audio.data[c].begin() + static_cast<std::ptrdiff_t>(from), frames, into[c]);
        return true;
    }
};

command::Load fedLoadOf(const Audio& a, SourceFeed& feed)
{
    command::Load l = loadOf(a);
    // A null channel array is refused in an ordinary load; here the feed takes its place, while
    // the channel count, frame count and rate still come from the pcm. The session goes on reading
    // the feed while it measures, so the feed must live at least that long.
    l.pcm.channels = nullptr;
    l.feed = &feed;
    return l;
}

TEST(SessionLoad, FedSourceIsMeasuredAsTheHeldOneInPasses)
{
    // Over three windows of frames, with a burst and a quiet tail so that the readings move.
    for (const std::uint32_t channels : {1u, 2u}) {
        Audio a(channels, 150000, 48000, 97.0);
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint64_t i = 70000; i < 70400; ++i)
                a.data[c][i] = 0.999f;
        std::unique_ptr<Session> held = Session::create().session;
        std::unique_ptr<Session> fed = Session::create().session;
        command::Load hold = loadOf(a);
        hold.borrow = 1;
        // The loop below compares the status of every slot, the waveform included, and the fed
        // session is expected to end that slot as a skipped one does. With the index drawn here
        // the two would differ.
        hold.skipWaveform = 1;
        ASSERT_EQ(held->apply(hold).code, AnswerCode::Accepted);
        VectorFeed feed(a);
        ASSERT_EQ(fed->apply(fedLoadOf(a, feed)).code, AnswerCode::Accepted);
        EXPECT_EQ(fed->source().key, held->source().key);
        EXPECT_EQ(fed->source().frames, 150000u);
        ASSERT_TRUE(measureWhole(*held));
        ASSERT_TRUE(measureWhole(*fed));
        for (std::size_t slot = 0; slot < kAnalyzerCount; ++slot) {
            EXPECT_EQ(numbersOf(*fed, slot), numbersOf(*held, slot)) << channels << " " << slot;
            EXPECT_EQ(SessionProbe::result(*fed, slot).status, SessionProbe::result(*held, slot).status) << slot;
        }
        EXPECT_TRUE(feed.ordered);
        // The load's scan and one key pass per channel; the first stage once; the analysers again
        // for each pass of their own.
        EXPECT_EQ(feed.passes[0], 1 + static_cast<int>(channels));
        EXPECT_EQ(feed.passes[1], 1);
        EXPECT_GE(feed.passes[2], 2);
        EXPECT_EQ(SessionProbe::sourceChannel(*fed, 0), nullptr);
    }
}

TEST(SessionLoad, FedSourceThatFailsOrIsNotFiniteIsNotMeasured)
{
    Audio a(2, 150000, 48000);
    VectorFeed early(a);
    early.failFrom = 100000;
    std::unique_ptr<Session> s = Session::create().session;
    EXPECT_EQ(s->apply(fedLoadOf(a, early)).code, static_cast<std::uint8_t>(AnswerCode::NoAudio));
    EXPECT_EQ(s->state(), codeOf(SessionState::Empty));

    // A feed that fails once the measurement runs ends it unmeasured rather than answering
    // silence for the frames it could not give.
    VectorFeed late(a);
    ASSERT_EQ(s->apply(fedLoadOf(a, late)).code, AnswerCode::Accepted);
    // The limit is lowered only after the load has been accepted, so the load's own passes see the
    // whole source and the failure falls into the measurement.
    late.failFrom = 100000;
    EXPECT_FALSE(measureWhole(*s));
    EXPECT_EQ(s->measurementJob(), 0u);

    // The bad sample sits late in the second channel, so it is only found if the scan goes through
    // all channels close to the end.
    a.data[1][120000] = std::numeric_limits<float>::infinity();
    VectorFeed infinite(a);
    EXPECT_EQ(s->apply(fedLoadOf(a, infinite)).code, static_cast<std::uint8_t>(AnswerCode::NotFinite));
}

TEST(SessionLoad, SameSamplesKeepTheirMeasurement)
{
    const Audio a(2, 4800, 44100);
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(loadOf(a)).job, 1u);
    const std::uint64_t key = s->source().key;
    ASSERT_TRUE(Driver::measured1(*s, 1, key));
    ASSERT_TRUE(Driver::measured2(*s, 1, key));
    ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
    const std::uint64_t revision = s->revision();
    const std::uint64_t forensicsKey = SessionProbe::result(*s, 5).key;

    // Same samples: still measured, no measurement job, though an id was drawn.
    const Answer again = s->apply(loadOf(a, "renamed.wav"));
    EXPECT_EQ(again.code, AnswerCode::Accepted);
    EXPECT_EQ(again.job, 0u);
    // The revision moves by one although nothing was measured, because the source's name did
    // change.
    EXPECT_EQ(again.revision, revision + 1);
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(s->measurementJob(), 0u);
    EXPECT_TRUE(s->events().empty());
    EXPECT_EQ(SessionProbe::placedFlag(*s), 1);
    EXPECT_EQ(std::string_view(s->source().name, s->source().nameLength), "renamed.wav");
    // The settled status was kept; a reset by the second load would show as pending.
    EXPECT_EQ(SessionProbe::result(*s, 3).status, MeasurementStatus::willNotCome);

    // Another bit depth re-keys the forensics result, with one analyzer event.
    ASSERT_EQ(s->apply(loadOf(a, "renamed.wav", 16)).code, AnswerCode::Accepted);
    EXPECT_NE(SessionProbe::result(*s, 5).key, forensicsKey);
    ASSERT_EQ(s->events().size(), 1u);
    const Notification& n = s->events()[0];
    EXPECT_EQ(n.kind, NotificationKind::analyzer);
    EXPECT_EQ(n.result.analyzer, Analyzer::forensics);
    EXPECT_EQ(n.result.key, SessionProbe::result(*s, 5).key);
    EXPECT_EQ(n.result.sourceKey, key);
    EXPECT_EQ(n.result.revision, s->revision());
    EXPECT_EQ(n.revision, s->revision());

    // A new source takes the next id: the same-source Loads drew two.
    const Audio other(2, 4800, 44100, 220.0);
    const Answer fresh = s->apply(loadOf(other));
    // The first load took id 1, the renamed one drew 2 and the one with another bit depth drew 3,
    // so the new source gets 4. Ids drawn by loads that start no job are not handed out again.
    EXPECT_EQ(fresh.job, 4u);
    EXPECT_EQ(s->state(), codeOf(SessionState::Loaded));
    EXPECT_EQ(SessionProbe::placedFlag(*s), 0);
    EXPECT_EQ(SessionProbe::result(*s, 3).status, MeasurementStatus::pending);
}

TEST(SessionLoad, AnotherBitDepthRecountsTheUnusedLowBits)
{
    // Samples on the 16-bit grid, measured as a 16-bit file, then loaded again as 24 and 16 bits.
    Audio a(2, 48000, 48000);
    for (auto& channel : a.data)
        for (float& x : channel)
            x = static_cast<float>(std::round(static_cast<double>(x) * 32768.0) / 32768.0);
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(loadOf(a, "take.wav", 16)).code, AnswerCode::Accepted);
    for (int guard = 0; guard < 100000 && !s->step(1 << 16).idle; ++guard) {
    }
    ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
    // Looks the result up again on each call, since a reload may replace it. It picks the readings
    // by name prefix, and two are expected for the two channels; one without a value shows as -1,
    // which matches no expected count.
    const auto unusedBits = [&s] {
        std::vector<double> v;
        const MeasurementResult& r = SessionProbe::result(*s, 5);
        for (std::size_t i = 0; i < r.numberCount; ++i)
            if (std::string_view(r.numbers[i].name, r.numbers[i].nameLength).starts_with("grid.alwaysZeroLowBits"))
                v.push_back(r.numbers[i].hasValue ? r.numbers[i].value : -1);
        return v;
    };
    const auto bitsInUse = [&s] {
        const Observation& o = SessionProbe::planMemory(*s).observations.records[static_cast<std::size_t>(ObservationKind::bitsUnused)];
        return std::pair{o.values[0], o.values[1]};
    };
    EXPECT_EQ(unusedBits(), (std::vector<double>{0, 0}));
    EXPECT_EQ(bitsInUse(), (std::pair{16.0, 16.0}));

    struct Case {
        std::uint8_t bits;
        double unused;
    };
    // Going to 24, back to 16 and to 24 again shows that each count is worked out from the
    // measurement and not added to the previous count. The state stays Measured throughout, so no
    // new measurement is needed for it.
    for (const Case& c : {Case{24, 8}, Case{16, 0}, Case{24, 8}}) {
        ASSERT_EQ(s->apply(loadOf(a, "take.wav", c.bits)).code, AnswerCode::Accepted);
        EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
        EXPECT_EQ(unusedBits(), (std::vector<double>{c.unused, c.unused})) << int(c.bits);
        // The file uses 16 of its bits whatever it declares.
        EXPECT_EQ(bitsInUse(), (std::pair{16.0, double(c.bits)})) << int(c.bits);
    }
}

TEST(SessionLoad, SameSamplesWhileMeasuringGetANewJob)
{
    const Audio a(1, 4800, 44100);
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(loadOf(a)).job, 1u);
    // The first measurement has not finished, so there is no result to keep and even identical
    // samples start over. Job 1 is then out of date, and reporting its first stage must be refused
    // although the source key still matches.
    const Answer again = s->apply(loadOf(a));
    EXPECT_EQ(again.job, 2u);
    EXPECT_EQ(s->state(), codeOf(SessionState::Loaded));
    EXPECT_FALSE(Driver::measured1(*s, 1, s->source().key));
    EXPECT_TRUE(Driver::measured1(*s, 2, s->source().key));
}

TEST(SessionLoad, NewSourceClearsHandValuesAndKeepsTargetEdits)
{
    const Audio a(2, 4800, 44100);
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(loadOf(a)).code, AnswerCode::Accepted);
    ASSERT_TRUE(Driver::measured1(*s, 1, s->source().key));
    ASSERT_EQ(s->apply(command::SetTarget{1, "spotify"}).code, AnswerCode::Accepted);
    ASSERT_EQ(s->apply(command::EditTarget{2, -11.0, -1.5}).code, AnswerCode::Accepted);
    ASSERT_EQ(s->apply(command::SetManual{3, true}).code, AnswerCode::Accepted);
    command::EditDevice e;
    e.device = Device::tilt;
    e.edit = command::TiltEdit{true, 2.0};
    ASSERT_EQ(s->apply(e).code, AnswerCode::Accepted);

    // Another frequency gives other samples and so another key, which makes this a new source.
    // What was set by hand for the old audio goes, while the target and its edits stay, as they do
    // not depend on the audio.
    ASSERT_EQ(s->apply(loadOf(Audio(2, 4800, 44100, 330.0))).code, AnswerCode::Accepted);
    EXPECT_FALSE(s->project().manual);
    EXPECT_FALSE(s->project().devices.tilt.hand.db.touched);
    EXPECT_EQ(s->targetName(), "spotify");
    EXPECT_EQ(s->project().targetEdits.lufs.value, -11.0);
    EXPECT_TRUE(s->project().targetEdits.tp.touched);
}

TEST(SessionLoad, MeasurementStorageOfUnusableSources)
{
    std::unique_ptr<Session> s = Session::create().session;
    const Audio ok(2, 4800, 48000);
    // The unary plus turns each captureless lambda into a plain function pointer, which gives the
    // list a single element type; the lambdas themselves would each have their own.
    for (auto edit : {+[](Pcm& p) { p.channelCount = 3; }, +[](Pcm& p) { p.sampleRate = 7999; },
                      +[](Pcm& p) { p.frames = 0; }}) {
        Pcm p = ok.pcm;
        edit(p);
        const MeasurementPlan plan = s->measurementStorage(p);
        // An unusable source gets a plan of zeros rather than an error, so a caller has to tell it
        // from a real plan by the figures.
        EXPECT_EQ(plan.peakBytes, 0.0);
        EXPECT_EQ(plan.measureBytes, 0.0);
        EXPECT_EQ(plan.sourceBytes, 0.0);
        EXPECT_EQ(plan.largestBytes, 0.0);
    }
    const MeasurementPlan own = MeasurementPlan::storageFor(ok.pcm, MeasurementPlan::parametersFor(ok.pcm));
    const MeasurementPlan plan = s->measurementStorage(ok.pcm);
    // The session's plan is the bare plan plus what an empty session already holds.
    EXPECT_EQ(plan.measureBytes, own.measureBytes + 210536.0);
    EXPECT_EQ(plan.loadBytes, std::max(210536.0 + own.sourceBytes + 85368.0 + 197504.0, 210536.0 + own.loadBytes));
    // Loading and measuring are weighed as alternatives, so the peak is the larger of the two and
    // not their sum. The largest single figure below does not include the baseline.
    EXPECT_EQ(plan.peakBytes, std::max(plan.measureBytes, plan.loadBytes));
    EXPECT_EQ(plan.largestBytes, own.largestBytes);
}

} // namespace

namespace {

// A ready loudness result with its two mandatory readings.
struct LoudnessResult
{
    // The result points at the numbers, and the numbers point at these strings, all inside the
    // same object. It must therefore be used where it was built: a copy would keep pointing into
    // the original.
    std::string lufsName = "integratedLufs";
    std::string peakName = "truePeakDb";
    std::array<MeasurementNumber, 2> numbers{};
    MeasurementResult result;

    LoudnessResult(std::uint64_t key, std::int64_t frames)
    {
        numbers[0].name = lufsName.data();
        numbers[0].nameLength = lufsName.size();
        numbers[0].value = -14.5;
        numbers[0].hasValue = true;
        numbers[1].name = peakName.data();
        numbers[1].nameLength = peakName.size();
        numbers[1].value = -1.25;
        numbers[1].hasValue = true;
        result.analyzer = 0;
        result.status = code(MeasurementStatus::ready);
        result.reason = MeasurementReason::none;
        result.key = key;
        result.frames = frames;
        result.total = 4;
        result.done = 4;
        result.complete = true;
        result.numbers = numbers.data();
        result.numberCount = numbers.size();
    }
};

TEST(SessionLoad, RetainTakesAnOwnedCopyOfACurrentResult)
{
    const Audio a(2, 4800, 44100);
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(loadOf(a)).code, AnswerCode::Accepted);
    const std::uint64_t key = SessionProbe::result(*s, 0).key;
    const std::uint64_t revision = s->revision();

    // Each of the four attempts has one thing wrong: the key, the frame count of 4801 against
    // 4800, a job that was never started, and job 0. None of them may change the revision.
    LoudnessResult stale(key + 1, 4800);
    EXPECT_FALSE(Driver::retain(*s, 1, stale.result));
    LoudnessResult longer(key, 4801);
    EXPECT_FALSE(Driver::retain(*s, 1, longer.result));
    LoudnessResult fine(key, 4800);
    EXPECT_FALSE(Driver::retain(*s, 2, fine.result));
    EXPECT_FALSE(Driver::retain(*s, 0, fine.result));
    EXPECT_EQ(s->revision(), revision);

    // The loudness analyser runs in the workspace until its result is taken.
    detail::MeasurementWorkspace& workspace = SessionProbe::workspace(*s);
    const MeasurementPlan plan = MeasurementPlan::storageFor(a.pcm, MeasurementPlan::parametersFor(a.pcm));
    // Preparing the analyser gives slot 0 some bytes, so that the release on retain can be seen in
    // the live total.
    ASSERT_EQ(workspace.prepare(Analyzer::loudness, a.pcm, plan, false), detail::MeasurementWorkspace::Prepared::ready);
    // The baseline, 4800 * 2 * 4 = 38400 bytes of samples, the 10 characters of "take 1.wav" and
    // the workspace's own fixed bytes.
    const double held = 210536.0 + 4800 * 2 * 4 + 10 + detail::MeasurementWorkspace::kOwnBytes;
    EXPECT_EQ(s->liveBytes(), held + double(workspace.slotBytes[0]));

    ASSERT_TRUE(Driver::retain(*s, 1, fine.result));
    const std::uint64_t copyBytes = OwnedMeasurements::storageFor(std::span<const MeasurementResult>(&fine.result, 1));
    EXPECT_EQ(workspace.slotBytes[0], 0u);
    // Taking the result swaps one charge for another: the analyser's workspace goes and the owned
    // copy comes in.
    EXPECT_EQ(s->liveBytes(), held + double(copyBytes));
    EXPECT_EQ(s->revision(), revision + 1);
    EXPECT_TRUE(s->mandatoryReady());
    // The session reads its own copy, not the caller's numbers.
    fine.numbers[0].value = std::nan("");
    EXPECT_TRUE(s->mandatoryReady());
    ASSERT_EQ(s->events().size(), 1u);
    const Notification& n = s->events()[0];
    EXPECT_EQ(n.kind, NotificationKind::analyzer);
    EXPECT_EQ(n.job, 1u);
    EXPECT_EQ(n.result.analyzer, Analyzer::loudness);
    EXPECT_EQ(n.result.status, MeasurementStatus::ready);
    EXPECT_EQ(n.result.key, key);
    EXPECT_EQ(n.result.revision, revision + 1);
    EXPECT_EQ(n.result.frames, 4800);

    // A slot already ready takes no other result, whatever the budget.
    LoudnessResult again(key, 4800);
    EXPECT_FALSE(Driver::retain(*s, 1, again.result));
    EXPECT_EQ(s->revision(), revision + 1);

    // A result the budget cannot hold is not taken.
    std::unique_ptr<Session> tight = Session::create().session;
    ASSERT_EQ(tight->apply(loadOf(a)).code, AnswerCode::Accepted);
    // One byte too little for the copy. The audio and the load are the same as before, so the key
    // matches and the budget is the only reason left to refuse.
    ASSERT_EQ(tight->setCapacity({tight->liveBytes() + double(copyBytes) - 1.0, 1e9}), 0);
    LoudnessResult refused(key, 4800);
    EXPECT_FALSE(Driver::retain(*tight, 1, refused.result));
    EXPECT_FALSE(tight->mandatoryReady());
}

} // namespace

namespace {

void expectCurve(std::span<const EqPoint> curve, const std::vector<EqPoint>& expected)
{
    // The size assertion leaves this helper at once, so the loop cannot index past the expected
    // points. The caller carries on, as a fatal failure only ends the function it happens in.
    ASSERT_EQ(curve.size(), expected.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_EQ(curve[i].hz, expected[i].hz) << i;
        EXPECT_EQ(curve[i].db, expected[i].db) << i;
    }
}

TEST(SessionLoad, EqCurvesFollowTheProjectOncePlaced)
{
    const Audio a(2, 4800, 48000);
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(loadOf(a)).code, AnswerCode::Accepted);
    // Until the first stage is through, the curve exists but its points are all at 0 Hz, which a
    // reader can use to tell that it has not been filled.
    for (const EqPoint& p : SessionProbe::eqCurve(*s))
        EXPECT_EQ(p.hz, 0.0);

    ASSERT_TRUE(Driver::measured1(*s, 1, s->source().key));
    command::EditDevice tilt;
    tilt.device = Device::tilt;
    tilt.edit = command::TiltEdit{true, 2.5};
    ASSERT_EQ(s->apply(tilt).code, AnswerCode::Accepted);
    command::EditDevice hpf;
    hpf.device = Device::hpf;
    hpf.edit = command::HpfEdit{true, 40.0, 24};
    ASSERT_EQ(s->apply(hpf).code, AnswerCode::Accepted);

    // The expected curves are computed directly from the session's current project at the source's
    // rate of 48000. Exact equality holds only if the session has refreshed both curves after the
    // last edit.
    std::vector<EqPoint> all(128), eqOnly(128);
    detail::eqCurve(s->project(), detail::rules(), 48000.0, all);
    detail::eqOnlyCurve(s->project(), detail::rules(), 48000.0, eqOnly);
    expectCurve(SessionProbe::eqCurve(*s), all);
    expectCurve(SessionProbe::eqOnlyCurve(*s), eqOnly);
    EXPECT_EQ(SessionProbe::eqCurve(*s)[0].hz, 20.0);
    // The high-pass pulls the lowest point of the full curve below the equaliser-only curve.
    EXPECT_LT(SessionProbe::eqCurve(*s)[0].db, SessionProbe::eqOnlyCurve(*s)[0].db);
}

} // namespace

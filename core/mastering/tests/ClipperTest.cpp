/*
 * Runs the whole clipper on noise and checks its gain, delay, glides, memory and refusals. A test
 * prepares a clipper, gives it settings with setParams and then audio with process, which works in
 * place and keeps state between calls, so the order of calls matters. Settings given before the
 * first audio hold at once; later, a new drive glides in over segments of 64 frames, while a new
 * type or DC corner does not glide. The final test plays scripted streams through one clipper for
 * all channels and through one per channel, and wants the same bits.
 */
#include "core/mastering/clipper/Clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::Clipper;
using korvane::mastering::ClipperCurve;
using korvane::mastering::ClipperParams;
using korvane::mastering::ClipperTarget;
using korvane::session::SaturationType;

// Noise with one buffer per channel, plus the pointer array that process takes. The pointers lead
// into data, so a copied Planar would still point at the buffers of its source; tests that need
// the input later copy data alone.
struct Planar
{
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;

    Planar(std::int32_t channels, std::int32_t frames, unsigned seed, float level = 0.5f)
        : data(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)))
    {
        // The same seed, size and level give the same samples, which lets tests build a second
        // identical input instead of copying one.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-level, level);
        for (auto& channel : data)
        {
            for (float& x : channel)
                x = noise(random);
            pointers.push_back(channel.data());
        }
    }
};

Clipper prepared(double rate = 48000.0, std::int32_t factor = 4, std::int32_t channels = 2, std::int32_t block = 256)
{
    Clipper c;
    EXPECT_TRUE(Clipper::prepare(c, block, channels, factor, 64, 0, rate));
    return c;
}

TEST(Clipper, RefusesWhatItCannotServe)
{
    Clipper c;
    // Each call spoils one argument only: no frames, 17 channels, a fifth argument of 2, and a
    // rate that is not finite.
    EXPECT_FALSE(Clipper::prepare(c, 0, 2, 4, 64, 0, 48000.0));
    EXPECT_FALSE(Clipper::prepare(c, 256, 17, 4, 64, 0, 48000.0));
    EXPECT_FALSE(Clipper::prepare(c, 256, 2, 4, 2, 0, 48000.0));
    EXPECT_FALSE(Clipper::prepare(c, 256, 2, 4, 64, 0, std::numeric_limits<double>::infinity()));
    // Failed attempts must leave the clipper marked as not prepared, and process then refuses to
    // run.
    EXPECT_FALSE(c.prepared);
    float* none[1] = {nullptr};
    EXPECT_FALSE(Clipper::process(c, none, 1, 16));

    c = prepared();
    Planar audio(3, 16, 1);
    // More channels than prepared and a negative length are refused, but a call of zero frames is
    // valid and succeeds.
    EXPECT_FALSE(Clipper::process(c, audio.pointers.data(), 3, 16));
    EXPECT_FALSE(Clipper::process(c, audio.pointers.data(), 2, -1));
    EXPECT_TRUE(Clipper::process(c, audio.pointers.data(), 2, 0));
}

TEST(Clipper, MixZeroGivesTheSanitisedDryInputDelayedByTheLatency)
{
    for (std::int32_t factor : {1, 4})
    {
        Clipper c = prepared(48000.0, factor);
        // The delay comes from the oversampling, so at factor 1 there is none.
        const std::int32_t latency = factor == 1 ? 0 : 63;
        EXPECT_EQ(Clipper::latency(c), latency);
        ClipperParams p;
        p.mix = 0.0f;
        p.outputDb = 6.0f;
        Clipper::setParams(c, p);
        // Longer than the prepared block of 256, so process also has to split the call itself.
        const std::int32_t frames = 1000;
        Planar audio(2, frames, 2);
        audio.data[0][10] = std::numeric_limits<float>::quiet_NaN();
        audio.data[1][20] = 3e6f;
        audio.data[1][21] = -std::numeric_limits<float>::infinity();
        // The expected input is copied before process overwrites the audio. NaN and infinity count
        // as 0, while a finite 3e6 is limited to 1e6.
        std::vector<std::vector<float>> input = audio.data;
        input[0][10] = 0.0f;
        input[1][20] = 1e6f;
        input[1][21] = 0.0f;
        ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 2, frames));
        // 6 dB is 10^(6/20) = 1.99526. The clipper's own float is used below so that the products
        // can be compared exactly; the compensation gain of the curve plays no part in the dry
        // signal.
        const float gain = c.outputGain;
        EXPECT_NEAR(gain, 1.9952623f, 1e-6f);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::int32_t k = 0; k < frames; ++k)
            {
                // At factor 4 the first 63 frames are silence, and frame 100 holds input 37.
                const float dry = k >= latency ? input[ch][static_cast<std::size_t>(k - latency)] : 0.0f;
                ASSERT_EQ(audio.data[ch][static_cast<std::size_t>(k)], dry * gain) << factor << " " << ch << " " << k;
            }
    }
}

TEST(Clipper, AtFactorOneTheDefaultCurveRunsSampleBySample)
{
    Clipper c = prepared(48000.0, 1, 1);
    Clipper::setParams(c, ClipperParams{});
    // A level of 1.5 takes the noise beyond full scale on both sides. Without oversampling there
    // is no delay, so output k depends on input k alone.
    Planar audio(1, 300, 3, 1.5f);
    const std::vector<float> input = audio.data[0];
    ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 1, 300));
    const ClipperCurve curve = ClipperCurve::configure(ClipperParams{});
    for (std::size_t k = 0; k < input.size(); ++k)
        ASSERT_EQ(audio.data[0][k], ClipperCurve::stageCurve(curve, input[k])) << k;
}

TEST(Clipper, GlidesOverThirtyMillisecondsInSegments)
{
    struct Case
    {
        double rate;
        std::int32_t segments;
    };
    // 30 ms at 48 kHz is 1440 frames, or 22.5 segments of 64, which becomes 23. At 44.1 kHz it is
    // 1323 frames, or 20.7 segments, which becomes 21.
    for (const Case& t : {Case{48000.0, 23}, Case{44100.0, 21}})
    {
        Clipper c = prepared(t.rate, 4, 1);
        EXPECT_EQ(c.glideSegments, t.segments);
        Planar audio(1, 4096, 4);
        // Some audio has to run first, because settings given to a fresh clipper are taken without
        // a glide. One full segment also leaves the stream on a segment boundary, which the counts
        // below rely on.
        ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 1, 64));
        ClipperParams p;
        p.driveDb = 12.0f;
        Clipper::setParams(c, p);
        EXPECT_TRUE(c.pending);
        ClipperCurve goal;
        // Works out the target curve apart from the clipper: derive fills goal and returns the
        // point whose drive the last segment must end on.
        const auto point = ClipperCurve::derive(korvane::session::SaturationType::tanh, ClipperTarget::from(p), goal);
        const float before = c.curve.drive;

        // The glide's last segment ends exactly on the target; the curve jumps there at the
        // start of the segment after it.
        float* at = audio.pointers[0] + 64;
        ASSERT_TRUE(Clipper::process(c, &at, 1, 64 * (t.segments - 1)));
        EXPECT_TRUE(c.gliding);
        EXPECT_EQ(c.segmentsLeft, 1);
        EXPECT_NE(c.segmentEnd.drive, point.drive);
        // During the glide the curve keeps its old drive; only the segment ends move toward the
        // target.
        EXPECT_EQ(c.curve.drive, before);
        at += 64 * (t.segments - 1);
        ASSERT_TRUE(Clipper::process(c, &at, 1, 64));
        EXPECT_TRUE(c.gliding);
        EXPECT_EQ(c.segmentsLeft, 0);
        EXPECT_EQ(c.segmentEnd.drive, point.drive);
        at += 64;
        // A single frame is enough to open the next segment, and that is where the clipper drops
        // the glide and takes over the finished curve.
        ASSERT_TRUE(Clipper::process(c, &at, 1, 1));
        EXPECT_FALSE(c.gliding);
        EXPECT_EQ(c.curve.drive, goal.drive);
        EXPECT_EQ(c.curve.normaliser, goal.normaliser);
    }
}

// The pieces 500, 250 and 100 all divide 500, so each rendering changes its settings at exactly
// frame 500. A piece that does not would move the change and make the outputs differ for that
// reason alone. Frame 500 also falls inside a segment, as 7 * 64 is 448, and the prepared block of
// 100 forces the longer pieces to be split.
TEST(Clipper, GlidedAudioIsTheSameHoweverTheStreamIsSplit)
{
    auto render = [](std::int32_t piece) {
        Clipper c = prepared(48000.0, 4, 2, 100);
        Planar audio(2, 4000, 5, 1.2f);
        ClipperParams p;
        p.shape = code(SaturationType::asym);
        p.bias = 0.3f;
        Clipper::setParams(c, p);
        std::int32_t done = 0;
        bool changed = false;
        while (done < 4000)
        {
            const std::int32_t n = std::min(piece, 4000 - done);
            float* at[2] = {audio.pointers[0] + done, audio.pointers[1] + done};
            EXPECT_TRUE(Clipper::process(c, at, 2, n));
            done += n;
            if (!changed && done >= 500)
            {
                p.driveDb = 15.0f;
                p.mix = 0.5f;
                p.bias = -0.2f;
                Clipper::setParams(c, p);
                changed = true;
            }
        }
        return audio.data;
    };
    const auto whole = render(500);
    EXPECT_EQ(render(100), whole);
    EXPECT_EQ(render(250), whole);
}

TEST(Clipper, SameParametersDoNotGlideAndTheDcCornerAppliesAtOnce)
{
    Clipper c = prepared(48000.0, 4, 1);
    ClipperParams p;
    p.shape = code(SaturationType::tube);
    Clipper::setParams(c, p);
    Planar audio(1, 64, 6);
    ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 1, 64));
    Clipper::setParams(c, p);
    EXPECT_FALSE(c.pending);
    const float pole = c.filters.dcPole;
    // A higher corner frequency moves the pole down. The filter takes it at once, without a
    // pending glide.
    p.dcBlockHz = 40.0f;
    Clipper::setParams(c, p);
    EXPECT_FALSE(c.pending);
    EXPECT_LT(c.filters.dcPole, pole);
    EXPECT_TRUE(c.filters.dcActive);
    // A new type replaces the curve directly even though the drive changes with it, and the DC
    // blocker that the tube used goes off for the transistor.
    p.shape = code(SaturationType::transistor);
    p.driveDb = 10.0f;
    Clipper::setParams(c, p);
    EXPECT_FALSE(c.pending);
    EXPECT_FALSE(c.filters.dcActive);
    EXPECT_EQ(c.curve.drive, ClipperCurve::configure(p).drive);
}

TEST(Clipper, ChannelsThatFallIdleStartAgainFromSilence)
{
    ClipperParams p;
    p.shape = code(SaturationType::transformer);
    Clipper a = prepared(48000.0, 4, 5);
    Clipper::setParams(a, p);
    Planar first(5, 256, 7), second(5, 256, 8), third(5, 256, 9);
    ASSERT_TRUE(Clipper::process(a, first.pointers.data(), 5, 256));
    ASSERT_TRUE(Clipper::process(a, second.pointers.data(), 3, 256));
    // Built from the seed of third, so clipper b gets the same input as the last call of clipper
    // a.
    Planar copy(5, 256, 9);
    ASSERT_TRUE(Clipper::process(a, third.pointers.data(), 5, 256));

    Clipper b = prepared(48000.0, 4, 5);
    Clipper::setParams(b, p);
    ASSERT_TRUE(Clipper::process(b, copy.pointers.data(), 5, 256));
    // Channels 3 and 4 sat out the second call and must sound as if a had just been prepared.
    // Channel 0 ran throughout, so its history has to show as a difference.
    EXPECT_EQ(third.data[3], copy.data[3]);
    EXPECT_EQ(third.data[4], copy.data[4]);
    EXPECT_NE(third.data[0], copy.data[0]);
}

TEST(Clipper, ChangingTheTypeClearsTheCurveMemory)
{
    Clipper c = prepared(48000.0, 4, 2);
    ClipperParams p;
    p.shape = code(SaturationType::transformer);
    Clipper::setParams(c, p);
    Planar audio(2, 256, 10, 0.9f);
    ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 2, 256));
    // Makes sure there is memory to clear; without it the zeros at the end would prove nothing.
    EXPECT_NE(c.curveState[0], 0.0f);
    p.shape = code(SaturationType::tape);
    Clipper::setParams(c, p);
    EXPECT_TRUE(c.filters.tapeEmphasis);
    // A call with no channels carries no audio that could refill the memory before it is read.
    ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 0, 1));
    for (float s : c.curveState)
        EXPECT_EQ(s, 0.0f);
}

TEST(Clipper, TapeEmphasisNeedsRoomAboveItsPole)
{
    Clipper low = prepared(8000.0, 1, 1);
    ClipperParams p;
    p.shape = code(SaturationType::tape);
    Clipper::setParams(low, p);
    EXPECT_FALSE(low.filters.tapeEmphasis);
    EXPECT_FALSE(low.filters.stateful);
    Clipper high = prepared(48000.0, 1, 1);
    Clipper::setParams(high, p);
    EXPECT_TRUE(high.filters.tapeEmphasis);
    // The de-emphasis undoes the pre-emphasis: their product at DC is 1.
    const auto& a = high.filters.preEmphasis;
    const auto& b = high.filters.deEmphasis;
    // Each section is stored as two feed-forward terms and one feedback term, so at DC its gain is
    // (a[0] + a[1]) / (1 + a[2]).
    EXPECT_NEAR((a[0] + a[1]) / (1.0f + a[2]) * (b[0] + b[1]) / (1.0f + b[2]), 1.0f, 1e-5f);
}

TEST(Clipper, ResetEndsAGlideAtItsGoalAndClearsTheDryPath)
{
    Clipper c = prepared(48000.0, 4, 1);
    Planar audio(1, 256, 11);
    ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 1, 256));
    ClipperParams p;
    p.driveDb = 20.0f;
    Clipper::setParams(c, p);
    // 256 frames are 4 of the 23 segments, so the reset lands in the middle of the glide.
    ASSERT_TRUE(Clipper::process(c, audio.pointers.data(), 1, 256));
    EXPECT_TRUE(c.gliding);
    Clipper::reset(c);
    EXPECT_FALSE(Clipper::glideActive(c));
    EXPECT_EQ(c.curve.drive, ClipperCurve::configure(p).drive);
    for (float x : c.dryLines[0].buffer)
        EXPECT_EQ(x, 0.0f);
}

/** A run of calls a clipper takes: settings before a call, a reset, and calls of fewer
    channels than the stream has. */
struct Script
{
    // Shown with a failure to tell which script was running.
    const char* what;
    std::int32_t channels;
    std::int32_t factor;
    /** 0 polyphase, 1 the half-band cascade. */
    std::int32_t kind;
    // Calls may be longer than this, as in the mono script with 250 frames against 100.
    std::int32_t maxBlock;
    /** Frames of each call, taken in turn. */
    std::vector<std::int32_t> calls;
    /** Settings from call `at` on (the first at call 0). */
    std::vector<std::pair<std::int32_t, ClipperParams>> settings;
    /** Calls that run with this many channels; -1: every channel. */
    std::vector<std::pair<std::int32_t, std::int32_t>> fewer;
    /** The call before which the clipper is reset; -1: none. */
    std::int32_t resetAt = -1;
};

ClipperParams paramsOf(std::int32_t shape, float driveDb, float mix = 1.0f, float bias = 0.0f,
                       float dcBlockHz = 10.0f)
{
    ClipperParams p;
    p.shape = shape;
    p.driveDb = driveDb;
    p.mix = mix;
    p.bias = bias;
    p.dcBlockHz = dcBlockHz;
    return p;
}

/** Runs `script` on `audio` through one record for every channel (split false) or one record
    per channel, each given its channel alone (split true); the audio is processed in place. */
void runScript(const Script& t, Planar& audio, bool split)
{
    const std::int32_t records = split ? t.channels : 1;
    std::vector<Clipper> clippers(static_cast<std::size_t>(records));
    // A failed ASSERT leaves only this function, which therefore returns void; the calling test
    // goes on to its comparisons.
    for (Clipper& c : clippers)
        ASSERT_TRUE(Clipper::prepare(c, t.maxBlock, split ? 1 : t.channels, t.factor, 16, t.kind, 44100.0));
    std::int32_t done = 0;
    std::size_t setting = 0;
    const auto total = static_cast<std::int32_t>(audio.data[0].size());
    // The calls need at least one positive length, or done would never reach the total.
    for (std::int32_t call = 0; done < total; ++call)
    {
        // At most one entry is taken per call, so the settings must be in rising order of call
        // with no call listed twice.
        if (setting < t.settings.size() && t.settings[setting].first == call)
        {
            for (Clipper& c : clippers)
                Clipper::setParams(c, t.settings[setting].second);
            ++setting;
        }
        if (call == t.resetAt)
            for (Clipper& c : clippers)
                Clipper::reset(c);
        // The number given for this call replaces the full count. The channels from count on get
        // no audio, and their samples stay as they were.
        std::int32_t count = t.channels;
        for (const auto& [at, n] : t.fewer)
            if (at == call)
                count = n;
        // The lengths repeat in turn, and the last call is cut to what is left.
        const std::int32_t n = std::min(t.calls[static_cast<std::size_t>(call) % t.calls.size()], total - done);
        // Room for 16 channels, with null for the idle ones.
        float* at[16] = {};
        for (std::int32_t c = 0; c < count; ++c)
            at[c] = audio.pointers[static_cast<std::size_t>(c)] + done;
        // Each record gets every call, with null while its channel is idle, so that it sees the
        // same sequence of lengths as the shared record.
        if (split)
            for (std::int32_t c = 0; c < t.channels; ++c)
                ASSERT_TRUE(Clipper::processChannel(clippers[static_cast<std::size_t>(c)], c < count ? at[c] : nullptr, n));
        else
            ASSERT_TRUE(Clipper::process(clippers[0], at, count, n));
        done += n;
    }
}

TEST(Clipper, ARecordPerChannelGivesTheBitsOfOneRecordForAllChannels)
{
    // At 44.1 kHz a glide lasts 21 * 64 = 1344 frames, and the call numbers are chosen against
    // that. In the tube script the type changes 513 frames after the glide is asked for, and in
    // the last script the reset comes 319 frames after, so both cut a glide short. In the first
    // script call 40 starts at frame 10240, long after the first glide has ended.
    const std::vector<Script> scripts = {
        {"tanh gliding up and back, stereo 4x", 2, 4, 0, 256, {256}, {{0, paramsOf(0, 3.0f)}, {3, paramsOf(0, 14.0f, 0.7f)}, {40, paramsOf(0, 1.0f)}}},
        {"fixed curve, odd calls, mono 2x", 1, 2, 0, 100, {37, 250, 1, 99}, {{0, paramsOf(1, 9.0f, 0.6f)}}},
        {"asym with its DC blocker, a corner change and a glide, 8x", 2, 8, 0, 64, {301, 17}, {{0, paramsOf(3, 6.0f, 1.0f, 0.3f)}, {5, paramsOf(3, 6.0f, 1.0f, 0.3f, 40.0f)}, {9, paramsOf(3, 12.0f, 0.5f, -0.2f, 40.0f)}}},
        {"tube, then a change of type to transistor mid-glide", 2, 4, 0, 256, {200, 313}, {{0, paramsOf(4, 5.0f)}, {4, paramsOf(4, 15.0f)}, {6, paramsOf(5, 15.0f)}}},
        {"transformer gliding, factor 1", 2, 1, 0, 128, {128, 77}, {{0, paramsOf(6, 4.0f)}, {7, paramsOf(6, 18.0f, 0.8f)}}},
        {"tape with emphasis, the cascade at 4x", 2, 4, 1, 256, {256, 111}, {{0, paramsOf(7, 8.0f)}, {5, paramsOf(7, 2.0f, 0.9f)}}},
        {"cubic, the second channel idle for a while, 2x", 2, 2, 0, 256, {190}, {{0, paramsOf(2, 10.0f)}, {4, paramsOf(2, 3.0f)}}, {{5, 1}, {6, 1}, {9, 0}, {10, 1}}},
        {"a reset mid-glide, stereo 4x", 2, 4, 0, 256, {256, 63}, {{0, paramsOf(0, 3.0f)}, {2, paramsOf(0, 20.0f, 0.5f)}}, {}, 4},
    };
    for (const Script& t : scripts)
    {
        SCOPED_TRACE(t.what);
        Planar whole(t.channels, 12345, 21, 1.4f);
        Planar split(t.channels, 12345, 21, 1.4f);
        runScript(t, whole, false);
        runScript(t, split, true);
        // Comparing memory is stricter than == on floats, which would let 0 pass for -0.
        for (std::int32_t c = 0; c < t.channels; ++c)
            EXPECT_EQ(std::memcmp(whole.data[static_cast<std::size_t>(c)].data(), split.data[static_cast<std::size_t>(c)].data(),
                                  whole.data[0].size() * sizeof(float)),
                      0)
                << c;
        // Two runs that both left the audio alone would match as well, so the result is also held
        // against the untouched input.
        Planar dry(t.channels, 12345, 21, 1.4f);
        EXPECT_NE(whole.data, dry.data); // the audio was bent
    }
}

} // namespace

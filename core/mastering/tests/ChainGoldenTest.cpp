// The chain's output bits are fixed: every stage, at every call size, renders generated music-like
// material to the hashes recorded here. A change that moves one bit of any output or trace fails.
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace korvane::mastering;
using korvane::session::SaturationType;

constexpr double kPi = 3.141592653589793;

using Audio = std::vector<std::vector<float>>;

/** FNV-1a over the bit patterns of a float stream. */
struct BitHash
{
    // The 64-bit FNV offset basis. The value carries over from one add to the next, so a stream
    // hashed in pieces gives the same result as in one go, provided the order is the same.
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add(const float* x, std::int64_t n)
    {
        for (std::int64_t i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy(&bits, x + i, sizeof bits);
            // Bytes are taken from the low end of the integer by shifting, so the hash does not
            // depend on the machine's byte order. 1.0f, 0x3f800000, feeds 00, 00, 80, 3f. Working
            // on bits also tells 0.0 from -0.0, which a float comparison would not.
            for (int b = 0; b < 4; ++b)
            {
                value ^= (bits >> (8 * b)) & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }
};

/** A small deterministic noise source (xorshift), uniform in -1..1. */
struct Noise
{
    // Must not be 0: xorshift maps 0 to itself, and next would then return -1 for ever.
    std::uint32_t state;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
    }
};

/** Music-like material, one segment after another: a kick, a bass line, chords with the kick,
    noise bursts, a clipped passage, silence and a DC step. The second channel pans and delays
    the material so that mid and side both carry signal. */
Audio material(double rate, std::int32_t channels)
{
    // Rounded to whole frames, so the eight parts are equally long: 6615 frames at 44.1 kHz and
    // 7200 at 48 kHz, which gives 52920 and 57600 frames in all. The samples come from std::sin
    // and std::exp, whose last bits the standard leaves to the library, so the recorded hashes
    // also depend on the math library in use.
    const auto segment = static_cast<std::int64_t>(std::lround(0.15 * rate));
    const std::int64_t frames = segment * 8;
    Audio out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::int32_t c = 0; c < channels; ++c)
    {
        // A different seed for each channel keeps the noise uncorrelated, which puts noise into
        // the side as well as the mid.
        Noise noise{0x9e3779b9u + 977u * static_cast<std::uint32_t>(c)};
        const double pan = c == 0 ? 1.0 : 0.7;
        const double delay = c == 0 ? 0.0 : 0.0007;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / rate - delay;
            const std::int64_t part = i / segment;
            const double local = static_cast<double>(i % segment) / rate;
            // The kick repeats every 125 ms. The second channel's time starts at -0.7 ms, and
            // clamping it to 0 keeps fmod from returning a negative beat, for which the decay
            // would grow instead of fall.
            const double beat = std::fmod(t < 0.0 ? 0.0 : t, 0.125);
            // The sine's phase bends with the beat: its frequency starts at 60 Hz and settles near
            // 50 Hz while the level decays.
            const double kick = 0.9 * std::exp(-beat * 30.0) * std::sin(2.0 * kPi * (50.0 * beat + 400.0 * beat * std::exp(-beat * 40.0) / 40.0));
            double bass = 0.0;
            for (int h = 1; h <= 6; ++h)
                bass += 0.35 / h * std::sin(2.0 * kPi * 55.0 * h * t);
            // Adding c shifts the top note by one radian in the second channel, so the chord
            // differs between channels by more than pan and delay.
            const double chord = 0.2 * (std::sin(2.0 * kPi * 220.0 * t) + std::sin(2.0 * kPi * 261.63 * t) +
                                        std::sin(2.0 * kPi * 329.63 * t + c));
            // Drawn on every frame, also in the parts that do not use it, so a part's noise
            // depends only on the frame index and not on what the other parts do.
            const float n = noise.next();
            double v = 0.0;
            switch (part)
            {
            case 0: v = kick; break;
            case 1: v = bass; break;
            case 2: v = chord + 0.7 * kick; break;
            // Bursts of 25 ms at 0.8 alternate with 25 ms at 0.02, a drop of about 32 dB that
            // makes the dynamics stages attack and release repeatedly.
            case 3: v = std::fmod(local, 0.05) < 0.025 ? 0.8 * n : 0.02 * n; break;
            // The clamp flattens the tops at 0.999 before panning, so the second channel's
            // plateaus lie at about 0.699.
            case 4: v = std::clamp(3.0 * (chord + bass), -0.999, 0.999); break;
            case 5: v = 0.0; break;
            case 6: v = local < 0.05 ? 0.0 : 0.5; break;
            // The last part, number 7. It is not clamped and can go past full scale, so the stages
            // also meet input above 1.
            default: v = 1.6 * (chord + kick + bass) + 0.3 * n; break;
            }
            out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = static_cast<float>(pan * v);
        }
    }
    return out;
}

/** Parameters that engage every stage the topology holds. */
MasteringChainParams engaged(bool second)
{
    // `second` picks between two sets that differ in gains, the dynamic range of band 3, the
    // frequency of band 4, compressor detector and mix, clipper shape, limiter ceiling and dither
    // shaping. render switches from one to the other in mid-stream, so these changes are part of
    // the recorded bits.
    MasteringChainParams p;
    p.inputGainDb = second ? 5.0 : 3.0;
    p.preLimiterGainDb = second ? 4.0 : 2.0;

    // The explicit reference return matters: with plain auto the lambda would return a copy, and
    // the dynamic, swept and lane settings made through it below would never reach p.
    auto band = [&](int i, std::int32_t type, double freq, double gainDb, double q, std::int32_t slope) -> auto& {
        auto& b = p.eqBands[static_cast<std::size_t>(i)];
        b.on = true;
        b.type = type;
        b.lanes[0].freq = freq;
        b.lanes[0].gainDb = gainDb;
        b.lanes[0].Q = q;
        b.lanes[0].slope = slope;
        return b;
    };
    band(0, 0, 90.0, 4.0, 0.7, 12);
    band(1, 1, 250.0, -2.0, 0.7, 12);
    band(2, 6, 30.0, 0.0, 0.7, 24);
    auto& dynamic = band(3, 0, 2500.0, -3.0, 1.4, 12);
    dynamic.dynOn = true;
    dynamic.dynRangeDb = second ? -9.0 : -6.0;
    dynamic.dynThrAuto = false;
    dynamic.dynThrDb = -30.0;
    auto& swept = band(4, 0, second ? 9000.0 : 7000.0, 2.0, 1.0, 12);
    swept.swept = true;
    auto& sides = band(5, 2, 10000.0, 1.5, 0.7, 12);
    // The lane values are given by position, so reordering the lane record's fields would change
    // their meaning here without any name to show it.
    sides.lanes[3] = {true, 5000.0, 1.0, -1.0, 12, false};
    sides.lanes[4] = {true, 8000.0, 1.0, 2.0, 12, false};

    // In the records' field order this is on, 140 Hz, width 0.2, and for the air on, 7000 Hz, 2.5
    // dB. Both corners lie inside the stage's clamps at all the tested rates, so the values are
    // used as written.
    p.monoBass = {true, 140.0f, 0.2f};
    p.stereoAir = {true, 7000.0f, 2.5f};

    p.compressor.thresholdDb = -24.0;
    p.compressor.ratio = 4.0;
    p.compressor.attackMs = 5.0;
    p.compressor.releaseMs = 80.0;
    p.compressor.autoMakeup = true;
    p.compressor.detector = second ? 1 : 0;
    p.compressorMix = second ? 0.6 : 1.0;

    p.clipper.shape = code(second ? SaturationType::tube : SaturationType::tanh);
    p.clipper.driveDb = 6.0f;

    p.limiter.peakClip = true;
    p.limiter.dualRelease = true;
    p.limiter.kneeDb = 0.5;
    p.limiter.overCeilingDb = 1.5;
    p.limiter.ceilingDbTp = second ? -2.0 : -1.0;

    p.dither.bits = 16;
    p.dither.shaping = second ? 1 : 2;

    p.startPeakClipCutDb = 1.0;
    p.startPeakClipPeakDb = 0.0;
    p.bypassLimiter = false;
    return p;
}

// One topology to render. The name becomes the first part of the key into the recorded hashes, so
// renaming a case cuts it off from its rows.
struct Case
{
    std::string name;
    MasteringChainConfig topology;
    /** Replays the source through the stored-source path instead of the front. */
    bool replay = false;
};

// One flag, midSide, turns on both halves of the stereo stage. Block size, oversampling and
// lookahead keep the config's defaults unless the caller changes them afterwards.
MasteringChainConfig only(bool eq, bool midSide, bool compressor, bool clipper, bool limiter, bool dither,
                          bool startPeakClip)
{
    MasteringChainConfig t;
    t.eq = eq;
    t.monoBass = midSide;
    t.stereoAir = midSide;
    t.compressor = compressor;
    t.clipper = clipper;
    t.limiter = limiter;
    t.dither = dither;
    t.startPeakClip = startPeakClip;
    return t;
}

// The mono list has no midSide case, and its "every" case leaves that stage off, since the stereo
// stage works on two channels only. The recorded table follows the same split.
std::vector<Case> cases(std::int32_t channels)
{
    std::vector<Case> all;
    all.push_back({"default", MasteringChainConfig{}, false});
    MasteringChainConfig every = only(true, channels == 2, true, true, true, true, true);
    // Apart from turning all the stages on, this case moves the sidechain high-pass to 80 Hz and
    // the internal block to 128 frames, so it also covers a block size other than the default.
    every.sidechainHpfHz = 80.0;
    every.internalBlock = 128;
    all.push_back({"every", every, false});
    all.push_back({"eq", only(true, false, false, false, false, false, false), false});
    if (channels == 2)
        all.push_back({"midSide", only(false, true, false, false, false, false, false), false});
    all.push_back({"compressor", only(false, false, true, false, false, false, false), false});
    all.push_back({"clipper", only(false, false, false, true, false, false, false), false});
    all.push_back({"limiter", only(false, false, false, false, true, false, false), false});
    all.push_back({"dither", only(false, false, false, false, false, true, false), false});
    all.push_back({"startPeakClip", only(false, false, false, false, false, false, true), false});
    all.push_back({"replay", MasteringChainConfig{}, true});
    // Other oversampling factors and filter lengths of the three oversampled stages.
    MasteringChainConfig eight = only(false, false, false, true, true, false, true);
    eight.oversampleFactor = 8;
    eight.tapsPerPhase = 48;
    eight.limiterLookaheadMs = 3.0;
    all.push_back({"oversampled8x48", eight, false});
    // Copied from `eight`, so it keeps the same stages and the 3 ms limiter lookahead. A factor of
    // 3 and blocks of 100 frames cover sizes that are not powers of two.
    MasteringChainConfig three = eight;
    three.oversampleFactor = 3;
    three.tapsPerPhase = 22;
    three.internalBlock = 100;
    all.push_back({"oversampled3x22", three, false});
    return all;
}

/** The hashes of one rendering: the audio, and the probe's traces when a probe ran. */
struct Rendering
{
    std::uint64_t audio = 0;
    std::uint64_t traces = 0;
};

/** Renders the material through a fresh chain in calls of `call` frames, changing the
    parameters once at a fixed stream position (with the limiter bypassed for a while around
    it), with or without a probe capturing every trace. */
Rendering render(const Case& c, double rate, std::int32_t channels, std::int32_t call, bool withProbe)
{
    auto chain = std::make_unique<MasteringChain>();
    EXPECT_TRUE(MasteringChain::prepare(*chain, channels, c.topology, rate)) << c.name;
    Audio audio = material(rate, channels);
    const auto frames = static_cast<std::int64_t>(audio[0].size());
    Audio source;
    if (c.replay)
    {
        // process overwrites `audio`, so the stored source needs its own copy. It is staged before
        // the reset and the first process call, and it lives until the rendering ends.
        source = audio;
        const float* s[16];
        for (std::int32_t ch = 0; ch < channels; ++ch)
            s[ch] = source[static_cast<std::size_t>(ch)].data();
        MasteringChain::stageSource(*chain, s, frames);
        MasteringChain::reset(*chain);
    }

    // At least 1, so the limiter's trace buffers have a size even when the chain reports no
    // oversampling.
    const std::int32_t factor = std::max(1, chain->limiterOversampling);
    // Leaves room for a call that also completes a block begun by earlier calls. With blocks of
    // 100 frames, 99 waiting and 512 new frames complete 6 blocks, 600 frames, and the capacity is
    // 612.
    const std::int32_t capacity = call + c.topology.internalBlock;
    std::vector<float> compressorGain(static_cast<std::size_t>(capacity));
    std::vector<float> clipperSaturation(static_cast<std::size_t>(capacity));
    Audio preLimiter(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(capacity)));
    float* preLimiterPointers[16];
    for (std::int32_t ch = 0; ch < channels; ++ch)
        preLimiterPointers[ch] = preLimiter[static_cast<std::size_t>(ch)].data();
    // The division rounds down and the added 1 covers the remainder: 612 / 100 + 1 = 7 blocks of
    // 120 floats.
    const std::int32_t blocks = capacity / c.topology.internalBlock + 1;
    std::vector<float> eqRecord(static_cast<std::size_t>(blocks) * 120);
    std::vector<float> limiterGain(static_cast<std::size_t>(capacity * factor));
    std::vector<float> limiterPeak(limiterGain.size());
    std::vector<float> limiterCut(limiterGain.size());

    ChainProbe probe;
    // Without this the probe keeps its defaults and asks for no traces. The audio has to come out
    // the same either way, because both kinds of rendering are compared with one recorded hash.
    if (withProbe)
    {
        probe.frameCapacity = capacity;
        probe.preLimiterCapture = preLimiterPointers;
        probe.oversampledCapacity = capacity * factor;
        probe.limiterGainTrace = limiterGain.data();
        probe.limiterPeakTrace = limiterPeak.data();
        probe.limiterClipTrace = limiterCut.data();
        // A replay bypasses the front, so the compressor, clipper and EQ traces are not requested.
        // The hashing below skips them under the same condition; the two must stay in step, or
        // untouched buffers would enter the hash.
        if (!c.replay)
        {
            probe.compressorGainTrace = compressorGain.data();
            probe.clipperSaturationTrace = clipperSaturation.data();
            probe.eqDynamicsRecord = eqRecord.data();
            probe.blockCapacity = blocks;
        }
    }

    MasteringChain::setParams(*chain, engaged(false));
    // Positions come from the stream's length and not from the calls, so they are the same at
    // every call size. Half the frames is exactly the start of part 4, the clipped passage. The
    // bypass lasts 30 ms inside part 2: at 48 kHz it runs from frame 19200 to 20640, and the
    // change falls at 28800.
    const std::int64_t change = frames / 2;
    const std::int64_t bypassFrom = frames / 3;
    const std::int64_t bypassTo = bypassFrom + static_cast<std::int64_t>(0.03 * rate);
    BitHash traceHash;
    std::int64_t position = 0;
    // Shortens the last call before `end`, so that the next setParams lands on that exact frame.
    // Up to 19200 in calls of 512 this makes 37 full calls and one of 256. Without the split the
    // change would fall on a different frame for each call size and the hashes could not agree.
    auto runTo = [&](std::int64_t end) {
        while (position < end)
        {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(call, end - position));
            float* p[16];
            for (std::int32_t ch = 0; ch < channels; ++ch)
                p[ch] = audio[static_cast<std::size_t>(ch)].data() + position;
            EXPECT_TRUE(MasteringChain::process(*chain, p, channels, n, probe)) << c.name;
            if (withProbe)
            {
                // Only what this call wrote is hashed, because the buffers are reused from their
                // start and hold older values beyond that. The traces enter the hash in turn, call
                // by call, so the trace hash depends on the call size, and only renderings in
                // calls of 512 can be compared with the recorded one.
                const std::int64_t written = probe.framesWritten;
                const std::int64_t oversampled = probe.oversampledFramesWritten;
                for (std::int32_t ch = 0; ch < channels; ++ch)
                    traceHash.add(preLimiter[static_cast<std::size_t>(ch)].data(), written);
                traceHash.add(limiterGain.data(), oversampled);
                traceHash.add(limiterPeak.data(), oversampled);
                traceHash.add(limiterCut.data(), oversampled);
                if (!c.replay)
                {
                    traceHash.add(compressorGain.data(), written);
                    traceHash.add(clipperSaturation.data(), written);
                    traceHash.add(eqRecord.data(), static_cast<std::int64_t>(probe.blocksWritten) * 120);
                }
            }
            position += n;
        }
    };
    runTo(bypassFrom);
    // A copy of the first set with the limiter and the clipper bypassed; everything else stays
    // equal, so the stretch exercises just these two going out and coming back.
    MasteringChainParams bypassed = engaged(false);
    bypassed.bypassLimiter = true;
    bypassed.bypassClipper = true;
    MasteringChain::setParams(*chain, bypassed);
    runTo(bypassTo);
    MasteringChain::setParams(*chain, engaged(false));
    runTo(change);
    MasteringChain::setParams(*chain, engaged(true));
    runTo(frames);

    // Hashed after the whole stream, one full channel after another, so the audio hash does not
    // depend on how the stream was cut into calls.
    BitHash audioHash;
    for (const auto& ch : audio)
        audioHash.add(ch.data(), frames);
    return {audioHash.value, withProbe ? traceHash.value : 0};
}

// Leading zeros are not printed, so a hash can have fewer than 16 digits. Both sides of a
// comparison pass through here, which makes a failure show the hashes in the form the table uses.
std::string hex(std::uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

/** name/rate/channels -> the audio hash and the trace hash. */
const std::map<std::string, Rendering>& recorded()
{
    // Built once, on first use. The rate in a key is a whole number of Hz, and a row holds the
    // audio hash first and the trace hash second. A deliberate change of the sound needs new
    // values in each row it reaches, and so does a change to the material, the parameter sets or
    // the positions of the switches.
    static const std::map<std::string, Rendering> table = {
        {"default/44100/1", {0x7c5419e4a56ef2a8ull, 0x1c497b95bf9dd329ull}},
        {"every/44100/1", {0x8dc4fa24de70830aull, 0xa95486873b863c9aull}},
        {"eq/44100/1", {0x8f5fb0403985ad6dull, 0x4010a54f6ec19f75ull}},
        {"compressor/44100/1", {0x161725db73a46b8dull, 0xdafcc8de1c82acb7ull}},
        {"clipper/44100/1", {0xf623d3a324a08378ull, 0x54d07a391c84b3ffull}},
        {"limiter/44100/1", {0xa500dd520c742be0ull, 0x2fc8b0c4856c977ull}},
        {"dither/44100/1", {0xa6951092596e2a62ull, 0xa7e0927805397b86ull}},
        {"startPeakClip/44100/1", {0xdff405a84c996895ull, 0xe19024b178096c31ull}},
        {"replay/44100/1", {0xd79f9707ccec4bd6ull, 0x1797498e5c2fc490ull}},
        {"default/44100/2", {0xf37909a62ae188f1ull, 0xdcb6ccf9947981e7ull}},
        {"every/44100/2", {0x6b8db22138d584d9ull, 0x66727bfa8dd5149dull}},
        {"eq/44100/2", {0x89f9047bc5f83fc8ull, 0x9e91cc9f49e4d053ull}},
        {"midSide/44100/2", {0xfd14f50173f3573aull, 0xff5fb4ef7e1daab6ull}},
        {"compressor/44100/2", {0xd4f61fba64b8219cull, 0x4982de9a12878e99ull}},
        {"clipper/44100/2", {0x9271b3ad7c480bbdull, 0xe1132ab7a4fed84aull}},
        {"limiter/44100/2", {0x8c882f8264cbe902ull, 0x603858a0118a80c2ull}},
        {"dither/44100/2", {0x6cd42b87eaebd470ull, 0x5a7c6384b70d7af9ull}},
        {"startPeakClip/44100/2", {0x5b4f4a2c4d22879dull, 0x34d18d899850f72eull}},
        {"replay/44100/2", {0x3ea78b453b702348ull, 0xc67c9e58dd118a7full}},
        {"default/48000/1", {0xabf3380d2a9ef1c6ull, 0x855ac4a410c2dd56ull}},
        {"every/48000/1", {0x5539d763b0c143dcull, 0x44a654fd827c1feull}},
        {"eq/48000/1", {0x998a9d34fc291bd2ull, 0xd619259b4bf0bcc3ull}},
        {"compressor/48000/1", {0x3f37ba96759e1e9bull, 0xb6ed4c7f4f96d3b2ull}},
        {"clipper/48000/1", {0xa809251e9836857aull, 0x5b64b81524739600ull}},
        {"limiter/48000/1", {0xe1d72b4f2d4a0cf2ull, 0xe3997762bbe7b59cull}},
        {"dither/48000/1", {0xb47f021117386374ull, 0xa46892864d070036ull}},
        {"startPeakClip/48000/1", {0x9f3157894382a3dull, 0x724e3067020b012full}},
        {"replay/48000/1", {0xcdfe8c17544b0333ull, 0x800f8804c75a3d86ull}},
        {"default/48000/2", {0x8c84e6cbc4dcb4f5ull, 0xe39413fc9233be8bull}},
        {"every/48000/2", {0xc125a6060e15e97cull, 0x6774d83ef8e1ba94ull}},
        {"eq/48000/2", {0x6294d033ab1cd446ull, 0x78e29ebd1fd7da5ull}},
        {"midSide/48000/2", {0x37b908d18abd4ff3ull, 0xefca0ec0abae6bb4ull}},
        {"compressor/48000/2", {0xcbfcdea3fddea965ull, 0xd64a7bf7bcb03de4ull}},
        {"clipper/48000/2", {0x5a64749d8caadac3ull, 0xf46b1a3a2271817full}},
        {"limiter/48000/2", {0xbfdae8847d91562ull, 0xd300e6dbf2984fd8ull}},
        {"dither/48000/2", {0x76a0f75a641416a9ull, 0xcc3c14d5af276275ull}},
        {"startPeakClip/48000/2", {0xf7d9fbfd1c793071ull, 0x36ccc85a6016da9eull}},
        {"replay/48000/2", {0xea617f27195986daull, 0x895a4a1257b3d481ull}},
        {"default/96000/1", {0x85ade975a7b338a9ull, 0xda3c57d8009f9cd2ull}},
        {"every/96000/1", {0x1d54e3788c1df8a1ull, 0x8f7f1a1c94c60812ull}},
        {"eq/96000/1", {0x775c5e9f69f13668ull, 0xab8220db2d1c1882ull}},
        {"compressor/96000/1", {0x69d8bfa455b4972ull, 0x751afdfbe5d32109ull}},
        {"clipper/96000/1", {0x9ca4e05032f5a7fbull, 0x9f9a30fd37a4a264ull}},
        {"limiter/96000/1", {0xfb6f365b9b3dffdbull, 0x4126b20e4ad2c3c7ull}},
        {"dither/96000/1", {0x1c19106212f43201ull, 0xaed4111d96698ccull}},
        {"startPeakClip/96000/1", {0xa41dc54ccd89a81ull, 0x3cad87d7d9e60f9bull}},
        {"replay/96000/1", {0xc4dcd8cf64c32d95ull, 0x8f5009894f5efcc6ull}},
        {"default/96000/2", {0x938ed84567e5da8bull, 0x76ad0d4ad45867daull}},
        {"every/96000/2", {0x9f81c936c40a73a1ull, 0x4e3c33f449d1896cull}},
        {"eq/96000/2", {0x1fc9babca89913f9ull, 0xf22fb2e7abd8f877ull}},
        {"midSide/96000/2", {0x2d70a8f8f73d764bull, 0xee695882d24f5e34ull}},
        {"compressor/96000/2", {0xdfcea628537ac0bull, 0xff02d25dc33c212eull}},
        {"clipper/96000/2", {0x1f97ea61eb12b9a9ull, 0x58fe792f9b49efe6ull}},
        {"limiter/96000/2", {0xb5f2cb121529c8ull, 0x7c17d4606578463bull}},
        {"dither/96000/2", {0x9758aa9f8a130002ull, 0x8550b0aa2227f4dcull}},
        {"startPeakClip/96000/2", {0xdd3d5342433dc558ull, 0x22c934247a489bdull}},
        {"replay/96000/2", {0x6e78dd3928206cfeull, 0x4ffaf0166ecbc53bull}},
        {"oversampled8x48/44100/1", {0xb86123d1bba6df6dull, 0x5203c805132b7b4eull}},
        {"oversampled3x22/44100/1", {0xbf84873088db7233ull, 0xab231f07107e335dull}},
        {"oversampled8x48/44100/2", {0xd1d38cbbe492f516ull, 0xca224f279ca736f4ull}},
        {"oversampled3x22/44100/2", {0xd36cf30e064412e6ull, 0x633907564a5f4a36ull}},
        {"oversampled8x48/48000/1", {0xf7677a2befc3cab1ull, 0x651363a59f299b32ull}},
        {"oversampled3x22/48000/1", {0xbfc4591cacd29200ull, 0xd13986dd3ef9eb84ull}},
        {"oversampled8x48/48000/2", {0xaaf0994938322c99ull, 0x5187e22e3fbcfe95ull}},
        {"oversampled3x22/48000/2", {0x2b55d1e63e1c3ed6ull, 0x75afe925110f37c8ull}},
        {"oversampled8x48/96000/1", {0x8b21084e3b5d9daeull, 0x576f2dc84a3d71cfull}},
        {"oversampled3x22/96000/1", {0xed0126577a8a5d2eull, 0xaef8e54052ddca5cull}},
        {"oversampled8x48/96000/2", {0x48e907ad6b1fb6a3ull, 0x135f4cdad29b7a4full}},
        {"oversampled3x22/96000/2", {0x2fd539a1b2734e7full, 0x97e75c9bb3206234ull}},
    };
    return table;
}

// One run of the suite: a sample rate and a channel count, which also form the end of each key.
struct Setting
{
    double rate;
    std::int32_t channels;
};

class ChainGolden : public ::testing::TestWithParam<Setting>
{
};

// The probed rendering in calls of 512 is checked for audio and traces, then the audio alone at
// four other call sizes. If just the latter fail, the output has come to depend on how the stream
// is cut or on the probe being there.
TEST_P(ChainGolden, EveryStageAtEveryCallSizeRendersTheRecordedBits)
{
    const Setting s = GetParam();
    for (const Case& c : cases(s.channels))
    {
        const std::string key = c.name + "/" + std::to_string(static_cast<int>(s.rate)) + "/" +
                                std::to_string(s.channels);
        const Rendering probed = render(c, s.rate, s.channels, 512, true);
        const auto found = recorded().find(key);
        // A case without a row fails but prints the row in the table's own syntax, ready to be
        // inserted, and the loop goes on to the next case so that one run yields all the missing
        // rows.
        if (found == recorded().end())
        {
            ADD_FAILURE() << "no recorded hashes: {\"" << key << "\", {" << hex(probed.audio) << "ull, "
                          << hex(probed.traces) << "ull}},";
            continue;
        }
        EXPECT_EQ(hex(probed.audio), hex(found->second.audio)) << key << " with a probe";
        EXPECT_EQ(hex(probed.traces), hex(found->second.traces)) << key << " traces";
        // One frame at a time, 100 and 256 frames to match internal block sizes in use, and 4099,
        // which is longer than those blocks and a multiple of none.
        for (std::int32_t call : {1, 100, 256, 4099})
            EXPECT_EQ(hex(render(c, s.rate, s.channels, call, false).audio), hex(found->second.audio))
                << key << " in calls of " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ChainGolden,
                         ::testing::Values(Setting{44100.0, 1}, Setting{44100.0, 2}, Setting{48000.0, 1},
                                           Setting{48000.0, 2}, Setting{96000.0, 1}, Setting{96000.0, 2}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             // Gives names such as 48000HzStereo. GoogleTest accepts only letters,
                             // digits and underscores here, and the names must be unique within
                             // the suite, so a further setting has to differ in whole Hz or in
                             // mono against stereo.
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz" +
                                    (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

} // namespace

/*
 * Checks HumDetector against synthetic audio whose frame counts, stretches and tones can be worked
 * out by hand. passage and joined build the samples at 8 kHz, and detect takes a detector through
 * prepare, one feed and finish, after which the tests read its per-channel results. The expected
 * counts rest on spectrum frames of 32768 samples that start 16384 apart. The refusal tests drive
 * the detector directly because the order of calls matters there: a feed is refused before prepare
 * and after finish.
 */
#include "core/analysis/HumDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::HumDetector;
using korvane::analysis::HumParameters;
using korvane::analysis::HumReason;

constexpr double kRate = 8000.0;

/** `seconds` of white noise at -70 dBFS RMS with a sine of -60 dBFS peak at `hz` (none for 0),
    or digital silence when `silent`. */
std::vector<float> passage(double seconds, double hz, bool silent = false)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
    if (silent)
        return out;
    // The seed is fixed, so a passage of a given length and tone has the same samples in every
    // run.
    std::uint32_t state = 777;
    // Uniform noise with peak A has an RMS of A / sqrt(3), so the peak is raised by sqrt(3) to
    // bring the RMS to -70 dBFS.
    const double white = std::pow(10.0, -70.0 / 20.0) * std::sqrt(3.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits over 2^23 run from 0 to just under 2, and taking 1 off centres the
        // noise on zero.
        double v = white * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
        if (hz > 0)
            v += 1e-3 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
        out[i] = static_cast<float>(v);
    }
    return out;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void detect(HumDetector& d, const std::vector<std::vector<float>>& channels)
{
    ASSERT_TRUE(d.prepare(HumParameters{}, static_cast<std::int32_t>(channels.size()), kRate));
    std::vector<const float*> p;
    for (const auto& c : channels)
        p.push_back(c.data());
    // The frame count comes from the first channel, so the list must not be empty and the other
    // channels must be at least as long.
    ASSERT_TRUE(d.feed(p.data(), static_cast<std::int32_t>(p.size()), static_cast<std::int32_t>(channels[0].size())));
    d.finish();
}

TEST(HumDetector, MainsIntervalsAreMergedSortedAndDisjoint)
{
    HumDetector d;
    ASSERT_TRUE(d.prepare(HumParameters{}, 1, 48000));
    const auto& intervals = d.mainsIntervals();
    // 50..400 Hz and 60..480 Hz, 300 Hz shared by both series.
    ASSERT_EQ(intervals.size(), 15u);
    // Edges round outwards to whole bins: 47 Hz falls at bin 128.3 and gives 128, 53 Hz falls at
    // 144.7 and gives 145.
    EXPECT_EQ(intervals[0], std::make_pair(128, 145)); // 47..53 Hz at 0.366 Hz per bin
    // At least one free bin must lie between neighbours, so intervals that merely touch would fail
    // here too.
    for (std::size_t i = 1; i < intervals.size(); ++i)
        EXPECT_GT(intervals[i].first, intervals[i - 1].second + 1);
    const double binHz = d.windowPlan().binHz;
    const auto covering300 = std::count_if(intervals.begin(), intervals.end(), [&](const auto& iv) {
        return iv.first * binHz <= 297.0 && iv.second * binHz >= 303.0;
    });
    EXPECT_EQ(covering300, 1);
}

TEST(HumDetector, FramesAreClassedAndQuietOnesFormStretches)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        std::int64_t frames, quiet, silent, stretches;
        HumReason reason;
    };
    // 12 s are 96,000 samples, and (96000 - 32768) / 16384 holds 3 whole steps, so 4 frames. The
    // 24 s case has 10; its silence runs from sample 64,000 to 128,000 and contains just the
    // frames starting at 65536 and 81920, while frames that straddle an edge still count as quiet.
    // 4.095 s are 32,760 samples, 8 short of one frame.
    for (const Case& c :
         {Case{"quiet throughout", passage(12, 50), 4, 4, 0, 1, HumReason::oneQuietStretch},
          Case{"digital silence", passage(12, 0, true), 4, 0, 4, 0, HumReason::noQuietStretch},
          Case{"silence between quiet passages", joined({passage(8, 50), passage(8, 0, true), passage(8, 50)}), 10, 8,
               2, 2, HumReason::measured},
          Case{"shorter than the window", passage(4.095, 50), 0, 0, 0, 0, HumReason::noSpectrumFrame}}) {
        HumDetector d;
        detect(d, {c.samples});
        const auto& ch = d.channel(0);
        EXPECT_EQ(ch.frames, c.frames) << c.what;
        EXPECT_EQ(ch.validFrames, c.frames) << c.what;
        EXPECT_EQ(ch.quietFrames, c.quiet) << c.what;
        EXPECT_EQ(ch.silentFrames, c.silent) << c.what;
        EXPECT_EQ(ch.stretches, c.stretches) << c.what;
        EXPECT_EQ(ch.reason, c.reason) << c.what;
    }
}

TEST(HumDetector, AQuietPassageShowsItsToneInEveryFrameAndStretch)
{
    HumDetector d;
    detect(d, {passage(12, 50)});
    const auto& ch = d.channel(0);
    const auto& fifty = ch.stats[0];
    EXPECT_EQ(fifty.stretchFinds, 1);
    EXPECT_EQ(fifty.stretchRejects, 0);
    EXPECT_NEAR(fifty.frameMinHz, 50.0, 0.05);
    EXPECT_LE(fifty.frameMaxHz - fifty.frameMinHz, 0.05);
    EXPECT_EQ(ch.stats[2].frameFinds, 0); // nothing at 60 Hz
    const auto& s = d.stretch(0, 0);
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.startSample, 0);
    // The end is one past the last sample of the fourth frame, 81920, not the end of the 96,000
    // samples fed.
    EXPECT_EQ(s.endSample, 3 * 16384 + 32768);
    EXPECT_EQ(s.frames, 4);
    // The whole-source verdict still finds the tone, but one stretch says nothing of its steadiness.
    EXPECT_TRUE(ch.candidates[0].found);
    EXPECT_NEAR(ch.candidates[0].fundamentalHz, 50.0, 0.05);
    EXPECT_EQ(ch.mains, 0);
}

TEST(HumDetector, AToneTwoHertzOffIsAStretchRejectNotAFind)
{
    // 52 Hz lies inside the 47..53 Hz interval around 50 Hz, so the 50 Hz entry sees the tone and
    // turns it down, while the 60 Hz entry, stats[2], is left untouched.
    HumDetector d;
    detect(d, {passage(12, 52)});
    const auto& fifty = d.channel(0).stats[0];
    EXPECT_EQ(fifty.frameFinds, 0);
    EXPECT_EQ(fifty.stretchFinds, 0);
    EXPECT_EQ(fifty.stretchRejects, 1);
    EXPECT_EQ(d.channel(0).stats[2].stretchRejects, 0);
}

TEST(HumDetector, ANonFiniteSampleHolesOnlyItsChannel)
{
    auto broken = passage(12, 50);
    broken[40000] = std::numeric_limits<float>::quiet_NaN();
    HumDetector d;
    detect(d, {passage(12, 50), broken});
    EXPECT_EQ(d.channel(0).holedFrames, 0);
    // Frames starting at 16384 and 32768 cover sample 40,000 (frame 0 ends at 32768, frame 3 starts at 49152).
    EXPECT_EQ(d.channel(1).holedFrames, 2);
    // Frames 0 and 3 stay usable but are no longer neighbours, so the single stretch becomes two.
    // The holed frames still count in the total of 4.
    EXPECT_EQ(d.channel(1).stretches, 2);
    EXPECT_EQ(d.channel(1).frames, 4);
}

TEST(HumDetector, RefusesWhatItCannotTake)
{
    HumDetector d;
    const float sample = 0.0f;
    const float* one[] = {&sample};
    EXPECT_FALSE(d.feed(one, 1, 1)); // not prepared
    EXPECT_FALSE(d.prepare(HumParameters{}, 0, kRate));
    EXPECT_FALSE(d.prepare(HumParameters{}, 17, kRate));
    EXPECT_FALSE(d.prepare(HumParameters{}, 1, 7999));
    EXPECT_FALSE(d.prepare(HumParameters{}, 1, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(d.ready());
    ASSERT_TRUE(d.prepare(HumParameters{}, 1, kRate));
    const float* two[] = {&sample, &sample};
    EXPECT_FALSE(d.feed(two, 2, 1));
    EXPECT_FALSE(d.feed(one, 1, -1));
    EXPECT_FALSE(d.feed(one, -1, 1));
    const float* missing[] = {nullptr};
    EXPECT_FALSE(d.feed(missing, 1, 1));
    EXPECT_TRUE(d.feed(one, 1, 0));
    EXPECT_TRUE(d.feed(one, 0, 1)); // the channel counts as missing
    // The single frame comes from the feed without channels; the refused feeds and the one of zero
    // frames add nothing.
    EXPECT_EQ(d.spectrum().pushed, 1);
    d.finish();
    EXPECT_TRUE(d.finished());
    EXPECT_FALSE(d.feed(one, 1, 1));
    EXPECT_EQ(d.channel(0).reason, HumReason::noSpectrumFrame);
}

TEST(HumDetector, ATooWideBinIsItsOwnReason)
{
    HumParameters p;
    p.fftOrder = 14; // 0.49 Hz per bin at 8 kHz
    HumDetector d;
    ASSERT_TRUE(d.prepare(p, 1, kRate));
    // 96,000 samples fill several windows of 16384, so the reason cannot be a lack of frames.
    const auto samples = passage(12, 50);
    const float* one[] = {samples.data()};
    ASSERT_TRUE(d.feed(one, 1, static_cast<std::int32_t>(samples.size())));
    d.finish();
    EXPECT_EQ(d.channel(0).reason, HumReason::binTooWide);
}

} // namespace

/*
 * Checks how a source becomes a load command, and how a target and its loudness become device
 * edits. The load tests read back the command's counts, rates and pointers. The wish tests first
 * fix the shares that a loudness or a target key gives, then the edits made from such shares. The
 * last test pins the defaults of the master records.
 */
#include "jobs/MasterRecords.h"
#include "jobs/SourceLoad.h"
#include "jobs/ZoneWishes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orvello::vantrel;
namespace command = korvane::session::command;

TEST(SourceLoad, CommandCarriesChannelsRoundedRateNameAndBits)
{
    // The rate's fraction and the 0x100 bit are there to be dropped: 44100.4 arrives as 44100, and
    // 0x118 as 0x18.
    SourceAudio source{{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}}, 44100.4, 0x118, "song.wav"};
    const SourceLoad load(source);
    const command::Load c = load.command(9);
    EXPECT_EQ(c.id, 9u);
    EXPECT_EQ(c.pcm.channelCount, 2u);
    EXPECT_EQ(c.pcm.frames, 3u);
    EXPECT_EQ(c.pcm.sampleRate, 44100u);
    EXPECT_EQ(c.fileRate, 44100u);
    EXPECT_EQ(c.fromFile, 1u);
    EXPECT_EQ(c.bitDepth, 0x18u);
    EXPECT_EQ(c.name, "song.wav");
    // Equal pointers mean the command borrows the samples, so the source must outlive it.
    EXPECT_EQ(c.pcm.channels[1], source.channels[1].data());

    source.sampleRate = 44100.5;
    EXPECT_EQ(SourceLoad(source).command(1).pcm.sampleRate, 44101u);
}

TEST(SourceLoad, NoChannelsMeansNoFrames)
{
    const SourceAudio empty{{}, 48000, 0, "empty"};
    const command::Load c = SourceLoad(empty).command(1);
    EXPECT_EQ(c.pcm.channelCount, 0u);
    EXPECT_EQ(c.pcm.frames, 0u);
}

TEST(ZoneWishes, ByLoudnessGrowsFromMinus14ToMinus8)
{
    struct Case { double lufs; ZoneWishes wishes; };
    // Loudness outside -14 to -8 gets the nearer end's shares. At -11, halfway, glue is 0.06 and
    // saturation 0.20, while cut is expected at 0.06 and not the plain midpoint 0.055.
    for (const Case& c : {Case{-14, {0.02, 0.00, 0.01}}, Case{-20, {0.02, 0.00, 0.01}}, Case{-8, {0.10, 0.40, 0.10}},
                          Case{-3, {0.10, 0.40, 0.10}}, Case{-11, {0.06, 0.20, 0.06}}}) {
        const ZoneWishes w = ZoneWishes::byLoudness(c.lufs);
        EXPECT_DOUBLE_EQ(w.glue, c.wishes.glue) << c.lufs;
        EXPECT_DOUBLE_EQ(w.saturation, c.wishes.saturation) << c.lufs;
        EXPECT_DOUBLE_EQ(w.cut, c.wishes.cut) << c.lufs;
    }
}

TEST(ZoneWishes, OfTarget)
{
    for (const char* key : {"spotify", "curve4Dense", "own", "lp", "curveNuke"}) {
        const ZoneWishes w = ZoneWishes::of(key, -9.0);
        EXPECT_EQ(w.glue + w.saturation + w.cut, 0.0) << key;
    }
    // At -20 loudness alone would give 0.02, 0 and 0.01, so this key's shares don't follow it.
    const ZoneWishes nuke = ZoneWishes::of("maxNuke", -20.0);
    EXPECT_DOUBLE_EQ(nuke.glue, 0.10);
    EXPECT_DOUBLE_EQ(nuke.saturation, 0.60);
    EXPECT_DOUBLE_EQ(nuke.cut, 0.10);
    EXPECT_DOUBLE_EQ(ZoneWishes::of("cdDynamic", -11.0).saturation, 0.20);
    EXPECT_EQ(ZoneWishes::of("noSuchTarget", std::nullopt).glue, 0.0);
}

TEST(ZoneWishes, EditsOnlyTheWishedShares)
{
    // Taken by reference and advanced once per edit: 4 becomes 5 here, and the two edits below
    // take it to 7.
    std::uint64_t id = 4;
    const auto one = ZoneWishes{0, 0.2, 0}.edits(id);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(id, 5u);
    const auto& edit = std::get<command::EditDevice>(one[0]);
    EXPECT_EQ(edit.id, 4u);
    EXPECT_EQ(edit.device, korvane::session::Device::saturation);
    const auto& saturation = std::get<command::SaturationEdit>(edit.edit);
    EXPECT_EQ(saturation.share, 0.2);
    EXPECT_FALSE(saturation.on || saturation.drive || saturation.mix || saturation.type);

    // A NaN share is skipped like a zero one, and uses up no id.
    const auto all = ZoneWishes{0.1, std::nan(""), 0.05}.edits(id);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::get<command::EditDevice>(all[0]).device, korvane::session::Device::glue);
    EXPECT_EQ(std::get<command::LimiterEdit>(std::get<command::EditDevice>(all[1]).edit).cutShare, 0.05);
    EXPECT_EQ(id, 7u);
}

TEST(MasterRecords, DefaultOrderAsksForGradingOnly)
{
    const MasterOrder order;
    EXPECT_TRUE(order.gradeDamage);
    EXPECT_FALSE(order.clippedConsent || order.warm);
    EXPECT_FALSE(order.lufs || order.tp || order.damageMax || order.driveDb || order.ceilingLufs);
    EXPECT_EQ(FitResult{}.kept, -1);
    // NaN never equals itself, hence isnan.
    EXPECT_TRUE(std::isnan(MasterResult{}.integratedLufs));
}

} // namespace

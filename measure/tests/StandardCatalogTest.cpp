/*
 * Checks that the standard catalog carries the expected loudness targets in a fixed order, and
 * that its verdicts follow from them: -10 LUFS against a target of -14 gives a delta of 4, a gain
 * of -4 and -14 as played.
 */
#include "measure/ServiceCatalog.h"

#include <gtest/gtest.h>

namespace orvello {
namespace {

TEST(StandardCatalog, RowsComeFromTheBuiltInTargets)
{
    const auto catalog = ServiceCatalog::standard();
    const auto& services = catalog.services();
    ASSERT_EQ(services.size(), 9u);
    const TargetRow rows[] = {{-14, -1}, {-11, -2}, {-14, -1}, {-7, -1}, {-16, -1}, {-14, -1}, {-14, -1}, {-15, -1}, {-14, -1}};
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(services[i].row.lufs, rows[i].lufs) << services[i].key;
        EXPECT_EQ(services[i].row.tp, rows[i].tp) << services[i].key;
    }

    LoudnessReport loud;
    loud.integrated = -10.0;
    loud.truePeak = -0.5;
    const auto verdicts = catalog.judge(loud);
    ASSERT_EQ(verdicts.size(), 9u);
    EXPECT_EQ(verdicts[0].key, "spotify");
    EXPECT_EQ(verdicts[0].verdict.delta, 4.0);
    EXPECT_EQ(verdicts[0].verdict.gain, -4.0);
    EXPECT_EQ(verdicts[0].verdict.played, -14.0);
    EXPECT_EQ(verdicts[0].verdict.upward, Upward::notNeeded);
}

TEST(StandardCatalog, LookupsShareTheLoadedConfiguration)
{
    const auto lookup = detail::coreTargets();
    // A copied lookup has to keep answering. Keys match by exact case, so "Spotify" finds nothing.
    const auto copy = lookup;
    ASSERT_TRUE(copy("appleMusic"));
    EXPECT_EQ(copy("appleMusic")->lufs, -16.0);
    EXPECT_FALSE(lookup("Spotify"));
    EXPECT_FALSE(lookup("nowhere"));
}

} // namespace
} // namespace orvello

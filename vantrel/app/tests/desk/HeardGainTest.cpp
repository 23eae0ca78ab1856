/*
 * Checks the gain in dB applied to what is being heard, first from plain loudness values and then
 * from a Desk with its masters. Matched listening compares a master with the original, while a
 * platform judges the played track by its catalogue entry. Cases that can't be judged give 0 dB in
 * the plain form; the Desk form returns an empty optional when the original or a finished master
 * is missing.
 */
#include "vantrel/app/desk/HeardGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace orvello::vantrel;

namespace
{
Loudness at(double lufs, std::optional<double> dbtp = -1.0)
{
    return {lufs, dbtp};
}

// Built once and kept for the whole run, so the references handed to the tests stay valid.
orvello::ServiceCatalog const& standard()
{
    static auto const catalog = orvello::ServiceCatalog::standard();
    return catalog;
}

// -0.0 equals 0.0 and would pass the NEAR check, so the sign bit is tested separately.
void expectGain(double got, double want, std::string const& what)
{
    EXPECT_NEAR(got, want, 1e-9) << what;
    EXPECT_FALSE(std::signbit(got) && got == 0.0) << what << ": minus zero";
}

// Lets the tests use platforms by number, including values such as 9, 42 and 200 that must be
// rejected.
Listening platform(int v)
{
    return static_cast<Listening>(v);
}
} // namespace

TEST(HeardGain, PlatformTable)
{
    EXPECT_FALSE(isPlatform(Listening::matched));
    EXPECT_FALSE(isPlatform(Listening::asIs));
    EXPECT_TRUE(isPlatform(platform(2)));
    EXPECT_TRUE(isPlatform(platform(8)));
    EXPECT_FALSE(isPlatform(platform(9)));
    EXPECT_EQ(platformName(platform(2)), "Spotify");
    EXPECT_EQ(platformName(platform(7)), "Amazon Music");
    EXPECT_EQ(serviceKey(platform(3)), "appleMusic");
    EXPECT_EQ(serviceKey(platform(8)), "deezer");
    EXPECT_EQ(platformName(Listening::matched), "");
    EXPECT_EQ(serviceKey(platform(200)), "");
}

// The gain is original minus master, capped at 0: -14 - (-8) = -6 for the loud one, while the
// quiet one's +2 becomes 0.
TEST(HeardGain, MatchedTurnsLouderMastersDownAndNeverRaises)
{
    auto const& c = standard();
    auto const source = at(-14);
    auto const loud = at(-8);
    auto const quiet = at(-16);
    auto const same = at(-14);
    expectGain(heardGainDb(Listening::matched, c, source, &loud), -6, "louder master");
    expectGain(heardGainDb(Listening::matched, c, source, &quiet), 0, "quieter master");
    expectGain(heardGainDb(Listening::matched, c, source, &same), 0, "equal");
    expectGain(heardGainDb(Listening::matched, c, source, nullptr), 0, "the original");
    expectGain(heardGainDb(Listening::matched, c, Loudness{}, &loud), 0, "partial original");
    expectGain(heardGainDb(Listening::asIs, c, source, &loud), 0, "as is");
    expectGain(heardGainDb(platform(42), c, source, &loud), 0, "unknown listening");
}

TEST(HeardGain, PlatformsJudgeTheTrackPlayed)
{
    auto const& c = standard();
    auto const source = at(-20, -8.0);
    struct Case
    {
        int listening;
        Loudness track;
        double want;
        char const* what;
    };
    // Spotify's results follow from a -14 target and a -1 peak ceiling. A track at -20 wants +6: a
    // peak of -8 ends at -2 and allows it, but a peak of -3 leaves room for only 2.
    for (auto const& k : {Case{2, at(-9), -5, "Spotify, loud master"},
                          Case{2, at(-20, -8.0), 6, "Spotify raises within headroom"},
                          Case{2, at(-20, -3.0), 2, "Spotify raises up to its ceiling"},
                          Case{8, at(-20, -8.0), 0, "Deezer never raises"}})
    {
        expectGain(heardGainDb(platform(k.listening), c, source, &k.track), k.want, k.what);
    }
    // With no master given, source itself is judged, so its -20 is raised by 6.
    expectGain(heardGainDb(platform(2), c, source, nullptr), 6, "the original judged alone");
    expectGain(heardGainDb(platform(2), c, Loudness{}, nullptr), 0, "unknown loudness");
    expectGain(heardGainDb(platform(2), c, at(-14), nullptr), 0, "at the target");

    orvello::ServiceCatalog const lacking({});
    expectGain(heardGainDb(platform(2), lacking, source, nullptr), 0, "a catalogue without the key");
}

// Index 0 is the original, 1 the finished "cd", 2 the "lp" still in progress, and 9 matches
// nothing.
TEST(HeardGain, DeskFormNeedsTheOriginalAndADoneMaster)
{
    auto const& c = standard();
    Desk desk;
    orvello::Measured source;
    source.report.integrated = -14.0;
    source.report.truePeak = -1.0;
    auto& done = desk.add("cd", "CD", 0);
    done.state = code(MasterState::done);
    // The optional must hold a value before the report fields are written through it.
    done.measured = orvello::Measured{};
    done.measured->report.integrated = -8.0;
    done.measured->report.truePeak = -0.3;
    // Added only after done is fully filled in, so nothing relies on that reference once the desk
    // grows.
    desk.add("lp", "LP", 0).state = 1;

    EXPECT_FALSE(heardGainDb(desk, c, nullptr, false, 1));
    EXPECT_FALSE(heardGainDb(desk, c, &source, false, 2)) << "running";
    EXPECT_FALSE(heardGainDb(desk, c, &source, false, 9)) << "unknown";
    // Stops the test here if the optional is empty, since the lines below dereference it.
    ASSERT_TRUE(heardGainDb(desk, c, &source, false, 1));
    expectGain(*heardGainDb(desk, c, &source, false, 1), -6, "matched");
    // The flag marks the original's measurement as partial, so there is nothing to match against
    // and the gain is 0, not empty.
    expectGain(*heardGainDb(desk, c, &source, true, 1), 0, "matched against a partial original");
    expectGain(*heardGainDb(desk, c, &source, false, 0), 0, "the original");
    desk.setListening(platform(2));
    expectGain(*heardGainDb(desk, c, &source, false, 1), -6, "Spotify on the master");
    expectGain(*heardGainDb(desk, c, &source, false, 0), 0, "Spotify on the original");
}

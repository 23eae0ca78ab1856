/*
 * Checks the judging of a loudness report without any audio: the catalogue is built from a table
 * of target rows, and hand-made reports with only loudness, true peak and clip runs are put to it.
 * The first tests cover the construction, with order, names, shared policies and a missing row.
 * The next one follows the arithmetic of each policy from delta over gain to played level. The
 * last one covers the separate sign that tells a probably unmastered mix from a finished one.
 */
#include "measure/ServiceCatalog.h"
#include "measure/reports/UnmasteredSign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace orvello {
namespace {

/** The service rows as the built-in targets document holds them. */
std::optional<TargetRow> builtInRows(std::string_view key)
{
    // The transparent comparison lets find take the string_view directly, without building a
    // string for each lookup.
    static const std::map<std::string, TargetRow, std::less<>> rows {
        {"spotify", {-14, -1}}, {"spotifyLoud", {-11, -2}}, {"youtube", {-14, -1}},
        {"youtubeMusic", {-7, -1}}, {"appleMusic", {-16, -1}}, {"tidal", {-14, -1}},
        {"amazon", {-14, -1}}, {"deezer", {-15, -1}}, {"soundcloud", {-14, -1}},
    };
    const auto found = rows.find(key);
    if (found == rows.end())
        return std::nullopt;
    return found->second;
}

LoudnessReport reportOf(std::optional<double> integrated, std::optional<double> truePeak, int clipRuns = 0)
{
    // Fields not set here keep their defaults, so a case depends only on the three values given.
    LoudnessReport r;
    r.integrated = integrated;
    r.truePeak = truePeak;
    r.clipRuns = clipRuns;
    return r;
}

// Returns a reference into the vector, which therefore has to outlive it. An unknown key throws,
// so a misspelt service in a case fails the test instead of comparing another service's verdict.
const Verdict& verdictOf(const std::vector<ServiceVerdict>& verdicts, const std::string& key)
{
    for (const auto& v : verdicts)
        if (v.key == key)
            return v.verdict;
    throw std::out_of_range(key);
}

TEST(ServiceCatalog, ServicesInDisplayOrder)
{
    const auto catalog = ServiceCatalog::fromTargets(builtInRows);
    const auto& services = catalog.services();
    ASSERT_EQ(services.size(), 9u);
    // The order matters beyond display: verdicts come in the same order, and tests pick them by
    // index.
    const char* keys[] = {"spotify", "spotifyLoud", "youtube", "youtubeMusic", "appleMusic", "tidal", "amazon", "deezer", "soundcloud"};
    const char* names[] = {"Spotify", "Spotify Loud", "YouTube", "YouTube Music", "Apple Music", "Tidal", "Amazon Music", "Deezer", "SoundCloud"};
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(services[i].key, keys[i]);
        EXPECT_EQ(services[i].name, names[i]);
    }
    // Ceiling policies take -1 dBTP, not the row's ceiling; the plain policies are shared.
    EXPECT_EQ(services[1].row.tp, -2.0);
    EXPECT_EQ(services[1].policy->rule().kind, RaiseRule::Kind::withLimiter);
    EXPECT_EQ(services[1].policy->rule().ceiling, -1.0);
    EXPECT_EQ(services[0].policy->rule().kind, RaiseRule::Kind::withinHeadroom);
    // Compares the pointers and not the rules behind them: Spotify and Apple Music each have their
    // own policy object, while the pairs checked below share one.
    EXPECT_NE(services[0].policy, services[4].policy);
    EXPECT_EQ(services[2].policy, services[6].policy);
    EXPECT_EQ(services[2].policy->rule().kind, RaiseRule::Kind::never);
    EXPECT_EQ(services[7].policy, services[8].policy);
    EXPECT_EQ(services[7].policy->rule().kind, RaiseRule::Kind::unknown);
    EXPECT_EQ(services[7].policy->rule().ceiling, 0.0);
}

TEST(ServiceCatalog, MissingRowStopsConstruction)
{
    // Passes on every row but one, so the exception can only come from that gap.
    const auto withoutTidal = [](std::string_view key) -> std::optional<TargetRow> {
        return key == "tidal" ? std::nullopt : builtInRows(key);
    };
    try
    {
        ServiceCatalog::fromTargets(withoutTidal);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        // The message has to name the missing key, since it is all that tells which row of the
        // table to add.
        EXPECT_STREQ(e.what(), "the targets table has no row 'tidal'");
    }
}

TEST(ServiceCatalog, Verdicts)
{
    const auto catalog = ServiceCatalog::fromTargets(builtInRows);
    struct Case
    {
        const char* service;
        std::optional<double> integrated, truePeak;
        double delta, gain, played;
        Upward upward;
    };
    // Delta is loudness minus target, and a positive one is turned down by every service, whatever
    // its rule for raising. For Spotify at -20 with the peak at -6, 6 dB are wanted but only 5 fit
    // under the -1 ceiling, so it plays at -15. Spotify Loud raises by the full 9 and needs its
    // limiter only if the peak would pass -1, as -3 + 9 does and -12 + 9 does not. A peak already
    // above the ceiling gives a gain of 0, not a cut.
    const Case cases[] = {
        {"spotify", -10.0, -1.0, 4.0, -4.0, -14.0, Upward::notNeeded},
        {"spotify", -14.0, -1.0, 0.0, 0.0, -14.0, Upward::notNeeded},
        {"spotify", -20.0, -6.0, -6.0, 5.0, -15.0, Upward::partlyByPeaks},
        {"spotify", -20.0, -9.0, -6.0, 6.0, -14.0, Upward::full},
        {"spotify", -20.0, std::nullopt, -6.0, 6.0, -14.0, Upward::full},
        {"spotifyLoud", -20.0, std::nullopt, -9.0, 9.0, -11.0, Upward::full},
        {"spotifyLoud", -20.0, -3.0, -9.0, 9.0, -11.0, Upward::withLimiter},
        {"spotifyLoud", -20.0, -12.0, -9.0, 9.0, -11.0, Upward::full},
        {"youtubeMusic", -9.0, -1.0, -2.0, 0.0, -9.0, Upward::never},
        {"appleMusic", -20.0, 0.5, -4.0, 0.0, -20.0, Upward::partlyByPeaks},
        {"deezer", -20.0, -9.0, -5.0, 0.0, -20.0, Upward::unknown},
        {"soundcloud", -8.0, 0.0, 6.0, -6.0, -14.0, Upward::notNeeded},
    };
    for (const auto& c : cases)
    {
        const auto verdicts = catalog.judge(reportOf(c.integrated, c.truePeak));
        ASSERT_EQ(verdicts.size(), 9u);
        const auto& v = verdictOf(verdicts, c.service);
        EXPECT_EQ(v.target, builtInRows(c.service)->lufs);
        // Exact comparison works because the inputs are whole numbers or halves, which binary
        // arithmetic keeps without error.
        EXPECT_EQ(v.delta, c.delta) << c.service << " " << *c.integrated;
        EXPECT_EQ(v.gain, c.gain) << c.service << " " << *c.integrated;
        EXPECT_EQ(v.played, c.played) << c.service << " " << *c.integrated;
        EXPECT_EQ(v.upward, c.upward) << c.service << " " << *c.integrated;
    }
    // Without an integrated loudness there is nothing to compare with a target, so the list is
    // empty even though a peak is known.
    EXPECT_TRUE(catalog.judge(reportOf(std::nullopt, -3.0)).empty());
    const auto verdicts = catalog.judge(reportOf(-12.0, -1.0));
    EXPECT_EQ(verdicts[3].key, "youtubeMusic");
    EXPECT_EQ(verdicts[3].name, "YouTube Music");
}

TEST(UnmasteredSign, Hints)
{
    struct Case
    {
        std::optional<double> integrated, truePeak;
        int clipRuns;
        UnmasteredSign sign;
    };
    // No loudness means no sign, whatever the peaks and clip runs say. Loudness also decides
    // whether the other signs count: three clip runs matter at -14, but ten do not at -12.9, and a
    // peak of 1.5 matters at -14 while 2.0 at -8 passes as a loud master. An absent peak does not
    // prevent the quiet sign.
    const Case cases[] = {
        {std::nullopt, 3.0, 10, UnmasteredSign::none},
        {-14.0, 2.5, 0, UnmasteredSign::peaksOver},
        {-16.0, 0.0, 0, UnmasteredSign::quiet},
        {-14.0, 1.5, 0, UnmasteredSign::peaksOver},
        {-14.0, 0.0, 3, UnmasteredSign::clipped},
        {-12.9, 0.0, 10, UnmasteredSign::none},
        {-15.0, std::nullopt, 0, UnmasteredSign::quiet},
        {-8.0, 2.0, 0, UnmasteredSign::none},
    };
    // In the failure message -999 stands for an absent value.
    for (const auto& c : cases)
        EXPECT_EQ(unmasteredSign(reportOf(c.integrated, c.truePeak, c.clipRuns)), c.sign)
            << c.integrated.value_or(-999) << " " << c.truePeak.value_or(-999);
}

} // namespace
} // namespace orvello

/*
 * Pins the exact keys and sentences that the report words give for a verdict, a raise rule and an
 * unmastered mix, so a change of wording or rounding shows up here. The tests build small
 * verdicts, rules and reports by hand and compare text, with no audio read. Values cast from plain
 * numbers check what happens when an enum holds something it does not name.
 */
#include "measure/reports/VerdictWords.h"

#include <gtest/gtest.h>

using orvello::Upward;

namespace
{

// The parameters run target, played, gain, but the braces follow the struct's own order: target, a
// fixed 0.0, gain, played. Swapping two of these doubles would still compile.
orvello::Verdict verdict (double target, double played, double gain, Upward upward)
{
    return { target, 0.0, gain, played, upward };
}

} // namespace

TEST (VerdictWords, Keys)
{
    EXPECT_EQ (orvello::upwardKey (Upward::notNeeded), "not_needed");
    EXPECT_EQ (orvello::upwardKey (Upward::full), "full");
    EXPECT_EQ (orvello::upwardKey (Upward::partlyByPeaks), "partly_by_peaks");
    EXPECT_EQ (orvello::upwardKey (Upward::withLimiter), "with_limiter");
    EXPECT_EQ (orvello::upwardKey (Upward::never), "never");
    EXPECT_EQ (orvello::upwardKey (static_cast<Upward> (5)), "unknown");
    EXPECT_EQ (orvello::upwardKey (static_cast<Upward> (9)), "unknown");
    EXPECT_EQ (orvello::upwardKey (static_cast<Upward> (-1)), "unknown");

    using Kind = orvello::RaiseRule::Kind;
    EXPECT_EQ (orvello::raiseKey (Kind::withinHeadroom), "within_headroom");
    EXPECT_EQ (orvello::raiseKey (Kind::withLimiter), "with_limiter");
    EXPECT_EQ (orvello::raiseKey (Kind::never), "never");
    EXPECT_EQ (orvello::raiseKey (Kind::unknown), "unknown");
    EXPECT_EQ (orvello::raiseKey (static_cast<Kind> (7)), "unknown");

    using Sign = orvello::UnmasteredSign;
    EXPECT_EQ (orvello::unmasteredKey (Sign::none), "none");
    EXPECT_EQ (orvello::unmasteredKey (Sign::quiet), "quiet");
    EXPECT_EQ (orvello::unmasteredKey (Sign::peaksOver), "peaks_over");
    EXPECT_EQ (orvello::unmasteredKey (Sign::clipped), "clipped");
    // An unnamed sign falls back to "none", where the other two key functions fall back to
    // "unknown".
    EXPECT_EQ (orvello::unmasteredKey (static_cast<Sign> (4)), "none");
}

TEST (VerdictWords, WhatItDoes)
{
    struct Case { orvello::Verdict v; const char* text; };
    // "Quieter" is target minus played: -14 - (-15) gives 1.0 dB. Texts round to one decimal, and
    // a gain that rounds to nothing counts as none: -0.04 reads "as it is", while 0.04 under a
    // peak limit reads "no room".
    const Case cases[] = {
        { verdict (-14, -14, -0.04, Upward::notNeeded), "plays it as it is" },
        { verdict (-14, -14, 0.0, Upward::notNeeded), "plays it as it is" },
        { verdict (-14, -14, -3.96, Upward::notNeeded), "turns it down 4.0 dB" },
        { verdict (-14, -14, -4.2, Upward::notNeeded), "turns it down 4.2 dB" },
        { verdict (-14, -14, 6.0, Upward::full), "turns it up 6.0 dB" },
        { verdict (-14, -15, 5.0, Upward::partlyByPeaks), "turns it up 5.0 dB, the peaks stop it: plays 1.0 dB quieter" },
        { verdict (-14, -20, 0.0, Upward::partlyByPeaks), "no room under the peaks: plays 6.0 dB quieter" },
        { verdict (-14, -20, 0.04, Upward::partlyByPeaks), "no room under the peaks: plays 6.0 dB quieter" },
        { verdict (-11, -11, 9.0, Upward::withLimiter), "turns it up 9.0 dB, its limiter takes the peaks" },
        { verdict (-7, -9, 0.0, Upward::never), "never turns it up: plays 2.0 dB quieter" },
        { verdict (-15, -20, 0.0, Upward::unknown), "turning up not measured: may play up to 5.0 dB quieter" },
        { verdict (-15, -20, 0.0, static_cast<Upward> (6)), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvello::whatItDoes (c.v), c.text) << c.text;
}

TEST (VerdictWords, RuleWords)
{
    using Kind = orvello::RaiseRule::Kind;
    EXPECT_EQ (orvello::ruleWords ({ Kind::withinHeadroom, -1.0 }), "raised only until its true peak reaches -1.0 dBTP, no limiter");
    EXPECT_EQ (orvello::ruleWords ({ Kind::withLimiter, -1.0 }), "raised all the way; a limiter at about -1.0 dB takes the peaks");
    EXPECT_EQ (orvello::ruleWords ({ Kind::never, 0.0 }), "never raised: it plays quieter");
    EXPECT_EQ (orvello::ruleWords ({ Kind::unknown, 0.0 }), "not measured whether it is raised");
    // An unnamed kind gives empty words here, although raiseKey answers "unknown" for one.
    EXPECT_EQ (orvello::ruleWords ({ static_cast<Kind> (4), 0.0 }), "");
}

TEST (VerdictWords, UnmasteredWordsAndNoVerdict)
{
    orvello::LoudnessReport r;
    r.seconds = 0.3;
    EXPECT_EQ (orvello::unmasteredWords (r), "");
    EXPECT_EQ (orvello::noVerdictBecause (r), "the file is shorter than 0.4 s");
    // Exactly 0.4 s is long enough, so the reason moves on to loudness, which the report has not
    // been given yet.
    r.seconds = 0.4;
    EXPECT_EQ (orvello::noVerdictBecause (r), "the file is silent or quieter than -70 LUFS");

    r.integrated = -16.04;
    r.truePeak = 0.0;
    EXPECT_EQ (orvello::noVerdictBecause (r), "");
    EXPECT_EQ (orvello::unmasteredWords (r), "Looks like an unmastered mix: it is at -16.0 LUFS.");

    // One report is changed step by step, so each step must undo the sign before it: -14.0 removes
    // the quiet sign and leaves the peak, 2.46 shown as +2.5.
    r.integrated = -14.0;
    r.truePeak = 2.46;
    EXPECT_EQ (orvello::unmasteredWords (r), "Looks like an unmastered mix: peaks at +2.5 dBTP, no limiter.");

    r.truePeak = 0.0;
    r.clipRuns = 12;
    EXPECT_EQ (orvello::unmasteredWords (r), "Looks like an unmastered mix: it clips in 12 places.");

    // The 12 clipped runs are still set; the louder -12.9 LUFS alone silences the words.
    r.integrated = -12.9;
    EXPECT_EQ (orvello::unmasteredWords (r), "");
}

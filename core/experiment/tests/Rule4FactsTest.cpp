/*
 * Pins the exact English wording of the rule-4 facts and the thresholds at which a gain or limiter
 * figure is left out. Each fact is built from plain numbers, rendered through Text and compared as
 * a whole string, so a change of wording, rounding or spacing fails here. Other languages are only
 * checked for placeholders left unfilled.
 */
#include "core/experiment/Rule4Facts.h"

#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using korvane::session::DeliveryMode;
using korvane::session::detail::rule4AsIsFact;
using korvane::session::detail::rule4AsIsTooHotFact;
using korvane::session::detail::rule4QuietFact;
using korvane::session::detail::rule4QuietHeldFact;
using korvane::session::text::Lang;
using korvane::session::text::Text;

// Goes between a number and its unit so that they do not break across lines; a plain space in the
// expected text would not match.
const std::string kNbsp = "\u00a0";

std::string en(const korvane::session::text::Fact& f) { return Text::text(f, Lang::en); }

double kNaN() { return std::nan(""); }

TEST(Rule4Facts, TheAsIsAndQuietSentences)
{
    // The expected text uses the typographic minus sign, not the ASCII hyphen, so the two must not
    // be swapped when editing.
    EXPECT_EQ(en(rule4AsIsFact(-9.0, DeliveryMode::asIs, 0.0, 0.0)),
              "The source is already at or above the as-is level of −9.0" + kNbsp + "LUFS: delivered as is, bit for bit.");
    EXPECT_EQ(en(rule4AsIsFact(-9.0, DeliveryMode::peaksOnly, 0.65, 0.0)),
              "The source is already at or above the as-is level of −9.0" + kNbsp + "LUFS: peaks only, limiter 0.7" + kNbsp + "dB.");
    // Less than 0.05 dB of gain is not worth its own words.
    EXPECT_EQ(en(rule4AsIsFact(-9.0, DeliveryMode::peaksOnly, 0.65, -0.04)),
              en(rule4AsIsFact(-9.0, DeliveryMode::peaksOnly, 0.65, 0.0)));
    // The gain of -0.35 must read 0.4: halves round away from zero by their decimal value. The
    // nearest double lies just under 0.35, so plain one-digit printf formatting would give 0.3.
    EXPECT_EQ(en(rule4AsIsFact(-9.0, DeliveryMode::peaksOnly, 1.0, -0.35)),
              "The source is already at or above the as-is level of −9.0" + kNbsp + "LUFS: peaks only, limiter 1.0" + kNbsp +
                  "dB, the rest by gain −0.4" + kNbsp + "dB.");
    // The same rounding case: 2.65 is stored slightly low but has to read 2.7.
    EXPECT_EQ(en(rule4AsIsTooHotFact(-9.0, 2.65)),
              "The source is already at or above the as-is level of −9.0" + kNbsp + "LUFS, but its peaks are 2.7" + kNbsp +
                  "dB over the ceiling: mastered.");
    EXPECT_EQ(en(rule4QuietFact(-16.0, 2.0, 0.5)), "Target −16.0" + kNbsp + "LUFS is a ceiling: gain 2.0" + kNbsp +
                                                       "dB, limiter 0.5" + kNbsp + "dB on the peaks, nothing else.");
    EXPECT_EQ(en(rule4QuietHeldFact(2.0, 0.8)),
              "The limiter stops at 2.0" + kNbsp + "dB: the master stays 0.8" + kNbsp + "LU under the target.");
    // Covers one fact with both limiter and gain and one held at the allowance.
    for (const auto& f : {rule4AsIsFact(-9.0, DeliveryMode::peaksOnly, 1.0, -0.35), rule4QuietHeldFact(2.0, 0.8)})
        EXPECT_TRUE(Text::complete(f));
}

TEST(Rule4Facts, ALimiterThatTookNothingShownIsNotNamed)
{
    // A limiter that would read 0.0 dB did not work: only the gain is named. At 0.05 dB it reads
    // 0.1 dB and is named.
    for (const double limiter : {0.0, 0.049, kNaN()}) {
        EXPECT_EQ(en(rule4AsIsFact(-10.1, DeliveryMode::peaksOnly, limiter, -2.0)),
                  "The source is already at or above the as-is level of −10.1" + kNbsp + "LUFS: gain −2.0" + kNbsp +
                      "dB only.")
            << limiter;
        EXPECT_EQ(en(rule4QuietFact(-14.0, -6.0, limiter)),
                  "Target −14.0" + kNbsp + "LUFS is a ceiling: gain −6.0" + kNbsp + "dB, nothing else.")
            << limiter;
        // The quiet sentence takes gain in both directions, so a raise is checked as well as the
        // cut above.
        EXPECT_EQ(en(rule4QuietFact(-14.0, 3.5, limiter)),
                  "Target −14.0" + kNbsp + "LUFS is a ceiling: gain 3.5" + kNbsp + "dB, nothing else.")
            << limiter;
    }
    // Exactly 0.05 is on the naming side of the threshold, and the sentence changes form with it:
    // the gain becomes the rest after the limiter instead of the only step.
    EXPECT_EQ(en(rule4AsIsFact(-10.1, DeliveryMode::peaksOnly, 0.05, -2.0)),
              "The source is already at or above the as-is level of −10.1" + kNbsp + "LUFS: peaks only, limiter 0.1" +
                  kNbsp + "dB, the rest by gain −2.0" + kNbsp + "dB.");
    EXPECT_EQ(en(rule4QuietFact(-14.0, -6.0, 0.05)),
              "Target −14.0" + kNbsp + "LUFS is a ceiling: gain −6.0" + kNbsp + "dB, limiter 0.1" + kNbsp +
                  "dB on the peaks, nothing else.");
    for (const auto& f : {rule4AsIsFact(-10.1, DeliveryMode::peaksOnly, 0.0, -2.0), rule4QuietFact(-14.0, -6.0, 0.0)})
        for (int lang = 0; lang < 12; ++lang)
            EXPECT_EQ(Text::text(f, static_cast<Lang>(lang)).find("{"), std::string::npos) << lang;
}

} // namespace

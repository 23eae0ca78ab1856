/*
 * Tables of inputs with their exact expected strings pin how numbers are rounded, signed and given
 * units for display. Each test compares whole strings and prints the input on a mismatch. The
 * tests share no state, so they can run in any order.
 */
#include "measure/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

TEST (NumberText, Fixed)
{
    // A negative value that rounds to zero loses its sign: -0.04 at one decimal is "0.0", while
    // -0.05 is "-0.1". The exact tie 0.25 goes to the even digit, "0.2".
    struct Case { double value; int decimals; const char* text; };
    const Case cases[] = {
        { -0.04, 1, "0.0" }, { -0.05, 1, "-0.1" }, { 0.04, 1, "0.0" }, { -9.84, 1, "-9.8" },
        { -0.004, 2, "0.00" }, { -0.4, 0, "0" }, { -14.0, 0, "-14" }, { 0.25, 1, "0.2" },
        { 1234.5678, 3, "1234.568" },
        { std::numeric_limits<double>::quiet_NaN(), 1, "nan" },
        { std::numeric_limits<double>::infinity(), 1, "inf" },
        { -std::numeric_limits<double>::infinity(), 2, "-inf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvello::fixed (c.value, c.decimals), c.text) << c.value << " " << c.decimals;

    // Written in full, 1e300 has 301 digits before the point; the text must stop at 63 characters.
    EXPECT_EQ (orvello::fixed (1e300, 1).size(), 63u);
}

TEST (NumberText, SignedFixed)
{
    struct Case { double value; const char* text; };
    // Neither zero nor a value that rounds to zero carries a sign.
    const Case cases[] = {
        { 0.0, "0.0" }, { -0.0, "0.0" }, { -0.02, "0.0" }, { 0.02, "0.0" }, { 0.3, "+0.3" },
        { 1.5, "+1.5" }, { -2.0, "-2.0" }, { -0.05, "-0.1" }, { 4.2, "+4.2" },
        { std::numeric_limits<double>::infinity(), "+inf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvello::signedFixed (c.value, 1), c.text) << c.value;
}

TEST (NumberText, FixedOrNa)
{
    EXPECT_EQ (orvello::fixedOrNa (std::nullopt, 1), "n/a");
    EXPECT_EQ (orvello::fixedOrNa (-0.01, 1), "0.0");
    EXPECT_EQ (orvello::fixedOrNa (-23.456, 2), "-23.46");
}

TEST (NumberText, Minutes)
{
    struct Case { double seconds; const char* text; };
    // Rounding to whole seconds comes before the split into fields, so 59.5 gives "1:00" rather
    // than "0:60", and 3599.5 already shows hours.
    const Case cases[] = {
        { 0.0, "0:00" }, { 0.4, "0:00" }, { 59.5, "1:00" }, { 187.0, "3:07" }, { 3599.4, "59:59" },
        { 3599.5, "1:00:00" }, { 3600.0, "1:00:00" }, { 3725.0, "1:02:05" }, { 36000.0, "10:00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvello::minutes (c.seconds), c.text) << c.seconds;
}

TEST (NumberText, Kilohertz)
{
    struct Case { double hz; const char* text; };
    // A whole number of kilohertz drops its decimal; others round to one, so 22.05 shows as 22.1.
    const Case cases[] = {
        { 44100.0, "44.1 kHz" }, { 48000.0, "48 kHz" }, { 88200.0, "88.2 kHz" }, { 8000.0, "8 kHz" },
        { 0.0, "0 kHz" }, { 192000.0, "192 kHz" }, { 22050.0, "22.1 kHz" }, { 768000.0, "768 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvello::kilohertz (c.hz), c.text) << c.hz;
}

TEST (NumberText, ChannelWords)
{
    EXPECT_EQ (orvello::channelWords (1), "mono");
    EXPECT_EQ (orvello::channelWords (2), "stereo");
    EXPECT_EQ (orvello::channelWords (6), "6 channels");
}

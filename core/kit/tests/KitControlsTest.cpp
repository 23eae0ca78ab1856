/*
 * Pins the Kit's control functions to worked numbers: travel, position and value, typed input,
 * heat and the mono bass zones. The tests call static functions with a term and share no state, so
 * they can run in any order. Most expected values are compared exactly, because snapping and
 * clamping have to land on one particular double. The last test repeats the calls on a thread
 * whose floating-point mode has been changed and expects a refusal wherever a status is returned.
 */
#include "core/kit/Kit.h"
#include "core/text/Terms.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <thread>
#include <xmmintrin.h>

namespace korvane::session {
namespace {

using text::Lang;
namespace terms = text::terms;

TEST(KitControls, TravelOfAKnob)
{
    const KitTravel width = Kit::travel(terms::fieldMonoBassWidth);
    EXPECT_EQ(width.status, KitStatus::ok);
    EXPECT_EQ(width.from, 0.0);
    EXPECT_EQ(width.to, 1.0);
    EXPECT_EQ(width.step, 0.05);
    // The slope and the needles have no travel, so asking for one is invalid rather than an empty
    // range.
    EXPECT_EQ(Kit::travel(terms::fieldHpfSlope).status, KitStatus::invalid);
    EXPECT_EQ(Kit::travel(terms::fieldLimiterNeedles).status, KitStatus::invalid);
    const KitTravel tilt = Kit::travel(terms::fieldTiltDb);
    EXPECT_EQ(tilt.from, -3.0);
    EXPECT_EQ(tilt.to, 3.0);
}

TEST(KitControls, PositionAndValueAt)
{
    // The travel runs from -25 to -5, so -14 sits at (25 - 14) / 20 = 0.55. The next two values
    // lie outside it and clamp to the ends.
    EXPECT_DOUBLE_EQ(Kit::position(terms::fieldTargetLufs, -14.0).value, 0.55);
    EXPECT_EQ(Kit::position(terms::fieldTargetLufs, -30.0).value, 0.0);
    EXPECT_EQ(Kit::position(terms::fieldTargetLufs, 0.0).value, 1.0);
    EXPECT_EQ(Kit::position(terms::fieldTargetLufs, NAN).status, KitStatus::invalid);
    struct Case {
        double position, value;
    };
    // Positions snap to the 0.05 step: 0.51 falls back to 0.5, while 0.525, halfway between two
    // steps, goes up to 0.55. Positions outside 0 to 1 clamp instead of failing.
    for (const Case c : {Case{0.5, 0.5}, Case{0.51, 0.5}, Case{0.525, 0.55}, Case{-3, 0.0}, Case{7, 1.0}}) {
        const KitValue v = Kit::valueAt(terms::fieldMonoBassWidth, c.position);
        EXPECT_EQ(v.status, KitStatus::ok) << c.position;
        EXPECT_EQ(v.value, c.value) << c.position;
    }
    // Written as the arithmetic rather than as -14, so that the expected double carries the same
    // rounding in this exact comparison.
    EXPECT_EQ(Kit::valueAt(terms::fieldTargetLufs, 0.55).value, -25.0 + 20.0 * 0.55);
    EXPECT_EQ(Kit::valueAt(terms::fieldTargetLufs, INFINITY).status, KitStatus::invalid);
    // The middle of -3 to 3 is zero. An equality check would also accept -0.0, so the sign bit is
    // tested.
    EXPECT_FALSE(std::signbit(Kit::valueAt(terms::fieldTiltDb, 0.5).value));
}

TEST(KitControls, ParseTypedValues)
{
    struct Case {
        const char* text;
        text::Term term;
        KitVerdict verdict;
        double value;
    };
    // An unsigned "14" is taken as -14 for the loudness target, while "+14" keeps its sign.
    // Accepted values snap to the step, with 0.075 going up to 0.1. Text that is no number is
    // `unreadable`; a number that is not allowed, such as a slope of 20, is `refused`.
    const Case cases[] = {
        {"14", terms::fieldTargetLufs, KitVerdict::accepted, -14.0},
        {"+14", terms::fieldTargetLufs, KitVerdict::accepted, 14.0},
        {"  -14", terms::fieldTargetLufs, KitVerdict::accepted, -14.0},
        {"20", terms::fieldGlueThresholdDb, KitVerdict::accepted, -20.0},
        {"0.07", terms::fieldSaturationMix, KitVerdict::accepted, 0.05},
        {"0.075", terms::fieldSaturationMix, KitVerdict::accepted, 0.1},
        {"-0.075", terms::fieldSaturationMix, KitVerdict::refused, 0.0},
        {"30000", terms::fieldHpfFq, KitVerdict::refused, 0.0},
        {"5", terms::fieldHpfFq, KitVerdict::accepted, 5.0},
        {"18", terms::fieldHpfSlope, KitVerdict::accepted, 18.0},
        {"20", terms::fieldHpfSlope, KitVerdict::refused, 0.0},
        {"18.5", terms::fieldHpfSlope, KitVerdict::refused, 0.0},
        {"abc", terms::fieldTargetLufs, KitVerdict::unreadable, 0.0},
        {"7", terms::fieldGlueRatio, KitVerdict::accepted, 7.0},
        {"11", terms::fieldGlueRatio, KitVerdict::refused, 0.0},
    };
    for (const Case& c : cases) {
        const KitParse p = Kit::parse(c.text, Lang::en, c.term, 48000);
        // The status stays ok even for refused text: it judges the call, and the verdict judges
        // what was typed.
        EXPECT_EQ(p.status, KitStatus::ok) << c.text;
        EXPECT_EQ(p.verdict, c.verdict) << c.text;
        // The 0.0 in the other rows is not compared.
        if (c.verdict == KitVerdict::accepted)
            EXPECT_EQ(p.value, c.value) << c.text;
    }
    EXPECT_EQ(Kit::parse("14", static_cast<Lang>(12), terms::fieldTargetLufs, 48000).status, KitStatus::invalid);
    EXPECT_EQ(Kit::parse("14", Lang::en, terms::fieldLimiterNeedles, 48000).status, KitStatus::invalid);
    // German text uses a decimal comma; the value then snaps just as "0.07" does in English.
    const KitParse german = Kit::parse("0,07", Lang::de, terms::fieldSaturationMix, 48000);
    EXPECT_EQ(german.verdict, KitVerdict::accepted);
    EXPECT_EQ(german.value, 0.05);
}

TEST(KitControls, HeatOutsideTheComfortWindow)
{
    struct Case {
        text::Term term;
        double value;
        int side;
        double amount;
    };
    // The amount is the distance past the window's edge as a share of the way to the end of the
    // travel. For the loudness target, -16 is 1 past -15 with 10 to go until -25, hence 0.1; -30
    // lies beyond the end and stops at 1. The edges -15 and -13 themselves are still comfortable.
    const Case cases[] = {
        {terms::fieldTargetLufs, -16.0, -1, 0.1}, {terms::fieldTargetLufs, -30.0, -1, 1.0},
        {terms::fieldTargetLufs, -15.0, 0, 0.0},  {terms::fieldTargetLufs, -13.0, 0, 0.0},
        {terms::fieldHpfFq, 28.0, -1, 0.5},       {terms::fieldHpfFq, 60.0, 1, 1.0},
        {terms::fieldGlueUpToDb, -1.0, -1, 1.0},  {terms::fieldTiltDb, 2.25, 1, 0.5},
        {terms::fieldBandsMud, -2.25, -1, 0.5},   {terms::fieldGlueReleaseMs, 650.0, 1, 0.5},
    };
    for (const Case& c : cases) {
        const KitHeat h = Kit::heat(c.term, c.value);
        EXPECT_EQ(h.status, KitStatus::ok) << c.term << " " << c.value;
        EXPECT_TRUE(h.known);
        EXPECT_EQ(h.side, c.side) << c.term << " " << c.value;
        EXPECT_NEAR(h.amount, c.amount, 1e-12) << c.term << " " << c.value;
    }
    const KitHeat width = Kit::heat(terms::fieldMonoBassWidth, 0.4);
    EXPECT_EQ(width.status, KitStatus::ok);
    // A knob without a comfort window is a normal answer, told apart from an error by `known`.
    EXPECT_FALSE(width.known);
    EXPECT_EQ(Kit::heat(terms::fieldHpfFq, NAN).status, KitStatus::invalid);
}

TEST(KitControls, MonoBassZones)
{
    const KitZones z = Kit::monoZones();
    EXPECT_EQ(z.clubFromHz, 80.0);
    EXPECT_EQ(z.clubToHz, 120.0);
    EXPECT_EQ(z.vinylFromHz, 120.0);
    EXPECT_EQ(z.vinylToHz, 200.0);
    // The zones include their ends and share 120 Hz, so both bits are set there: 1 + 2 = 3.
    EXPECT_EQ(Kit::monoZonesAt(120.0), 3u);
    EXPECT_EQ(Kit::monoZonesAt(100.0), 1u);
    EXPECT_EQ(Kit::monoZonesAt(150.0), 2u);
    EXPECT_EQ(Kit::monoZonesAt(79.9), 0u);
    EXPECT_EQ(Kit::monoZonesAt(NAN), 0u);
}

// The control register belongs to a thread, so the changed mode ends with the worker and cannot
// leak into other tests. The result type must be default constructible, since it exists before the
// thread starts.
template <class F>
auto onFlushingThread(F f)
{
    decltype(f()) result{};
    std::thread t([&] {
        // Sets the flush-to-zero bit of MXCSR and keeps the other bits.
        _mm_setcsr(_mm_getcsr() | 0x8000u);
        result = f();
    });
    // The worker writes `result` through a reference, so it may be read only after the join.
    t.join();
    return result;
}

THREADED_TEST(KitControls, AnUnfitEnvironmentIsRefused)
{
    EXPECT_EQ(onFlushingThread([] { return Kit::travel(terms::fieldTiltDb).status; }), KitStatus::environment);
    EXPECT_EQ(onFlushingThread([] { return Kit::position(terms::fieldTiltDb, 0).status; }), KitStatus::environment);
    EXPECT_EQ(onFlushingThread([] { return Kit::valueAt(terms::fieldTiltDb, 0).status; }), KitStatus::environment);
    const KitParse p = onFlushingThread([] { return Kit::parse("1", Lang::en, terms::fieldTiltDb, 48000); });
    EXPECT_EQ(p.status, KitStatus::environment);
    EXPECT_EQ(p.verdict, KitVerdict::unreadable);
    EXPECT_EQ(onFlushingThread([] { return Kit::heat(terms::fieldTiltDb, 0).status; }), KitStatus::environment);
    EXPECT_EQ(onFlushingThread([] { return Kit::monoZones().status; }), KitStatus::environment);
    // Returns a bare mask with no room for a status, so it still answers in this mode.
    EXPECT_EQ(onFlushingThread([] { return Kit::monoZonesAt(120.0); }), 3u);
    std::array<char, 128> out{};
    // The fill shows afterwards that the refused call wrote nothing at the start of the buffer.
    out.fill('#');
    EXPECT_EQ(onFlushingThread([&] { return Kit::text(R"({"args": [], "FactId": 19})", Lang::en, out).status; }),
              KitStatus::environment);
    EXPECT_EQ(out[0], '#');
}

} // namespace
} // namespace korvane::session

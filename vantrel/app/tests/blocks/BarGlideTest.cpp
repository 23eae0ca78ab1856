/*
 * Checks the progress bar's glide by passing it clock times by hand, so no test waits for real
 * time. A job is started, reports and ticks follow with rising, equal or broken times, and the
 * fields are read after each step.
 */
#include "vantrel/app/blocks/BarGlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvello::vantrel;

TEST(BarGlide, FirstSpeedGuessFromTheTrackLength)
{
    struct Case
    {
        double seconds, speed;
    };
    // A 60 s track gives 1 / 5.25, about 0.19 of the bar per second. For 2 s the formula would
    // give 5.7, so the expected 0.5 is a cap; zero and negative lengths get it too.
    for (auto const c : {Case{60, 1.0 / (0.0875 * 60)}, Case{2, 0.5}, Case{0, 0.5}, Case{-3, 0.5}})
    {
        BarGlide g;
        g.start(7, c.seconds, 10.0);
        EXPECT_NEAR(g.speed, c.speed, 1e-12) << c.seconds;
        EXPECT_EQ(g.job, 7u);
        EXPECT_EQ(g.shown, 0);
    }
    BarGlide g;
    g.start(1, 60, 0);
    EXPECT_NEAR(g.speed, 0.190476, 1e-6);
}

TEST(BarGlide, NothingBeforeStart)
{
    BarGlide g;
    g.report(0.5, 1);
    g.tick(2, true);
    EXPECT_EQ(g.shown, 0);
    EXPECT_EQ(g.reported, 0);
}

TEST(BarGlide, ReportsClampNeverFallAndCloseOnesKeepTheSpeed)
{
    BarGlide g;
    g.start(1, 60, 0);
    double const first = g.speed;
    g.report(0.2, 1.0);
    EXPECT_EQ(g.reported, 0.2);
    EXPECT_NE(g.speed, first);
    double const blended = g.speed;
    g.report(0.25, 1.05);
    EXPECT_EQ(g.reported, 0.25);
    EXPECT_EQ(g.speed, blended) << "50 ms after the last estimate";
    // A lower report and a NaN leave the value alone, and 1.5 is cut to 1.
    g.report(0.1, 2.0);
    EXPECT_EQ(g.reported, 0.25);
    g.report(std::numeric_limits<double>::quiet_NaN(), 3.0);
    EXPECT_EQ(g.reported, 0.25);
    g.report(1.5, 4.0);
    EXPECT_EQ(g.reported, 1.0);
}

TEST(BarGlide, ShownStaysNearTheReportAndFillsWhenFinished)
{
    BarGlide g;
    g.start(1, 2, 0);
    g.report(0.3, 0.2);
    // Set by hand, so that the run below does not depend on the estimate.
    g.speed = 0.5;
    double now = 0.2;
    double last = 0;
    for (int i = 0; i < 300; ++i)
    {
        now += 1.0 / 30;
        g.tick(now, false);
        // The bar may lead the report of 0.3 by 0.02 at most.
        EXPECT_LE(g.shown, 0.32 + 1e-12);
        EXPECT_GE(g.shown, last);
        last = g.shown;
    }
    EXPECT_GT(g.shown, 0.31);

    // With that lead the bar would pass the end, so until the job is finished it has to stop at
    // 0.999.
    g.report(0.9995, now);
    for (int i = 0; i < 300; ++i)
    {
        now += 1.0 / 30;
        g.tick(now, false);
        EXPECT_LE(g.shown, 0.999);
    }
    now += 0.05;
    g.tick(now, true);
    EXPECT_EQ(g.shown, 1.0);

    BarGlide fresh;
    fresh.start(2, 60, 0);
    fresh.tick(0.05, true);
    // Half the bar in 0.05 s, so a finished job fills from empty in 0.1 s.
    EXPECT_NEAR(fresh.shown, 0.5, 1e-12);
    fresh.tick(0.1, true);
    EXPECT_EQ(fresh.shown, 1.0) << "full within ticks of a tenth of a second";
    fresh.tick(0.2, true);
    EXPECT_EQ(fresh.shown, 1.0);
}

TEST(BarGlide, ALongPauseTicksAsATenthOfASecond)
{
    BarGlide paused, short_;
    for (auto* g : {&paused, &short_})
    {
        g->start(1, 60, 0);
        g->report(0.5, 0);
    }
    paused.tick(5.0, false);
    short_.tick(0.1, false);
    // The pause's estimate may reach further ahead, but the step is that of 0.1 s.
    EXPECT_NEAR(paused.shown, short_.shown, 0.02);
    // The bound is the top speed of 0.5 over 0.1 s, although 5 s have passed.
    EXPECT_LE(paused.shown, 0.5 * 0.1 + 1e-12);

    BarGlide back;
    back.start(1, 60, 10);
    back.report(0.5, 10);
    back.tick(9, false);
    EXPECT_EQ(back.shown, 0) << "a clock going back counts as no time";
    EXPECT_EQ(back.tickedAt, 10);
    // A NaN time moves nothing, even with the job finished.
    back.tick(std::numeric_limits<double>::quiet_NaN(), true);
    EXPECT_EQ(back.shown, 0);
    EXPECT_EQ(back.tickedAt, 10);
}

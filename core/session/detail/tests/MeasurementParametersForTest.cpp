/*
 * Checks the measurement parameters derived from a source's channel count, length and rate; no
 * samples are involved. Fixed engine values are compared directly, and capacities are tried on a
 * three-minute source, on 100 frames and around the border of a 10 ms block. One test hands the
 * parameters on to storageFor to check the sizes that follow from them.
 */
#include "core/session/records/measurement/MeasurementPlan.h"

#include "core/session/records/Answer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using korvane::session::Analyzer;
using korvane::session::AnswerCode;
using korvane::session::Pcm;
using korvane::session::detail::MeasurementPlan;

Pcm shape(std::uint32_t channels, std::uint64_t frames, std::uint32_t rate)
{
    return Pcm{nullptr, channels, frames, rate};
}

TEST(MeasurementParametersFor, LowEndOrderFollowsTheRate)
{
    struct Case
    {
        std::uint32_t rate;
        std::int32_t order;
    };
    // The order grows with the rate so that a bin stays 0.34 to 0.37 Hz wide: 48000 / 2^17 and
    // 96000 / 2^18 both give 0.366. At 8000 Hz it does not fall below 17.
    for (const Case c : {Case{44100, 17}, Case{48000, 17}, Case{88200, 18}, Case{96000, 18}, Case{192000, 19},
                         Case{8000, 17}})
    {
        const auto p = MeasurementPlan::parametersFor(shape(2, 8640000, c.rate));
        EXPECT_EQ(p.lowEnd.fftOrder, c.order) << c.rate;
        EXPECT_EQ(p.infraLow.fftOrder, c.order) << c.rate;
        EXPECT_EQ(p.lowEnd150.fftOrder, c.order) << c.rate;
    }
}

TEST(MeasurementParametersFor, EngineValuesAndDerivedCapacities)
{
    const auto p = MeasurementPlan::parametersFor(shape(2, 8640000, 48000));
    EXPECT_EQ(p.lowEnd.crossoverHz, 120.0);
    EXPECT_EQ(p.lowEnd.lowNoteHz, 10.0);
    EXPECT_EQ(p.lowEnd.highNoteHz, 500.0);
    EXPECT_EQ(p.lowEnd.noteTopHz, 300.0);
    EXPECT_EQ(p.lowEnd.lowestNoteFromHz, 30.0);
    EXPECT_EQ(p.lowEnd.dutyThresholdDb, 20.0);
    EXPECT_EQ(p.lowEnd.hopCapacity, 18001u);
    EXPECT_EQ(p.infraLow.crossoverHz, 30.0);
    EXPECT_EQ(p.lowEnd150.crossoverHz, 150.0);
    EXPECT_EQ(p.lowEnd150.lowNoteHz, 10.0);
    EXPECT_EQ(p.clipRunCapacity, 65536);
    EXPECT_EQ(p.bursts.eventCapacity, 16384);
    EXPECT_EQ(p.forensics.distinctLimit, 65536);
    // 8640000 frames hold 131 whole hops of 65536, and there is room for one more.
    EXPECT_EQ(p.hum.stretchCapacity, 132);
    EXPECT_EQ(p.crest.hopMs, 100.0);
    EXPECT_EQ(p.crest.bandEdgesHz[1], 2000.0);
    EXPECT_EQ(p.crest.blockHops, 4);
    EXPECT_EQ(p.loudnessMeasurement.seconds, 180.0);

    const auto plan = MeasurementPlan::storageFor(shape(2, 8640000, 48000), p);
    ASSERT_EQ(plan.refusal, AnswerCode::Accepted);
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_EQ(plan.analyzers[i].supported, i != 12) << "slot " << i;
    EXPECT_EQ(plan.entry(Analyzer::bursts).workBytes, 3697808u);
    // 180 s at a hop of 100 ms are 1800 rows, plus one, with 16 values each.
    EXPECT_EQ(plan.entry(Analyzer::crest).resultValues, 16u * 1801);
    EXPECT_EQ(plan.entry(Analyzer::tempo).workBytes, 325864u);
}

TEST(MeasurementParametersFor, ShortSourcesShrinkTheCapacities)
{
    // Under 10 ms at 48 kHz: one 10 ms block.
    const auto shortSource = MeasurementPlan::parametersFor(shape(1, 100, 48000));
    EXPECT_EQ(shortSource.lowEnd.hopCapacity, 1u);
    EXPECT_EQ(shortSource.infraLow.hopCapacity, 1u);
    EXPECT_EQ(shortSource.clipRunCapacity, 100);
    EXPECT_EQ(shortSource.bursts.eventCapacity, 1);
    EXPECT_EQ(shortSource.forensics.distinctLimit, 101);
    EXPECT_EQ(shortSource.hum.stretchCapacity, 1);
    // The capacity is frames / 480 + 1 in whole numbers, so an exact multiple such as 480 already
    // gets a spare row.
    EXPECT_EQ(MeasurementPlan::parametersFor(shape(2, 479, 48000)).lowEnd.hopCapacity, 1u);
    EXPECT_EQ(MeasurementPlan::parametersFor(shape(2, 480, 48000)).lowEnd.hopCapacity, 2u);
    // Two channels of 100 frames can hold 200 runs, where the mono source above gets 100.
    EXPECT_EQ(MeasurementPlan::parametersFor(shape(2, 100, 48000)).clipRunCapacity, 200);
}

TEST(MeasurementParametersFor, SecondsTimesTheRateNeverFallShortOfTheFrames)
{
    for (const std::uint32_t rate : {8000u, 44100u, 48000u, 88200u, 96000u, 192000u, 768000u})
        for (const std::uint64_t frames : {1ull, 3ull, 999ull, 441001ull, 8640001ull, 12345678901ull})
        {
            // A rounded quotient times the rate can land just under the frame count, so the
            // seconds may have to be nudged upward. The second bound keeps that to a few steps of
            // double precision.
            const double s = MeasurementPlan::parametersFor(shape(2, frames, rate)).loudnessMeasurement.seconds;
            EXPECT_GE(s * rate, static_cast<double>(frames)) << frames << " at " << rate;
            EXPECT_LE(s, static_cast<double>(frames) / rate * (1 + 1e-15));
        }
}

} // namespace

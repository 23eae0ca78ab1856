/*
 * Builds mono sources in which loud pink noise alternates with quiet passages carrying chosen
 * tones, and checks what the hum detector reports about them. HumRun takes a source through
 * preparation, feeding, finishing and writing, after which numbers are looked up by name. The
 * tests cover recognised mains hum, the layout of the three arrays, the reasons for giving no
 * verdict, and a detector that was never prepared.
 */
#include "core/session/detail/results/HumResults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using korvane::analysis::HumDetector;
using korvane::analysis::HumParameters;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::detail::HumResults;
using korvane::session::detail::MeasurementStore;

constexpr double kRate = 48000.0;

/** A repeatable uniform value in -1..1. */
struct Noise
{
    // The fixed start value makes each source repeatable. The low 8 bits of the state are dropped,
    // and the remaining 24 are divided by 2^23 and shifted to -1..1.
    std::uint32_t state = 12345;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

/** A sine of `db` dBFS peak. */
struct Tone
{
    double hz;
    double db = -60.0;
};

/** Builds a mono source passage by passage at 48 kHz. */
struct Source
{
    std::vector<float> samples;
    Noise noise;

    /** Pink noise at -20 dBFS RMS. */
    void loud(double seconds)
    {
        const auto n = static_cast<std::size_t>(seconds * kRate);
        // The passage is kept in full before being appended, because its scale depends on the
        // level of all its samples.
        std::vector<double> pink(n);
        double b0 = 0, b1 = 0, b2 = 0, sum = 0;
        for (double& v : pink) {
            const double w = noise.next();
            // Three one-pole low-passes with different corners plus some direct noise add up to a
            // spectrum that falls roughly like pink noise.
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            v = b0 + b1 + b2 + w * 0.1848;
            sum += v * v;
        }
        // Brings the RMS to 0.1, which is -20 dBFS, whatever the filters' gain.
        const double scale = 0.1 / std::sqrt(sum / static_cast<double>(n));
        for (const double v : pink)
            samples.push_back(static_cast<float>(v * scale));
    }

    /** White noise at -70 dBFS RMS carrying `tones`. */
    void quiet(double seconds, const std::vector<Tone>& tones)
    {
        const auto n = static_cast<std::size_t>(seconds * kRate);
        // Uniform noise between -a and a has an RMS of a / √3, so the peak must be √3 times the
        // wanted RMS: about 3.16e-4 * 1.73 = 5.5e-4.
        const double white = std::pow(10.0, -70.0 / 20.0) * std::sqrt(3.0);
        for (std::size_t i = 0; i < n; ++i) {
            // Time runs from the start of the source, not of the passage, so a tone comes back in
            // phase after loud noise, as steady hum would.
            const double t = static_cast<double>(samples.size()) / kRate;
            double v = white * noise.next();
            for (const Tone& tone : tones)
                v += std::pow(10.0, tone.db / 20.0) * std::sin(2.0 * M_PI * tone.hz * t);
            samples.push_back(static_cast<float>(v));
        }
    }
};

struct HumRun
{
    HumDetector detector;
    MeasurementStore store;

    // A void method rather than a constructor, because ASSERT macros need to return. A failed one
    // leaves only this method, and the calling test goes on.
    void run(const std::vector<float>& samples)
    {
        ASSERT_TRUE(detector.prepare(HumParameters{}, 1, kRate));
        const float* channels[] = {samples.data()};
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            const float* slice[] = {channels[0] + at};
            ASSERT_TRUE(detector.feed(slice, 1, static_cast<std::int32_t>(std::min<std::size_t>(1024, samples.size() - at))));
        }
        detector.finish();
        // Room for 2 candidates of 36 values, 2 * 8 harmonics of 13 and up to 256 stretches of 5.
        ASSERT_TRUE(store.reserveValues(72 + 26 * 8 + 5 * 256));
        HumResults::write(store, detector, 1, kRate);
    }

    const MeasurementNumber* find(const std::string& name) const
    {
        for (std::uint64_t i = 0; i < store.numberCount(); ++i)
            if (std::string(store.numbers()[i].name, store.numbers()[i].nameLength) == name)
                return &store.numbers()[i];
        return nullptr;
    }
    double number(const std::string& name) const
    {
        const auto* n = find(name);
        // A missing name gives NaN, which fails the comparisons made with it. Whether the number
        // has a value is not looked at here.
        return n != nullptr ? n->value : std::nan("");
    }
};

/** Pink noise first and last, alternating with `passages` quiet passages of 6 s. */
std::vector<float> alternating(const std::vector<std::vector<Tone>>& passages)
{
    // Two passages give 4 + 6 + 4 + 6 + 4 = 24 seconds, three give 34.
    Source s;
    s.loud(4);
    for (const auto& tones : passages) {
        s.quiet(6, tones);
        s.loud(4);
    }
    return s.samples;
}

TEST(HumResults, HumInTheQuietPassagesIsNamedWithItsMains)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        double mains;
        double fundamentalHz;
        double derived;
        double baseHarmonic;
    };
    const std::vector<Tone> sixty{{60}, {120}, {180}, {240}};
    // The 60 Hz tone is 6 dB above the 50 Hz one, so it has to win although both are mains
    // frequencies.
    const std::vector<Tone> both{{50, -60}, {60, -54}};
    const std::vector<Tone> fifty{{50}};
    // With only 100 Hz present, the fundamental has to be derived as 100 / 2 = 50 Hz, which the
    // table marks as derived with base harmonic 2.
    const std::vector<Tone> hundred{{100}};
    for (const Case& c : {Case{"50 Hz", alternating({fifty, fifty, fifty}), 1, 50, 0, 1},
                          Case{"60 Hz and harmonics", alternating({sixty, sixty}), 2, 60, 0, 1},
                          Case{"only the 100 Hz harmonic", alternating({hundred, hundred}), 1, 50, 1, 2},
                          Case{"60 Hz louder than 50 Hz", alternating({both, both}), 2, 60, 0, 1}}) {
        HumRun r;
        r.run(c.samples);
        EXPECT_EQ(r.number("reason[0]"), 0) << c.what;
        EXPECT_EQ(r.number("valid[0]"), 1) << c.what;
        EXPECT_EQ(r.number("mains[0]"), c.mains) << c.what;
        EXPECT_NEAR(r.number("fundamentalHz[0]"), c.fundamentalHz, 0.5) << c.what;
        EXPECT_EQ(r.number("fundamentalDerived[0]"), c.derived) << c.what;
        EXPECT_EQ(r.number("fundamentalObserved[0]"), 1 - c.derived) << c.what;
        EXPECT_EQ(r.number("baseHarmonic[0]"), c.baseHarmonic) << c.what;
        EXPECT_GT(r.number("prominenceDb[0]"), 10) << c.what;
        EXPECT_GE(r.number("eligibleStretches[0]"), 2) << c.what;
        EXPECT_EQ(r.number("stretchesComplete[0]"), 1) << c.what;
    }
}

TEST(HumResults, HarmonicsAndTonePowerOfASixtyHertzHum)
{
    HumRun r;
    // Each tone has the default -60 dB, a peak of 1e-3. Together the four would hold 2e-6, so the
    // 5e-7 expected of tonePower is the power of a single one.
    const std::vector<Tone> sixty{{60}, {120}, {180}, {240}};
    r.run(alternating({sixty, sixty}));
    EXPECT_EQ(r.number("harmonicsObserved[0]"), 4);
    // A sine of 1e-3 peak has a mean square of 5e-7.
    EXPECT_NEAR(r.number("tonePower[0]"), 5e-7, 0.5e-7);
    EXPECT_EQ(r.number("sampleRate"), kRate);
    EXPECT_EQ(r.number("windowSamples"), 131072);
    EXPECT_EQ(r.number("hopSamples"), 65536);
    EXPECT_EQ(r.number("binHz"), kRate / 131072);
    EXPECT_EQ(r.number("totalSamples[0]"), 24.0 * kRate);
    // Of the 1152000 samples, (1152000 - 131072) / 65536 rounds down to 15 hops after the first
    // window. These cover 1114112 samples and leave 37888.
    EXPECT_EQ(r.number("tailUncoveredSamples[0]"),
              r.number("totalSamples[0]") - (std::floor((24.0 * kRate - 131072) / 65536) * 65536 + 131072));

    const auto& arrays = r.store.arrays();
    ASSERT_EQ(r.store.arrayCount(), 3u);
    EXPECT_EQ(std::string(arrays[0].name, arrays[0].nameLength), "candidates");
    ASSERT_EQ(arrays[0].rows, 2u);
    EXPECT_EQ(arrays[0].columns, 36u);
    // The first row belongs to the 50 Hz candidate and is present even when nothing was found
    // there, so 60 Hz starts at value 36.
    const double* sixtyRow = r.store.values(0) + 36;
    EXPECT_EQ(sixtyRow[1], 60.0);
    EXPECT_EQ(sixtyRow[2], 1.0);   // found
    EXPECT_EQ(sixtyRow[16], 1.0);  // steady
    EXPECT_EQ(sixtyRow[17], 1.0);  // accepted
    EXPECT_EQ(r.store.values(0)[2], 0.0); // no 50 Hz candidate
    EXPECT_EQ(arrays[1].rows, 2u * 8u);
    EXPECT_EQ(arrays[1].columns, 13u);
    // Each candidate has 8 harmonic rows: skipping the 8 of 50 Hz and the first two of 60 Hz leads
    // to row 10.
    const double* third = r.store.values(1) + 13 * (8 + 2); // 60 Hz candidate, harmonic 3
    EXPECT_EQ(third[2], 3.0);
    EXPECT_EQ(third[5], 1.0);
    EXPECT_NEAR(third[8], 180.0, 0.1);

    EXPECT_EQ(std::string(arrays[2].name, arrays[2].nameLength), "stretches");
    EXPECT_EQ(arrays[2].rows, 2u);
    EXPECT_TRUE(arrays[2].complete);
    double row[5];
    HumResults::stretchRow(r.detector, 1, row);
    EXPECT_EQ(row[0], 0.0);
    EXPECT_EQ(row[1], 1.0);
    // The second quiet passage runs from 4 + 6 + 4 = 14 to 20 seconds, and the stretch must lie
    // within it.
    EXPECT_GE(row[2], 14.0 * kRate);
    EXPECT_LE(row[3], 20.0 * kRate);
    // The last value counts the windows in the stretch. At most 3 fit into the passage's 288000
    // samples, as 131072 + 2 * 65536 = 262144.
    EXPECT_EQ(row[4], (row[3] - row[2] - 131072) / 65536 + 1);
}

TEST(HumResults, ChannelsWithoutAVerdictSayWhy)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        double reason;
        MeasurementReason toneReason;
    };
    const std::vector<Tone> fifty{{50}};
    // Each passage is steady in itself, but the two tones lie 0.6 Hz apart, too far to pass as one
    // hum.
    const std::vector<Tone> low{{49.7}};
    const std::vector<Tone> high{{50.3}};
    Source one;
    one.quiet(6, fifty);
    Source faintWithout;
    faintWithout.loud(4);
    // The tone is clear in two passages and absent from the third, so it cannot be running
    // throughout the source.
    faintWithout.quiet(6, {Tone{50, -40}});
    faintWithout.loud(4);
    faintWithout.quiet(6, {Tone{50, -40}});
    faintWithout.loud(4);
    faintWithout.quiet(6, {});
    faintWithout.loud(4);
    for (const Case& c :
         {Case{"a drift between passages", alternating({low, high}), 9, MeasurementReason::noSignal},
          Case{"one quiet passage alone", one.samples, 7, MeasurementReason::noSignal},
          Case{"shorter than the window", std::vector<float>(131071, 0.01f), 4, MeasurementReason::tooShort},
          Case{"steady but missing between programme", faintWithout.samples, 11, MeasurementReason::noSignal}}) {
        // A new detector and store for each case keep the previous case's numbers out of the
        // lookup.
        HumRun r;
        r.run(c.samples);
        EXPECT_EQ(r.number("reason[0]"), c.reason) << c.what;
        EXPECT_EQ(r.number("valid[0]"), 0) << c.what;
        EXPECT_EQ(r.number("mains[0]"), 0) << c.what;
        const auto* hz = r.find("fundamentalHz[0]");
        // Asserted because the pointer is read next. The number is expected to exist even without
        // a verdict, only with no value.
        ASSERT_NE(hz, nullptr) << c.what;
        EXPECT_FALSE(hz->hasValue) << c.what;
        EXPECT_EQ(hz->reason, c.toneReason) << c.what;
        EXPECT_EQ(hz->tag, static_cast<std::uint32_t>(c.reason)) << c.what;
    }
}

TEST(HumResults, AnUnpreparedDetectorReportsEveryChannel)
{
    HumDetector detector;
    MeasurementStore store;
    ASSERT_TRUE(store.reserveValues(16));
    HumResults::write(store, detector, 2, 44100);
    // 4 general numbers and 21 for each channel, so the second channel starts at 4 + 21 = 25 and
    // its reason is number 26.
    ASSERT_EQ(store.numberCount(), 4u + 2u * 21u);
    EXPECT_EQ(std::string(store.numbers()[4].name, store.numbers()[4].nameLength), "valid[0]");
    EXPECT_EQ(store.numbers()[5].value, 1.0); // reason[0]
    EXPECT_EQ(std::string(store.numbers()[26].name, store.numbers()[26].nameLength), "reason[1]");
    EXPECT_EQ(store.numbers()[26].value, 1.0);
    // The arrays are declared even here, with no rows.
    EXPECT_EQ(store.arrays()[2].rows, 0u);
}

} // namespace

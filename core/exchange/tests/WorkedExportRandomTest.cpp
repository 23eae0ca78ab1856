/*
 * Feeds 300 random masters to the worked export and checks that each text parses as TOML, has the
 * tables its master calls for and ends its value lines in a known comment word. Draw supplies the
 * random values, and randomMaster puts them into a master that workedMaster has prepared. Each
 * master is exported for two channels and for one, and the two texts may differ only in their
 * comment words.
 */
#include "core/exchange/ProjectFields.h"
#include "core/exchange/tests/WorkedMaster.h"
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

namespace korvane::session::detail {
namespace {

using fixtures::WorkedMaster;
using fixtures::workedMaster;
using fixtures::workedText;

/** Draws the values a worked text must survive: plain and awkward decimals, huge and tiny
    magnitudes, both zeros, infinities and NaN. */
struct Draw
{
    // The seed is fixed and all values come from this one generator in turn, so adding, dropping
    // or moving a draw changes everything drawn after it.
    std::mt19937_64 rng{20261219};

    bool coin() { return (rng() & 1) != 0; }
    std::uint64_t below(std::uint64_t n) { return rng() % n; }

    // Half of the draws pick from the awkward list and half are uniform between -200 and 200, so
    // special values turn up often in each master.
    double number()
    {
        static constexpr double kAwkward[] = {
            0.0, -0.0, 0.1, -2.5, 120.0, 1.0 / 3.0, 1e-10, 2e15, -1e300, 123456789.123, 0.1234567891,
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
        };
        if (coin())
            return kAwkward[below(std::size(kAwkward))];
        return std::uniform_real_distribution<double>(-200.0, 200.0)(rng);
    }
    float single() { return static_cast<float>(number()); }
    std::optional<double> maybe() { return coin() ? std::optional<double>(number()) : std::nullopt; }

    void fill(bool& v) { v = coin(); }
    void fill(double& v) { v = number(); }
    // Keeps the low 32 bits, so negative numbers and the extremes can occur.
    void fill(std::int32_t& v) { v = static_cast<std::int32_t>(rng()); }
    void fill(SaturationType& v) { v = static_cast<SaturationType>(below(10)); }
    void fill(NeedlesMode& v) { v = static_cast<NeedlesMode>(below(4)); }
    template <class T>
    void fill(Touched<T>& v)
    {
        // One field in four is touched, but the value is drawn either way, so untouched fields
        // hold arbitrary values too.
        v.touched = below(4) == 0;
        fill(v.value);
    }
    template <template <template <class> class> class F>
    void fill(Layers<F>& layers)
    {
        // Walks the layer's fields as a tuple and picks the fill overload by each field's type. A
        // field of a new type needs an overload of its own, or this no longer compiles.
        std::apply([this](auto&... f) { (fill(f), ...); }, fieldsOf(layers.machine));
        std::apply([this](auto&... f) { (fill(f), ...); }, fieldsOf(layers.hand));
    }
    void fill(WaterfallStage& s)
    {
        // A braced list is evaluated from left to right, which keeps the order of the draws fixed.
        s = {maybe(), maybe(), maybe(), maybe(), static_cast<std::uint8_t>(rng()), maybe()};
    }
};

WorkedMaster randomMaster(Draw& draw)
{
    // Starts from a complete master in one of three delivery modes; the lines below overwrite its
    // values but not its mode.
    WorkedMaster m = workedMaster(static_cast<DeliveryMode>(draw.below(3)));
    Project& p = m.row.recipe.project;
    // Kept below targetCount, so that the number stays within the rules' targets.
    p.target = static_cast<std::uint16_t>(draw.below(rules().targetCount));
    p.targetEdits.lufs = {draw.number(), draw.coin()};
    p.targetEdits.tp = {draw.number(), draw.coin()};
    p.targetEdits.loudnessMode = {static_cast<LoudnessMode>(draw.below(20)), draw.coin()};
    Devices& d = p.devices;
    draw.fill(d.hpf);
    draw.fill(d.monoBass);
    draw.fill(d.glue);
    draw.fill(d.saturation);
    draw.fill(d.tilt);
    draw.fill(d.limiter);
    draw.fill(d.dither);
    draw.fill(d.low);
    draw.fill(d.bands);
    m.row.master = static_cast<std::uint32_t>(draw.rng());
    m.row.recipe.deliveryRate = static_cast<std::uint32_t>(draw.rng());
    m.row.recipe.deliveryBits = static_cast<std::uint8_t>(draw.rng());
    // The report is dereferenced unchecked, so workedMaster has to supply one in all three modes.
    MasterReport& r = *m.row.report;
    r.gainDb = draw.maybe();
    r.deliveryGainDb = draw.number();
    r.ceilingDbTp = draw.number();
    r.dither = draw.coin();
    // About half of the masters draw a new waterfall; the others keep what workedMaster gave them.
    if (draw.coin()) {
        MasterWaterfall& w = r.waterfall.emplace();
        for (WaterfallStage* s : {&w.glue, &w.saturation, &w.cut, &w.limiter})
            draw.fill(*s);
        w.totalDb = draw.maybe();
        w.extraPasses = static_cast<std::uint32_t>(draw.rng());
        w.aloneLufs = draw.maybe();
        w.limiterAloneDb = draw.maybe();
        w.regrownDb = draw.maybe();
    }

    command::MasterReady& c = m.chain;
    // Draws 0 or 1, the two chain kinds the session tests also use.
    c.kind = static_cast<std::uint32_t>(draw.below(2));
    mastering::MasteringChainConfig& t = c.config;
    for (bool* b : {&t.eq, &t.monoBass, &t.stereoAir, &t.compressor, &t.clipper, &t.limiter, &t.dither})
        draw.fill(*b);
    draw.fill(t.internalBlock);
    draw.fill(t.compressorLookaheadMs);
    draw.fill(t.sidechainHpfHz);
    mastering::MasteringChainParams& q = c.params;
    for (double* v : {&q.inputGainDb, &q.preLimiterGainDb, &q.compressor.thresholdDb, &q.compressor.ratio,
                      &q.compressor.kneeDb, &q.compressor.attackMs, &q.compressor.releaseMs, &q.limiter.ceilingDbTp,
                      &q.compressorMix, &q.peakClipCutDb, &q.peakClipPeakDb})
        draw.fill(*v);
    for (float* v : {&q.monoBass.frequencyHz, &q.stereoAir.gainDb, &q.clipper.driveDb, &q.clipper.mix,
                     &q.clipper.dcBlockHz})
        *v = draw.single();
    // Each bypass is set in one case out of four, so most stages stay in the chain.
    for (bool* b : {&q.bypassEq, &q.bypassMonoBass, &q.bypassCompressor, &q.bypassClipper, &q.bypassLimiter,
                    &q.bypassDither})
        *b = draw.below(4) == 0;
    q.dither.seed = draw.rng();
    draw.fill(q.dither.bits);
    for (eq::BandParams& band : q.eqBands) {
        draw.fill(band.on);
        draw.fill(band.dynThrDb);
        for (eq::LaneParams& lane : band.lanes) {
            draw.fill(lane.freq);
            draw.fill(lane.Q);
            draw.fill(lane.slope);
        }
    }
    return m;
}

/** Each line without its comment word; headers and empty lines as they stand. */
std::string withoutWords(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    // Without " # " rfind gives npos and substr keeps the whole line; "on = true # hand" becomes
    // "on = true".
    for (std::string line; std::getline(in, line);)
        out += line.substr(0, line.rfind(" # ")) + "\n";
    return out;
}

TEST(WorkedExportRandom, EveryMasterGivesAReadableTextWhoseValuesIgnoreTheSourcesChannels)
{
    Draw draw;
    for (int i = 0; i < 300; ++i) {
        const WorkedMaster m = randomMaster(draw);
        const std::string stereo = workedText(m, 2);
        // Same master, other channel count: a value that depended on the source's channels would
        // make the stripped texts differ.
        const std::string mono = workedText(m, 1);
        SCOPED_TRACE("master " + std::to_string(i));
        const toml::ParseResult parsed = toml::parse(stereo);
        ASSERT_TRUE(parsed.ok) << "line " << parsed.error.line;
        EXPECT_EQ(withoutWords(stereo), withoutWords(mono));
        // Only a mastered delivery has a render state, and its waterfall table also needs a
        // waterfall in the report. Checking for equality catches a table that is there without
        // cause as well as one that is absent.
        const bool chained = m.row.report->deliveryMode == DeliveryMode::mastered;
        EXPECT_EQ(parsed.table.find("renderState") != nullptr, chained);
        EXPECT_EQ(parsed.table.find("waterfall") != nullptr, chained && m.row.report->waterfall.has_value());
        std::istringstream in(stereo);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '[')
                continue;
            // The last " # " counts, and all that follows it must be exactly one of the four
            // words, so trailing text after the word fails too.
            const std::string word = line.substr(line.rfind(" # ") + 3);
            ASSERT_TRUE(word == "target" || word == "hand" || word == "machine" || word == "default") << line;
        }
    }
}

} // namespace
} // namespace korvane::session::detail

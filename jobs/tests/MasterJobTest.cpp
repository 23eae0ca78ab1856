#include "jobs/MasterJob.h"
#include "jobs/MasterDelivery.h"
#include "jobs/tests/Patience.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace orvello::vantrel {
namespace {

/** Keeps every call in order. */
struct Recording final : MasterObserver
{
    void progress(const MasterProgress& p) override
    {
        progresses.push_back(p);
        calls.push_back("progress");
        ++progressCount;
    }
    void mastered(MasterResult r) override { results.push_back(std::move(r)); calls.push_back("mastered"); }
    void settled(SettledResult r) override { settles.push_back(std::move(r)); calls.push_back("settled"); }
    void damaged(DamageResult r) override { damages.push_back(std::move(r)); calls.push_back("damaged"); }
    void stopped(StopResult r) override { stops.push_back(std::move(r)); calls.push_back("stopped"); }
    void failed(std::string text, FailReason reason) override
    {
        failures.emplace_back(std::move(text), reason);
        calls.push_back("failed");
    }

    /** Every call but progress. */
    std::vector<std::string> told() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c != "progress")
                out.push_back(c);
        return out;
    }

    std::atomic<int> progressCount{0};
    std::vector<std::string> calls;
    std::vector<MasterProgress> progresses;
    std::vector<MasterResult> results;
    std::vector<SettledResult> settles;
    std::vector<DamageResult> damages;
    std::vector<StopResult> stops;
    std::vector<std::pair<std::string, FailReason>> failures;
};

std::shared_ptr<const SourceAudio> silence(double seconds)
{
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = 44100;
    s->channels.assign(2, std::vector<float>(static_cast<std::size_t>(seconds * 44100), 0.0f));
    s->name = "silence";
    return s;
}

/** Integrated loudness of planar audio, LUFS. */
double loudnessOf(const std::vector<std::vector<float>>& channels, double rate)
{
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    PcmSource pcm(rate, pointers, static_cast<std::int64_t>(channels[0].size()));
    LoudnessAnalyzer analyzer;
    return analyzer.analyse(pcm, nullptr).report.integrated.value_or(NAN);
}

/** Stereo music-like programme: a chord under a pulsing noise band, levelled to `lufs` and
    with its sample peak at `peakDb`, or clipped to full scale for a few short runs. */
std::shared_ptr<const SourceAudio> music(double seconds, double lufs, double peakDb, bool clipRuns = false)
{
    const double rate = 44100;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = rate;
    s->bits = 24;
    s->name = "music";
    s->channels.assign(2, std::vector<float>(frames));
    std::mt19937 noise(7);
    std::normal_distribution<double> white(0.0, 1.0);
    double low = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = 0.5 + 0.5 * std::pow(std::sin(M_PI * 2.0 * t), 8.0);
        low += 0.05 * (white(noise) - low);
        const double chord = std::sin(2 * M_PI * 110 * t) + 0.6 * std::sin(2 * M_PI * 164.8 * t) +
                             0.4 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 659 * t);
        s->channels[0][i] = static_cast<float>(0.3 * chord + beat * low * 2.0);
        s->channels[1][i] = static_cast<float>(0.3 * chord * 0.9 + beat * low * 1.8 + 0.05 * white(noise));
    }
    // Peak first, then loudness by a plain gain on a soft-limited copy so both can hold.
    double peak = 0;
    for (const auto& c : s->channels)
        for (float v : c)
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
    for (auto& c : s->channels)
        for (float& v : c)
            v = static_cast<float>(v / peak * std::pow(10.0, peakDb / 20.0));
    const double gain = std::pow(10.0, (lufs - loudnessOf(s->channels, rate)) / 20.0);
    for (auto& c : s->channels)
        for (float& v : c)
            v = static_cast<float>(v * gain);
    // Bursts of 10 ms each second driven flat into full scale.
    if (clipRuns)
        for (auto& c : s->channels)
            for (std::size_t i = 0; i < frames; ++i)
                if (i % 44100 < 441)
                    c[i] = std::clamp(c[i] * 40.0f, -1.0f, 1.0f);
    return s;
}

std::unique_ptr<MasterJob> jobOf(std::shared_ptr<const SourceAudio> source, MasterOrder order,
                                 std::shared_ptr<Recording> seen,
                                 std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false),
                                 std::shared_ptr<MeasuredSource> measured = {})
{
    return std::make_unique<MasterJob>(std::move(source), std::move(order), std::move(seen), std::move(cancel),
                                       std::move(measured), kUnknown, std::chrono::steady_clock::now());
}

TEST(MasterJob, AnUnknownTargetFailsOnceWithItsKeyAndReasonZero)
{
    for (const char* key : {"lp2", "curve4Nuke", ""}) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order;
        order.target = key;
        auto job = jobOf(silence(0.1), order, seen);
        EXPECT_FALSE(job->master()) << key;
        ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"}) << key;
        EXPECT_EQ(seen->failures[0].first, std::string("No target is named ") + key);
        EXPECT_EQ(seen->failures[0].second, FailReason::told);
    }
}

MasterOrder orderOf(const char* key)
{
    MasterOrder order;
    order.target = key;
    return order;
}

TEST(MasterJob, APlainMasterIsMasteredSettledAndGradedOnceWithARisingBar)
{
    auto seen = std::make_shared<Recording>();
    auto job = jobOf(music(6, -20, -8), orderOf("cdDynamic"), seen);
    ASSERT_TRUE(job->master()) << (seen->failures.empty() ? "" : seen->failures[0].first);
    job->grade();
    EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled", "damaged"}));

    // The bar never falls and stays below 1 until the publication just before the last result,
    // the damage, which is exactly 1; the hand-over leaves the grading its part of the bar.
    const auto handOver = std::find(seen->calls.begin(), seen->calls.end(), "mastered");
    const auto beforeHandOver = static_cast<std::size_t>(std::count(seen->calls.begin(), handOver, "progress"));
    const auto last = std::find(seen->calls.begin(), seen->calls.end(), "damaged");
    const auto beforeLast = static_cast<std::size_t>(std::count(seen->calls.begin(), last, "progress"));
    ASSERT_GE(beforeHandOver, 2u);
    ASSERT_GT(beforeLast, beforeHandOver);
    double bar = 0;
    for (std::size_t i = 0; i < seen->progresses.size(); ++i) {
        const MasterProgress& p = seen->progresses[i];
        EXPECT_GE(p.bar, bar) << "the bar never falls";
        bar = p.bar;
        if (i + 1 < beforeLast)
            EXPECT_LT(p.bar, 1.0);
    }
    EXPECT_EQ(seen->progresses[beforeHandOver - 1].bar, seen->progresses[beforeHandOver - 1].handOverBar);
    EXPECT_LT(seen->progresses[beforeHandOver - 1].bar, 0.8);
    EXPECT_EQ(seen->progresses[beforeLast - 1].bar, 1.0);
    EXPECT_EQ(std::count_if(seen->progresses.begin(), seen->progresses.end(),
                            [](const MasterProgress& p) { return p.stage == Stage::gradingDamage; }) > 0,
              true);

    ASSERT_EQ(seen->results.size(), 1u);
    const MasterResult& m = seen->results.front();
    EXPECT_EQ(m.targetKey, "cdDynamic");
    ASSERT_EQ(channelsOf(m).channels.size(), 2u);
    EXPECT_EQ(m.sampleRate, 44100.0);
    EXPECT_GT(channelsOf(m).frames, 0u);
    EXPECT_TRUE(std::isfinite(m.integratedLufs));
    EXPECT_TRUE(std::isfinite(m.truePeakDbtp));
    EXPECT_GT(m.devicesOffered, 0u);
    const char* heads[] = {"Target", "Ceiling", "Devices", "Format", "Integrated", "True peak"};
    ASSERT_GE(m.readings.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.readings[i].label, heads[i]);

    int passes = 0, devices = 0;
    for (std::size_t i = 0; i < m.log.size(); ++i) {
        if (m.log[i].text.rfind("Pass ", 0) == 0)
            ++passes;
        if (m.log[i].text.rfind("Devices: ", 0) == 0 && m.log[i].text.find("/7") != std::string::npos)
            ++devices;
        if (i > 0)
            EXPECT_LE(m.log[i - 1].seconds, m.log[i].seconds);
        EXPECT_GT(m.log[i].seconds, 0.0) << m.log[i].text;
    }
    EXPECT_GE(passes, 1);
    EXPECT_EQ(devices, 1);
    // A pass's line carries the time the next pass began; the last one the render's end, as
    // the device lines do.
    const auto devicesLine = std::find_if(m.log.begin(), m.log.end(),
                                          [](const LogLine& l) { return l.text.rfind("Devices: ", 0) == 0; });
    std::vector<double> passSeconds;
    for (const LogLine& l : m.log)
        if (l.text.rfind("Pass ", 0) == 0)
            passSeconds.push_back(l.seconds);
    ASSERT_NE(devicesLine, m.log.end());
    EXPECT_EQ(passSeconds.back(), devicesLine->seconds);
    for (std::size_t i = 0; i + 1 < passSeconds.size(); ++i) {
        EXPECT_LT(passSeconds[i], passSeconds[i + 1]) << "pass " << i + 1;
        EXPECT_LT(passSeconds[i], devicesLine->seconds) << "pass " << i + 1;
    }
    // Grading is announced once, between the settled readings and the damage.
    std::vector<std::string> sequence;
    std::size_t progressIndex = 0;
    for (const std::string& c : seen->calls) {
        if (c != "progress") {
            sequence.push_back(c);
        } else if (seen->progresses[progressIndex++].stage == Stage::gradingDamage &&
                   (sequence.empty() || sequence.back() != "grading")) {
            sequence.push_back("grading");
        }
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{"mastered", "settled", "grading", "damaged"}));
    ASSERT_EQ(seen->settles.size(), 1u);
    EXPECT_FALSE(seen->settles[0].readings.empty());
    EXPECT_TRUE(seen->failures.empty());

    // The late crest is measured after the hand-over: its line comes once, with the settled
    // readings, stamped when the late measurements ended.
    auto crest = [](const LogLine& l) { return l.text.rfind("Impact ", 0) == 0; };
    EXPECT_EQ(std::count_if(m.log.begin(), m.log.end(), crest), 0);
    const auto& settledLog = seen->settles[0].log;
    ASSERT_EQ(std::count_if(settledLog.begin(), settledLog.end(), crest), 1);
    EXPECT_GE(std::find_if(settledLog.begin(), settledLog.end(), crest)->seconds, m.log.back().seconds);

    // The grading ran in the same session: a grade with its words, its score and its line.
    ASSERT_EQ(seen->damages.size(), 1u);
    const DamageResult& d = seen->damages[0];
    EXPECT_NE(d.grade, DamageGrade::none);
    EXPECT_FALSE(d.words.empty());
    EXPECT_TRUE(d.score.has_value());
    EXPECT_EQ(d.reading.label, "Damage");
    EXPECT_TRUE(std::any_of(d.log.begin(), d.log.end(),
                            [](const LogLine& l) { return l.text.rfind("Damage: ", 0) == 0; }));
}

/** The source with only its first channel. */
std::shared_ptr<const SourceAudio> monoOf(const std::shared_ptr<const SourceAudio>& source)
{
    auto mono = std::make_shared<SourceAudio>(*source);
    mono->channels.resize(1);
    return mono;
}

/** The source with digital silence over [from, to) seconds. */
std::shared_ptr<const SourceAudio> silencedOf(const std::shared_ptr<const SourceAudio>& source, double from, double to)
{
    auto silenced = std::make_shared<SourceAudio>(*source);
    for (auto& c : silenced->channels)
        std::fill(c.begin() + static_cast<std::ptrdiff_t>(from * silenced->sampleRate),
                  c.begin() + static_cast<std::ptrdiff_t>(std::min(to * silenced->sampleRate, double(c.size()))), 0.0f);
    return silenced;
}

/** The source driven `drive` times into a tanh and scaled to a sample peak of `peak`: loud,
    with a low crest. */
std::shared_ptr<const SourceAudio> saturatedOf(const std::shared_ptr<const SourceAudio>& source, double drive, double peak)
{
    auto loud = std::make_shared<SourceAudio>(*source);
    double most = 0;
    for (auto& c : loud->channels)
        for (float& v : c) {
            v = static_cast<float>(std::tanh(drive * v / 0.4));
            most = std::max(most, static_cast<double>(std::fabs(v)));
        }
    for (auto& c : loud->channels)
        for (float& v : c)
            v = static_cast<float>(v * peak / most);
    return loud;
}

/** Noise with a slow 2 Hz pulse, band-limited by a one-pole low-pass, levelled to `lufs`. */
std::shared_ptr<const SourceAudio> pulsingNoise(double seconds, double lufs)
{
    const double rate = 44100;
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = rate;
    s->bits = 16;
    s->name = "pulse";
    s->channels.assign(2, std::vector<float>(static_cast<std::size_t>(seconds * rate)));
    std::mt19937 noise(11);
    std::normal_distribution<double> white(0.0, 1.0);
    for (auto& c : s->channels) {
        double low = 0;
        for (std::size_t i = 0; i < c.size(); ++i) {
            low += 0.3 * (white(noise) - low);
            const double t = static_cast<double>(i) / rate;
            c[i] = static_cast<float>(0.1 * low * (0.55 + 0.45 * std::sin(2 * M_PI * 2 * t)));
        }
    }
    const double gain = std::pow(10.0, (lufs - loudnessOf(s->channels, rate)) / 20.0);
    for (auto& c : s->channels)
        for (float& v : c)
            v = static_cast<float>(v * gain);
    return s;
}

/** The figures of every "X.Y LU under" of a text. */
std::vector<std::string> underFigures(const std::string& text)
{
    std::vector<std::string> figures;
    static const std::regex under("([0-9]+\\.[0-9])[^0-9A-Za-z]{1,3}LU under");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), under); it != std::sregex_iterator(); ++it)
        figures.push_back((*it)[1]);
    return figures;
}

std::string tenthsText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

TEST(MasterJob, AMasterUnderItsAimSaysHowFarAndWhyOnEveryPath)
{
    // Programmes that reach each path of a landing: loud sources delivered at their peaks only
    // (one left louder than its mode, one under its target by the limiter's share), a source walked
    // up to its target and stopped by the limiter or by the target's ceiling, and a damage stop's
    // first try and gentler later tries held under their own loudness ceilings.
    const auto loud = saturatedOf(music(6, -14, -8), 3.0, 0.98);
    const auto crested = saturatedOf(music(6, -14, -8), 0.45, 1.0);
    const auto mild = saturatedOf(music(6, -14, -8), 0.55, 1.0);
    const auto middle = music(6, -18, -4);
    const auto peaky = music(6, -26, -0.2);
    const auto pulse = pulsingNoise(6, -18);
    struct Case {
        const char* name;
        std::shared_ptr<const SourceAudio> source;
        const char* key;
        std::optional<double> lufs, tp;
        double ceiling; ///< a gentler try's loudness ceiling; NaN for a first try
    };
    const double first = kUnknown;
    const std::vector<Case> cases{
        {"loud", loud, "curve4Clean", {}, {}, first},      {"loud", loud, "spotifyLoud", {}, {}, first},
        {"crested", crested, "spotifyLoud", {}, {}, first}, {"mild", mild, "own", -10.0, -1.0, first},
        {"middle", middle, "cd", {}, {}, first},           {"middle", middle, "curve4Extreme", {}, {}, first},
        {"middle", middle, "lp", {}, {}, first},           {"peaky", peaky, "curve4Dense", {}, {}, first},
        {"pulse", pulse, "curve4Extreme", {}, {}, first},  {"pulse", pulse, "club", {}, {}, first},
        {"middle", middle, "curve4Extreme", {}, {}, -9.5}, {"middle", middle, "club", {}, {}, -10.5},
    };
    std::set<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.key + (std::isfinite(c.ceiling) ? ", gentler try" : ""));
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf(c.key);
        order.lufs = c.lufs;
        order.tp = c.tp;
        order.gradeDamage = false;
        MasterJob job(c.source, order, seen, std::make_shared<std::atomic<bool>>(false), {}, c.ceiling,
                      std::chrono::steady_clock::now());
        ASSERT_TRUE(job.master()) << (seen->failures.empty() ? "" : seen->failures[0].first);
        ASSERT_EQ(seen->results.size(), 1u);
        const MasterResult& m = seen->results.front();
        const auto integrated = std::find_if(m.readings.begin(), m.readings.end(),
                                             [](const Reading& r) { return r.id == ReadingId::integrated; });
        ASSERT_NE(integrated, m.readings.end());
        const std::string& said = integrated->note;
        // The figure aimed at: a mode's "up to", any other target's own loudness.
        TargetChoice choice = TargetCatalog::instance().choice(c.key).value();
        if (c.lufs)
            choice.lufs = *c.lufs;
        const double aim = aimedLufs(choice);
        EXPECT_EQ(m.targetLufs, aim);
        const double gap = aim - m.integratedLufs;
        const std::vector<std::string> figures = underFigures(said);
        if (gap > 0.1) {
            ASSERT_EQ(figures.size(), 1u) << said;
            EXPECT_EQ(figures[0], tenthsText(gap)) << said;
            EXPECT_NE(said.find(tenthsText(-aim)), std::string::npos) << said;
            ASSERT_TRUE(m.shortfallLu.has_value());
            EXPECT_DOUBLE_EQ(*m.shortfallLu, gap);
        } else {
            EXPECT_TRUE(figures.empty()) << said;
            EXPECT_FALSE(m.shortfallLu.has_value());
        }
        EXPECT_EQ(said.find("limiter stops at 0.0 dB"), std::string::npos) << said;
        EXPECT_EQ(said.find("as this mode"), std::string::npos) << said;
        for (const auto& [words, path] : std::vector<std::pair<const char*, const char*>>{
                 {"as-is level", "as is"},           {"The limiter stops at", "limiter"},
                 {"is a ceiling, not a level", "ceiling"}, {"true-peak ceiling of", "ceiling"},
                 {"damage stop", "damage stop, later try"}, {"never turns a louder source down", "above"},
                 {"only as far as its peaks need", "above"},
                 {"Peaks only:", "as is, under"}})
            if (said.find(words) != std::string::npos)
                paths.insert(path);
    }
    // A walk whose peaks sit at the ceiling is held by the ceiling, whatever its limiter took.
    EXPECT_EQ(paths, (std::set<std::string>{"as is", "as is, under", "above", "ceiling", "damage stop, later try"}));
}

/** The source levelled to `lufs` by a plain gain, then one 2 ms burst at 3 s set to a sample
    peak of `peakDb`: its loudness and its peak chosen apart. */
std::shared_ptr<const SourceAudio> spikedOf(const std::shared_ptr<const SourceAudio>& source, double lufs, double peakDb)
{
    auto out = std::make_shared<SourceAudio>(*source);
    const double gain = std::pow(10.0, (lufs - loudnessOf(out->channels, out->sampleRate)) / 20.0);
    for (auto& c : out->channels)
        for (float& v : c)
            v = static_cast<float>(v * gain);
    const auto at = static_cast<std::size_t>(3.0 * out->sampleRate);
    const float peak = static_cast<float>(std::pow(10.0, peakDb / 20.0));
    for (auto& c : out->channels)
        for (std::size_t i = at; i < at + 88 && i < c.size(); ++i)
            c[i] = (i % 2 == 0 ? peak : -peak) * (i < at + 44 ? 1.0f : 0.5f);
    return out;
}

TEST(MasterJob, EverySentenceNamesADeviceOnlyWhereItWorkedAndTheStopThatHeldTheMaster)
{
    // One programme per path of a landing: gain only (above a target, and above a quiet one),
    // peaks only (a source louder than its mode, its peaks over the ceiling), the ceiling's stop
    // (a rule-4 walk whose peaks sit at the ceiling), the limiter's stop (a quiet target whose
    // limiter reached its allowance) and a damage stop's gentler try.
    const auto low = saturatedOf(music(6, -14, -8), 3.0, 0.98);
    const auto middle = music(6, -18, -4);
    struct Case {
        const char* path;
        std::shared_ptr<const SourceAudio> source;
        const char* key;
        std::optional<double> lufs, tp;
        double ceiling;     ///< a gentler try's loudness ceiling; NaN for a first try
        const char* said;   ///< the English words of the path's own sentence
        const char* german; ///< the same sentence's German words
    };
    const double first = kUnknown;
    const std::vector<Case> cases{
        {"gain only", spikedOf(low, -8.0, -6.0), "own", -10.0, -1.0, first, ": gain \u2212" , ": nur Verst\u00e4rkung \u2212"},
        {"gain only, quiet target", spikedOf(low, -8.0, -6.0), "own", -14.0, -1.0, first,
         "Target \u221214.0\u00a0LUFS is a ceiling: gain \u22126.0\u00a0dB, nothing else.", "sonst nichts"},
        {"peaks only", spikedOf(low, -9.5, 0.5), "curve4Clean", {}, {}, first,
         "only as far as its peaks need: the master stays", "nur so weit leiser, wie ihre Spitzen es verlangen"},
        {"ceiling stop", pulsingNoise(6, -24), "own", -10.0, -2.0, first, "The true-peak ceiling of \u22122.0\u00a0dBTP stops",
         "Die True-Peak-Obergrenze von \u22122.0\u00a0dBTP stoppt"},
        {"limiter stop", spikedOf(low, -20.0, -1.0), "own", -14.0, -1.0, first, "The limiter stops at 2.0\u00a0dB",
         "Der Limiter stoppt bei 2.0\u00a0dB"},
        {"damage stop", middle, "curve4Extreme", {}, {}, -9.5, "The damage stop kept a gentler master",
         "Der Schadensstopp hat ein sanfteres Master behalten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf(c.key);
        order.lufs = c.lufs;
        order.tp = c.tp;
        order.gradeDamage = false;
        MasterJob job(c.source, order, seen, std::make_shared<std::atomic<bool>>(false), {}, c.ceiling,
                      std::chrono::steady_clock::now());
        ASSERT_TRUE(job.master()) << (seen->failures.empty() ? "" : seen->failures[0].first);
        ASSERT_EQ(seen->results.size(), 1u);
        const MasterResult& m = seen->results.front();
        const auto integrated = std::find_if(m.readings.begin(), m.readings.end(),
                                             [](const Reading& r) { return r.id == ReadingId::integrated; });
        ASSERT_NE(integrated, m.readings.end());
        const std::string said = integrated->note;
        EXPECT_NE(said.find(c.said), std::string::npos) << said << " (true peak " << m.truePeakDbtp << ")";
        EXPECT_NE(Said::linesIn(integrated->noteSaid, korvane::session::text::Lang::de).find(c.german),
                  std::string::npos)
            << Said::linesIn(integrated->noteSaid, korvane::session::text::Lang::de);
        // A limiter is named with a figure only where it took one.
        EXPECT_EQ(said.find("limiter 0.0"), std::string::npos) << said;
        EXPECT_EQ(said.find("stops at 0.0"), std::string::npos) << said;
        // "Never turned down" only beside a gain that did not turn it down.
        if (said.find("never turns a louder source down") != std::string::npos)
            EXPECT_GT(m.gainAppliedDb, -0.05) << said;
        // A master whose peaks reach its ceiling is held by the ceiling, not by its limiter; the
        // limiter's stop is said only of a limiter at its allowance, peaks left over the ceiling.
        const bool atCeiling = m.truePeakDbtp >= m.ceilingDbtp - 0.5;
        if (said.find("The limiter stops at") != std::string::npos)
            EXPECT_TRUE(std::string(c.path) == "limiter stop") << said << " (true peak " << m.truePeakDbtp << ")";
        if (std::string(c.path) == "ceiling stop")
            EXPECT_TRUE(atCeiling) << m.truePeakDbtp << " under " << m.ceilingDbtp;
    }
}

TEST(MasterJob, ASettledMasterCarriesItsImpactComparedBandByBand)
{
    // The crest is settled as measured before the join has compared its bands: the settled
    // readings wait for the comparison instead of showing every impact as still pending.
    const auto stereo = music(6, -20, -8);
    const std::vector<std::pair<const char*, std::shared_ptr<const SourceAudio>>> sources{
        {"stereo", stereo},
        {"mono", monoOf(stereo)},
        {"digital silence at the start and in the middle", silencedOf(silencedOf(stereo, 0, 1), 3, 3.5)},
        {"one and a half seconds", music(1.5, -20, -8)},
    };
    for (const auto& [name, source] : sources)
        for (const char* key : {"curve4Dense", "cdDynamic"}) {
            SCOPED_TRACE(std::string(name) + ", " + key);
            auto seen = std::make_shared<Recording>();
            MasterOrder order = orderOf(key);
            order.gradeDamage = false;
            auto job = jobOf(source, order, seen);
            ASSERT_TRUE(job->master()) << (seen->failures.empty() ? "" : seen->failures[0].first);
            ASSERT_EQ(seen->settles.size(), 1u);
            const auto& rows = seen->settles[0].readings;
            const auto impact = std::find_if(rows.begin(), rows.end(),
                                             [](const Reading& r) { return r.id == ReadingId::impact; });
            ASSERT_NE(impact, rows.end());
            EXPECT_NE(impact->value, "\u2014") << impact->note;
            EXPECT_NE(impact->value.find("dB"), std::string::npos) << impact->value;
            EXPECT_EQ(impact->note.find("pending"), std::string::npos) << impact->note;
        }
}

TEST(MasterJob, MenuTargetsLandOnTheirLoudnessUnderTheirCeiling)
{
    for (const char* key : {"spotify", "cd", "curve4Dense"}) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf(key);
        order.gradeDamage = false;
        auto job = jobOf(music(6, -20, -8), order, seen);
        ASSERT_TRUE(job->master()) << key << ": " << (seen->failures.empty() ? "" : seen->failures[0].first);
        ASSERT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled"})) << key;
        const MasterResult& m = seen->results.front();
        // Within the landing tolerance, or held under the target by a stop the report names, with
        // the miss it says (cd on this programme: the limiter's take stops it 0.103 LU under).
        const double miss = m.targetLufs - m.integratedLufs;
        if (std::fabs(miss) > 0.1) {
            EXPECT_GT(miss, 0.0) << key << " never lands over its target";
            char said[64];
            std::snprintf(said, sizeof said, "the master stays %.1f\u00a0LU under the target", miss);
            EXPECT_NE(m.readings.at(4).note.find(said), std::string::npos) << key << ": " << m.readings.at(4).note;
        }
        EXPECT_LE(m.truePeakDbtp, m.ceilingDbtp) << key;
        EXPECT_EQ(m.readings.at(0).label, "Target") << key;
        EXPECT_EQ(m.readings.at(4).label, "Integrated") << key;
    }
}

TEST(MasterJob, AMasterOnTheSharedMeasurementLandsWhereItsOwnMeasurementWould)
{
    const auto source = music(4, -20, -8);
    auto measured = std::make_shared<MeasuredSource>(source);
    const std::atomic<bool> never{false};
    measured->measure(never, {});
    ASSERT_TRUE(measured->done());

    std::vector<MasterResult> made;
    for (bool shared : {false, true}) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf("cdDynamic");
        order.gradeDamage = false;
        auto job = jobOf(source, order, seen, std::make_shared<std::atomic<bool>>(false),
                         shared ? measured : std::shared_ptr<MeasuredSource>{});
        ASSERT_TRUE(job->master()) << shared;
        ASSERT_EQ(seen->results.size(), 1u);
        made.push_back(std::move(seen->results.front()));
    }
    ASSERT_EQ(channelsOf(made[1]).channels.size(), 2u);
    // The own measurement's master is asked before the source is measured; it waits for every
    // measurement and so writes the very bytes of the measured-first one.
    EXPECT_EQ(channelCopyOf(made[0]), channelCopyOf(made[1]));
    EXPECT_EQ(made[0].integratedLufs, made[1].integratedLufs);
    EXPECT_LE(made[1].truePeakDbtp, made[1].ceilingDbtp);
    ASSERT_EQ(made[0].readings.size(), made[1].readings.size());
    for (std::size_t i = 0; i < made[0].readings.size(); ++i)
        EXPECT_EQ(made[0].readings[i].label, made[1].readings[i].label);
}

TEST(MasterJob, AMasterOfASourceMeasuredBeforeItLeavesTheMeasurementsShareToItsOwnWork)
{
    // The measurement was done before the job began: the job's own source work (its needles)
    // fills only what is left of the source's share, not the share of the measurement it took
    // no part in, and the bar rises through the render from there.
    const auto source = music(4, -20, -8);
    auto measured = std::make_shared<MeasuredSource>(source);
    const std::atomic<bool> never{false};
    measured->measure(never, {});
    ASSERT_TRUE(measured->done());

    auto seen = std::make_shared<Recording>();
    MasterOrder order = orderOf("cdDynamic");
    order.gradeDamage = false;
    auto job = jobOf(source, order, seen, std::make_shared<std::atomic<bool>>(false), measured);
    ASSERT_TRUE(job->master());
    const double w0 = ProgressMeter::sharesOf(false, ProgressMeter::After::nothing)[0];
    const double shared = ProgressMeter::sharedMeasurement * w0;
    const double own = (w0 - shared) / (1.0 - shared);
    double measuring = 0;
    for (const MasterProgress& p : seen->progresses)
        if (p.stage == Stage::measuringSource)
            measuring = std::max(measuring, p.bar);
    EXPECT_LE(measuring, own + 1e-12) << "the source's share went to work the job did not do";
}

TEST(MasterJob, AClippingSourceNeedsConsent)
{
    for (bool consent : {false, true}) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf("cdDynamic");
        order.clippedConsent = consent;
        order.gradeDamage = false;
        auto job = jobOf(music(4, -30, -12, true), order, seen);
        const bool made = job->master();
        if (consent) {
            EXPECT_TRUE(made) << (seen->failures.empty() ? "" : seen->failures[0].first);
            EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled"}));
        } else {
            EXPECT_FALSE(made);
            ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"});
            EXPECT_EQ(seen->failures[0].second, FailReason::clippedSource) << seen->failures[0].first;
        }
    }
}

THREADED_TEST(MasterJob, ACancelWhileWaitingForTheSharedMeasurementIsToldAtOnceAndAlone)
{
    auto seen = std::make_shared<Recording>();
    auto source = music(1, -20, -8);
    auto measured = std::make_shared<MeasuredSource>(source); // never measured: the job waits
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto job = jobOf(source, orderOf("cdDynamic"), seen, cancel, measured);
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point returned;
    std::thread worker([&] {
        EXPECT_FALSE(job->master());
        returned = std::chrono::steady_clock::now();
        done = true;
    });
    // Let the job reach its wait, then raise the flag.
    const auto deadline = std::chrono::steady_clock::now() + testing::patience(std::chrono::seconds(30));
    while (seen->progressCount.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const auto raised = std::chrono::steady_clock::now();
    cancel->store(true);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_LT(returned - raised, testing::patience(std::chrono::milliseconds(500)));
    ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"});
    EXPECT_EQ(seen->failures[0].first, "cancelled");
    EXPECT_EQ(seen->failures[0].second, FailReason::told);
}

TEST(MasterJob, NumbersAndSourcesTheCoreRefusesAreToldOnceInItsWords)
{
    struct Case {
        const char* what;
        const char* key;
        std::shared_ptr<const SourceAudio> source;
        std::optional<double> lufs, tp;
    };
    auto three = std::make_shared<SourceAudio>(*music(1, -20, -8));
    three->channels.push_back(three->channels[0]);
    auto empty = std::make_shared<SourceAudio>();
    empty->sampleRate = 44100;
    empty->channels.assign(2, {});
    auto notFinite = std::make_shared<SourceAudio>(*music(1, -20, -8));
    notFinite->channels[1][100] = NAN;
    const Case cases[] = {
        {"own loudness not finite", "maxDense", music(1, -20, -8), INFINITY, std::nullopt},
        {"own ceiling out of range", "maxDense", music(1, -20, -8), std::nullopt, -25.0},
        {"three channels", "cdDynamic", three, std::nullopt, std::nullopt},
        {"no frames", "cdDynamic", empty, std::nullopt, std::nullopt},
        {"a sample not finite", "cdDynamic", notFinite, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto seen = std::make_shared<Recording>();
        MasterOrder order = orderOf(c.key);
        order.lufs = c.lufs;
        order.tp = c.tp;
        auto job = jobOf(c.source, order, seen);
        EXPECT_FALSE(job->master()) << c.what;
        ASSERT_EQ(seen->told(), std::vector<std::string>{"failed"}) << c.what;
        EXPECT_EQ(seen->failures[0].second, FailReason::told) << c.what;
        EXPECT_FALSE(seen->failures[0].first.empty()) << c.what;
        EXPECT_EQ(seen->failures[0].first.find("code"), std::string::npos)
            << c.what << ": the core has a sentence for it: " << seen->failures[0].first;
    }
}

/** Raises the flag when the master's landing passes begin. */
struct CancelInPass final : MasterObserver
{
    explicit CancelInPass(std::shared_ptr<std::atomic<bool>> flag) : flag(std::move(flag)) {}
    void progress(const MasterProgress& p) override
    {
        if (p.stage == Stage::pass || p.stage == Stage::rendering)
            flag->store(true);
    }
    void mastered(MasterResult) override { calls.push_back("mastered"); }
    void settled(SettledResult) override { calls.push_back("settled"); }
    void damaged(DamageResult) override { calls.push_back("damaged"); }
    void failed(std::string text, FailReason) override { calls.push_back("failed " + text); }
    std::shared_ptr<std::atomic<bool>> flag;
    std::vector<std::string> calls;
};

TEST(MasterJob, ACancelDuringTheRenderEndsTheJobWithOneCancelledAndNothingElse)
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<CancelInPass>(flag);
    MasterJob job(music(4, -20, -8), orderOf("cdDynamic"), seen, flag, {}, kUnknown, std::chrono::steady_clock::now());
    EXPECT_FALSE(job.master());
    EXPECT_TRUE(flag->load()) << "the render was reached";
    EXPECT_EQ(seen->calls, std::vector<std::string>{"failed cancelled"});
    job.grade();
    EXPECT_EQ(seen->calls, std::vector<std::string>{"failed cancelled"});
}

TEST(MasterJob, ATakeIsMadeWithoutTellingAndHandedOverWhenTheRoundsSaySo)
{
    auto seen = std::make_shared<Recording>();
    auto job = jobOf(music(4, -20, -8), orderOf("cdDynamic"), seen);
    DamageTake& take = *job;
    ASSERT_TRUE(take.make());
    EXPECT_TRUE(seen->told().empty()) << "nothing is delivered by make()";
    EXPECT_TRUE(std::isfinite(take.lufs()));
    EXPECT_TRUE(take.exempt()) << "no rule-4 result: no damage stop";
    EXPECT_TRUE(std::isnan(take.startLufs()));
    take.note("a round's line");
    take.handOver();
    // A take's late crest is measured beside its grading: it settles after that.
    EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered"}));
    ASSERT_EQ(seen->results.size(), 1u);
    const auto& log = seen->results.front().log;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogLine& l) { return l.text == "a round's line"; }), 1);
    // The crest line is told once over the delivery and the settling, and the impact the crest
    // join compared beside it.
    auto linesWith = [](const std::vector<LogLine>& lines, bool loss) {
        return std::count_if(lines.begin(), lines.end(), [loss](const LogLine& l) {
            return l.text.find("mpact") != std::string::npos && (l.text.rfind("Impact loss ", 0) == 0) == loss;
        });
    };
    EXPECT_EQ(linesWith(log, false), 0) << "the crest is not measured before the grading";
    EXPECT_EQ(linesWith(log, true), 0);
    ASSERT_TRUE(take.gradeHeld());
    EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled"}));
    ASSERT_EQ(seen->settles.size(), 1u);
    EXPECT_EQ(linesWith(seen->settles[0].log, false), 1) << "the crest is settled with the grading";
    EXPECT_EQ(linesWith(seen->settles[0].log, true), 1) << "and the crest join after it";
    take.tellDamage();
    EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled", "damaged"}));
}

TEST(MasterJob, ACancelledGradingTellsNoDamage)
{
    for (bool held : {false, true}) {
        auto seen = std::make_shared<Recording>();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        auto job = jobOf(music(4, -20, -8), orderOf("cdDynamic"), seen, flag);
        if (held) {
            ASSERT_TRUE(job->make());
            flag->store(true);
            EXPECT_FALSE(job->gradeHeld());
            EXPECT_EQ(seen->told(), std::vector<std::string>{"failed"});
            EXPECT_EQ(seen->failures[0].first, "cancelled");
            EXPECT_TRUE(std::isnan(job->lufs())) << "the session is gone";
        } else {
            ASSERT_TRUE(job->master());
            flag->store(true);
            job->grade();
            EXPECT_EQ(seen->told(), (std::vector<std::string>{"mastered", "settled"}));
        }
    }
}

TEST(MasterJob, EndingAStopToldWithOrWithoutTheKeptMaster)
{
    for (int kept : {0, 1}) {
        auto seen = std::make_shared<Recording>();
        auto job = jobOf(music(4, -20, -8), orderOf("cdDynamic"), seen);
        ASSERT_TRUE(job->make());
        job->endStop(kept, {"closing one", "closing two"});
        ASSERT_EQ(seen->told(), std::vector<std::string>{"stopped"}) << kept;
        const StopResult& stop = seen->stops[0];
        EXPECT_EQ(stop.kept, kept);
        auto has = [](const std::vector<LogLine>& lines, const char* text) {
            return std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; });
        };
        if (kept == 0) {
            EXPECT_FALSE(stop.master.has_value());
            EXPECT_FALSE(stop.damage.has_value());
            EXPECT_TRUE(has(stop.log, "closing one") && has(stop.log, "closing two"));
        } else {
            ASSERT_TRUE(stop.master.has_value());
            ASSERT_TRUE(stop.damage.has_value());
            EXPECT_TRUE(hasSamples(*stop.master));
            EXPECT_FALSE(stop.master->readings.empty());
            EXPECT_TRUE(has(stop.master->log, "closing one") && has(stop.master->log, "closing two"));
            EXPECT_TRUE(stop.damage->log.empty());
        }
        EXPECT_TRUE(std::isnan(job->lufs())) << "the session is gone";
    }
}

} // namespace
} // namespace orvello::vantrel

// No master passes its true-peak ceiling by the field's meters: sources that make a limiter's
// peaks between samples rise (overs above full scale, dense transients, a square near full scale,
// a quarter-rate sine with its peaks between its samples, 44.1 and 48 kHz, mono) mastered for every
// processed target, each master read by a 16x reference (and ffmpeg's true-peak meter where it is
// installed), and the report's words agreeing.
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"

#include "measure/sources/SourceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

/** Writes 32-bit float WAV: `channels` channels at `rate` of `frames` frames of sample(c, i). */
void writeFloatWav(std::filesystem::path const& file, int rate, int channels, int frames,
                   std::function<double(int, int)> const& sample)
{
    std::ofstream out(file, std::ios::binary);
    auto const u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto const u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    std::uint32_t const data = static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(channels) * 4;
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 4));
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    out.write("data", 4);
    u32(data);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            float const v = static_cast<float>(sample(c, i));
            out.write(reinterpret_cast<char const*>(&v), 4);
        }
}

/** The reference: 16x interpolation by a Kaiser-windowed sinc of 64 taps a phase, in doubles,
    its maximum magnitude (with the samples') in dBTP. The 16 phases of an output point are summed
    side by side, tap by tap, each in the taps' own order. */
double reference16x(std::vector<std::vector<float>> const& channels)
{
    int const L = 16;
    int const T = 64;
    int const N = L * T;
    auto const i0 = [](double x) {
        double s = 1, t = 1;
        for (int k = 1; k < 60; ++k)
        {
            t *= (x / (2 * k)) * (x / (2 * k));
            s += t;
        }
        return s;
    };
    std::vector<double> h(N);
    double const cut = 0.98 * 0.5 / L;
    for (int i = 0; i < N; ++i)
    {
        double const m = i - (N - 1) / 2.0;
        double const sinc = std::fabs(m) < 1e-9 ? 2 * cut : std::sin(2 * M_PI * cut * m) / (M_PI * m);
        double const r = 2.0 * i / (N - 1) - 1;
        h[i] = sinc * i0(12.0 * std::sqrt(std::max(0.0, 1 - r * r))) / i0(12.0) * L;
    }
    double peak = 0;
    for (auto const& x : channels)
    {
        std::vector<double> padded(x.size() + 2 * T, 0.0);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            padded[i + T] = x[i];
            peak = std::max(peak, std::fabs(double(x[i])));
        }
        for (std::size_t i = T; i < padded.size(); ++i)
        {
            double y[L] = {};
            for (int k = 0; k < T; ++k)
            {
                double const s = padded[i - k];
                double const* tap = h.data() + k * L;
                for (int p = 0; p < L; ++p)
                    y[p] += tap[p] * s;
            }
            for (int p = 0; p < L; ++p)
                peak = std::max(peak, std::fabs(y[p]));
        }
    }
    return 20 * std::log10(std::max(peak, 1e-12));
}

/** ffmpeg's ebur128 true peak of a file (its printed tenth of a dB), or NaN without ffmpeg. */
double ffmpegPeak(std::filesystem::path const& file)
{
    std::string const command = "ffmpeg -nostats -hide_banner -i '" + file.string() +
                                "' -af ebur128=peak=true -f null - 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return NAN;
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    auto const at = text.rfind("True peak:");
    auto const peak = at == std::string::npos ? std::string::npos : text.find("Peak:", at);
    return peak == std::string::npos ? NAN : std::strtod(text.c_str() + peak + 5, nullptr);
}

struct Target
{
    std::string key;
    std::string name;
    double ceilingDbTp;
};

std::vector<Target> const kProcessed = {
    {"clean", "Clean", -1.0},       {"dense", "Dense", -1.0},   {"extreme", "Extreme", -1.0},
    {"cd", "CD", -0.5},             {"club", "Club - DJ", -1.0}, {"spotifyLoud", "Spotify Loud", -2.0},
    {"lp", "Vinyl (LP)", -3.0},     {"youtube", "YouTube", -1.0}, {"deezer", "Deezer", -1.0},
};

/** A source that makes a limiter's peaks between samples rise: its file's name and how it is made. */
struct Source
{
    std::string name;
    std::function<void(std::filesystem::path const&)> write;
};

std::vector<Source> const kSources = {
    // Music with overs: a float programme whose peaks reach about +6 dBFS, with clipped runs.
    {"overs", [](std::filesystem::path const& file) { writeMusic(file, 4.0, -6.0, true, true); }},
    // Dense transients at 48 kHz: noise hits with overs above full scale, stereo.
    {"hits48",
     [](std::filesystem::path const& file) {
         std::mt19937 noise(7);
         std::normal_distribution<double> n(0.0, 0.35);
         writeFloatWav(file, 48000, 2, 4 * 48000, [&](int, int i) {
             double const t = (i % 12000) / 48000.0;
             return n(noise) * std::exp(-t * 30.0) * 1.4;
         });
     }},
    // A square near full scale, and a float square at +3 dBFS.
    {"square",
     [](std::filesystem::path const& file) {
         writeFloatWav(file, 44100, 2, 4 * 44100, [](int, int i) { return (i / 50) % 2 ? 0.98 : -0.98; });
     }},
    {"square3",
     [](std::filesystem::path const& file) {
         writeFloatWav(file, 44100, 2, 4 * 44100, [](int, int i) { return (i / 73) % 2 ? 1.41 : -1.41; });
     }},
    // A quarter-rate sine whose samples stand 3 dB under its peaks, mono at 48 kHz.
    {"quarter",
     [](std::filesystem::path const& file) {
         writeFloatWav(file, 48000, 1, 4 * 48000, [](int, int i) {
             return 0.3 * std::sin(M_PI / 2 * i + M_PI / 4) * (0.6 + 0.4 * std::sin(2 * M_PI * i / 24000.0));
         });
     }},
};

void PrintTo(Source const& s, std::ostream* out)
{
    *out << s.name;
}

/** One source a test, so that the sources' masters spread over the test run's processes. */
class MasterCeiling : public ::testing::TestWithParam<Source>
{
};

TEST_P(MasterCeiling, NoMasterOfASourceThatHidesItsPeaksPassesItsCeiling)
{
    TempFolder folder;
    bool const haveFfmpeg = std::system("ffmpeg -version > /dev/null 2>&1") == 0;
    std::string const& source = GetParam().name;
    GetParam().write(folder / (source + ".wav"));

    std::string keys;
    for (auto const& t : kProcessed)
        keys += (keys.empty() ? "" : ",") + t.key;
    auto const out = folder / ("out-" + source);
    auto const run = runCli({"master", "--target", keys, "--force", "--out", out.string(),
                             folder.file(source + ".wav")},
                            folder.path());
    ASSERT_EQ(run.code, 0) << source << ": " << run.err;
    for (auto const& t : kProcessed)
    {
        auto const file = out / (source + " (" + t.name + ").wav");
        auto const at = run.out.find("File        " + file.string());
        ASSERT_NE(at, std::string::npos) << run.out;
        auto const end = run.out.find("\n\n", at);
        std::string const report = run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A source delivered bit for bit is not processed: its peaks are the source's.
        if (report.find("delivered as is") != std::string::npos)
            continue;
        std::string error;
        auto const read = orvello::vantrel::shell::SourceReader::read(file.string(), error);
        ASSERT_TRUE(read) << source << ", " << t.key << ": " << error;
        double const peak = reference16x(read->channels);
        EXPECT_LE(peak, t.ceilingDbTp + 0.02) << source << ", " << t.key;
        if (haveFfmpeg)
            EXPECT_LE(ffmpegPeak(file), t.ceilingDbTp) << source << ", " << t.key;
        // The words agree: a master under its ceiling is not said to be over it, and one
        // over it (by more than the reference's own error) is.
        EXPECT_EQ(report.find("Peaks above the ceiling") != std::string::npos, peak > t.ceilingDbTp + 0.02)
            << source << ", " << t.key << ": " << report;
    }
}

INSTANTIATE_TEST_SUITE_P(, MasterCeiling, ::testing::ValuesIn(kSources),
                         [](::testing::TestParamInfo<Source> const& info) { return info.param.name; });

} // namespace

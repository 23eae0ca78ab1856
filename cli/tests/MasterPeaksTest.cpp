// A master's peak reduction must buy loudness for its own target: a programme with overs mastered
// for targets of different loudness and ceiling reaches each ceiling with its peaks, and no two
// of the masters are the same audio at another gain.
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"

#include "measure/sources/SourceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace orvello::cli::testing;

struct Target
{
    // The key is also the index into the audio map below, so it must be unique in the list.
    std::string key;
    std::string file;
    double ceilingDbTp;
};

/** The residual of `a` less `b` at the gain that matches `b` best to `a`, dB under `a`. */
double residualDb(std::vector<std::vector<float>> const& a, std::vector<std::vector<float>> const& b)
{
    double ab = 0;
    double bb = 0;
    double aa = 0;
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (std::size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
        {
            ab += double(a[c][i]) * b[c][i];
            bb += double(b[c][i]) * b[c][i];
            aa += double(a[c][i]) * a[c][i];
        }
    // This k is the least-squares gain, which leaves the smallest residual. With a = {1, 1} and b
    // = {1, 0}, k is 1, the rest 1 and the energy of a 2, giving about -3 dB. A silent b gets k =
    // 0 and so 0 dB.
    double const k = bb > 0 ? ab / bb : 0;
    double rest = 0;
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (std::size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
        {
            double const d = a[c][i] - k * b[c][i];
            rest += d * d;
        }
    // The floor keeps the logarithm finite when b is an exact scaled copy of a; the result is then
    // hugely negative. The signal a must not be silent, as its energy is the divisor.
    return 10.0 * std::log10(std::max(rest, 1e-300) / aa);
}

TEST(MasterPeaks, EveryTargetCutsOnlyThePeaksItsCeilingAsksFor)
{
    TempFolder folder;
    writeMusic(folder / "overs.wav", 8.0, -11.5, false, true);
    auto const source = loudnessOf(folder / "overs.wav");
    // The float file keeps peaks above full scale. At the -11.5 LUFS asked for, this window puts
    // the source's peak-to-loudness distance at about 11.7 to 12.3 dB.
    ASSERT_GT(source.truePeak, 0.2) << "the programme has overs";
    ASSERT_LT(source.truePeak, 0.8);

    std::vector<Target> const targets = {
        { "clean", "overs (Clean).wav", -1.0 },
        { "dense", "overs (Dense).wav", -1.0 },
        { "cd", "overs (CD).wav", -0.5 },
        { "spotifyLoud", "overs (Spotify Loud).wav", -2.0 },
    };
    auto const out = folder / "out";
    auto const run = runCli({ "master", "--target", "clean,dense,cd,spotifyLoud", "--force", "--out", out.string(),
                              folder.file("overs.wav") },
                            folder.path());
    ASSERT_EQ(run.code, 0) << run.err;

    // Each report names one ceiling: the limiter's on the Devices line is its Target line's.
    auto const lines = linesOf(run.out);
    // Collects digits and dots after the first "ceiling " that follows `from`, stopping at the d
    // of the unit. Signs are skipped, so "-1.0 dBTP" gives "1.0". If either text is missing, the
    // result is empty.
    auto const ceilingAfter = [](std::string const& line, std::string const& from) {
        auto const at = line.find("ceiling ", line.find(from));
        std::string number;
        for (std::size_t i = at + 8; at != std::string::npos && i < line.size() && line[i] != 'd'; ++i)
            if (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.')
                number += line[i];
        return number;
    };
    std::vector<std::string> named;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("  Target ", 0) == 0)
        {
            named.push_back(ceilingAfter(lines[i], "Target"));
            // Pairs a Target line with the first Devices line below it, so each report must print
            // its Devices line before the next Target line.
            auto const devices = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end(),
                                              [](std::string const& l) { return l.rfind("  Devices ", 0) == 0; });
            ASSERT_NE(devices, lines.end()) << run.out;
            EXPECT_EQ(ceilingAfter(*devices, "Limiter:"), named.back()) << lines[i] << "\n" << *devices;
        }
    // The order is that of the --target list, and comparing the whole vector also checks that
    // exactly four Target lines were printed.
    EXPECT_EQ(named, (std::vector<std::string>{ "1.0", "1.0", "0.5", "2.0" })) << run.out;

    double const sourcePlr = source.truePeak - source.lufs;
    std::map<std::string, std::vector<std::vector<float>>> audio;
    for (auto const& t : targets)
    {
        auto const master = loudnessOf(out / t.file);
        // A NaN peak would make the reduction NaN too, and the test for more than 1 dB below would
        // silently be passed over.
        ASSERT_TRUE(std::isfinite(master.truePeak)) << t.key;
        // A pure gain moves peak and loudness alike and gives 0. A source at 0.5 dBTP and -11.5
        // LUFS has 12 dB; a master at -1.1 and -9.1 has 8, so 4 dB were cut and, under a -1.0
        // ceiling, its peak must lie above -1.3. With 1 dB or less cut, a master may stay further
        // below its ceiling.
        double const reduction = sourcePlr - (master.truePeak - master.lufs);
        EXPECT_LT(master.truePeak, t.ceilingDbTp) << t.key;
        if (reduction > 1.0)
            EXPECT_GT(master.truePeak, t.ceilingDbTp - 0.3)
                << t.key << ": " << reduction << " dB of peaks cut, yet the peaks stay at " << master.truePeak;

        std::string error;
        auto const read = orvello::vantrel::shell::SourceReader::read((out / t.file).string(), error);
        ASSERT_TRUE(read) << error;
        audio[t.key] = read->channels;
    }
    // Compares each of the six pairs once. A residual of -60 dB is a thousandth of the amplitude,
    // which counts as the same audio.
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t j = i + 1; j < targets.size(); ++j)
            EXPECT_GT(residualDb(audio[targets[i].key], audio[targets[j].key]), -60.0)
                << targets[i].key << " and " << targets[j].key << " differ only by a gain";
}

} // namespace

#pragma once

// ffmpeg's two loudnorm passes, as the master benches run them beside a master: a measuring pass,
// then a linear pass with the measured values, to the same loudness and ceiling.
#include "bench/ChildRun.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace bench {

/** A number of loudnorm's JSON report on stderr; empty when absent. */
inline std::string loudnormMeasured(const std::string& report, const std::string& name)
{
    const std::regex pattern("\"" + name + "\"\\s*:\\s*\"([^\"]+)\"");
    std::smatch match;
    return std::regex_search(report, match, pattern) ? match[1].str() : std::string();
}

/** Both passes from `in` to `out` at `lufs` and `tp` dBTP, the second writing with `codec`; their
    summed cost, or the failed pass's (code other than 0). */
inline ChildCost ffmpegTwoPasses(double lufs, double tp, const std::string& codec, const std::string& in,
                                 const std::string& out)
{
    const std::string aim = "I=" + std::to_string(lufs) + ":TP=" + std::to_string(tp) + ":LRA=20";
    ChildCost first = runChild({"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", in, "-af",
                                "loudnorm=" + aim + ":print_format=json", "-f", "null", "-"});
    if (first.code != 0)
        return first;
    const auto value = [&](const char* name) { return loudnormMeasured(first.err, name); };
    const std::string filter = "loudnorm=" + aim + ":measured_I=" + value("input_i") + ":measured_TP="
        + value("input_tp") + ":measured_LRA=" + value("input_lra") + ":measured_thresh=" + value("input_thresh")
        + ":offset=" + value("target_offset") + ":linear=true";
    std::filesystem::remove(out);
    ChildCost second
        = runChild({"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", in, "-af", filter, "-ar", "44100", "-c:a", codec, out});
    second.wall += first.wall;
    second.cpu += first.cpu;
    second.peakMiB = std::max(first.peakMiB, second.peakMiB);
    return second;
}

/** One round of `vantrel-cli master --target key` beside ffmpeg's two passes, in a folder of
    its own that is made anew. */
struct SideBySide {
    ChildCost master;
    ChildCost ffmpeg;
    /** Why the round failed; empty when both ran. */
    std::string error;
};

inline SideBySide masterBesideFfmpeg(const std::string& key, double lufs, double tp, const std::string& codec,
                                     const std::string& source, const std::filesystem::path& folder)
{
    SideBySide round;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    round.master = runChild({cliProgram(), "master", "--target", key, "--out", folder.string(), source});
    if (round.master.code != 0) {
        round.error = "master failed: " + round.master.err;
        return round;
    }
    round.ffmpeg = ffmpegTwoPasses(lufs, tp, codec, source, (folder / "ffmpeg.wav").string());
    if (round.ffmpeg.code != 0)
        round.error = "ffmpeg failed (is it installed?): " + round.ffmpeg.err;
    return round;
}

/** The rounds' figures, for their medians: the master's and ffmpeg's seconds, the master's peak
    memory and its cores busy. */
struct SideBySideRounds {
    std::vector<double> master, ffmpeg, peakMiB, cores;

    void add(const SideBySide& round)
    {
        master.push_back(round.master.wall);
        ffmpeg.push_back(round.ffmpeg.wall);
        peakMiB.push_back(round.master.peakMiB);
        cores.push_back(round.master.wall > 0 ? round.master.cpu / round.master.wall : 0);
    }
};

} // namespace bench

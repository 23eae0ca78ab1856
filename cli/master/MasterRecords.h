#pragma once

#include "jobs/MasterRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvello::cli::master {

/** A mastering request of the command line (and of the MCP server's master tools). */
struct MasterAsk
{
    /** The source files as typed, in order. */
    std::vector<std::string> sources;
    /** The target keys, each once, in order of first mention. */
    std::vector<std::string> targets;
    std::optional<double> lufs; ///< own's loudness, LUFS
    std::optional<double> tp;   ///< own's ceiling, dBTP
    /** The folder for the masters as typed; empty: beside each source. */
    std::string out;
    /** 0 WAV, 1 AIFF, 2 FLAC. */
    int format = 0;
    /** 16, 24 or 32 (floating point); 0: the target's own. */
    int bits = 0;
    bool damage = false;
    /** Masters made at once, 1 to 64; 0: the pool's default. */
    int workers = 0;
    bool force = false;
    bool warm = false;
    bool precise = false;
};

/** The knee fit of one job. */
struct PreciseMade
{
    vantrel::FitOutcome outcome = vantrel::FitOutcome::none;
    std::vector<vantrel::FitPoint> points;
    std::int32_t chosen = -1;
    std::string file;
    std::string format;
    std::string problem;
    std::optional<vantrel::MasterResult> result;
    std::optional<vantrel::DamageResult> damage;
};

/** One job's outcome. */
struct MasterMade
{
    std::string source; ///< full path
    std::string key;
    std::string name;
    /** The master file written; empty when none was. */
    std::string file;
    std::string format;
    std::string problem;
    std::string note;
    bool clipped = false;
    std::optional<vantrel::MasterResult> result;
    std::optional<vantrel::DamageResult> damage;
    std::optional<PreciseMade> precise;
};

/** The files a master wrote: its own and its precise master's, where each was written. */
inline std::vector<std::string> writtenFiles(MasterMade const& m)
{
    std::vector<std::string> files;
    for (auto const* file : { &m.file, m.precise ? &m.precise->file : nullptr })
        if (file != nullptr && ! file->empty())
            files.push_back(*file);
    return files;
}

inline const std::string kClippedSource = "the source clips; louder would make its clipped peaks louder";
inline const std::string kAutoLoudness
    = "loudness auto, the LUFS asked is not applied: a mode is as loud as its rule allows; for a number pick a "
      "target (own, club, cd, spotify, ...)";
inline const std::string kNeutralTarget
    = "saturation neutral, warm is not applied: only the modes (clean, dense, extreme) take it; a target is "
      "mastered neutral";

namespace mastertext {
inline const std::string kFitSteppedBack = "Stepped back to a more careful master, before the steep break in damage per LU";
inline const std::string kFitKept = "This master is already as gentle as it needs to be";
inline const std::string kFitNone = "No more careful master was found";
} // namespace mastertext

} // namespace orvello::cli::master

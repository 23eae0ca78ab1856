#pragma once

#include "cli/master/MasterRecords.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvello::cli::master {

/** What was measured of a reference track; each reading absent when the measurement has none. */
struct ReferenceReading {
    std::optional<double> lufs;     ///< integrated loudness, LUFS
    std::optional<double> truePeak; ///< dBTP
    std::optional<double> lra;      ///< LU
    std::optional<double> plr;      ///< dB
};

/** How to master as loud as a reference. */
struct ReferencePlan {
    /** The reference as the command line names it. */
    std::string path;
    ReferenceReading reading;
    /** The loudness to master to: the reference's integrated loudness. */
    double lufs = 0;
    /** The ceiling: the reference's true peak, at most 0.0 dBTP. */
    double ceiling = 0;
    /** The reference peaks above 0.0 dBTP and the ceiling was held at 0.0. */
    bool capped = false;
};

/** Decodes and measures the reference; nothing, with `problem` set, when it cannot be read or has
    no loudness to match. `progress`, when set, hears the measurement's fraction 0..1; `stop`, when
    set, is asked after each and ends the measurement when it answers true (problem "cancelled"). */
std::optional<ReferencePlan> planOf(const std::string& path, std::string& problem,
                                    const std::function<void(double)>& progress = {},
                                    const std::function<bool()>& stop = {});

/** The ask of a reference run: own at the reference's loudness and ceiling, damage graded. */
MasterAsk askOf(const ReferencePlan& plan, MasterAsk ask);

class MasterRun;

/** Tells `run` (of the plan's ask) which of its sources are the reference file itself, by any
    path to it: their readings are the reference's, known before the run measures them. */
void foreseeReference(MasterRun& run, const ReferencePlan& plan);

/** "-14.0 LUFS, true peak -1.0 dBTP, LRA 6.0 LU, PLR 13.0 dB". */
std::string referenceLine(const ReferenceReading& reading);
/** Where the ceiling came from, in words. */
std::string ceilingWords(const ReferencePlan& plan);
/** "+0.0 LU, true peak -0.3 dB (the master less the reference)". */
std::string differenceLine(const ReferencePlan& plan, const vantrel::MasterResult& master);

/** The whole report of a reference run. */
void write(std::ostream& out, const ReferencePlan& plan, const std::vector<MasterMade>& made);

} // namespace orvello::cli::master

#pragma once

#include "cli/check/CheckWorkers.h"
#include "cli/check/MixCheck.h"
#include "measure/LoudnessReport.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvello::cli::check {

/** One checked file: its loudness when measured, its mix check, or why it was not checked. */
struct CheckedMix
{
    std::string file;
    std::string problem;
    std::optional<LoudnessReport> report;
    vantrel::MixCheck check;
};

/** A check's findings by status; the pointers stay valid while the check lives. */
struct ToldFindings
{
    /** Errors, warnings, notes, then the rest; larger severity first within one style. */
    std::vector<const vantrel::MixFinding*> found;
    std::vector<const vantrel::MixFinding*> notMeasured;
    std::vector<const vantrel::MixFinding*> notFound;
};

/** Measures the file's loudness and checks the mix. Blocks; `progress`, when set, gets 0.1
    after the loudness and then rises to 1.0 with the mix check. Without `workers`, when the
    decoded file would take more than half the memory free or under an address-space limit,
    the file is read in passes and no more of it held than a block; otherwise it is decoded
    whole, as checkFileWhole does, and its analysers and loudness run on the workers' threads
    beside this one. The same report either way. */
CheckedMix checkFile(const std::string& path, const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                     CheckWorkers* workers = nullptr);

/** The same check with the file decoded whole first, its analysers and loudness on the
    threads `spread` gives (a pool's lent workers) when set: the same report, in about the
    decoded source's memory. */
CheckedMix checkFileWhole(const std::string& path, const std::atomic<bool>& cancel,
                          const std::function<void(double)>& progress, const vantrel::UnitCrew::Spread& spread = {});

/** The findings sorted for telling. */
ToldFindings told(const vantrel::MixCheck& check);

namespace checktext {

/** "-9.8 LUFS, true peak 0.4 dBTP, LRA 5.1 LU, PLR 10.2 dB"; "—" for a reading that is absent. */
std::string loudnessLine(const LoudnessReport& report);

/** The hint that the report looks like an unmastered mix; empty when it does not. */
std::string hint(const LoudnessReport& report);

/** Minutes and seconds, "62:05"; a negative or NaN time reads "0:00". */
std::string clock(double seconds);

/** "clipped share 0.02 %", "offset 0.0012 of full scale", "clips 14". */
std::string number(const vantrel::ObservationNumber& n);

/** The whole report of one file. */
void write(std::ostream& out, const CheckedMix& mix);

} // namespace checktext
} // namespace orvello::cli::check

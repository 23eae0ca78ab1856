#pragma once

#include "core/units/StoredCode.h"
#include "measure/AnalysisObserver.h"
#include "measure/sources/AudioSource.h"
#include "measure/LoudnessReport.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace orvello {

using korvane::units::code;
using korvane::units::operator==;

/** Why an analysis ended without its report: the values of AnalysisOutcome::failure. */
enum class AnalysisFailure : std::uint8_t
{
    /** Measured. */
    none = 0,
    cancelled = 1,
    /** The source failed to read. */
    readFailed = 2,
    /** Rate or channel count not supported. */
    unsupported = 3,
    /** Too long to hold. */
    tooLong = 4,
};

/** Stored as `code(f)`; read by name: `outcome.failure == AnalysisFailure::cancelled`. */
constexpr bool storedCode(AnalysisFailure) { return true; }

/** The answer of LoudnessAnalyzer::analyse. */
struct AnalysisOutcome
{
    /** An AnalysisFailure: none when measured. */
    int failure = 0;
    /** The report; a default report when the analysis failed. */
    LoudnessReport report;
    /** The failure text; empty when measured. */
    std::string error;
    /** On a read failure the frames measured before the failing hop, otherwise 0. */
    std::int64_t framesRead = 0;
};

/** The rates and channel counts the meters take. */
struct AnalyzerLimits
{
    /** Lowest rate, Hz. */
    double minRate = 0.0;
    /** Highest rate, Hz. */
    double maxRate = 0.0;
    /** Most channels. */
    int maxChannels = 0;
};

/**
    Measures an audio source from start to end in 100 ms hops into a LoudnessReport,
    reporting progress and, on request, partial reports. One analysis runs at a time on
    the caller's thread; cancel() may be called from any thread.
*/
class LoudnessAnalyzer
{
public:
    /**
        Measures the whole of `source` on the calling thread. `observer` may be null; when
        given it hears progress once per new whole percent and may ask for partial reports.
    */
    AnalysisOutcome analyse(AudioSource& source, AnalysisObserver* observer);

    /** {8000, 768000, 16}: the bounds that the meters take. */
    static AnalyzerLimits limits();

    /** Why the meters cannot take a programme of this rate and channel count: "the header gives no
        valid sample rate" (or channel count), or the rate, the channels and the limits ("96000 Hz,
        20 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels"); empty when they can. */
    static std::string formatRefusal(const SourceFormat& format);

    /** Ends the running analysis at the start of its next hop; a cancel before analyse starts is ignored. */
    void cancel();

private:
    std::atomic<bool> cancelled {false};
};

} // namespace orvello

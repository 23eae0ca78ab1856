#pragma once

#include "core/session/records/Kept.h"
#include "core/session/records/master/MasterCurve.h"
#include "core/session/records/master/MasterReport.h"
#include "targets/DeviceSummary.h"
#include "targets/MasterLogLines.h"
#include "targets/Reading.h"
#include "targets/TargetCatalog.h"

#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** The delivered audio's format. */
struct MasterFormat {
    double sampleRate = 0; ///< Hz
    int bits = 0;          ///< 0 or less when not stated
    int channels = 0;
};

/** "44.1 kHz · 24-bit · 2 ch": the rate in kHz (one decimal unless whole), the bits when
    stated, the channels. */
std::string formatText(MasterFormat format);

/** formatText as a text to say in any language. */
Said formatSaid(MasterFormat format);

/** A finished master's readings table in the mastering-text language. The referenced inputs
    must outlive it. */
class MasterReadings
{
public:
    MasterReadings(const TargetChoice& choice, Said note, const korvane::session::Kept& kept,
                   const PublishedFacts& facts, const DeviceSummary& devices, MasterFormat format,
                   double seconds, std::optional<double> loudnessRange);

    /** Target, Ceiling, Devices, Format, Integrated, True peak, LRA, PLR, Gain applied, Shape,
        Limiter and Impact, then the rows of curve(). */
    std::vector<Reading> rows() const;

    /** The rows that depend on how the loudness was landed: the five curve-plan rows of a curve
        landing, one Pumping row of a curve-4 master or of a quiet rule-4 master, or none. */
    std::vector<Reading> curve() const;

    /** The Pumping row of a curve-4 master. */
    Reading pumping(const korvane::session::MasterCurve4& curve) const;

    /** The Pumping row of a master the rule-4 path delivered quietly. */
    Reading quietPumping() const;

    /** The Damage row: the grade's words once the grading has settled (with the PEAQ ODG when
        known), else an em dash; the notes are the facts' sentences. */
    static Reading damage(const korvane::session::MasterReport& report,
                          const std::vector<korvane::session::OwnedFact>& facts);

private:
    Reading integrated() const;
    Reading gainApplied() const;
    Reading shape() const;
    Reading limiter() const;
    Reading impact() const;
    std::vector<Reading> curvePlan(const korvane::session::MasterCurve& curve) const;
    std::vector<Said> quietLines() const;
    /** A row labelled with the reading's English name, its notes joined by line feeds, said in
        the mastering-text language and kept as made. */
    static Reading row(ReadingId id, Said value, std::vector<Said> notes);

    const TargetChoice& choice;
    Said note;
    const korvane::session::Kept& kept;
    const korvane::session::MasterReport& report;
    const PublishedFacts& facts;
    const DeviceSummary& devices;
    MasterFormat format;
    double seconds;
    std::optional<double> loudnessRange;
};

} // namespace orvello::vantrel

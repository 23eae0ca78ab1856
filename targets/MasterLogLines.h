#pragma once

#include "core/session/records/master/MasterReport.h"
#include "core/text/Fact.h"
#include "core/text/OwnedFact.h"
#include "measure/Said.h"

#include <string>
#include <vector>

namespace orvello::vantrel {

/** A master's sentences sorted into the groups that each text of the master shows. */
struct PublishedFacts {
    std::vector<korvane::session::OwnedFact> landing;
    std::vector<korvane::session::OwnedFact> landingDetails;
    std::vector<korvane::session::OwnedFact> hints;
    std::vector<korvane::session::OwnedFact> cost;
    std::vector<korvane::session::OwnedFact> glueAndSaturation;
    std::vector<korvane::session::OwnedFact> vinyl;
    std::vector<korvane::session::OwnedFact> damage;
    std::vector<korvane::session::OwnedFact> loudnessRange;

    /** Each group holds the facts of `facts` whose id belongs to it, in input order; a fact of
        no group is dropped. */
    static PublishedFacts of(const std::vector<korvane::session::OwnedFact>& facts);
};

/** The sentence on the master's impact measurement: pending, measured (at the source's rate or
    on the delivered audio, with the rate in Hz) or unavailable. */
korvane::session::text::Fact crestFact(const korvane::session::MasterReport& report);

/** The crest measurement is no longer pending. */
bool crestSettled(const korvane::session::MasterReport& report);

/** The damage grading has come to an end, graded or not. */
bool damageSettled(const korvane::session::MasterReport& report);

/** The master's sentences for the job log, in the mastering-text language (English where no
    front end sets another, as on the command line): landing, details, hints, the crest when
    `withCrest` and settled, cost (never the deferred-crest sentence), glue and saturation,
    vinyl, loudness range, and the damage once settled. */
std::vector<std::string> masterLogLines(const korvane::session::MasterReport& report,
                                        const PublishedFacts& facts, bool withCrest);

/** The same lines as texts to say in any language. */
std::vector<Said> masterLogSaid(const korvane::session::MasterReport& report, const PublishedFacts& facts,
                                bool withCrest);

/** The facts with that id, each in the mastering-text language, in order. */
std::vector<std::string> linesOf(const std::vector<korvane::session::OwnedFact>& facts, unsigned short id);

/** Every fact in the mastering-text language, in order. */
std::vector<std::string> linesOf(const std::vector<korvane::session::OwnedFact>& facts);

/** The facts with that id, as texts to say in any language, in order. */
std::vector<Said> saidOf(const std::vector<korvane::session::OwnedFact>& facts, unsigned short id);

/** Every fact as a text to say in any language, in order. */
std::vector<Said> saidOf(const std::vector<korvane::session::OwnedFact>& facts);

} // namespace orvello::vantrel

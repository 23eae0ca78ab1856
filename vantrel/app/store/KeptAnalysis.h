#pragma once

#include "core/session/records/Pcm.h"
#include "core/session/records/SourceAnalysis.h"
#include "measure/LoudnessReport.h"
#include "vantrel/app/store/ProjectFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace orvello::vantrel
{

/**
    The finished measurement of a project's source, kept in the project folder as
    "source.analysis" in the core's file form, so that a project opened in a later run of the
    program hands it to its masters instead of measuring the source again.

    The file is written through a temporary created exclusively beside it, named as the master
    temporaries are (".source.analysis.partial-<host>-<pid>-<n>"), so that what a killed run left
    is removed when the project is opened again, and then renamed into place; it replaces only an
    earlier file of the same form, never a source, a kept copy or anything else of that name. Both
    operations run on the file-work pool.
*/
class KeptAnalysis
{
public:
    /** The file's name in the project folder. */
    static constexpr const char* kName = "source.analysis";

    /** Where the analysis of a project lies. */
    static juce::File fileIn(const ProjectFolder& folder);

    /** Writes `analysis` to the folder's file; false, leaving no temporary and what lay there
        untouched, when it cannot be written whole, when `source` (the file the project was opened
        from) or its kept copy would lie at that name, or when something other than an earlier
        analysis lies there. */
    static bool keep(const ProjectFolder& folder, const juce::File& source,
                     const korvane::session::SourceAnalysis& analysis);

    /** The analysis kept in the folder when its file is a whole one of the core's form for the
        measurement key `key` and bit depth `bits` that holds together as a measurement of
        `source` (the decoded audio the key is of); null for a missing, unreadable, cut, changed,
        inconsistent or other file, which is left as it is (a later keep replaces an analysis
        file). Opens only a regular file and never waits on one; reads the header first and the
        rest only when the header is the one asked for and the size is one an analysis of the
        source can have. When a file for this key lies there but is not taken, `refusal` (when
        given) is set to a sentence that names the file and says why. */
    static std::shared_ptr<const korvane::session::SourceAnalysis> read(const ProjectFolder& folder,
                                                                        std::uint64_t key, std::uint32_t bits,
                                                                        const korvane::session::Pcm& source,
                                                                        juce::String* refusal = nullptr);

    /** The most the headline readings of a kept analysis may differ from the desk's own
        measurement of the same file, in LU (loudness) and dB (true peak). */
    static constexpr double kMostDifference = 0.05;

    /** Whether the analysis's headline readings, integrated loudness and true peak, are those
        of the desk's own measurement `desk` of the same file within kMostDifference, each
        present in both or in neither. */
    static bool agrees(const korvane::session::SourceAnalysis& analysis, const LoudnessReport& desk);
};

} // namespace orvello::vantrel

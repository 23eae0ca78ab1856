/*
 * Writing a master takes two steps, so that its final name is not given to a half-written file:
 * writePart fills a sibling file, and placePart then moves that to the name, through renameOver
 * where a replaceable file lies there.
 */
#include "vantrel/app/runner/MasterFileWork.h"

#include "measure/ServiceCatalog.h"
#include "measure/TrackMeasurer.h"
#include "measure/sources/JuceSourceFactory.h"
#include "meter/app/TrackLoader.h"
#include "vantrel/app/store/ProjectFiles.h"

#include <filesystem>
#include <system_error>

namespace orvello::vantrel::masterfiles
{

juce::File partOf(const juce::File& file)
{
    // The suffix follows the extension, so "a.wav" gives "a.wav.part" in the same folder, and
    // placing it is a rename within one directory.
    return juce::File(file.getFullPathName() + ".part");
}

std::string writePart(const juce::File& file, const files::Channels& channels, double sampleRate)
{
    const juce::File part = partOf(file);
    if (part.existsAsFile())
        ProjectFiles::remove(part);
    std::string error = files::write(part, channels, sampleRate, kKept);
    if (!error.empty() && part.existsAsFile())
        ProjectFiles::remove(part);
    return error;
}

bool placePart(const juce::File& file, bool replaceable)
{
    const juce::File part = partOf(file);
    // A replaceable file that no longer exists takes the ordinary placing below.
    if (replaceable && file.existsAsFile())
        return renameOver(part, file);
    return ProjectFiles::place(part, file);
}

bool renameOver(const juce::File& from, const juce::File& to)
{
    // With an error code, a failed rename comes back as false instead of an exception.
    std::error_code failure;
    std::filesystem::rename(from.getFullPathName().toStdString(), to.getFullPathName().toStdString(), failure);
    if (failure)
        return false;
    ProjectFiles::written(to);
    return true;
}

std::optional<Measured> measure(const juce::File& file, juce::String& error)
{
    const JuceSourceFactory factory;
    const ServiceCatalog catalog = ServiceCatalog::standard();
    TrackMeasurer measurer(factory, catalog);
    MeasureOutcome outcome = measurer.measure(file.getFullPathName().toStdString(), nullptr);
    if (outcome.measured)
        return std::move(outcome.measured);
    // Set on failure only; after a success error keeps what the caller had in it.
    error = meter::outcomeWords(outcome, factory.formats());
    return std::nullopt;
}

} // namespace orvello::vantrel::masterfiles

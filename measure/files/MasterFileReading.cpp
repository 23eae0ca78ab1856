/*
 * Reads a master's format or its whole audio, and converts a master by reading it whole and
 * writing it in the requested delivery. Both ways of reading open the file through openRegular();
 * a refused file travels on as an empty reader to the helpers that follow.
 */
#include "measure/files/MasterFiles.h"

#include "measure/sources/JuceSourceFactory.h"
#include "measure/sources/WholeRead.h"
#include "measure/SpokenLanguage.h"

#include <filesystem>

namespace orvello::vantrel::files {

namespace {

/** Opens only regular files: a pipe or a device would block the reader. */
OpenedReader openRegular(const JuceSourceFactory& factory, const juce::File& file)
{
    std::error_code error;
    // With the error_code a missing or unreachable path answers false instead of throwing. Links
    // are followed, so a link to a regular file is accepted.
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return {};
    return factory.openReader(file);
}

} // namespace

Form formOf(const juce::File& file)
{
    const JuceSourceFactory factory;
    const OpenedReader opened = openRegular(factory, file);
    const ReaderForm form = formOfReader(opened);
    return {form.sampleRate, form.channels, static_cast<std::int32_t>(form.bits), form.isFloat};
}

WholeFile readWhole(const juce::File& file)
{
    const JuceSourceFactory factory;
    OpenedReader opened = openRegular(factory, file);
    WholeFile whole;
    const ReaderForm form = formOfReader(opened);
    if (!readAllFrames(opened, whole.channels)) {
        // Whatever a failed read left behind is dropped, because convert() takes empty channels as
        // the sign of failure.
        whole.channels.clear();
        whole.error = ShellWords::say("failCannotRead", {file.getFileName().toStdString()});
        return whole;
    }
    whole.sampleRate = form.sampleRate;
    // This is the reader's own bit count, a different field from the one formOf() reports.
    whole.bits = static_cast<std::int32_t>(form.readerBits);
    return whole;
}

std::string convert(const juce::File& from, const juce::File& to, Delivery delivery)
{
    const WholeFile whole = readWhole(from);
    if (whole.channels.empty())
        return whole.error.empty() ? ShellWords::say("failCannotRead", {from.getFileName().toStdString()}) : whole.error;
    return write(to, whole.channels, whole.sampleRate, delivery);
}

} // namespace orvello::vantrel::files

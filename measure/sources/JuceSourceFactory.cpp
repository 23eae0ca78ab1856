#include "measure/sources/JuceSourceFactory.h"

#include "measure/sources/FileSource.h"
#include "measure/sources/HeaderChunks.h"
#include "measure/sources/MeasuredFormats.h"
#include "measure/sources/Readable.h"
#include "measure/sources/WatchedInputStream.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace orvello {

namespace {

using detail::WatchedInputStream;

/** How a truncated file shows itself under each reader. */
WatchedInputStream::Starvation starvationOf(const juce::String& formatName)
{
    if (formatName == "WAV file" || formatName == "AIFF file")
        return WatchedInputStream::Starvation::shortRead;
    // The program's own FLAC, Ogg and MP3 readers fail by themselves when data runs out.
    return WatchedInputStream::Starvation::never;
}

juce::File resolved(const std::string& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error)
        return {};
    return juce::File(juce::String::fromUTF8(absolute.lexically_normal().c_str()));
}

/** Passes every call to a stream it does not own, so that each format can try the caller's stream
    in turn without deleting it. */
class BorrowedStream : public juce::InputStream
{
public:
    explicit BorrowedStream(juce::InputStream& source) : source(source) {}
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    int read(void* destBuffer, int maxBytesToRead) override { return source.read(destBuffer, maxBytesToRead); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return source.setPosition(newPosition); }

private:
    juce::InputStream& source;
};

/** Tries `format` on `input`, watched by the rule of its format; no reader when it refuses. */
OpenedReader tryFormat(juce::AudioFormat& format, std::unique_ptr<juce::InputStream> input)
{
    const auto name = format.getFormatName();
    if ((name == "WAV file" || name == "AIFF file") && !detail::HeaderChunks::buffersFit(*input))
        return {};
    auto* watched = new WatchedInputStream(std::move(input), starvationOf(name));
    // The reader owns the stream when it opens, and deletes it when it does not.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(watched, true));
    if (reader == nullptr)
        return {};
    watched->arm();
    return {nullptr, std::move(reader), watched, name.toStdString()};
}

} // namespace

JuceSourceFactory::JuceSourceFactory()
{
    registerMeasuredFormats(manager);
}

namespace {

/** The failure of opening a path that is not a regular file, with its code; none for a regular file. */
std::optional<std::pair<OpenFailure, std::string>> notAFile(const juce::File& file)
{
    std::error_code error;
    const auto status = file == juce::File() ? std::filesystem::file_status {}
                                             : std::filesystem::status(file.getFullPathName().toStdString(), error);
    if (!std::filesystem::exists(status))
        return std::pair<OpenFailure, std::string>{OpenFailure::noSuchFile, "no such file"};
    // A folder is no file either, and is called what it is.
    if (std::filesystem::is_directory(status))
        return std::pair<OpenFailure, std::string>{OpenFailure::noSuchFile, "a folder, not a file"};
    // Opening a pipe, a socket or a device would block until someone writes to it, or read
    // for ever: only regular files (or links to one) are opened.
    if (!std::filesystem::is_regular_file(status))
        return std::pair<OpenFailure, std::string>{OpenFailure::notAudio, "not a regular file (a pipe, a socket or a device cannot be measured)"};
    return std::nullopt;
}

} // namespace

OpenedSource JuceSourceFactory::open(const std::string& path) const
{
    const juce::File file = path.empty() ? juce::File() : resolved(path);
    if (const auto refused = notAFile(file))
        return {nullptr, refused->second, code(refused->first)};
    if (auto opened = openReader(file); opened.reader != nullptr)
        return {std::make_unique<FileSource>(std::move(opened.reader), opened.watched), "", code(OpenFailure::none)};
    return {nullptr, "not audio this build can read (" + formats() + ")", code(OpenFailure::notAudio)};
}

std::string JuceSourceFactory::whyNotOpened(const std::string& path) const
{
    const juce::File file = path.empty() ? juce::File() : resolved(path);
    if (const auto refused = notAFile(file))
        return refused->second;
    if (openReader(file).reader != nullptr)
        return {};
    return "not audio this build can read (" + formats() + ")";
}

OpenedReader JuceSourceFactory::openReader(const juce::File& file) const
{
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat(i);
        if (!format->canHandleFile(file))
            continue;
        auto input = file.createInputStream();
        if (input == nullptr)
            continue;
        if (auto opened = tryFormat(*format, std::move(input)); opened.reader != nullptr)
            return opened;
    }
    return {};
}

OpenedReader JuceSourceFactory::openReader(std::unique_ptr<juce::InputStream> stream) const
{
    if (stream == nullptr)
        return {};
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        if (!stream->setPosition(0))
            return {};
        auto opened = tryFormat(*manager.getKnownFormat(i), std::make_unique<BorrowedStream>(*stream));
        if (opened.reader != nullptr)
        {
            opened.owner = std::move(stream);
            return opened;
        }
    }
    return {};
}

std::string JuceSourceFactory::formats() const
{
    const auto known = decoders();
    std::vector<std::string> labels;
    for (const auto& row : readable::decoders())
        if (std::find(known.begin(), known.end(), row.formatName) != known.end())
            for (auto label : row.labels)
                if (!label.empty())
                    labels.emplace_back(label);
    for (const auto& name : known)
        if (readable::decoderNamed(name) == nullptr)
            labels.push_back(name);

    std::string text;
    for (const auto& label : labels)
        text += (text.empty() ? "" : ", ") + label;
    return text;
}

std::string JuceSourceFactory::formatsBySystem() const
{
    return readable::bySystem();
}

std::vector<std::string> JuceSourceFactory::decoders() const
{
    std::vector<std::string> names;
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
        names.push_back(manager.getKnownFormat(i)->getFormatName().toStdString());
    return names;
}

} // namespace orvello

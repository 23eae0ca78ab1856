#include "measure/files/MasterFiles.h"

#include "targets/SpokenLanguage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel::files {

namespace {

constexpr int kBlockFrames = 65536;
constexpr int kDitherSeed = 24301;

std::unique_ptr<juce::AudioFormat> formatOf(Format format)
{
    switch (format) {
    case Format::aiff: return std::make_unique<juce::AiffAudioFormat>();
    case Format::flac: return std::make_unique<juce::FlacAudioFormat>();
    default: return std::make_unique<juce::WavAudioFormat>();
    }
}

/** A file stream that keeps whether any write, the final flush or the close failed, for the
    writer that owns it and deletes it before the caller can look. */
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream(const juce::File& file, std::shared_ptr<bool> failed)
        : stream_(file, 16384), failed_(std::move(failed))
    {
        if (stream_.failedToOpen())
            *failed_ = true;
    }
    ~CheckedFileStream() override
    {
        stream_.flush();
        if (stream_.getStatus().failed())
            *failed_ = true;
    }
    bool opened() const { return !stream_.failedToOpen(); }
    void flush() override { stream_.flush(); }
    bool setPosition(juce::int64 position) override { return stream_.setPosition(position); }
    juce::int64 getPosition() override { return stream_.getPosition(); }
    bool write(const void* data, size_t bytes) override
    {
        const bool ok = stream_.write(data, bytes);
        if (!ok)
            *failed_ = true;
        return ok;
    }

private:
    juce::FileOutputStream stream_;
    std::shared_ptr<bool> failed_;
};

/** Round half away from zero without the C library's rounding mode. */
double roundHalfAway(double x)
{
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

/** Creates the writer over `stream` (which it then owns) and writes every block. Empty on success. */
std::string writeSamples(std::unique_ptr<juce::OutputStream> stream, const Channels& channels, double sampleRate,
                         Delivery delivery, const std::string& writeName, const std::string& refusedName)
{
    const int effective = delivery.effectiveBits();
    auto format = formatOf(delivery.format);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(channels.size()),
                                effective == 0 ? 32 : effective, {}, 0));
    if (writer == nullptr)
        return ShellWords::say("failCannotWrite", {writeName});
    stream.release(); // the writer owns it now

    const auto frames = static_cast<std::int64_t>(channels.front().size());
    const bool dither = effective > 0 && !WordLength::onGrid(channels, effective);
    std::vector<const float*> floats(channels.size() + 1, nullptr);
    std::vector<std::vector<int>> ints;
    std::vector<const int*> intPointers(channels.size() + 1, nullptr);
    std::unique_ptr<WordLength> quantiser;
    if (effective > 0) {
        quantiser = std::make_unique<WordLength>(effective, dither);
        ints.assign(channels.size(), std::vector<int>(static_cast<std::size_t>(std::min<std::int64_t>(frames, kBlockFrames))));
        for (std::size_t c = 0; c < channels.size(); ++c)
            intPointers[c] = ints[c].data();
    }

    for (std::int64_t start = 0; start < frames; start += kBlockFrames) {
        const int count = static_cast<int>(std::min<std::int64_t>(kBlockFrames, frames - start));
        bool written;
        if (effective == 0) {
            for (std::size_t c = 0; c < channels.size(); ++c)
                floats[c] = channels[c].data() + start;
            written = writer->writeFromFloatArrays(floats.data(), static_cast<int>(channels.size()), count);
        } else {
            for (std::size_t c = 0; c < channels.size(); ++c)
                quantiser->quantize(channels[c].data() + start, ints[c].data(), count);
            written = writer->write(intPointers.data(), count);
        }
        if (!written)
            return ShellWords::say("failDiskRefused", {refusedName});
    }
    writer.reset(); // completes the header and closes the stream
    return {};
}

/** A name beside `file` that nothing holds yet, opened exclusively. */
juce::File freshTemporary(const juce::File& file)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const juce::File candidate = file.getSiblingFile(
            "." + file.getFileName() + ".partial-" + juce::String(::getpid()) + "-" + juce::String(attempt));
        const int fd = ::open(candidate.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

/** Gives the finished temporary its name, failing when anything holds that name by then. */
bool nameWithoutReplacing(const juce::File& temporary, const juce::File& file)
{
    const auto from = temporary.getFullPathName();
    const auto to = file.getFullPathName();
    if (::link(from.toRawUTF8(), to.toRawUTF8()) == 0) {
        ::unlink(from.toRawUTF8());
        return true;
    }
    return false;
}

} // namespace

std::string Delivery::extension() const
{
    switch (format) {
    case Format::aiff: return ".aiff";
    case Format::flac: return ".flac";
    default: return ".wav";
    }
}

std::string Delivery::words() const
{
    const char* name = format == Format::aiff ? "AIFF" : format == Format::flac ? "FLAC" : "WAV";
    return std::string(name) + " " + (bits == 32 ? std::string("32-bit float") : std::to_string(bits) + "-bit");
}

int Delivery::effectiveBits() const
{
    if (bits == 32)
        return format == Format::wav ? 0 : 24;
    return bits;
}

WordLength::WordLength(int bits, bool dither)
    : bits_(bits), scale_(std::ldexp(1.0, bits - 1)), dither_(dither), generator_(kDitherSeed)
{
}

bool WordLength::onGrid(const Channels& channels, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    for (const auto& channel : channels)
        for (float s : channel) {
            const double x = static_cast<double>(s) * scale;
            if (!(std::fabs(x - roundHalfAway(x)) <= 1e-6))
                return false;
        }
    return true;
}

void WordLength::quantize(const float* in, int* out, int count)
{
    const double low = -scale_;
    const double high = scale_ - 1.0;
    for (int i = 0; i < count; ++i) {
        double x = static_cast<double>(in[i]) * scale_;
        if (dither_) {
            const double r1 = generator_.nextFloat();
            const double r2 = generator_.nextFloat();
            x += r1 - r2;
        }
        if (std::isnan(x)) {
            out[i] = 0;
            continue;
        }
        const double q = std::clamp(roundHalfAway(x), low, high);
        out[i] = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(q)) << (32 - bits_));
    }
}

bool dithers(const Channels& channels, Delivery delivery)
{
    const int effective = delivery.effectiveBits();
    return effective > 0 && !WordLength::onGrid(channels, effective);
}

std::string write(const juce::File& file, const Channels& channels, double sampleRate, Delivery delivery)
{
    if (channels.empty())
        return ShellWords::say("failNoSamples");
    const std::string fullPath = file.getFullPathName().toStdString();
    // A master never replaces anything: a file, a folder or a link at the name is left as it is.
    struct stat existing;
    if (::lstat(fullPath.c_str(), &existing) == 0)
        return ShellWords::say("failCannotWrite", {fullPath});

    const juce::File temporary = freshTemporary(file);
    if (temporary == juce::File())
        return ShellWords::say("failCannotWrite", {fullPath});
    auto failed = std::make_shared<bool>(false);
    auto stream = std::make_unique<CheckedFileStream>(temporary, failed);
    if (!stream->opened()) {
        stream.reset();
        temporary.deleteFile();
        return ShellWords::say("failCannotWrite", {fullPath});
    }
    const std::string name = file.getFileName().toStdString();
    std::string error = writeSamples(std::move(stream), channels, sampleRate, delivery, fullPath, name);
    // A write or flush the disk refused after the last block (the header, the buffer's tail).
    if (error.empty() && *failed)
        error = ShellWords::say("failDiskRefused", {name});
    if (error.empty() && !nameWithoutReplacing(temporary, file))
        error = ShellWords::say("failCannotWrite", {fullPath});
    if (!error.empty())
        temporary.deleteFile();
    return error;
}

std::string write(juce::MemoryBlock& block, const Channels& channels, double sampleRate, Delivery delivery)
{
    block.reset();
    if (channels.empty())
        return ShellWords::say("failNoSamples");
    const std::string words = delivery.words();
    return writeSamples(std::make_unique<juce::MemoryOutputStream>(block, false), channels, sampleRate, delivery,
                        words, words);
}

} // namespace orvello::vantrel::files

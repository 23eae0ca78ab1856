/*
 * Turns a path or a stream into one shared block of decoded samples, or into null with a sentence
 * saying why. Opening builds a reader and checks its form before any sample is decoded; decoding
 * then reads everything and puts rate, word length and name beside the samples. The path route
 * keeps these steps apart, so a caller can look at the form in between, while the stream route
 * runs both in one call. Both use the same helpers to refuse overlong and truncated audio.
 */
#include "measure/sources/SourceReader.h"

#include "measure/LoudnessAnalyzer.h"

#include "measure/sources/JuceSourceFactory.h"
#include "measure/sources/WholeRead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace orvello::vantrel::shell {

namespace {

// Counts samples over all channels, not frames: a stereo source may have 1073741823 frames.
constexpr long long kMostSamples = 2147483647;

/** Minutes and two-digit seconds, the seconds truncated; no hours. */
std::string minutesAndSeconds(double seconds)
{
    // A crafted header can claim more seconds than an integer holds (a rate near zero): such a
    // length is said at a bound of about thirty million years instead of overflowing the cast.
    const auto whole = seconds > 0 ? static_cast<long long>(std::min(seconds, 1e15)) : 0;
    // The remainder is padded to two digits: 125.9 seconds become 125, then "2:05".
    const std::string s = std::to_string(whole % 60);
    return std::to_string(whole / 60) + ":" + (s.size() < 2 ? "0" + s : s);
}

/** The too-long refusal, or empty when the source fits. */
std::string tooLong(const ReaderForm& form, const std::string& name, long long maxSamples)
{
    // Multiplied in floating point, since the channels and frames a header claims could overflow
    // an integer product.
    const long double total = static_cast<long double>(form.channels) * static_cast<long double>(form.frames);
    const bool capped = maxSamples > 0;
    if (!(total > kMostSamples || (capped && total > maxSamples)))
        return {};
    const long long allowed = capped ? std::min(maxSamples, kMostSamples) : kMostSamples;
    const double length = static_cast<double>(form.frames) / form.sampleRate;
    // Whole frames only, by integer division, so the channel count must not be zero; both callers
    // refuse that first. Two channels at 48000 Hz under the fixed limit allow 1073741823 frames,
    // shown as "372:49".
    const double allowedLength = static_cast<double>(allowed / form.channels) / form.sampleRate;
    return name + " is too long to master here: " + minutesAndSeconds(length) + "; at its rate and channels it can be "
        + minutesAndSeconds(allowedLength) + " at most";
}

/** A length as minutes and seconds, or under a minute as seconds with a tenth. */
std::string lengthOf(double seconds)
{
    if (seconds >= 60.0)
        return minutesAndSeconds(seconds);
    char text[32];
    // Floored to the tenth before printing, because rounding would show 59.96 as "60.0 s"; it
    // gives "59.9 s".
    std::snprintf(text, sizeof text, "%.1f s", std::floor(std::max(seconds, 0.0) * 10.0) / 10.0);
    return text;
}

std::string cutShortOf(const OpenedReader& opened, const ReaderForm& form)
{
    // With 480000 frames claimed at 48000 Hz and 120000 held, the sentence says 10.0 s against 2.5
    // s. The rate test below guards both divisions.
    const std::int64_t held = framesHeld(opened);
    if (held >= form.frames || form.sampleRate <= 0)
        return {};
    return "the file is cut short: its header claims " + lengthOf(form.frames / form.sampleRate) + " of audio, it holds "
        + lengthOf(static_cast<double>(held) / form.sampleRate);
}

std::shared_ptr<const SourceAudio> decode(OpenedReader& opened, const ReaderForm& form, const std::string& name,
                                          const std::string& shownName, std::string& error,
                                          const std::function<bool(double)>& watch = {})
{
    auto source = std::make_shared<SourceAudio>();
    bool stopped = false;
    // Keeps the last answer of watch, so that a failed read can be told apart as cancelled or
    // undecodable.
    const std::function<bool(double)> watched = [&](double share) { return stopped = watch(share); };
    // An empty watch is passed on as an empty function, not wrapped: calling the wrapper would
    // then throw.
    if (!readAllFrames(opened, source->channels, watch ? watched : std::function<bool(double)>())) {
        error = stopped ? std::string("cancelled") : "cannot decode " + shownName;
        return nullptr;
    }
    source->sampleRate = form.sampleRate;
    source->bits = form.bits;
    source->name = name;
    return source;
}

} // namespace

// Every refusal returns a default Opened, and its null reader is what read and decode test for
// failure. On success error is left as it was.
SourceReader::Opened SourceReader::open(const std::string& path, std::string& error)
{
    Opened opened;
    std::error_code fault;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(path), fault);
    // The overloads taking an error code report a bad path through fault instead of throwing. A
    // folder or other non-regular file skips the reader and gets its reason from whyNotOpened.
    const bool regular = !fault && std::filesystem::is_regular_file(absolute, fault);
    const JuceSourceFactory factory;
    if (regular) {
        opened.file = juce::File(juce::String::fromUTF8(absolute.lexically_normal().c_str()));
        opened.reader = factory.openReader(opened.file);
    }
    if (opened.reader.reader == nullptr) {
        const std::string why = factory.whyNotOpened(path);
        error = "cannot read " + path + (why.empty() ? std::string() : ": " + why);
        return {};
    }
    opened.form = formOfReader(opened.reader);
    opened.name = absolute.filename().string();
    // A rate that no meter takes is said as the meters say it, with their bounds (more channels
    // than they take are left to the engine, which names the channels it takes).
    SourceFormat format;
    format.sampleRate = opened.form.sampleRate;
    format.channels = opened.form.channels;
    const AnalyzerLimits limits = LoudnessAnalyzer::limits();
    // A NaN rate fails both comparisons and so counts as not taken.
    const bool rateTaken = format.sampleRate >= limits.minRate && format.sampleRate <= limits.maxRate;
    if (format.channels <= 0 || !rateTaken) {
        const std::string refusal = LoudnessAnalyzer::formatRefusal(format);
        // Without channels or a rate above zero, the refusal is prefixed with the path as
        // undecodable; a positive rate outside the limits gets the meters' sentence alone.
        error = format.channels <= 0 || !(format.sampleRate > 0) ? "cannot decode " + path + ": " + refusal : refusal;
        return {};
    }
    // A header that claims more than the file holds is cut short, however long its claim.
    if (auto cut = cutShortOf(opened.reader, opened.form); !cut.empty()) {
        error = std::move(cut);
        return {};
    }
    // Zero switches the caller's cap off, leaving just the fixed limit.
    if (auto refusal = tooLong(opened.form, opened.name, 0); !refusal.empty()) {
        error = std::move(refusal);
        return {};
    }
    return opened;
}

// Skips the rate, channel and length checks of open, so an empty answer does not mean that open
// would take the file.
std::string SourceReader::cutShort(const std::string& path)
{
    std::string error;
    std::error_code fault;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(path), fault);
    if (fault || !std::filesystem::is_regular_file(absolute, fault))
        return {};
    const JuceSourceFactory factory;
    const OpenedReader opened = factory.openReader(juce::File(juce::String::fromUTF8(absolute.lexically_normal().c_str())));
    if (opened.reader == nullptr)
        return {};
    return cutShortOf(opened, formOfReader(opened));
}

std::shared_ptr<const SourceAudio> SourceReader::read(const std::string& path, std::string& error,
                                                      const std::function<bool(double)>& watch)
{
    Opened opened = open(path, error);
    if (opened.reader.reader == nullptr)
        return nullptr;
    return decode(opened, path, error, watch);
}

std::shared_ptr<const SourceAudio> SourceReader::decode(Opened& opened, const std::string& path, std::string& error,
                                                        const std::function<bool(double)>& watch)
{
    if (opened.reader.reader == nullptr) {
        error = "cannot decode " + path;
        return nullptr;
    }
    // The qualifier is needed: inside the class, plain decode finds the members and hides the free
    // function.
    return shell::decode(opened.reader, opened.form, opened.name, path, error, watch);
}

std::shared_ptr<const SourceAudio> SourceReader::read(std::unique_ptr<juce::InputStream> stream,
                                                      const std::string& name, long long maxSamples,
                                                      std::string& error)
{
    const JuceSourceFactory factory;
    OpenedReader opened = factory.openReader(std::move(stream));
    if (opened.reader == nullptr) {
        error = "cannot read " + name + ": not WAV, AIFF, FLAC, MP3 or Ogg Vorbis";
        return nullptr;
    }
    const ReaderForm form = formOfReader(opened);
    // Has to come before tooLong, which divides by the channel count and the rate.
    if (form.channels <= 0 || form.frames <= 0 || form.sampleRate <= 0) {
        error = "cannot read " + name + ": no samples";
        return nullptr;
    }
    if (auto refusal = tooLong(form, name, maxSamples); !refusal.empty()) {
        error = std::move(refusal);
        return nullptr;
    }
    if (auto cut = cutShortOf(opened, form); !cut.empty()) {
        error = std::move(cut);
        return nullptr;
    }
    // A stream has no path, so its name also serves in the error text; no watch is passed, so this
    // route cannot be cancelled.
    return shell::decode(opened, form, name, name, error);
}

} // namespace orvello::vantrel::shell

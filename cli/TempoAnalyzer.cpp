#include "cli/TempoAnalyzer.h"

#include "core/tempo/TempoDetector.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvello {

namespace {

constexpr int kBlock = 8192;
/** Of a source of unknown length, which is read whole before it is analysed, the part of the
    work that the reading is. */
constexpr double kReadShare = 0.5;
/** The detector takes at most this many frames; reading ahead stops past it. */
constexpr std::uint64_t kMostFrames = std::uint64_t(1) << 33;

double tenthsHalfUp(double v)
{
    const double scaled = v * 10.0;
    const double whole = std::floor(scaled);
    return (scaled - whole >= 0.5 ? whole + 1.0 : whole) / 10.0;
}

const char* labelOf(std::uint8_t label)
{
    switch (label)
    {
    case 1: return "low";
    case 2: return "medium";
    case 3: return "high";
    default: return "undetermined";
    }
}

TempoReport reportOf(const korvane::tempo::TempoDetector& detector, double sampleRate)
{
    TempoReport report;
    report.seconds = static_cast<double>(detector.framesFed()) / sampleRate;
    const auto& headline = detector.headline();
    if (headline.found)
        report.bpm = headline.bpm;
    // An undetermined tempo keeps the detector's confidence of 0.
    report.confidence = headline.confidence;
    report.confidenceLabel = labelOf(headline.label);
    for (int i = 0; i < headline.alternativeCount; ++i)
        report.alternatives.push_back(headline.alternatives[static_cast<std::size_t>(i)]);
    report.beatPeriod = headline.beatPeriodSec;
    report.firstBeat = headline.beatOffsetSec;
    report.varies = detector.varies();
    if (detector.hasRange())
    {
        report.rangeLow = detector.rangeLowBpm();
        report.rangeHigh = detector.rangeHighBpm();
    }
    report.wholeTrackBpm = detector.wholeTrack().bpm;
    const int count = std::min(detector.candidateCount(), 5);
    for (int i = 0; i < count; ++i)
    {
        const auto& c = detector.candidates()[static_cast<std::size_t>(i)];
        report.candidates.push_back({tenthsHalfUp(c.bpm), c.score});
    }
    return report;
}

} // namespace

TempoAnalysis TempoAnalyzer::analyse(AudioSource& source, const std::function<void(double)>& progress)
{
    using Status = TempoAnalysis::Status;
    cancelled = false;
    const SourceFormat format = source.format();
    if (format.channels <= 0 || !(format.sampleRate > 0))
        return {};

    const auto channels = static_cast<std::size_t>(format.channels);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(kBlock, 0.0f));
    std::vector<float*> addresses(channels);
    for (std::size_t c = 0; c < channels; ++c)
        addresses[c] = buffers[c].data();

    // A source that cannot tell its length is read whole first.
    std::vector<std::vector<float>> whole;
    double readDone = 0;
    std::uint64_t frames = format.frames < 0 ? 0 : static_cast<std::uint64_t>(format.frames);
    const bool fromMemory = format.frames < 0;
    if (fromMemory)
    {
        whole.assign(channels, {});
        if (cancelled)
            return {Status::cancelled, {}};
        for (;;)
        {
            const int got = source.read(addresses.data(), kBlock);
            if (got < 0)
                return {Status::readFailed, {}};
            if (got == 0)
                break;
            for (std::size_t c = 0; c < channels; ++c)
                whole[c].insert(whole[c].end(), buffers[c].begin(), buffers[c].begin() + got);
            if (cancelled)
                return {Status::cancelled, {}};
            // The reading has its share of the work by the bytes read, when the source tells them.
            if (const double read = source.bytesRead(); progress && read >= 0)
            {
                readDone = std::max(readDone, kReadShare * std::min(read, 1.0));
                progress(readDone);
            }
            if (whole[0].size() > kMostFrames)
                return {};
        }
        frames = whole[0].size();
    }

    auto detector = std::make_unique<korvane::tempo::TempoDetector>();
    if (!detector->prepare(format.channels, frames, format.sampleRate))
        return {};

    std::vector<const float*> block(channels);
    for (std::uint64_t done = 0; done < frames;)
    {
        if (cancelled)
            return {Status::cancelled, {}};
        auto length = static_cast<int>(std::min<std::uint64_t>(kBlock, frames - done));
        if (fromMemory)
        {
            for (std::size_t c = 0; c < channels; ++c)
                block[c] = whole[c].data() + done;
        }
        else
        {
            const int got = source.read(addresses.data(), length);
            if (got < 0)
                return {Status::readFailed, {}};
            if (got == 0)
                break; // shorter than announced: finished with what it gave
            length = got;
            for (std::size_t c = 0; c < channels; ++c)
                block[c] = buffers[c].data();
        }
        // A sample that is not a finite number is refused, as a master of the file refuses it,
        // rather than read as a beat that is not there.
        for (std::size_t c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                if (!std::isfinite(block[c][i]))
                    return {Status::notFinite, {}, block[c][i]};
        if (!detector->feed(block.data(), format.channels, 0, static_cast<std::uint64_t>(length)))
            return {};
        done += static_cast<std::uint64_t>(length);
        if (progress)
        {
            const double fed = static_cast<double>(done) / static_cast<double>(frames);
            progress(fromMemory ? kReadShare + (1.0 - kReadShare) * fed : fed);
        }
    }

    while (!detector->finishStep())
        if (cancelled)
            return {Status::cancelled, {}};
    return {Status::done, reportOf(*detector, format.sampleRate)};
}

} // namespace orvello

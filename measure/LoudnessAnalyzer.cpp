/*
 * Measures a source in one pass. analyse() refuses formats the meters cannot take, then fills one
 * hop at a time and feeds it to the measurement, the waveform trace and the clip counter, whose
 * results are joined in one report at the end. The meters are local to each call; the cancelled
 * flag is the only state kept in the object.
 */
#include "measure/LoudnessAnalyzer.h"

#include "measure/ClipRuns.h"
#include "measure/Measurement.h"
#include "measure/WaveformTrace.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace orvello {

namespace {

// The report stays at its default; only a read failure passes a frame count.
AnalysisOutcome failed(AnalysisFailure failure, std::string error, std::int64_t framesRead = 0)
{
    AnalysisOutcome outcome;
    outcome.failure = code(failure);
    outcome.error = std::move(error);
    outcome.framesRead = framesRead;
    return outcome;
}

std::string unsupportedText(const SourceFormat& f)
{
    if (f.channels < 1)
        return "the header gives no valid channel count";
    // The negated comparison also catches NaN, which is not greater than zero.
    if (!(f.sampleRate > 0.0) || !std::isfinite(f.sampleRate))
        return "the header gives no valid sample rate";
    const auto l = LoudnessAnalyzer::limits();
    char text[200];
    std::snprintf(text, sizeof text, "%.0f Hz, %d channel(s): the meters take %.0f to %.0f Hz and 1 to %d channels",
                  f.sampleRate, f.channels, l.minRate, l.maxRate, l.maxChannels);
    return text;
}

} // namespace

std::string LoudnessAnalyzer::formatRefusal(const SourceFormat& format)
{
    return detail::Measurement::supports(format.sampleRate, format.channels) ? std::string() : unsupportedText(format);
}

AnalyzerLimits LoudnessAnalyzer::limits()
{
    // These numbers supply the refusal text, while Measurement::supports makes the decision, so
    // the two have to agree.
    return {8000.0, 768000.0, 16};
}

void LoudnessAnalyzer::cancel()
{
    cancelled.store(true);
}

AnalysisOutcome LoudnessAnalyzer::analyse(AudioSource& source, AnalysisObserver* observer)
{
    // Clears a cancel left from an earlier run, which would otherwise end this one at its first
    // hop.
    cancelled.store(false);
    const SourceFormat f = source.format();
    if (!detail::Measurement::supports(f.sampleRate, f.channels))
        return failed(AnalysisFailure::unsupported, unsupportedText(f));

    // The measurement embeds sixteen oversamplers; keep it off the caller's stack.
    auto measurement = std::make_unique<detail::Measurement>();
    if (!measurement->prepare(f.sampleRate, f.channels, f.frames))
        return failed(AnalysisFailure::tooLong, "the meters cannot hold a programme this long");
    measurement->weigh(f.weights);
    detail::WaveformTrace trace;
    if (!trace.prepare(f.sampleRate, f.channels, f.frames))
        return failed(AnalysisFailure::unsupported, unsupportedText(f));
    detail::ClipRuns clips;
    clips.prepare(f.channels);

    const int hop = detail::Measurement::hopFrames(f.sampleRate);
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(f.channels), std::vector<float>(static_cast<std::size_t>(hop)));
    std::vector<float*> at(buffers.size());

    // Without an announced length there is no percentage to give, and the division below would be
    // by zero.
    const bool reporting = observer != nullptr && f.frames >= 1;
    std::int64_t lastPercent = -1;
    std::int64_t total = 0;
    const double columnSeconds = trace.columnFrames() / f.sampleRate;

    for (;;)
    {
        if (cancelled.load())
            return failed(AnalysisFailure::cancelled, "cancelled");

        int h = 0;
        // A read may give fewer frames than asked for, so the hop is filled piece by piece. A hop
        // still short afterwards means that the source has ended.
        while (h < hop)
        {
            for (std::size_t c = 0; c < buffers.size(); ++c)
                at[c] = buffers[c].data() + h;
            const int got = source.read(at.data(), hop - h);
            // total excludes frames already read into the unfinished hop, as those were never fed
            // to the meters.
            if (got < 0)
                return failed(AnalysisFailure::readFailed, "the source failed to read after " + std::to_string(total) + " frames", total);
            if (got == 0)
                break;
            h += got;
        }

        if (h > 0)
        {
            for (std::size_t c = 0; c < buffers.size(); ++c)
                at[c] = buffers[c].data();
            measurement->feed(at.data(), h);
            trace.feed(at.data(), h);
            clips.feed(at.data(), h);
            total += h;
        }

        if (reporting)
        {
            // Rounds down, and stays at 100 if the source gives more than it announced. Starting
            // lastPercent at -1 lets a first value of 0 be told: 4800 of 960000 frames is 0.
            const std::int64_t p = std::min<std::int64_t>(total * 100 / f.frames, 100);
            if (p > lastPercent)
            {
                observer->progress(static_cast<double>(p) / 100.0);
                if (observer->wantsPartial())
                {
                    LoudnessReport partial;
                    measurement->sofar(partial);
                    partial.seconds = static_cast<double>(f.frames) / f.sampleRate;
                    partial.columns = trace.columns();
                    partial.waveColumnSeconds = columnSeconds;
                    observer->partial(std::move(partial));
                }
                lastPercent = p;
            }
        }

        // Only a full hop is closed and followed by another. A source ending exactly on a hop
        // boundary takes one more pass with h at 0 and finishes below.
        if (h == hop)
        {
            measurement->endHop();
            continue;
        }

        AnalysisOutcome outcome;
        // This assignment replaces the whole report, so the columns and clip count must be filled
        // in after it. The length comes from the frames read, not the announced count.
        outcome.report = measurement->finish(total);
        outcome.report.columns = trace.finish();
        outcome.report.waveColumnSeconds = columnSeconds;
        outcome.report.clipRuns = clips.count;
        return outcome;
    }
}

} // namespace orvello

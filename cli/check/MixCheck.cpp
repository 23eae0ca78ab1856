#include "cli/check/MixCheck.h"

#include "core/planner/ObservationText.h"
#include "core/session/Session.h"
#include "core/text/Text.h"
#include "jobs/SourceLoad.h"
#include "jobs/SourceMeasuring.h"
#include "measure/SpokenLanguage.h"

#include <algorithm>
#include <cfenv>
#include <optional>

namespace orvello::vantrel {

namespace {

/** Seconds: a source shorter than one loudness block is never measured whole. */
constexpr double kShortestMeasured = 0.4;

using korvane::session::Observation;
using korvane::session::ObservationKind;
using korvane::session::ObservationText;

const char* const kKeys[] = {"clipping",     "dcOffset",       "bitsUnused",    "dualMono",  "edgeSilence", "tooQuiet",
                             "tooShort",     "alreadyLimited", "spectralWall",  "loudestLowNote", "lowestLowBand",
                             "infraLow",     "wideBass",       "polarity",      "sibilance", "hum",         "humWandered"};

struct Label
{
    const char* name;
    const char* unit;
};

// The labelled numbers of a found observation, values 1 to 3 in order; dcOffset with two
// channels has its own three.
std::vector<Label> labelsOf(ObservationKind kind, const Observation& observation)
{
    switch (kind)
    {
        case ObservationKind::clipping: return {{"clips", ""}, {"per minute", "/min"}, {"clipped share", "share"}};
        case ObservationKind::dcOffset:
            if (observation.placeCount == 2)
                return {{"largest offset", "of full scale"}, {"left", "of full scale"}, {"right", "of full scale"}};
            return {{"offset", "of full scale"}};
        case ObservationKind::bitsUnused: return {{"bits in use", "bits"}};
        case ObservationKind::dualMono: return {};
        case ObservationKind::edgeSilence: return {{"silence at the start", "s"}, {"silence at the end", "s"}};
        case ObservationKind::tooQuiet: return {{"loudness", "LUFS"}};
        case ObservationKind::tooShort: return {{"length", "s"}, {"lowest note sought from", "s"}};
        case ObservationKind::alreadyLimited: return {{"PLR", "dB"}, {"bound", "dB"}};
        case ObservationKind::spectralWall: return {{"cutoff", "Hz"}, {"drop", "dB"}, {"below Nyquist", "share"}};
        case ObservationKind::loudestLowNote: return {{"MIDI note", ""}, {"frequency", "Hz"}};
        case ObservationKind::lowestLowBand: return {{"MIDI note", ""}, {"centre", "Hz"}};
        case ObservationKind::infraLow: return {{"infra-low share", "share"}, {"crossover", "Hz"}};
        case ObservationKind::wideBass: return {{"side share below the crossover", "share"}, {"crossover", "Hz"}};
        case ObservationKind::polarity: return {{"correlation", ""}, {"raw side share", "share"}};
        case ObservationKind::sibilance: return {{"excess", "dB"}, {"bursts per minute", "/min"}, {"band against ceiling", "dB"}};
        case ObservationKind::hum:
        case ObservationKind::humWandered:
            return {{"fundamental", "Hz"}, {"prominence", "dB"}, {"power against the programme", "dB"}};
    }
    return {};
}

std::string styleOf(korvane::session::ObservationLevel level)
{
    switch (static_cast<std::uint8_t>(level))
    {
        case 0: return "error";
        case 1: return "warning";
        case 3: return "reading";
        default: return "note";
    }
}

std::string handledByOf(korvane::session::HandledBy by)
{
    switch (static_cast<std::uint8_t>(by))
    {
        case 1: return "hpf";
        case 2: return "monoBass";
        case 3: return "person";
        default: return "nothing";
    }
}

std::string sentenceOf(ObservationKind kind, const Observation& observation)
{
    const auto fact = ObservationText::fact(kind, observation);
    return fact ? spoken::logFact(*fact) : std::string();
}

std::string displayName(ObservationKind kind, const std::string& key)
{
    const auto sentence = sentenceOf(kind, Observation{});
    if (sentence.empty())
        return key;
    const auto colon = sentence.find(": ");
    return colon == std::string::npos ? sentence : sentence.substr(0, colon);
}

} // namespace

namespace {

/** One finding per observation kind, in kind order. */
template <typename Observations>
std::vector<MixFinding> findingsOf(const Observations& observations)
{
    std::vector<MixFinding> findings;
    for (std::size_t kind = 0; kind < korvane::session::kObservationKindCount; ++kind)
    {
        const auto k = static_cast<ObservationKind>(kind);
        findings.push_back(mixFinding(k, ObservationText::of(observations, k)));
    }
    return findings;
}

/** The frames of a fed source as its session asks for them, none once the check is cancelled:
    the load's whole passes over the source (its finite scan and its key, reader 0) and the
    measurement's stop within a block of a cancel. The load's frames are told as a fraction of
    its passes. */
class StoppableFeed final : public korvane::session::SourceFeed
{
public:
    StoppableFeed(korvane::session::SourceFeed& feed, const std::atomic<bool>& cancel, std::uint64_t loadFrames,
                  std::function<void(double)> loaded)
        : feed_(feed), cancel_(cancel), loadFrames_(loadFrames), loaded_(std::move(loaded))
    {
    }

    bool read(std::uint32_t reader, std::uint64_t from, std::uint64_t frames, float* const* into) override
    {
        if (cancel_.load())
            return false;
        if (reader == 0 && loadFrames_ != 0 && loaded_)
        {
            read_ += frames;
            loaded_(std::min(1.0, static_cast<double>(read_) / static_cast<double>(loadFrames_)));
        }
        return feed_.read(reader, from, frames, into);
    }

private:
    korvane::session::SourceFeed& feed_;
    const std::atomic<bool>& cancel_;
    std::uint64_t loadFrames_;
    std::uint64_t read_ = 0;
    std::function<void(double)> loaded_;
};

/** The share of a fed check's progress that its load takes: a pass for the finite scan and one
    for each channel's key, each a plain decode beside the measurement's analysing passes. */
constexpr double kFedLoadShare = 0.03;

} // namespace

MixFinding mixFinding(ObservationKind kind, const Observation& observation)
{
    MixFinding finding;
    finding.kind = kKeys[static_cast<std::size_t>(kind)];
    finding.name = displayName(kind, finding.kind);
    finding.status = observation.state == korvane::session::ObservationState::observed ? MixFinding::Status::found
                     : observation.state == korvane::session::ObservationState::absent ? MixFinding::Status::notFound
                                                                                         : MixFinding::Status::notMeasured;
    finding.style = styleOf(observation.level);
    finding.words = sentenceOf(kind, observation);
    finding.confidence = observation.confidence;
    finding.severity = observation.severity;
    finding.handledBy = handledByOf(observation.handledBy);
    finding.handled = observation.handled;

    if (finding.status == MixFinding::Status::notMeasured)
        finding.reason = spoken::reason(observation.reason);

    if (finding.status == MixFinding::Status::found)
    {
        const auto labels = labelsOf(kind, observation);
        for (std::size_t i = 0; i < labels.size(); ++i)
            finding.numbers.push_back({labels[i].name, labels[i].unit, observation.values[i]});
        if (kind == ObservationKind::clipping || kind == ObservationKind::sibilance)
            for (std::uint32_t i = 0; i < std::min<std::uint32_t>(observation.placeCount, 3); ++i)
                finding.places.push_back(observation.places[i]);
    }
    return finding;
}

MixCheck checkMix(const SourceAudio& source, const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                  const UnitCrew::Spread& spread)
{
    // The session lives only within this call, so it reads the caller's channels in place
    // rather than keeping a copy of the whole source beside them; a check draws nothing, so it
    // builds no waveform index either.
    const SourceLoad load(source);
    auto command = load.borrowing(1);
    command.skipWaveform = 1;
    return checkMix(command, cancel, progress, spread);
}

MixCheck checkMix(const korvane::session::command::Load& command, const std::atomic<bool>& cancel,
                  const std::function<void(double)>& progress, const UnitCrew::Spread& spread)
{
    MixCheck result;
    std::fesetenv(FE_DFL_ENV);

    auto created = korvane::session::Session::create();
    if (created.code != codeOf(korvane::session::CreateCode::Made) || created.session == nullptr)
    {
        result.failure = "the mastering session could not be made";
        return result;
    }
    auto& session = *created.session;
    // The needles serve a master's limiter, which a check never starts. A fed source's analysers
    // read it in passes, never as units.
    SourceMeasuring::prepare(session, spread && command.feed == nullptr);

    const bool fed = command.feed != nullptr;
    // A source in memory is read once for its key before the load, a fed one by its load.
    const bool keyed = !fed && !command.sourceKey;
    const double loadShare = fed ? kFedLoadShare : keyed ? SourceMeasuring::kKeyShare : 0.0;
    double last = 0.0;
    const auto told = [&](double value) {
        const double whole = loadShare + (1.0 - loadShare) * value;
        if (whole <= last)
            return;
        last = whole;
        if (progress)
            progress(whole);
    };
    korvane::session::command::Load load = command;
    if (keyed)
    {
        // The load would read every sample for the key, deaf to a cancel and silent: found
        // here in steps that look at the cancel and tell the check's progress.
        load.sourceKey = SourceMeasuring::keyOf(command.pcm, cancel, [&](double share) {
            if (loadShare * share > last)
            {
                last = loadShare * share;
                if (progress)
                    progress(last);
            }
        });
        if (!load.sourceKey)
        {
            result.failure = "cancelled";
            return result;
        }
    }
    std::optional<StoppableFeed> stoppable;
    if (fed)
    {
        const std::uint64_t loadFrames = command.pcm.frames * (1 + static_cast<std::uint64_t>(command.pcm.channelCount));
        stoppable.emplace(*command.feed, cancel, loadFrames, [&](double value) {
            if (loadShare * value > last)
                last = loadShare * value;
            if (progress)
                progress(last);
        });
        load.feed = &*stoppable;
    }

    if (const auto answer = session.apply(load); answer.code != korvane::session::AnswerCode::Accepted)
    {
        if (cancel.load())
        {
            result.failure = "cancelled";
            return result;
        }
        // The session's own reason, as a master of the file says it (not a number, too many
        // channels ...); the general sentence only where it gives none.
        const auto fact = korvane::session::text::Text::rejected(answer, command);
        std::string said = fact ? spoken::fact(*fact) : std::string();
        if (answer.code == static_cast<std::uint8_t>(korvane::session::AnswerCode::NotFinite))
            said = spoken::notFiniteAudio(
                spoken::firstNotFinite(command.pcm.channels, command.pcm.channelCount, command.pcm.frames));
        result.failure = said.empty() ? "the mastering session refused the file" : said;
        return result;
    }

    switch (SourceMeasuring::run(session, cancel, told, command.feed == nullptr ? spread : UnitCrew::Spread()))
    {
        case SourceMeasuring::End::measured: break;
        case SourceMeasuring::End::cancelled: result.failure = "cancelled"; return result;
        case SourceMeasuring::End::stopped:
        {
            // A source shorter than a loudness block (0.4 s) cannot be measured: that is what the
            // check finds, in its too-short kind, beside the kinds that could not be measured.
            const auto summary = session.summary();
            const auto& observations = summary.view().observations;
            const auto& tooShort = ObservationText::of(observations, ObservationKind::tooShort);
            if (tooShort.state == korvane::session::ObservationState::observed && tooShort.values[0] < kShortestMeasured)
            {
                if (progress && last < 1.0)
                    progress(1.0);
                result.findings = findingsOf(observations);
                return result;
            }
            result.failure = kStoppedEarly;
            return result;
        }
    }

    if (progress && last < 1.0)
        progress(1.0);

    const auto summary = session.summary();
    result.findings = findingsOf(summary.view().observations);
    return result;
}

} // namespace orvello::vantrel

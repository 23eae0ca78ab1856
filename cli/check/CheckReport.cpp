#include "cli/check/CheckReport.h"
#include "cli/check/FileFeed.h"

#include "cli/Echoed.h"
#include "cli/MemoryBudget.h"
#include "measure/SpokenLanguage.h"

#include "cli/OneLine.h"
#include "jobs/LateRelease.h"

#include "measure/FractionObserver.h"
#include "measure/LoudnessAnalyzer.h"
#include "measure/reports/VerdictWords.h"
#include "measure/sources/PcmSource.h"
#include "measure/sources/SourceReader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iomanip>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>

#include <sys/resource.h>

namespace orvello::cli::check {

namespace {

using vantrel::kStoppedEarly;
using vantrel::MixFinding;

std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string reading(const std::optional<double>& value, const char* unit)
{
    if (!value || !std::isfinite(*value))
        return "\xe2\x80\x94";
    return fixed(*value, 1) + " " + unit;
}

int styleRank(const std::string& style)
{
    if (style == "error")
        return 0;
    if (style == "warning")
        return 1;
    if (style == "note")
        return 2;
    return 3;
}

void line(std::ostream& out, const std::string& label, const std::string& text)
{
    std::string field = label;
    field.resize(16, ' ');
    out << "  " << field << oneLine(text) << "\n";
}

std::string detailOf(const MixFinding& finding)
{
    std::string detail;
    for (std::size_t i = 0; i < finding.numbers.size(); ++i)
        detail += (i == 0 ? "" : ", ") + checktext::number(finding.numbers[i]);

    if (!finding.places.empty())
    {
        detail += detail.empty() ? "at " : "; at ";
        for (std::size_t i = 0; i < finding.places.size(); ++i)
            detail += (i == 0 ? "" : ", ") + checktext::clock(finding.places[i]);
    }

    detail += detail.empty() ? "severity " : "; severity ";
    detail += fixed(finding.severity, 2) + ", confidence " + fixed(finding.confidence, 2);
    return detail;
}

/** The finding of a file the engine could not measure because it is digital silence or lies
    under the loudness gate (-70 LUFS), as measure reports such a file; none for anything else. */
std::optional<MixFinding> quietFinding(const CheckedMix& mix)
{
    if (mix.check.failure != kStoppedEarly || !mix.report || mix.report->integrated || mix.report->seconds < 0.4)
        return std::nullopt;
    MixFinding finding;
    finding.status = MixFinding::Status::found;
    finding.style = "warning";
    finding.confidence = 1.0;
    finding.severity = 1.0;
    finding.handledBy = "person";
    const auto& peak = mix.report->truePeak;
    if (!peak || !std::isfinite(*peak))
    {
        finding.kind = "silent";
        finding.name = "Silent";
        finding.words = "Silent: the file holds only digital silence, so there is nothing to check.";
        return finding;
    }
    finding.kind = "tooQuietToCheck";
    finding.name = "Too quiet to check";
    finding.words = "Too quiet to check: the mix lies under -70 LUFS, where loudness is not measured; please send it "
                    "at its mix level.";
    finding.numbers.push_back({"true peak", "dBTP", *peak});
    return finding;
}

/** A check of a file held whole takes about this many times its decoded size: the file, and the
    measurement beside it. */
constexpr double kWholeShare = 1.15;

/** The loudness report takes about a tenth of a check; the mix's measurement the rest. */
constexpr double kReportShare = 0.1;

/** A file's frames handed on to the loudness analyser as they are decoded, counted, with the
    format a held copy of them states (no channel weights: the engine takes one or two channels). */
class CountedSource final : public AudioSource
{
public:
    CountedSource(FileSource& source, const ReaderForm& form) : source_(source), form_(form) {}

    SourceFormat format() const override { return {form_.sampleRate, form_.channels, form_.frames, {}}; }

    int read(float* const* channels, int frames) override
    {
        const int got = source_.read(channels, frames);
        if (got < 0)
            failed = true;
        else
            counted += got;
        // The first sample of each channel that is not finite, which the session refuses.
        firstOdd.resize(static_cast<std::size_t>(std::max(form_.channels, 0)), 0.0f);
        for (std::size_t c = 0; got > 0 && c < firstOdd.size(); ++c)
            if (firstOdd[c] == 0.0f)
                firstOdd[c] = vantrel::spoken::firstNotFinite(&channels[c], 1, static_cast<std::size_t>(got));
        return got;
    }

    /** The first sample that is not finite, channel by channel, as the session looks for it; 0
        when every sample read was finite. */
    float notFinite() const
    {
        for (const float x : firstOdd)
            if (x != 0.0f)
                return x;
        return 0.0f;
    }

    std::int64_t counted = 0;
    bool failed = false;

private:
    FileSource& source_;
    const ReaderForm& form_;
    std::vector<float> firstOdd;
};

/** The loudness report of a mix, or none; one that `cancel` stops gives none. */
std::optional<LoudnessReport> reportOf(AudioSource& source, const std::function<void(double)>& progress,
                                       const std::atomic<bool>* cancel = nullptr)
{
    LoudnessAnalyzer analyzer;
    FractionObserver told(progress, 0.0, kReportShare);
    if (cancel != nullptr)
        told.looked = [&] {
            if (cancel->load())
                analyzer.cancel();
        };
    auto outcome = analyzer.analyse(source, &told);
    if (progress)
        progress(kReportShare);
    if (outcome.failure != AnalysisFailure::none)
        return std::nullopt;
    return std::move(outcome.report);
}

/** The loudness report of a decoded mix, or none. */
std::optional<LoudnessReport> loudnessOf(const vantrel::SourceAudio& audio, const std::function<void(double)>& progress,
                                         const std::atomic<bool>* cancel = nullptr)
{
    std::vector<const float*> channels;
    for (const auto& channel : audio.channels)
        channels.push_back(channel.data());
    const std::int64_t frames = audio.channels.empty() ? 0 : static_cast<std::int64_t>(audio.channels.front().size());
    PcmSource pcm(audio.sampleRate, channels, frames);
    return reportOf(pcm, progress, cancel);
}

/** A loudness report made once, by whichever thread comes first: a lent worker, or the check's
    own thread once its analysers are done. Shared with the lent task, which may start late. */
class BesideReport
{
public:
    /** Makes the report unless another thread has begun it. */
    void make(const vantrel::SourceAudio& audio)
    {
        {
            const std::lock_guard lock(mutex);
            if (begun)
                return;
            begun = true;
        }
        std::optional<LoudnessReport> made;
        try
        {
            made = loudnessOf(audio, {}, &stopped);
        }
        catch (...)
        {
            // No report, as when the analysis fails: the check goes on without its loudness.
        }
        {
            const std::lock_guard lock(mutex);
            report = std::move(made);
            ended = true;
        }
        changed.notify_all();
    }

    /** The report: made here when nobody has begun it, else awaited; a report still being made
        when the check was cancelled is stopped, and none is answered. */
    std::optional<LoudnessReport> take(const vantrel::SourceAudio& audio, const std::atomic<bool>& cancel)
    {
        if (cancel.load())
            stopped = true;
        make(audio);
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return ended; });
        return std::move(report);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool ended = false;
    /** Set by the check's thread: the report, wherever it is made, stops at its next look. */
    std::atomic<bool> stopped{false};
    std::optional<LoudnessReport> report;
};

/** The most decoded audio a check holds whole: about 25 minutes of stereo at 44.1 kHz. A longer
    file is read in passes, so that a check of hours stays within some tens of megabytes. */
constexpr double kMostHeldWholeBytes = 512.0 * 1024 * 1024;

/** Whether a check of `path` may hold the file whole and run its analysers side by side: when
    its decoded audio is at most kMostHeldWholeBytes, that takes at most half the memory free, and
    the process has no address-space limit, which the stacks and heaps of the workers' threads
    would crowd. */
bool holdsWhole(const std::string& path)
{
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY)
        return false;
    const double decoded = cli::MemoryBudget::decodedBytes(path);
    if (decoded > kMostHeldWholeBytes)
        return false;
    const auto free = cli::MemoryBudget::available();
    return !free || decoded * kWholeShare <= *free / 2;
}

/** The refusal of a check that this computer has not the memory for, or empty. */
std::string memoryRefusal(const std::string& path, double share)
{
    return cli::MemoryBudget::refusal("checking " + path, cli::MemoryBudget::decodedBytes(path) * share,
                                      cli::MemoryBudget::available(), "check a shorter file");
}

/** The mix check's part of a report, with the progress after the loudness report. */
void finish(CheckedMix& mix, const std::function<vantrel::MixCheck(const std::function<void(double)>&)>& check,
            const std::function<void(double)>& progress)
{
    const std::function<void(double)> scaled = [&progress](double x) {
        if (progress)
            progress(kReportShare + (1.0 - kReportShare) * x);
    };
    mix.check = check(scaled);
    if (const auto quiet = quietFinding(mix))
    {
        // The engine measures nothing of such a file; that is what the check found, not a fault.
        mix.check.failure.clear();
        mix.check.findings = {*quiet};
    }
    if (!mix.check.failure.empty())
        mix.problem = mix.check.failure;
}

} // namespace

CheckedMix checkFile(const std::string& path, const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                     CheckWorkers* workers)
{
    if (workers != nullptr && holdsWhole(path))
        if (const auto spread = workers->spread())
            return checkFileWhole(path, cancel, progress, spread);

    CheckedMix mix;
    mix.file = path;

    // Only the measurement's own storage, about a twentieth of the decoded source (a tenth is
    // asked, to be safe).
    if (auto refused = memoryRefusal(path, 0.1); !refused.empty())
    {
        mix.problem = std::move(refused);
        return mix;
    }
    std::string error;
    auto opened = vantrel::shell::SourceReader::open(path, error);
    if (opened.reader.reader == nullptr)
    {
        mix.problem = error.empty() ? "the file could not be read" : error;
        return mix;
    }

    // The first pass decodes the whole file for its loudness report and counts its frames, so
    // that a file that does not decode is refused before the session reads it again.
    const ReaderForm form = opened.form;
    {
        FileSource decoded(std::move(opened.reader.reader), opened.reader.watched);
        CountedSource counted(decoded, form);
        mix.report = reportOf(counted, progress, &cancel);
        if (cancel.load())
        {
            mix.report.reset();
            mix.problem = "cancelled";
            return mix;
        }
        std::vector<std::vector<float>> rest(static_cast<std::size_t>(form.channels), std::vector<float>(65536));
        std::vector<float*> at;
        for (auto& channel : rest)
            at.push_back(channel.data());
        while (!counted.failed && !cancel.load() && counted.read(at.data(), 65536) > 0)
        {
        }
        if (counted.failed)
        {
            mix.report.reset();
            mix.problem = "cannot decode " + path;
            return mix;
        }
        opened.form.frames = counted.counted;
        if (const float odd = counted.notFinite(); odd != 0.0f)
        {
            // The session refuses such a file at its load: said as the whole-source check says it.
            mix.problem = vantrel::spoken::notFiniteAudio(odd);
            return mix;
        }
    }
    if (cancel.load())
    {
        mix.problem = "cancelled";
        return mix;
    }

    FileFeed feed(opened.file, form.channels);
    const double rounded = std::round(form.sampleRate);
    korvane::session::command::Load load;
    load.id = 1;
    load.pcm.channelCount = static_cast<std::uint32_t>(form.channels);
    load.pcm.frames = static_cast<std::uint64_t>(std::max<std::int64_t>(opened.form.frames, 0));
    load.pcm.sampleRate = rounded > 0 && rounded < 4294967296.0 ? static_cast<std::uint32_t>(rounded) : 0u;
    load.name = opened.name;
    load.fileRate = load.pcm.sampleRate;
    load.fromFile = 1;
    load.bitDepth = static_cast<std::uint8_t>(form.bits & 0xff);
    load.skipWaveform = 1;
    load.feed = &feed;
    finish(mix, [&](const std::function<void(double)>& scaled) { return vantrel::checkMix(load, cancel, scaled); },
           progress);
    return mix;
}

CheckedMix checkFileWhole(const std::string& path, const std::atomic<bool>& cancel,
                          const std::function<void(double)>& progress, const vantrel::UnitCrew::Spread& spread)
{
    CheckedMix mix;
    mix.file = path;

    // The whole decoded file, which the measuring session reads in place, and the measurement
    // beside it: refused before it is decoded when this computer has not the memory for them.
    if (auto refused = memoryRefusal(path, kWholeShare); !refused.empty())
    {
        mix.problem = std::move(refused);
        return mix;
    }
    std::string error;
    // While the file is read the caller hears that nothing is measured yet, and may stop it.
    auto audio = vantrel::shell::SourceReader::read(path, error, [&](double) {
        if (progress)
            progress(0.0);
        return cancel.load();
    });
    if (cancel.load())
    {
        mix.problem = "cancelled";
        return mix;
    }
    if (audio == nullptr)
    {
        mix.problem = error.empty() ? "the file could not be read" : error;
        return mix;
    }

    if (!spread)
    {
        mix.report = loudnessOf(*audio, progress);
        finish(mix, [&](const std::function<void(double)>& scaled) { return vantrel::checkMix(*audio, cancel, scaled); },
               progress);
        return mix;
    }
    // The loudness report runs beside the mix's analysers, on a worker of the loan, or on this
    // thread after them when no worker has taken it by then.
    const auto beside = std::make_shared<BesideReport>();
    try
    {
        // The task keeps the file only while it makes the report, and then leaves its pages to be
        // given back off its worker, which the check's end waits for.
        spread([beside, weak = std::weak_ptr<const vantrel::SourceAudio>(audio)] {
            if (auto held = weak.lock())
            {
                beside->make(*held);
                vantrel::releaseLater(std::move(held));
            }
        });
    }
    catch (...)
    {
        // Not handed out: this thread makes it.
    }
    finish(mix,
           [&](const std::function<void(double)>& scaled) {
               auto check = vantrel::checkMix(*audio, cancel, scaled, spread);
               mix.report = beside->take(*audio, cancel);
               return check;
           },
           progress);
    // A cancelled check answers without waiting for its decoded file's pages to be given back.
    if (cancel.load())
        vantrel::releaseLater(std::move(audio));
    return mix;
}

ToldFindings told(const vantrel::MixCheck& check)
{
    ToldFindings findings;
    for (const auto& finding : check.findings)
    {
        switch (finding.status)
        {
            case MixFinding::Status::found: findings.found.push_back(&finding); break;
            case MixFinding::Status::notMeasured: findings.notMeasured.push_back(&finding); break;
            case MixFinding::Status::notFound: findings.notFound.push_back(&finding); break;
        }
    }
    std::stable_sort(findings.found.begin(), findings.found.end(), [](const MixFinding* a, const MixFinding* b) {
        const int ra = styleRank(a->style), rb = styleRank(b->style);
        if (ra != rb)
            return ra < rb;
        return a->severity > b->severity;
    });
    return findings;
}

namespace checktext {

std::string loudnessLine(const LoudnessReport& report)
{
    return reading(report.integrated, "LUFS") + ", true peak " + reading(report.truePeak, "dBTP") + ", LRA "
           + reading(report.lra, "LU") + ", PLR " + reading(report.plr, "dB");
}

std::string hint(const LoudnessReport& report) { return unmasteredWords(report); }

std::string clock(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        seconds = 0;
    // Clamped rather than converted: a time beyond the integer range would be undefined.
    const double whole = std::min(std::round(seconds), static_cast<double>(std::numeric_limits<long long>::max() / 2));
    const auto s = static_cast<long long>(whole);
    std::ostringstream text;
    text << s / 60 << ":" << std::setw(2) << std::setfill('0') << s % 60;
    return text.str();
}

std::string number(const vantrel::ObservationNumber& n)
{
    if (n.unit == "share")
        return n.name + " " + fixed(n.value * 100.0, 2) + " %";

    int decimals = 0;
    if (n.unit == "of full scale")
        decimals = 4;
    else if (n.unit == "bits" && n.value == std::floor(n.value))
        decimals = 0;
    else if (!n.unit.empty() || n.value != std::floor(n.value))
        decimals = 1;
    std::string text = n.name + " " + fixed(n.value, decimals);
    if (!n.unit.empty())
        text += " " + n.unit;
    return text;
}

void write(std::ostream& out, const CheckedMix& mix)
{
    out << oneLine(echoed(mix.file)) << "\n";
    if (mix.report)
    {
        line(out, "Loudness", loudnessLine(*mix.report));
        if (const auto h = hint(*mix.report); !h.empty())
            line(out, "Hint", h);
    }
    if (!mix.problem.empty())
    {
        line(out, "Failed", echoedIn(mix.problem, mix.file));
        return;
    }

    const auto findings = told(mix.check);
    if (findings.found.empty())
        line(out, "Found", "nothing");
    for (const auto* finding : findings.found)
    {
        auto label = finding->style;
        if (!label.empty())
            label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
        line(out, label, finding->words);
        line(out, "", detailOf(*finding));
    }
    for (const auto* finding : findings.notMeasured)
        line(out, "Not measured", finding->words);
    if (!findings.notFound.empty())
    {
        std::string names;
        for (std::size_t i = 0; i < findings.notFound.size(); ++i)
            names += (i == 0 ? "" : ", ") + findings.notFound[i]->name;
        line(out, "Not found", names);
    }
}

} // namespace checktext
} // namespace orvello::cli::check

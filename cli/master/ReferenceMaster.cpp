/*
 * Measures a reference track, turns its loudness and true peak into the settings of an "own"
 * master, and reports how close each master came. planOf makes the plan that the other functions
 * read: askOf copies its numbers into the ask, foreseeReference passes them to a run already built
 * from that ask, and write prints them beside the results. foreseeReference has to be called
 * before the run starts, because the run uses the foreseen readings to weigh its progress.
 */
#include "cli/master/ReferenceMaster.h"

#include "cli/Echoed.h"
#include "cli/master/MasterRun.h"
#include "cli/master/MasterText.h"
#include "measure/FractionObserver.h"
#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/JuceSourceFactory.h"

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <ostream>

namespace orvello::cli::master {

namespace {

const std::string kDash = "\u2014";

/** Brought to tenths (halves away from zero) and written with one decimal and the minus sign
    U+2212, never as a negative zero. */
std::string tenths(double value, bool signed_)
{
    if (!std::isfinite(value))
        return kDash;
    // -14.25 becomes -142.5, rounds to -143 and reads 14.3 with a minus sign. -0.04 rounds to a
    // negative zero, which the added 0.0 turns into a plain zero, so no sign appears before it.
    const double rounded = std::round(value * 10.0) / 10.0 + 0.0;
    char text[64];
    std::snprintf(text, sizeof text, signed_ ? "%+.1f" : "%.1f", rounded);
    // The minus sign U+2212, as every other reading of the reports writes it.
    return text[0] == '-' ? "\u2212" + std::string(text + 1) : std::string(text);
}

std::string reading(const std::optional<double>& value, const char* unit)
{
    // An absent or non-finite reading becomes a bare dash, without its unit.
    if (!value || !std::isfinite(*value))
        return kDash;
    return tenths(*value, false) + unit;
}

void line(std::ostream& out, const std::string& label, const std::string& text)
{
    // The size is unsigned, so the test keeps 12 minus a longer label from wrapping to a huge
    // count. The padding is built by hand and leaves the stream's flags alone.
    out << "  " << label << std::string(label.size() < 12 ? 12 - label.size() : 0, ' ') << text << '\n';
}

} // namespace

std::optional<ReferencePlan> planOf(const std::string& path, std::string& problem,
                                    const std::function<void(double)>& progress, const std::function<bool()>& stop)
{
    // The reference is measured as it streams, as the measure command reads a file: a long
    // reference costs no more memory than a short one.
    const JuceSourceFactory factory;
    auto opened = factory.open(path);
    const std::string shown = echoed(path);
    if (opened.source == nullptr) {
        problem = "the reference " + shown + ": cannot read " + shown
            + (opened.error.empty() ? "" : ": " + echoedIn(opened.error, path));
        return std::nullopt;
    }
    LoudnessAnalyzer analyzer;
    FractionObserver told(progress, 0.0, 1.0);
    // The analysis blocks this thread, so a stop has to reach it from inside: the hook asks stop
    // and cancels the analyzer, and analyse then returns with the cancelled failure handled below.
    // The hook stays unset without a stop, since calling an empty std::function throws. It holds
    // references to locals, which outlive the analyse call.
    if (stop)
        told.looked = [&] {
            if (stop())
                analyzer.cancel();
        };
    const auto outcome = analyzer.analyse(*opened.source, &told);
    if (outcome.failure == AnalysisFailure::cancelled) {
        problem = "cancelled";
        return std::nullopt;
    }
    if (outcome.failure == AnalysisFailure::readFailed || outcome.failure == AnalysisFailure::unsupported) {
        problem = "the reference " + shown + ": "
            + (outcome.error.empty() ? "cannot decode " + shown : echoedIn(outcome.error, path));
        return std::nullopt;
    }
    const auto& report = outcome.report;
    // Past this test both the loudness and the true peak are present, which the dereferences below
    // rely on. LRA and PLR may still be absent and are copied as they are.
    if (outcome.failure != AnalysisFailure::none || !report.integrated || !report.truePeak) {
        problem = "the reference " + shown + " has no loudness to match (silent, or shorter than 0.4 s)";
        return std::nullopt;
    }
    ReferencePlan plan;
    plan.path = path;
    plan.reading = {report.integrated, report.truePeak, report.lra, report.plr};
    plan.lufs = *report.integrated;
    // A reference peaking at +0.6 gives a ceiling of 0.0 and sets capped; one at -1.0 gives -1.0
    // and does not. The reading keeps the measured +0.6 for the report.
    plan.ceiling = std::min(*report.truePeak, 0.0);
    plan.capped = *report.truePeak > 0.0;
    return plan;
}

// The ask is taken by value: its targets, loudness, ceiling and damage flag are overwritten, and
// the rest, such as the sources, passes through.
MasterAsk askOf(const ReferencePlan& plan, MasterAsk ask)
{
    ask.targets = {"own"};
    ask.lufs = plan.lufs;
    ask.tp = plan.ceiling;
    ask.damage = true;
    return ask;
}

void foreseeReference(MasterRun& run, const ReferencePlan& plan)
{
    if (!plan.reading.lufs || !plan.reading.truePeak)
        return;
    for (std::size_t s = 0; s < run.ask.sources.size(); ++s) {
        std::error_code error;
        // Compares the files themselves, not the spelling of their paths. The overload with an
        // error code keeps a path that cannot be looked up from throwing; such a source is just
        // not foreseen. The loop goes on after a match, as the same file may be listed twice.
        if (std::filesystem::equivalent(run.ask.sources[s], plan.path, error) && !error)
            run.foresee(s, *plan.reading.lufs, *plan.reading.truePeak);
    }
}

std::string referenceLine(const ReferenceReading& r)
{
    return reading(r.lufs, " LUFS") + ", true peak " + reading(r.truePeak, " dBTP") + ", LRA " + reading(r.lra, " LU")
        + ", PLR " + reading(r.plr, " dB");
}

std::string ceilingWords(const ReferencePlan& plan)
{
    if (!plan.capped)
        return tenths(plan.ceiling, false) + " dBTP: the reference's true peak";
    const auto& peak = plan.reading.truePeak;
    const std::string peaks = peak && std::isfinite(*peak) ? tenths(*peak, true) + " dBTP" : kDash;
    // With a reference at +0.6 this reads "0.0 dBTP: the reference peaks at +0.6 dBTP, over 0.0".
    return tenths(plan.ceiling, false) + " dBTP: the reference peaks at " + peaks + ", over " + tenths(0.0, false);
}

std::string differenceLine(const ReferencePlan& plan, const vantrel::MasterResult& master)
{
    // The peak is compared with the measured one, not with the held ceiling: a master at -0.1
    // against a reference at +0.6 differs by -0.7 dB.
    const double peak = plan.reading.truePeak ? *plan.reading.truePeak : 0.0;
    return tenths(master.integratedLufs - plan.lufs, true) + " LU, true peak " + tenths(master.truePeakDbtp - peak, true)
        + " dB (the master less the reference)";
}

void write(std::ostream& out, const ReferencePlan& plan, const std::vector<MasterMade>& made)
{
    out << "Reference " << echoed(plan.path) << '\n';
    line(out, "Readings", referenceLine(plan.reading));
    line(out, "Ceiling", ceilingWords(plan));
    for (const auto& one : made) {
        out << '\n';
        mastertext::write(out, one);
        // A failed job has no master to compare, so its block ends without this row.
        if (!one.file.empty() && one.result)
            line(out, "Difference", differenceLine(plan, *one.result));
    }
}

} // namespace orvello::cli::master

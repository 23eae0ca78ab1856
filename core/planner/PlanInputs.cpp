/*
 * Collects what a plan is computed from into one record and answers questions about it, such as
 * the loudness need or whether the input is quiet. Target levels come from a touched edit or else
 * the rule row, and feed loudnessNeed, which gatherPlanInputs and needlesNeedOf share. The results
 * span is passed along, not copied, so the session's storage must outlive the PlanInputs. Absent
 * readings travel as empty optionals.
 */
#include "core/planner/PlanInputs.h"

#include "core/session/records/Analyzer.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <bit>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr std::uint8_t kInteger = 1;
constexpr std::uint8_t kDecimal = 2;

} // namespace

double targetLufsOf(const Rules& rules, std::uint16_t target, const TargetFields<Touched>& edits)
{
    return edits.lufs.touched ? edits.lufs.value : rules.row(target).lufs.toDouble();
}

double targetTpOf(const Rules& rules, std::uint16_t target, const TargetFields<Touched>& edits)
{
    return edits.tp.touched ? edits.tp.value : rules.row(target).tp.toDouble();
}

std::optional<double> loudnessNeed(const Rules& rules, std::uint16_t target, const TargetFields<Touched>& edits,
                                   const MeasurementResult& loudness)
{
    const std::optional<double> integrated = readingOf(loudness, "integratedLufs");
    const std::optional<double> truePeak = readingOf(loudness, "truePeakDb");
    if (!integrated || !truePeak)
        return std::nullopt;
    const double lufs = targetLufsOf(rules, target, edits);
    const double tp = targetTpOf(rules, target, edits);
    // The source's peak-to-loudness ratio minus the target's. A source at -14 LUFS and -1 dBTP has
    // 13, a target of -9 and -1 has 8, so the need is 5 dB; a target with the larger ratio gives a
    // negative need.
    return (*truePeak - *integrated) - (tp - lufs);
}

PlanInputs gatherPlanInputs(const Project& project, const PlanSource& source, std::uint32_t deviceSet,
                            const NeedlesJob& needles)
{
    PlanInputs in;
    in.rules = rules();
    in.target = project.target;
    in.targetEdits = project.targetEdits;
    in.channels = source.channels;
    in.rate = source.rate;
    in.frames = source.frames;
    in.sourceBits = source.sourceBits;
    in.deviceSet = deviceSet;
    // Keeps the slot lookups below off an empty span; needlesAgree stays false.
    if (source.channels == 0 || source.results.empty())
        return in;
    in.results = source.results;
    const std::optional<double> need = loudnessNeed(rules(), project.target, project.targetEdits, in.results[slotOf(Analyzer::loudness)]);
    const std::optional<double> truePeak = readingOf(in.results[slotOf(Analyzer::loudness)], "truePeakDb");
    // With both readings and a request, the asked level must equal true peak minus need bit for
    // bit, e.g. -1 - 5 = -6, so even a tiny shift ends the agreement. Otherwise they agree only if
    // nothing was asked and no need can be worked out.
    if (!needles.forThisSource)
        in.needlesAgree = false;
    else if (need && truePeak && needles.asked)
        in.needlesAgree = std::bit_cast<std::uint64_t>(needles.level) == std::bit_cast<std::uint64_t>(*truePeak - *need);
    else
        in.needlesAgree = (need && truePeak) == needles.asked;
    return in;
}

std::optional<double> needlesNeedOf(const Project& project, std::span<const MeasurementResult> results,
                                    std::uint32_t channels)
{
    if (channels == 0 || results.empty())
        return std::nullopt;
    return loudnessNeed(rules(), project.target, project.targetEdits, results[slotOf(Analyzer::loudness)]);
}

QuietAnswer quietInput(const PlanInputs& inputs)
{
    QuietAnswer a;
    if (inputs.results.empty() || inputs.results[slotOf(Analyzer::loudness)].status != MeasurementStatus::ready)
        return a;
    const toml::embedded::View key = inputs.rules.engine.find("input").find("quiet").find("gainOnlyLufs");
    if (key.kind() == kInteger || key.kind() == kDecimal)
        a.gainOnlyLufs = numberAt(key);
    const std::optional<double> integrated = readingOf(inputs.results[slotOf(Analyzer::loudness)], "integratedLufs");
    // Strict: a source exactly at the threshold is not quiet, nor is one without a loudness
    // reading.
    a.quiet = integrated && a.gainOnlyLufs > *integrated;
    return a;
}

bool ended(const MeasurementResult& result)
{
    switch (static_cast<MeasurementStatus>(result.status)) {
    case MeasurementStatus::pending: return false;
    case MeasurementStatus::ready:
    case MeasurementStatus::willNotCome: return true;
    // Being stopped is an end for the needles slot alone; other stopped results still count as
    // outstanding.
    case MeasurementStatus::stopped: return result.analyzer == slotOf(Analyzer::needles);
    default: storageOverflow();
    }
}

} // namespace korvane::session::detail

#include "targets/DeviceSummary.h"

#include "jobs/MasterRecords.h"
#include "targets/KnownValue.h"
#include "targets/SpokenLanguage.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace orvello::vantrel {

namespace text = korvane::session::text;
using korvane::session::Device;
using korvane::session::MasterReport;
using korvane::session::MasterWaterfall;
using korvane::session::PlanView;
using korvane::session::WaterfallStage;

namespace {

struct Entry {
    const char* name;
    bool on;
    std::string words;
};

constexpr const char* kDitherLine = "Dither";

bool isOn(const PlanView& plan, Device device)
{
    return plan.plans.plans[static_cast<std::size_t>(device)].on;
}

std::string ditherWords(const PlanView& plan)
{
    std::string words = std::to_string(plan.dither.bits) + "-bit TPDF";
    if (plan.dither.shaping != 0)
        words += ", noise-shaped";
    return words;
}

std::string hpfWords(const PlanView& plan)
{
    return spoken::logAmount(plan.hpf.handCutoff, text::Unit::hz, 0, false) + ", " +
           std::to_string(plan.hpf.handSlope) + " dB/oct";
}

std::string limiterWords(const PlanView& plan, std::optional<double> cut)
{
    std::string words = "ceiling " + spoken::logAmount(plan.limiter.ceilingDbTp, text::Unit::dbtp, 1, false);
    if (cut)
        words += ", peak cut up to " + spoken::logAmount(cut, text::Unit::db, 1, false);
    return words;
}

/** A stage asked for exactly nothing without a setting of its own took no part. */
bool stageOff(const std::optional<MasterWaterfall>& waterfall, WaterfallStage MasterWaterfall::*stage)
{
    if (!waterfall)
        return false;
    const WaterfallStage& s = (*waterfall).*stage;
    return s.asked.has_value() && *s.asked == 0.0 && !knownValue(s.setting);
}

DeviceSummary summaryOf(const std::array<Entry, 7>& entries)
{
    DeviceSummary summary;
    for (const auto& e : entries) {
        if (e.on)
            ++summary.onCount;
        summary.lines.push_back(std::string(e.name) + ": " + (e.on ? e.words : std::string("off")));
    }
    return summary;
}

} // namespace

DeviceSummary DeviceSummary::of(const PlanView& plan, const std::optional<MasterWaterfall>& waterfall)
{
    double mix = plan.glue.mix;
    if (waterfall && knownValue(waterfall->glue.setting))
        mix = *waterfall->glue.setting;
    const std::string glue = "up to " + spoken::logAmount(plan.glue.upToDb, text::Unit::db, 1, false) +
                             ", mix " + spoken::logAmount(mix * 100.0, text::Unit::percent, 0, false);

    std::optional<double> drive = plan.saturation.driveDb ? plan.saturation.driveDb
                                                          : std::optional<double>(plan.saturation.knobDb);
    if (waterfall && knownValue(waterfall->saturation.drive))
        drive = waterfall->saturation.drive;
    std::string saturation = spoken::logAmount(drive, text::Unit::db, 1, false);
    if (waterfall && knownValue(waterfall->saturation.setting))
        saturation += ", mix " + spoken::logAmount(*waterfall->saturation.setting * 100.0, text::Unit::percent, 0, false);

    std::optional<double> cut;
    if (waterfall && knownValue(waterfall->cut.setting))
        cut = waterfall->cut.setting;
    else if (plan.limiter.cutting)
        cut = plan.limiter.cutDb;

    return summaryOf({{
        {"HPF", isOn(plan, Device::hpf), hpfWords(plan)},
        {"EQ", isOn(plan, Device::tilt) || isOn(plan, Device::low) || isOn(plan, Device::bands), "on"},
        {"Mono bass", isOn(plan, Device::monoBass),
         spoken::logAmount(plan.monoBass.handCrossover, text::Unit::hz, 0, false)},
        {"Glue", isOn(plan, Device::glue) && !stageOff(waterfall, &MasterWaterfall::glue), glue},
        {"Saturation", isOn(plan, Device::saturation) && !stageOff(waterfall, &MasterWaterfall::saturation),
         saturation},
        {"Limiter", isOn(plan, Device::limiter), limiterWords(plan, cut)},
        {kDitherLine, isOn(plan, Device::dither), ditherWords(plan)},
    }});
}

DeviceSummary DeviceSummary::delivered(const PlanView& plan, const MasterReport& report, bool limiterOn)
{
    return summaryOf({{
        {"HPF", false, {}},
        {"EQ", false, {}},
        {"Mono bass", false, {}},
        {"Glue", false, {}},
        {"Saturation", false, {}},
        {"Limiter", limiterOn, limiterWords(plan, std::nullopt)},
        {kDitherLine, report.dither, ditherWords(plan)},
    }});
}

std::string DeviceSummary::count() const { return std::to_string(onCount) + "/" + std::to_string(deviceCount); }

std::vector<std::string> DeviceSummary::logLines() const
{
    std::vector<std::string> out{"Devices: " + count()};
    for (const auto& line : lines)
        out.push_back("  " + line);
    return out;
}

void sayFileDither(MasterResult& result, int bits)
{
    for (auto& row : result.readings) {
        if (row.id != ReadingId::devices)
            continue;
        const std::string off = std::string(kDitherLine) + ": off";
        std::size_t start = 0;
        while (start <= row.note.size()) {
            std::size_t end = row.note.find('\n', start);
            if (end == std::string::npos)
                end = row.note.size();
            if (row.note.compare(start, end - start, off) == 0) {
                row.note.replace(start, end - start,
                                 std::string(kDitherLine) + ": " + std::to_string(bits) +
                                     "-bit TPDF, as the file is written");
                ++result.devicesUsed;
                row.value = std::to_string(result.devicesUsed) + "/" + std::to_string(result.devicesOffered);
                return;
            }
            start = end + 1;
        }
        return;
    }
}

} // namespace orvello::vantrel

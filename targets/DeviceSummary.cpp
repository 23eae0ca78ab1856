#include "targets/DeviceSummary.h"

#include "measure/SpokenLanguage.h"
#include "targets/KnownValue.h"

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
    std::string name;
    bool on;
    std::string words;
};

/** A device word in the mastering-text language, filled with its arguments: the front end's
    text for the key (through ShellWords' lookup), else the English, which the command line and
    the job log without a front end keep. */
std::string word(std::string_view key, std::string_view english, std::initializer_list<std::string> arguments = {})
{
    return ShellWords::sayOr(key, english, arguments);
}

std::string ditherName() { return word("deviceDither", "Dither"); }

std::string offWord() { return word("deviceOff", "off"); }

bool isOn(const PlanView& plan, Device device)
{
    return plan.plans.plans[static_cast<std::size_t>(device)].on;
}

std::string ditherWords(const PlanView& plan)
{
    std::string words = word("deviceDitherWords", "{0}-bit TPDF", {std::to_string(plan.dither.bits)});
    if (plan.dither.shaping != 0)
        words = word("deviceNoiseShaped", "{0}, noise-shaped", {words});
    return words;
}

std::string hpfWords(const PlanView& plan)
{
    return word("deviceHpfWords", "{0}, {1} dB/oct",
                {spoken::amount(plan.hpf.handCutoff, text::Unit::hz, 0, false), std::to_string(plan.hpf.handSlope)});
}

std::string limiterWords(const PlanView& plan, std::optional<double> cut, const DevicesInForce& inForce)
{
    const double ceiling = inForce.ceilingDbTp && std::isfinite(*inForce.ceilingDbTp) ? *inForce.ceilingDbTp
                                                                                      : plan.limiter.ceilingDbTp;
    std::string words = word("deviceCeiling", "ceiling {0}", {spoken::amount(ceiling, text::Unit::dbtp, 1, false)});
    if (cut)
        words = word("deviceWithPeakCut", "{0}, peak cut up to {1}", {words, spoken::amount(cut, text::Unit::db, 1, false)});
    return words;
}

/** A walk's drive counted from the planned one: "2.0 dB over its planned drive", "... under ...",
    or "at its planned drive" when it rounds to no change. */
std::string walkedDriveWords(double driveDb)
{
    const std::string by = spoken::amount(std::fabs(driveDb), text::Unit::db, 1, false);
    if (by == spoken::amount(0.0, text::Unit::db, 1, false))
        return word("deviceDriveAsPlanned", "at its planned drive");
    if (driveDb > 0)
        return word("deviceDriveOver", "{0} over its planned drive", {by});
    return word("deviceDriveUnder", "{0} under its planned drive", {by});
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
        summary.lines.push_back(e.name + ": " + (e.on ? e.words : offWord()));
    }
    return summary;
}

} // namespace

DeviceSummary DeviceSummary::of(const PlanView& plan, const std::optional<MasterWaterfall>& waterfall,
                              const DevicesInForce& inForce)
{
    double mix = plan.glue.mix;
    if (waterfall && knownValue(waterfall->glue.setting))
        mix = *waterfall->glue.setting;
    const std::string glue = word("deviceGlueWords", "up to {0}, mix {1}",
                                  {spoken::amount(plan.glue.upToDb, text::Unit::db, 1, false),
                                   spoken::amount(mix * 100.0, text::Unit::percent, 0, false)});

    std::optional<double> drive = plan.saturation.driveDb ? plan.saturation.driveDb
                                                          : std::optional<double>(plan.saturation.knobDb);
    if (waterfall && knownValue(waterfall->saturation.drive))
        drive = waterfall->saturation.drive;
    std::string saturation = spoken::amount(drive, text::Unit::db, 1, false);
    // A rule-4 walk raises or lowers the level sent into the saturation from where its planned
    // drive puts it; the line says by how much and which way.
    if (inForce.driveDb && std::isfinite(*inForce.driveDb))
        saturation = walkedDriveWords(*inForce.driveDb);
    if (waterfall && knownValue(waterfall->saturation.setting))
        saturation = word("deviceWithMix", "{0}, mix {1}",
                          {saturation, spoken::amount(*waterfall->saturation.setting * 100.0, text::Unit::percent, 0, false)});

    std::optional<double> cut;
    if (waterfall && knownValue(waterfall->cut.setting))
        cut = waterfall->cut.setting;
    else if (plan.limiter.cutting)
        cut = plan.limiter.cutDb;

    return summaryOf({{
        {word("deviceHpf", "HPF"), isOn(plan, Device::hpf), hpfWords(plan)},
        {word("deviceEq", "EQ"), isOn(plan, Device::tilt) || isOn(plan, Device::low) || isOn(plan, Device::bands),
         word("deviceOn", "on")},
        {word("deviceMonoBass", "Mono bass"), isOn(plan, Device::monoBass),
         spoken::amount(plan.monoBass.handCrossover, text::Unit::hz, 0, false)},
        {word("deviceGlue", "Glue"), isOn(plan, Device::glue) && !stageOff(waterfall, &MasterWaterfall::glue), glue},
        {word("deviceSaturation", "Saturation"),
         isOn(plan, Device::saturation) && !stageOff(waterfall, &MasterWaterfall::saturation), saturation},
        {word("deviceLimiter", "Limiter"), isOn(plan, Device::limiter), limiterWords(plan, cut, inForce)},
        {ditherName(), isOn(plan, Device::dither), ditherWords(plan)},
    }});
}

DeviceSummary DeviceSummary::delivered(const PlanView& plan, const MasterReport& report, bool limiterOn,
                                     const DevicesInForce& inForce)
{
    return summaryOf({{
        {word("deviceHpf", "HPF"), false, {}},
        {word("deviceEq", "EQ"), false, {}},
        {word("deviceMonoBass", "Mono bass"), false, {}},
        {word("deviceGlue", "Glue"), false, {}},
        {word("deviceSaturation", "Saturation"), false, {}},
        {word("deviceLimiter", "Limiter"), limiterOn, limiterWords(plan, std::nullopt, inForce)},
        {ditherName(), report.dither, ditherWords(plan)},
    }});
}

std::string DeviceSummary::count() const { return std::to_string(onCount) + "/" + std::to_string(deviceCount); }

std::vector<std::string> DeviceSummary::logLines() const
{
    std::vector<std::string> out{word("devicesLine", "Devices: {0}", {count()})};
    for (const auto& line : lines)
        out.push_back("  " + line);
    return out;
}

void sayFileDither(std::vector<Reading>& readings, std::uint32_t& devicesUsed, std::uint32_t devicesOffered,
                   int bits)
{
    for (auto& row : readings) {
        if (row.id != ReadingId::devices)
            continue;
        const std::string off = ditherName() + ": " + offWord();
        std::size_t start = 0;
        while (start <= row.note.size()) {
            std::size_t end = row.note.find('\n', start);
            if (end == std::string::npos)
                end = row.note.size();
            if (row.note.compare(start, end - start, off) == 0) {
                row.note.replace(start, end - start,
                                 ditherName() + ": " +
                                     word("deviceFileDither", "{0}-bit TPDF, as the file is written",
                                          {std::to_string(bits)}));
                ++devicesUsed;
                row.value = std::to_string(devicesUsed) + "/" + std::to_string(devicesOffered);
                return;
            }
            start = end + 1;
        }
        return;
    }
}

} // namespace orvello::vantrel

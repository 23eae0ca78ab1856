/*
 * Describes the seven devices of the mastering chain as lines of text and counts those that took
 * part. Both ways of making a summary fill seven entries in the same order and hand them to
 * summaryOf, which keeps each line as a Said and as its plain text. The log lines are built from
 * the Said form. sayFileDither works later, on a finished reading: it finds the dither line by its
 * text, so it uses the same name and off word as the summary.
 */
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

// `words` is filled in even for a device that is off; summaryOf then leaves it unread and says the
// off word.
struct Entry {
    Said name;
    bool on;
    Said words;
};

/** A device word in the mastering-text language, filled with its arguments: the front end's
    text for the key (through ShellWords' lookup), else the English, which the command line and
    the job log without a front end keep. */
Said word(std::string_view key, std::string_view english, std::vector<Said> arguments = {})
{
    return Said::wordsOr(key, english, std::move(arguments));
}

Said amount(std::optional<double> value, text::Unit unit, int digits) { return Said::amount(value, unit, digits, false); }

// Shared by the summary and sayFileDither. Wording the dither line differently in one of them
// would stop the search from finding it.
Said ditherName() { return word("deviceDither", "Dither"); }

Said offWord() { return word("deviceOff", "off"); }

bool isOn(const PlanView& plan, Device device)
{
    // The device's enum value is its index in the plan's array, so the two orders must agree.
    return plan.plans.plans[static_cast<std::size_t>(device)].on;
}

Said ditherWords(const PlanView& plan)
{
    // The shaped form wraps the plain one as its argument: 16 bits with shaping gives "16-bit
    // TPDF, noise-shaped", and a translation may place the inner phrase where it likes.
    Said words = word("deviceDitherWords", "{0}-bit TPDF", {Said::literal(std::to_string(plan.dither.bits))});
    if (plan.dither.shaping != 0)
        words = word("deviceNoiseShaped", "{0}, noise-shaped", {words});
    return words;
}

Said hpfWords(const PlanView& plan)
{
    return word("deviceHpfWords", "{0}, {1} dB/oct",
                {amount(plan.hpf.handCutoff, text::Unit::hz, 0), Said::literal(std::to_string(plan.hpf.handSlope))});
}

Said limiterWords(const PlanView& plan, std::optional<double> cut, const DevicesInForce& inForce)
{
    // The ceiling in force wins when it is present and finite; otherwise the plan's ceiling is
    // said.
    const double ceiling = inForce.ceilingDbTp && std::isfinite(*inForce.ceilingDbTp) ? *inForce.ceilingDbTp
                                                                                      : plan.limiter.ceilingDbTp;
    Said words = word("deviceCeiling", "ceiling {0}", {amount(ceiling, text::Unit::dbtp, 1)});
    if (cut)
        words = word("deviceWithPeakCut", "{0}, peak cut up to {1}", {words, amount(cut, text::Unit::db, 1)});
    return words;
}

/** A walk's drive counted from the planned one: "2.0 dB over its planned drive", "... under ...",
    or "at its planned drive" when it rounds to no change. */
Said walkedDriveWords(double driveDb)
{
    // The size goes in without its sign, because the phrase chosen below says the direction.
    // Comparing the texts instead of the numbers puts the limit where the rounding puts it: 0.04
    // dB reads the same as zero, so it counts as planned.
    const Said by = amount(std::fabs(driveDb), text::Unit::db, 1);
    if (by.text() == amount(0.0, text::Unit::db, 1).text())
        return word("deviceDriveAsPlanned", "at its planned drive");
    if (driveDb > 0)
        return word("deviceDriveOver", "{0} over its planned drive", {by});
    return word("deviceDriveUnder", "{0} under its planned drive", {by});
}

/** A stage asked for exactly nothing without a setting of its own took no part. */
bool stageOff(const std::optional<MasterWaterfall>& waterfall, WaterfallStage MasterWaterfall::*stage)
{
    // Without a waterfall the plan's switch alone decides.
    if (!waterfall)
        return false;
    const WaterfallStage& s = (*waterfall).*stage;
    // Asked 0.0 with no setting is off. Asked 0.0 with a finite setting stays on, and so does a
    // stage with no asked figure at all.
    return s.asked.has_value() && *s.asked == 0.0 && !knownValue(s.setting);
}

// `said` and `lines` grow together, so the same index means the same device in both.
DeviceSummary summaryOf(const std::array<Entry, 7>& entries)
{
    DeviceSummary summary;
    for (const auto& e : entries) {
        if (e.on)
            ++summary.onCount;
        summary.said.push_back(e.name + ": " + (e.on ? e.words : offWord()));
        summary.lines.push_back(summary.said.back().text());
    }
    return summary;
}

} // namespace

DeviceSummary DeviceSummary::of(const PlanView& plan, const std::optional<MasterWaterfall>& waterfall,
                              const DevicesInForce& inForce)
{
    // The mix is a fraction, said as a percentage: 0.35 becomes 35. A finite waterfall setting
    // replaces the planned one.
    double mix = plan.glue.mix;
    if (waterfall && knownValue(waterfall->glue.setting))
        mix = *waterfall->glue.setting;
    const Said glue = word("deviceGlueWords", "up to {0}, mix {1}",
                           {amount(plan.glue.upToDb, text::Unit::db, 1), amount(mix * 100.0, text::Unit::percent, 0)});

    // The drive is taken from the waterfall if finite there, else from the plan's driveDb, else
    // from its knobDb.
    std::optional<double> drive = plan.saturation.driveDb ? plan.saturation.driveDb
                                                          : std::optional<double>(plan.saturation.knobDb);
    if (waterfall && knownValue(waterfall->saturation.drive))
        drive = waterfall->saturation.drive;
    // This amount is only the starting text. A finite walk figure replaces it whole, and the mix
    // is added last so that it follows whichever wording was chosen.
    Said saturation = amount(drive, text::Unit::db, 1);
    // A rule-4 walk raises or lowers the level sent into the saturation from where its planned
    // drive puts it; the line says by how much and which way.
    if (inForce.driveDb && std::isfinite(*inForce.driveDb))
        saturation = walkedDriveWords(*inForce.driveDb);
    if (waterfall && knownValue(waterfall->saturation.setting))
        saturation = word("deviceWithMix", "{0}, mix {1}",
                          {saturation, amount(*waterfall->saturation.setting * 100.0, text::Unit::percent, 0)});

    // A finite cut in the waterfall is used even when the plan is not cutting. The plan's own cut
    // counts only while `cutting` is set; with neither, the limiter line leaves the peak cut out.
    std::optional<double> cut;
    if (waterfall && knownValue(waterfall->cut.setting))
        cut = waterfall->cut.setting;
    else if (plan.limiter.cutting)
        cut = plan.limiter.cutDb;

    // The order here is the order of the lines. EQ is one line for three devices of the plan and
    // is on when tilt, low or bands is. Glue and saturation need the plan's switch and a stage
    // that took part: switched on but asked for 0.0 without a setting, glue reads "Glue: off".
    return summaryOf({{
        {word("deviceHpf", "HPF"), isOn(plan, Device::hpf), hpfWords(plan)},
        {word("deviceEq", "EQ"), isOn(plan, Device::tilt) || isOn(plan, Device::low) || isOn(plan, Device::bands),
         word("deviceOn", "on")},
        {word("deviceMonoBass", "Mono bass"), isOn(plan, Device::monoBass),
         amount(plan.monoBass.handCrossover, text::Unit::hz, 0)},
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
    // The five devices that are off need no words, since summaryOf does not read them. The limiter
    // line gets no peak cut. Whether dither is on comes from the report, but its bits and shaping
    // come from the plan.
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

// Taken from logSaid, so the plain lines and the translatable ones cannot drift apart.
std::vector<std::string> DeviceSummary::logLines() const
{
    std::vector<std::string> out;
    for (const Said& line : logSaid())
        out.push_back(line.text());
    return out;
}

std::vector<Said> DeviceSummary::logSaid() const
{
    std::vector<Said> out{word("devicesLine", "Devices: {0}", {Said::literal(count())})};
    for (const auto& line : said)
        out.push_back(Said::literal("  ") + line);
    return out;
}

void sayFileDither(std::vector<Reading>& readings, std::uint32_t& devicesUsed, std::uint32_t devicesOffered,
                   int bits)
{
    for (auto& row : readings) {
        if (row.id != ReadingId::devices)
            continue;
        // Built in the current language, so it matches only a note whose dither line was said in
        // that same language.
        const std::string off = (ditherName() + ": " + offWord()).text();
        std::size_t start = 0;
        // `line` counts the note's lines for the lookup in noteSaid. The last line sets `start` to
        // one past the size, which ends the loop: in a note of 3 characters, "a\nb", it goes 0, 2,
        // 4.
        for (std::size_t line = 0; start <= row.note.size(); ++line) {
            std::size_t end = row.note.find('\n', start);
            if (end == std::string::npos)
                end = row.note.size();
            // The whole line must be equal; one that merely starts with the off text does not
            // match.
            if (row.note.compare(start, end - start, off) == 0) {
                const Said dither = ditherName() + ": " +
                                    word("deviceFileDither", "{0}-bit TPDF, as the file is written",
                                         {Said::literal(std::to_string(bits))});
                // The replaced line no longer reads as off, so a second call finds nothing and
                // does not count the dither twice. With 5 of 7 devices on, the value becomes
                // "6/7".
                row.note.replace(start, end - start, dither.text());
                ++devicesUsed;
                row.value = std::to_string(devicesUsed) + "/" + std::to_string(devicesOffered);
                // The translatable forms are updated only where the reading has them, and noteSaid
                // is expected to hold one entry per line of the note.
                if (!row.valueSaid.empty() && line < row.noteSaid.size()) {
                    row.noteSaid[line] = dither;
                    row.valueSaid = Said::literal(row.value);
                }
                return;
            }
            start = end + 1;
        }
        // Only the first Devices reading is looked at, whether or not its note had the line.
        return;
    }
}

} // namespace orvello::vantrel

#include "targets/LandingLines.h"

#include "jobs/MasterRecords.h"
#include "targets/KnownValue.h"
#include "targets/SpokenLanguage.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace orvello::vantrel {

namespace text = korvane::session::text;
using korvane::session::LandingPass;
using korvane::session::MasterWaterfall;
using korvane::session::WaterfallStage;

namespace {

constexpr std::array<std::string_view, 11> kStopWords = {
    "reached",
    "mix at 100 %",
    "mix at 0 %",
    "cut at the end of its travel",
    "cut at 0 dB",
    "stopped at the comfort red",
    "the device is not sounding",
    "out of passes",
    "the rest",
    "no wish",
    "drive at its ceiling",
};

constexpr std::array<std::string_view, 5> kZoneNames = {"Glue", "Saturation", "Peak cut", "Limiter",
                                                        "Regrown peaks"};

constexpr std::uint8_t kMixAtZero = 2;
constexpr std::uint8_t kCutAtZero = 4;

std::string stopWord(std::uint8_t stop)
{
    if (stop < kStopWords.size())
        return std::string(kStopWords[stop]);
    return "stop " + std::to_string(stop);
}

/** The share as a whole percentage, rounded half away from zero. */
std::string share(const std::optional<double>& v)
{
    if (!knownValue(v))
        return "\u2014";
    return std::to_string(static_cast<long long>(std::round(*v * 100.0))) + " %";
}

std::string oneDecimal(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

struct StageShape {
    const char* name;
    WaterfallStage MasterWaterfall::*stage;
    bool settingIsCut;
    bool settingHidden;
    bool showsDrive;
};

constexpr std::array<StageShape, 4> kStages = {{
    {"Glue", &MasterWaterfall::glue, false, false, false},
    {"Saturation", &MasterWaterfall::saturation, false, false, true},
    {"Peak cut", &MasterWaterfall::cut, true, false, false},
    {"Limiter", &MasterWaterfall::limiter, false, true, false},
}};

std::string stageLine(const StageShape& shape, const WaterfallStage& s)
{
    std::string setting;
    if (!shape.settingHidden && knownValue(s.setting) && s.stop != kMixAtZero && s.stop != kCutAtZero) {
        if (shape.settingIsCut) {
            setting = " (cut " + oneDecimal(*s.setting) + " dB)";
        } else {
            setting = " (mix " + share(s.setting);
            if (shape.showsDrive && knownValue(s.drive))
                setting += ", drive " + oneDecimal(*s.drive) + " dB";
            setting += ")";
        }
    }
    const std::string db = knownValue(s.db) ? " (" + oneDecimal(*s.db) + " dB)" : std::string();
    return std::string(shape.name) + ": asked " + share(s.asked) + ", took " + share(s.reached) + db +
           " \u2014 " + stopWord(s.stop) + setting;
}

} // namespace

std::string LandingLines::pass(unsigned long number, const LandingPass& p)
{
    std::string line = spoken::fill("Pass {0}: gain {1}, {2}, {3}, limiter up to {4}",
                                    {std::to_string(number), spoken::logAmount(p.gainDb, text::Unit::db, 2, true),
                                     spoken::logAmount(p.integratedLufs, text::Unit::lufs, 1, false),
                                     spoken::logAmount(p.truePeakDb, text::Unit::dbtp, 1, false),
                                     spoken::logAmount(p.limiterMaxDb, text::Unit::db, 1, false)});
    if (p.overBudget)
        line += ", over the limiter budget";
    if (!p.withinCeiling)
        line += ", peaks above the ceiling";
    return line;
}

std::vector<std::string> LandingLines::waterfall(const std::optional<MasterWaterfall>& waterfall)
{
    std::vector<std::string> lines;
    if (!waterfall)
        return lines;
    const MasterWaterfall& w = *waterfall;
    for (const auto& shape : kStages)
        lines.push_back(stageLine(shape, w.*shape.stage));
    if (knownValue(w.limiterAloneDb) && knownValue(w.limiter.db) && knownValue(w.aloneLufs))
        lines.push_back("Limiter alone " + oneDecimal(*w.limiterAloneDb) + " dB, with the zones " +
                        oneDecimal(*w.limiter.db) + " dB at " +
                        spoken::logAmount(w.aloneLufs, text::Unit::lufs, 1, false));
    if (knownValue(w.regrownDb) && *w.regrownDb > 0.0)
        lines.push_back("Regrown peaks: " + oneDecimal(*w.regrownDb) + " dB (the limiter's clipper)");
    return lines;
}

bool saysZone(const LogLine& line)
{
    const std::string_view t = line.text;
    for (const auto name : kZoneNames)
        if (t.size() >= name.size() + 2 && t.substr(0, name.size()) == name && t.substr(name.size(), 2) == ": ")
            return true;
    return false;
}

} // namespace orvello::vantrel

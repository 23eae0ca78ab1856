/*
 * Words the log lines for a landing pass and for the waterfall's stages. Each line is built as a
 * Said, which can be said in any language, and the plain string versions take their text from it.
 * The stage lines come from one table that gives each stage's name, its record and how its setting
 * is shown. saysZone uses the same names to recognise such lines again by how they begin.
 */
#include "targets/LandingLines.h"

#include "targets/KnownValue.h"
#include "measure/SpokenLanguage.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace orvello::vantrel {

namespace text = korvane::session::text;
using korvane::session::LandingPass;
using korvane::session::MasterWaterfall;
using korvane::session::WaterfallStage;

namespace {

struct Word {
    std::string_view key;
    std::string_view english;
};

/** The stop reasons' words by the stop byte, 0..10; a larger stop (11..13: the rebalancing's
    refinements of a miss) is shown by its number. */
constexpr std::array<Word, 11> kStopWords = {{
    {"logStopReached", "reached"},
    {"logStopMixFull", "mix at 100 %"},
    {"logStopMixZero", "mix at 0 %"},
    {"logStopCutTravel", "cut at the end of its travel"},
    {"logStopCutZero", "cut at 0 dB"},
    {"logStopComfort", "stopped at the comfort red"},
    {"logStopSilent", "the device is not sounding"},
    {"logStopPasses", "out of passes"},
    {"logStopRest", "the rest"},
    {"logStopNoWish", "no wish"},
    {"logStopDrive", "drive at its ceiling"},
}};

constexpr Word kRegrown = {"logZoneRegrown", "Regrown peaks"};

// These two are positions in the stop table above, for the mix and the cut at zero; reordering the
// table means changing them too.
constexpr std::uint8_t kMixAtZero = 2;
constexpr std::uint8_t kCutAtZero = 4;

// Gives the word as plain text in the current language, for comparing with a finished line; `said`
// below keeps the key, so the word can still be translated.
std::string say(const Word& word) { return ShellWords::sayOr(word.key, word.english); }

Said said(const Word& word, std::vector<Said> arguments = {})
{
    return Said::wordsOr(word.key, word.english, std::move(arguments));
}

Said stopWord(std::uint8_t stop)
{
    if (stop < kStopWords.size())
        return said(kStopWords[stop]);
    return Said::wordsOr("logStopOther", "stop {0}", {Said::literal(std::to_string(stop))});
}

/** The share as a whole percentage, rounded half away from zero. */
Said share(const std::optional<double>& v)
{
    // An unknown share is shown as a dash. The check also keeps a non-finite value away from the
    // integer conversion below, which has no defined result for one.
    if (!knownValue(v))
        return Said::literal("\u2014");
    // 0.125 is 12.5 after scaling and is written as "13 %".
    return Said::literal(std::to_string(static_cast<long long>(std::round(*v * 100.0))) + " %");
}

/** The figure with one decimal as "%.1f" writes it, with a point as the catalogue's figures
    have it in every language. */
Said oneDecimal(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return Said::literal(buffer);
}

Said amount(std::optional<double> v, text::Unit unit, int digits, bool sign = false)
{
    return Said::amount(v, unit, digits, sign);
}

std::vector<std::string> texts(const std::vector<Said>& lines)
{
    std::vector<std::string> out;
    for (const Said& line : lines)
        out.push_back(line.text());
    return out;
}

// `settingIsCut` writes the setting as a cut in dB instead of a mix share, `settingHidden` leaves
// it out, and `showsDrive` adds the drive beside the mix when the drive is known.
struct StageShape {
    Word name;
    WaterfallStage MasterWaterfall::*stage;
    bool settingIsCut;
    bool settingHidden;
    bool showsDrive;
};

// The order of the stages is the order of their lines. saysZone walks this table too, so a stage
// added here is recognised there.
constexpr std::array<StageShape, 4> kStages = {{
    {{"logZoneGlue", "Glue"}, &MasterWaterfall::glue, false, false, false},
    {{"logZoneSaturation", "Saturation"}, &MasterWaterfall::saturation, false, false, true},
    {{"logZonePeakCut", "Peak cut"}, &MasterWaterfall::cut, true, false, false},
    {{"logZoneLimiter", "Limiter"}, &MasterWaterfall::limiter, false, true, false},
}};

Said stageLine(const StageShape& shape, const WaterfallStage& s)
{
    // In English, a glue stage asked 0.5 that reached 0.48 with 1.24 dB, stop 0 and setting 0.3
    // reads "Glue: asked 50 %, took 48 % (1.2 dB) — reached (mix 30 %)".
    Said line = Said::join(
        {Said::wordsOr("logZoneLine", "{0}: asked {1}, took {2}", {said(shape.name), share(s.asked), share(s.reached)})});
    if (knownValue(s.db))
        line = line + " " + Said::wordsOr("logZoneDb", "({0} dB)", {oneDecimal(*s.db)});
    line = line + " \u2014 " + stopWord(s.stop);
    // With the mix or the cut at zero, the stop word has already said so, and the setting would
    // only repeat it.
    if (!shape.settingHidden && knownValue(s.setting) && s.stop != kMixAtZero && s.stop != kCutAtZero) {
        if (shape.settingIsCut)
            line = line + " " + Said::wordsOr("logZoneCut", "(cut {0} dB)", {oneDecimal(*s.setting)});
        else if (shape.showsDrive && knownValue(s.drive))
            line = line + " " +
                   Said::wordsOr("logZoneMixDrive", "(mix {0}, drive {1} dB)", {share(s.setting), oneDecimal(*s.drive)});
        else
            line = line + " " + Said::wordsOr("logZoneMix", "(mix {0})", {share(s.setting)});
    }
    return line;
}

/** The line begins with the zone's name followed by ": ". */
bool begins(std::string_view line, std::string_view name)
{
    // The ": " must follow the name directly, so "Glue" matches "Glue: asked" but not "Glued:
    // asked". An empty name is refused, since it would match any line starting with ": ".
    return !name.empty() && line.size() >= name.size() + 2 && line.substr(0, name.size()) == name &&
           line.substr(name.size(), 2) == ": ";
}

} // namespace

std::string LandingLines::pass(unsigned long number, const LandingPass& p) { return passSaid(number, p).text(); }

Said LandingLines::passSaid(unsigned long number, const LandingPass& p)
{
    // The gain carries its sign because it can go either way. The two remarks below are
    // independent, so a pass can end with both, the budget first.
    Said line = Said::join({Said::wordsOr("logPass", "Pass {0}: gain {1}, {2}, {3}, limiter up to {4}",
                                          {Said::literal(std::to_string(number)), amount(p.gainDb, text::Unit::db, 2, true),
                                           amount(p.integratedLufs, text::Unit::lufs, 1),
                                           amount(p.truePeakDb, text::Unit::dbtp, 1),
                                           amount(p.limiterMaxDb, text::Unit::db, 1)})});
    if (p.overBudget)
        line = line + ", " + Said::wordsOr("logPassOverBudget", "over the limiter budget");
    if (!p.withinCeiling)
        line = line + ", " + Said::wordsOr("logPassAboveCeiling", "peaks above the ceiling");
    return line;
}

std::vector<std::string> LandingLines::waterfall(const std::optional<MasterWaterfall>& waterfall)
{
    return texts(waterfallSaid(waterfall));
}

std::vector<Said> LandingLines::waterfallSaid(const std::optional<MasterWaterfall>& waterfall)
{
    std::vector<Said> lines;
    if (!waterfall)
        return lines;
    const MasterWaterfall& w = *waterfall;
    for (const auto& shape : kStages)
        lines.push_back(stageLine(shape, w.*shape.stage));
    // The comparison needs all three figures; if one is unknown, the whole line is left out.
    if (knownValue(w.limiterAloneDb) && knownValue(w.limiter.db) && knownValue(w.aloneLufs))
        lines.push_back(Said::wordsOr("logLimiterAlone", "Limiter alone {0} dB, with the zones {1} dB at {2}",
                                      {oneDecimal(*w.limiterAloneDb), oneDecimal(*w.limiter.db),
                                       amount(w.aloneLufs, text::Unit::lufs, 1)}));
    // Only a regrowth above zero is worth a line. It opens with the kRegrown name and ": ", which
    // is what saysZone looks for.
    if (knownValue(w.regrownDb) && *w.regrownDb > 0.0)
        lines.push_back(Said::wordsOr("logRegrownLine", "{0}: {1} dB (the limiter's clipper)",
                                      {said(kRegrown), oneDecimal(*w.regrownDb)}));
    return lines;
}

// Goes by the beginning of the text alone. Checking the English names as well as the current ones
// means that a line said in English is still found after the language has changed.
bool saysZone(const LogLine& line)
{
    // The zones' names in English and in the language the lines are said in, by their keys.
    for (const auto& shape : kStages)
        if (begins(line.text, shape.name.english) || begins(line.text, say(shape.name)))
            return true;
    return begins(line.text, kRegrown.english) || begins(line.text, say(kRegrown));
}

} // namespace orvello::vantrel

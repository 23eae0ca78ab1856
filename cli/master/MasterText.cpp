/*
 * Turns one finished job into its report text. write drives the rest: it looks up the master's
 * reading rows by name through value and help, words the damage grade and the knee fit, and hands
 * each row to line for the label column. A job without a file ends after its failure row, and a
 * precise ask adds a second block with the fit's outcome and its steps. No state is kept between
 * calls, but the stream's format flags are changed on the way and put back on both ways out.
 */
#include "cli/master/MasterText.h"

#include "cli/Echoed.h"
#include "cli/OneLine.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace orvello::cli::master::mastertext {

namespace {

const char* const kDash = "\u2014";

std::string fixed(double v, int decimals)
{
    // NaN and infinity become a plain "-", which is how a fit step shows a price or threshold that
    // is not finite.
    if (!std::isfinite(v))
        return "-";
    std::ostringstream text;
    // Adding 0.0 turns a negative zero into a plain one. damageNumber can hand one over, since it
    // negates an ODG of 0, and the row would then read "-0.00".
    text << std::fixed << std::setprecision(decimals) << (v + 0.0);
    return text.str();
}

void line(std::ostream& out, const std::string& label, const std::string& text)
{
    // The width holds for the label alone, but std::left stays set on the stream, which is why
    // write saves and restores the flags.
    out << "  " << std::left << std::setw(12) << label << oneLine(text) << '\n';
}

std::string damageText(const vantrel::DamageResult& damage)
{
    const auto number = damageNumber(damage);
    return (number ? fixed(*number, 2) + " " : std::string()) + damage.reading.value;
}

} // namespace

std::string value(const vantrel::MasterResult& result, std::string_view name)
{
    for (const auto& reading : result.readings)
        if (reading.label == name)
            return reading.value;
    return kDash;
}

std::vector<std::string> help(const vantrel::MasterResult& result, std::string_view name)
{
    for (const auto& reading : result.readings)
        if (reading.label == name) {
            std::vector<std::string> lines;
            std::size_t from = 0;
            while (from <= reading.note.size()) {
                // The last piece has no newline after it, so find answers npos and min brings that
                // back to the note's size. For "a\n\nb" the pieces are "a", an empty one that is
                // dropped, and "b"; from then becomes 5, past the size of 4, and the loop ends.
                const std::size_t end = std::min(reading.note.find('\n', from), reading.note.size());
                if (end > from)
                    lines.push_back(reading.note.substr(from, end - from));
                from = end + 1;
            }
            return lines;
        }
    return {};
}

std::optional<double> damageNumber(const vantrel::DamageResult& damage)
{
    if (damage.grade == vantrel::DamageGrade::none || !damage.score || !std::isfinite(damage.score->odg))
        return std::nullopt;
    // An ODG of -1.3 becomes 1.3, and one slightly above 0 becomes 0 instead of a negative damage.
    return std::clamp(-damage.score->odg, 0.0, 4.0);
}

std::string fitWords(vantrel::FitOutcome outcome)
{
    switch (outcome) {
    case vantrel::FitOutcome::kept: return kFitKept;
    case vantrel::FitOutcome::steppedBack: return kFitSteppedBack;
    default: return kFitNone;
    }
}

// Whether the step was kept is not read from the point: the caller finds it by comparing the
// step's index with the chosen one.
std::string fitStep(const vantrel::FitPoint& p, bool kept)
{
    return "drive=" + fixed(p.drive, 2) + " lufs=" + fixed(p.lufs, 2) + " damage=" + fixed(p.damage, 3) + " price="
        + fixed(p.price, 3) + " threshold=" + fixed(p.threshold, 3) + " passed=" + (p.passed ? "yes" : "no")
        + " made=" + std::to_string(p.made) + " kept=" + (kept ? "yes" : "no");
}

void write(std::ostream& out, const MasterMade& made)
{
    const auto flags = out.flags();
    out << oneLine(echoed(made.source)) << " -> " << made.name << '\n';
    if (!made.note.empty())
        line(out, "Note", made.note);
    if (made.file.empty()) {
        line(out, "Failed", echoedIn(made.problem, made.source));
        out.flags(flags);
        return;
    }
    // Stands in when a file was written but no result came with it, so the lookups below have an
    // object to read instead of a null pointer.
    const vantrel::MasterResult empty;
    const vantrel::MasterResult& r = made.result ? *made.result : empty;
    line(out, "File", made.file);
    line(out, "Format", made.format);
    line(out, "Target", value(r, "Target") + ", ceiling " + value(r, "Ceiling"));
    line(out, "LUFS", value(r, "Integrated"));
    line(out, "TP", value(r, "True peak"));
    line(out, "LRA", value(r, "LRA"));
    line(out, "PLR", value(r, "PLR"));
    line(out, "Gain", value(r, "Gain applied"));
    std::string devices = value(r, "Devices");
    for (const auto& h : help(r, "Devices"))
        devices += "; " + h;
    line(out, "Devices", devices);
    if (made.damage)
        line(out, "Damage", damageText(*made.damage));
    for (const auto& said : help(r, "Integrated"))
        line(out, "Said", said);

    if (made.precise) {
        const PreciseMade& p = *made.precise;
        out << '\n' << oneLine(echoed(made.source)) << " -> " << made.name << ", precise\n";
        line(out, "Fit", fitWords(p.outcome));
        // The fit's own file, or the reason there is none, is reported for a stepped-back fit; the
        // other outcomes show just their words and the steps.
        if (p.outcome == vantrel::FitOutcome::steppedBack) {
            if (p.file.empty()) {
                line(out, "Failed", p.problem.empty() ? "no master was made" : echoedIn(p.problem, made.source));
            } else if (p.result) {
                line(out, "File", p.file);
                line(out, "Format", p.format);
                line(out, "LUFS", value(*p.result, "Integrated"));
                line(out, "TP", value(*p.result, "True peak"));
                if (p.damage)
                    line(out, "Damage", damageText(*p.damage));
            }
        }
        // The index is compared as a signed number, so a negative chosen marks no step as kept.
        for (std::size_t i = 0; i < p.points.size(); ++i)
            line(out, "Fit step", fitStep(p.points[i], static_cast<std::int32_t>(i) == p.chosen));
    }
    out.flags(flags);
}

} // namespace orvello::cli::master::mastertext

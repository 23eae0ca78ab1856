/*
 * Prints one measurement as key=value lines: first the readings of the whole file, then six lines
 * for each service verdict, in the order the verdicts are held. The line helper writes each of
 * them, and the number and word helpers supply the text, so this code only chooses keys, order and
 * decimals.
 */
#include "cli/KeyValueWriter.h"

#include "cli/OneLine.h"

#include "measure/NumberText.h"
#include "measure/Measured.h"
#include "measure/reports/VerdictWords.h"

#include <ostream>
#include <string>

namespace orvello::cli {

void KeyValueWriter::write(std::ostream& out, Measured const& measured) const
{
    auto const& report = measured.report;
    // One reading a line, so that a line break inside a value cannot start a false key.
    auto line = [&out](std::string_view key, std::string_view value) { out << key << '=' << oneLine(value) << '\n'; };

    // No reading is left out when it has no value, so a script finds these keys for each file it
    // asks about.
    line("file", measured.file);
    line("seconds", fixed(report.seconds, 2));
    line("sample_rate", fixed(report.sampleRate, 0));
    line("channels", std::to_string(report.channels));
    line("integrated_lufs", fixedOrNa(report.integrated, 2));
    line("true_peak_dbtp", fixedOrNa(report.truePeak, 2));
    line("lra_lu", fixedOrNa(report.lra, 2));
    line("short_term_max_lufs", fixedOrNa(report.shortTermMax, 2));
    line("momentary_max_lufs", fixedOrNa(report.momentaryMax, 2));
    line("plr_db", fixedOrNa(report.plr, 2));
    line("damaged", report.damaged ? "1" : "0");
    line("clip_runs", std::to_string(report.clipRuns));
    line("unmastered", unmasteredKey(unmasteredSign(report)));
    line("unmastered_hint", unmasteredWords(report));
    line("no_verdict_because", noVerdictBecause(report));

    for (auto const& service : measured.verdicts)
    {
        // A service with the key x gives lines such as service.x.gain_db=; without verdicts no
        // service line follows.
        auto const prefix = "service." + service.key + ".";
        auto const& verdict = service.verdict;
        line(prefix + "target_lufs", fixed(verdict.target, 2));
        line(prefix + "delta_db", fixed(verdict.delta, 2));
        line(prefix + "gain_db", fixed(verdict.gain, 2));
        line(prefix + "played_lufs", fixed(verdict.played, 2));
        line(prefix + "upward", upwardKey(verdict.upward));
        line(prefix + "what_it_does", whatItDoes(verdict));
    }
}

} // namespace orvello::cli

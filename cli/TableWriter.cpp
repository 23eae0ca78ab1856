/*
 * Prints a title line, the readings and then either the reason why there is no verdict or a row
 * per service. The layout rests on fixed column widths, and the whole text reaches the caller's
 * stream in one piece at the end of either path.
 */
#include "cli/TableWriter.h"

#include "measure/NumberText.h"
#include "measure/Measured.h"
#include "measure/reports/VerdictWords.h"

#include <iomanip>
#include <sstream>
#include <string>

namespace orvello::cli {

namespace {

void reading(std::ostream& out, char const* label, std::optional<double> const& value, char const* unit)
{
    // setw holds for the next item only, while left and right last until changed, hence the
    // settings before each column.
    out << "  " << std::left << std::setw(16) << label << std::right << std::setw(6) << fixedOrNa(value, 1);
    if (value)
        out << ' ' << unit;
    out << '\n';
}

} // namespace

void TableWriter::write(std::ostream& stream, Measured const& measured) const
{
    // Built apart so that the caller's stream keeps its own adjustment flags.
    std::ostringstream out;
    auto const& report = measured.report;
    out << measured.file << "  (" << minutes(report.seconds) << ", " << kilohertz(report.sampleRate) << ", "
        << channelWords(report.channels) << ")\n";

    reading(out, "Integrated", report.integrated, "LUFS");
    reading(out, "True peak", report.truePeak, "dBTP");
    reading(out, "LRA", report.lra, "LU");
    reading(out, "Short-term max", report.shortTermMax, "LUFS");
    reading(out, "Momentary max", report.momentaryMax, "LUFS");
    reading(out, "PLR", report.plr, "dB");

    if (report.damaged)
        out << "  Warning: non-finite samples were read as silence.\n";

    if (measured.verdicts.empty())
    {
        out << "\n  Nothing to judge: " << noVerdictBecause(report) << ".\n";
        // This path leaves early, so it must hand over the text itself or the report would be
        // lost.
        stream << out.str();
        return;
    }

    // The widths 15, 7 and 8 and the three blanks are repeated in the row loop below; changing one
    // side alone breaks the columns.
    out << "\n  " << std::left << std::setw(15) << "Service" << std::right << std::setw(7) << "Target"
        << std::setw(8) << "Track" << "   What the service does\n";
    for (auto const& service : measured.verdicts)
        out << "  " << std::left << std::setw(15) << service.name << std::right << std::setw(7)
            << fixed(service.verdict.target, 1) << std::setw(8) << signedFixed(service.verdict.delta, 1) << "   "
            << whatItDoes(service.verdict) << '\n';

    if (auto const hint = unmasteredWords(report); ! hint.empty())
        out << "\n  " << hint << "\n  " << kFinishesIt << ": " << kMasteringProductPage << '\n';
    stream << out.str();
}

} // namespace orvello::cli

/*
 * Prints mastering targets as an aligned table: write sends the header and each target through
 * row, so both share the same column widths, and lufs, ceiling, rate and bits make the text of the
 * cells.
 */
#include "cli/master/TargetList.h"

#include "cli/master/TargetNames.h"
#include "targets/TargetKeys.h"

#include <iomanip>
#include <ostream>
#include <sstream>

namespace orvello::cli::master::targetlist {

namespace {

std::string oneDecimal(double v)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << v;
    return text.str();
}

void row(std::ostream& out, const std::string& key, const std::string& name, const std::string& lufs,
         const std::string& tp, const std::string& rate, const std::string& bits)
{
    // The widths are minimums: a longer key or name is not cut but pushes the rest of its row to
    // the right.
    out << std::left << std::setw(14) << key << std::setw(18) << name << std::right << std::setw(12) << lufs
        << std::setw(7) << tp << std::setw(8) << rate << std::setw(8) << bits << '\n';
}

} // namespace

std::string lufs(const vantrel::TargetChoice& target)
{
    // Modes are tested first, so a mode with a loudness ceiling shows that limit even when it is
    // also flagged auto.
    if (vantrel::isRule4ModeKey(target.key)) {
        const auto ceiling = vantrel::rule4ModeCeiling(target.key);
        return ceiling ? "up to " + oneDecimal(*ceiling) : "auto";
    }
    return target.autoLoudness ? "auto" : oneDecimal(target.lufs);
}

std::string ceiling(const vantrel::TargetChoice& target)
{
    return oneDecimal(target.dbtp);
}

std::string rate(const vantrel::TargetChoice& target)
{
    // Zero or less means that the target fixes no rate and the source's is named instead; bits
    // treats the word length alike.
    return target.sampleRate <= 0 ? "source" : std::to_string(target.sampleRate);
}

std::string bits(const vantrel::TargetChoice& target)
{
    return target.bitDepth <= 0 ? "source" : std::to_string(target.bitDepth);
}

void write(std::ostream& out, const std::vector<vantrel::TargetChoice>& targets, const char* closing)
{
    // row leaves alignment flags set on the stream, so the caller's are put back after the last
    // row.
    const auto flags = out.flags();
    row(out, "KEY", "NAME", "LUFS", "TP", "RATE", "BITS");
    for (const auto& t : targets)
        row(out, TargetNames::publicKey(t.key), t.name, lufs(t), ceiling(t), rate(t), bits(t));
    out.flags(flags);
    out << '\n' << closing << '\n';
}

} // namespace orvello::cli::master::targetlist

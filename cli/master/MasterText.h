#pragma once

#include "cli/master/MasterRecords.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::cli::master::mastertext {

/** The value of the first reading row of that name; an em dash when there is none. */
std::string value(const vantrel::MasterResult& result, std::string_view name);
/** The help lines of that row, empty pieces dropped. */
std::vector<std::string> help(const vantrel::MasterResult& result, std::string_view name);
/** The ODG negated and clamped to 0..4 when the master was graded and scored. */
std::optional<double> damageNumber(const vantrel::DamageResult& damage);
/** The words of a knee fit's outcome. */
std::string fitWords(vantrel::FitOutcome outcome);
/** "drive=1.50 lufs=-9.40 damage=0.310 price=- threshold=- passed=yes made=0 kept=yes". */
std::string fitStep(const vantrel::FitPoint& point, bool kept);
/** One job's report block. */
void write(std::ostream& out, const MasterMade& made);

} // namespace orvello::cli::master::mastertext

#pragma once

#include "cli/Command.h"
#include "cli/master/MasterRecords.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvello::cli::master {

struct ReferencePlan;

/** The reports of a run on `out`, a blank line between them (or the reference report when
    `plan` is given), and for each master refused because its source clips, its label and the
    clipped-source sentence on `err`. */
void writeReports(std::ostream& out, std::ostream& err, std::vector<std::string> const& labels,
                  std::vector<MasterMade> const& made, ReferencePlan const* plan);

/** master: masters files for named targets, or as loud as a reference track, on the master
    pool; each master is a new file under a free name, its readings go to the output stream and
    the progress of every job to the standard error stream. */
class MasterCommand : public Command
{
public:
    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;

    /** Masters as the words ask; 0 when every job wrote its file, 1 when one did not or the
        reference could not be measured, 2 when the words are wrong. */
    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override;

    /** Reads the words into an ask; none with `error` set at the first fault. `list` becomes true
        when --list is read, whatever follows; `reference` receives the --reference file. */
    static std::optional<MasterAsk> parse(std::vector<std::string> const& words, bool& list, std::string& reference,
                                          std::string& error);
};

} // namespace orvello::cli::master

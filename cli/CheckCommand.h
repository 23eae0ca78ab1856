#pragma once

#include "cli/Command.h"

namespace orvello::cli {

/** check: what the mastering engine finds in each mix before a master, errors first. */
class CheckCommand : public Command
{
public:
    std::string_view name() const override;
    std::string_view summary() const override;
    CommandHelp help() const override;
    int execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) override;
};

} // namespace orvello::cli

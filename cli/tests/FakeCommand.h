/*
 * Stands in for a real command: a test sets the public fields first, runs it, then reads back the
 * call count and arguments.
 */
#pragma once

#include "cli/Command.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvello::cli::testing {

/** A command whose description is set by the test and which records what it was run with. */
class FakeCommand : public Command
{
public:
    // In page(std::move(page)) the outer name is the member and the inner one the parameter.
    FakeCommand(std::string name, std::string summary = "Do a thing.", CommandHelp page = {})
        : commandName(std::move(name)), commandSummary(std::move(summary)), page(std::move(page))
    {
    }

    // The view points into commandName, so it must not be used after that string changes.
    std::string_view name() const override { return commandName; }
    std::string_view summary() const override { return commandSummary; }
    CommandHelp help() const override { return page; }

    int execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) override
    {
        ++calls;
        received = args;
        out << outText;
        err << errText;
        // Throwing comes last, so a failing run is still counted and its output already written.
        if (throws)
            throw std::runtime_error("it broke");
        return code;
    }

    std::string commandName;
    std::string commandSummary;
    CommandHelp page;
    std::string outText;
    std::string errText;
    int code = 0;
    bool throws = false;
    int calls = 0;
    std::vector<std::string> received;
};

} // namespace orvello::cli::testing

#pragma once

#include "aiclients/ConfigFormat.h"

#include <gtest/gtest.h>

#include <string>

// The table cases that the JSON and the TOML servers' tests run against their format.
namespace orvello::mcpclients::formatcases
{

/** The program path the cases register. */
constexpr const char* program = "/opt/v/vantrel-cli";

/** An edit of a text and the exact text it gives. */
struct EditCase
{
    const char* name;
    std::string input;
    enum Operation { with, without } operation;
    std::string expected;
};

/** A text and the entry read from it. */
struct ReadCase
{
    const char* name;
    std::string input;
    std::string problem;
    bool registered;
    std::string program;
};

/** Runs the case's edit through the format and checks the text it gives. */
inline void expectEdit(const ConfigFormat& format, const EditCase& c)
{
    const std::string out = c.operation == EditCase::with ? format.with(c.input, program) : format.without(c.input);
    EXPECT_EQ(out, c.expected);
}

/** Checks the entry the format reads from the case's text, and that a text with a problem is
    never rewritten. */
inline void expectRead(const ConfigFormat& format, const ReadCase& c)
{
    const ConfigFormat::Entry entry = format.read(c.input);
    EXPECT_EQ(entry.problem, c.problem);
    EXPECT_EQ(entry.registered, c.registered);
    EXPECT_EQ(entry.program, c.program);
    if (!c.problem.empty())
    {
        EXPECT_EQ(format.with(c.input, program), c.input);
        EXPECT_EQ(format.without(c.input), c.input);
    }
}

} // namespace orvello::mcpclients::formatcases

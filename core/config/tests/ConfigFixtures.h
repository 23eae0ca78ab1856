#pragma once

#include "core/config/Config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Shared by the configuration documents' tests.
namespace korvane::session::config::fixtures {

/** The problems of `loaded` that belong to `document`, in their order. */
inline std::vector<Problem> problemsOf(const Loaded& loaded, Document document)
{
    std::vector<Problem> out;
    for (const Problem& p : loaded.problems)
        if (p.document == document)
            out.push_back(p);
    return out;
}

/** The engine document's problems when `engine` is bound beside the compiled-in targets text. */
inline std::vector<Problem> engineProblems(const std::string& engine)
{
    return problemsOf(Config::bind(Config::text(Document::targets), engine), Document::engine);
}

/** One line "what key line:column" per problem, for failure messages. */
inline std::string describe(const std::vector<Problem>& problems)
{
    std::string s;
    for (const Problem& p : problems)
        s += std::string(p.what) + " " + p.key + " " + std::to_string(p.line) + ":" + std::to_string(p.column) + "\n";
    return s;
}

/** The text with the first occurrence of `from` replaced by `to`; a test failure when `from` is
    not in the text, which is then answered unchanged. */
inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace korvane::session::config::fixtures

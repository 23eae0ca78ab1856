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

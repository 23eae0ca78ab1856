#pragma once

#include "targets/TargetCatalog.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace orvello::cli::master::targetlist {

/** The header row, one row per target in the given order, an empty line and the closing text. */
void write(std::ostream& out, const std::vector<vantrel::TargetChoice>& targets, const char* closing);

/** "up to -11.0" for a rule-4 mode, "auto" for a target whose rule sets its loudness, else the
    loudness to one decimal. */
std::string lufs(const vantrel::TargetChoice& target);
/** The ceiling to one decimal. */
std::string ceiling(const vantrel::TargetChoice& target);
/** The rate, or "source". */
std::string rate(const vantrel::TargetChoice& target);
/** The word length, or "source". */
std::string bits(const vantrel::TargetChoice& target);

/** The closing text of `master --list`. */
inline constexpr const char* kCommandClosing
    = "A target is named by its key, its kebab-case spelling (all-streaming, apple-music) or its name; clean, dense "
      "and extreme are the three modes, by-ear all three; own takes --lufs and --tp. --saturation warm: the modes' "
      "tape saturation (neutral when absent; a target is always neutral).";

/** The closing text of the MCP server's target tool. */
inline constexpr const char* kToolClosing
    = "A target is named by its key, its kebab-case spelling (all-streaming, apple-music) or its name; clean, dense "
      "and extreme are the three modes, by-ear all three; own takes lufs and tp. saturation warm: the modes' tape "
      "saturation (neutral when absent; a target is always neutral).";

} // namespace orvello::cli::master::targetlist

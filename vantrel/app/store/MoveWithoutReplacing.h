#pragma once

#include <filesystem>

namespace orvello::vantrel
{

/** Renames from to to on one file system and never replaces what lies at to: false, with both
    untouched, when anything is there already or the rename fails. Where the file system cannot
    rename without replacing, a file is linked under the new name and then unlinked. */
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace orvello::vantrel

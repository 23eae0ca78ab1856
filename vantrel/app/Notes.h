#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvello::vantrel
{

/** A written note. Its owner is empty for the project, 0 for the original and n for master n. */
struct Note
{
    std::int64_t id = 0;          ///< unique within the project, from 1
    std::optional<int> owner;
    std::string body;             ///< UTF-8, trimmed, never empty
    std::int64_t createdMs = 0;   ///< milliseconds since 1970
    std::int64_t editedMs = 0;    ///< milliseconds since 1970; 0 = never edited
};

/** The unsent text of one owner's note being typed; at most one per owner. */
struct Draft
{
    std::optional<int> owner;
    std::int64_t note = 0;        ///< the id of the note being edited; 0 = a new note
    std::string body;             ///< as typed, not trimmed
};

} // namespace orvello::vantrel

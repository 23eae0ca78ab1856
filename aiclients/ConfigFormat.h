#pragma once

#include <string>
#include <string_view>

namespace orvello::mcpclients
{

/** The understanding of one kind of AI-client configuration text.

    A format reads what a configuration text says about this program's server
    entry (always named "vantrel") and gives the whole new text with the entry
    set or taken out. It works on texts only and never rebuilds them: every byte
    outside the edited entry comes out as it went in. Reading and replacing the
    file itself belongs to the file client.
*/
class ConfigFormat
{
public:
    /** What a configuration text says about the server entry. */
    struct Entry
    {
        /** Why the text cannot be read or edited; empty when it can. When set,
            `registered` is false and `program` is empty. */
        std::string problem;

        /** The servers hold an entry under the name "vantrel". */
        bool registered = false;

        /** The entry's command, decoded, when it is a string; empty otherwise
            (an entry without a string command still counts as registered). */
        std::string program;
    };

    /** Destroys the format. */
    virtual ~ConfigFormat() = default;

    /** Tells what the text says about the entry; a text that cannot be read is
        reported in the entry's problem, never thrown. */
    virtual Entry read(std::string_view text) const = 0;

    /** Gives the whole text with the entry set to run `program` (an absolute
        path as text) with the single argument "mcp". Gives the text unchanged
        when the entry already says exactly that, or when the text cannot be
        edited. */
    virtual std::string with(std::string_view text, std::string_view program) const = 0;

    /** Gives the whole text with the entry taken out; the text unchanged when it
        holds no entry or cannot be edited. */
    virtual std::string without(std::string_view text) const = 0;
};

} // namespace orvello::mcpclients

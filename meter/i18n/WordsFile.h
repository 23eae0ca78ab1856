#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orvello::i18n
{

/** Reads words files: UTF-8 texts that hold one block per language, each block a flat list
    of indented `key: "text"` entries under an unindented `code:` header.

    The reader works on bytes line by line and never fails: a line that breaks a rule is
    dropped by itself. It accepts any language code; the phrase book decides which codes are
    languages.
*/
struct WordsFile
{
    /** One language's entries: key to UTF-8 text with its escapes resolved. */
    using Block = std::map<std::string, std::string>;

    /** A file's blocks by language code. */
    using Blocks = std::map<std::string, Block>;

    /** Reads the blocks of a whole file. A header seen again reopens its block, and a key
        set again in a block takes the later text. */
    static Blocks parse (std::string_view file);

    /** Reads the quoted text at the start of an entry's rest (what follows the colon, blanks
        dropped), appending its unescaped bytes to text. Gives true when the rest opens with a
        double quote, the text is closed, and only blanks, or blanks and a "#" comment,
        follow the closing quote. text may hold a partial text when the result is false. */
    static bool quoted (std::string_view rest, std::string& text);
};

} // namespace orvello::i18n

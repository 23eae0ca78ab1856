#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::mcpclients
{

/** One statement of a TOML text: a blank line, a comment, a table header or a
    key/value pair, with where it lies. A statement spans several lines when its
    value does. */
struct TomlStatement
{
    /** What a statement is. */
    enum Kind
    {
        blank = 0,
        comment = 1,
        header = 2,
        keyValue = 3
    };

    /** What the statement is. */
    Kind kind = blank;
    /** Index of the first byte of its first line (before leading spaces and tabs). */
    std::size_t start = 0;
    /** Index just past its line ending (LF or CR LF), or the end of the text. */
    std::size_t end = 0;
    /** A header's table path, or a key/value's full path (the current table's path
        followed by the key's parts); empty otherwise. */
    std::vector<std::string> path;
    /** The header is written with double brackets. */
    bool isArrayTable = false;
    /** Key/value only: index of the value's first byte. */
    std::size_t valueStart = 0;
    /** Key/value only: index just past the value. */
    std::size_t valueEnd = 0;
};

/** A line-oriented TOML reader over one text: splits it into statements and
    checks each for its shape, without converting any value.

    It works on bytes: the text is taken as UTF-8 but not validated. Only the
    first failure is kept, as its reason followed by " (line N)".
*/
class TomlLexer
{
public:
    /** Reads over `text`, which must outlive the lexer. */
    explicit TomlLexer(std::string_view text);

    /** Splits the whole text into statements, after an optional byte order mark.
        Gives false and sets `problem` at the first statement that is not TOML. */
    bool statements(std::vector<TomlStatement>& out);

    /** Decodes the one-line string whose opening quote is at `quote`; empty when
        the text there is no valid one-line string. */
    std::string stringAt(std::size_t quote);

    /** The first failure's reason and line; empty until a read fails. */
    std::string problem;

private:
    bool fail(const char* reason);
    bool atEnd() const { return pos >= text.size(); }
    void skipSpaces();
    void skipFiller();
    bool endLine();
    bool readKey(std::vector<std::string>& parts);
    bool readString(std::string* decoded);
    bool readEscape(std::string* decoded);
    bool readHex(int digits, const char* reason, std::uint32_t& value);
    bool skipValue(int depth);
    bool skipMultiLine();
    bool skipArray(int depth);
    bool skipInlineTable(int depth);
    bool skipBare();

    std::string_view text;
    std::size_t pos = 0;
};

} // namespace orvello::mcpclients

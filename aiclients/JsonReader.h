#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::mcpclients
{

/** Where one member of a JSON object lies in the text. */
struct MemberSpan
{
    /** The member's key, its escapes decoded. */
    std::string key;
    /** Index of the key's opening double quote. */
    std::size_t start = 0;
    /** Index of the value's first byte. */
    std::size_t valueStart = 0;
    /** Index just past the value's last byte (before whitespace or a comma). */
    std::size_t valueEnd = 0;
};

/** Where one JSON object lies in the text, with its members in text order
    (duplicated keys included). */
struct ObjectSpan
{
    /** Index of the object's '{'. */
    std::size_t open = 0;
    /** Index of the object's '}'. */
    std::size_t close = 0;
    /** The members, in text order. */
    std::vector<MemberSpan> members;
};

/** A minimal JSON reader over one text that checks it and records where the
    members of one chosen object lie, without building a tree.

    It works on bytes: the text is taken as UTF-8 but not validated. Only the
    first failure is kept, as its reason followed by " (line N)".
*/
class JsonReader
{
public:
    /** Reads over `text`, which must outlive the reader. */
    explicit JsonReader(std::string_view text);

    /** Reads the whole text as one JSON object (after an optional byte order
        mark), recording the top-level object's members into `top`. Gives false
        and sets `problem` when the text is not such a document. */
    bool readDocument(ObjectSpan& top);

    /** Reads the object whose '{' is at `open` once more, recording its members,
        with depth counted from 0. Meant for objects inside a text that
        `readDocument` has already accepted. */
    bool readObjectAt(std::size_t open, ObjectSpan& span);

    /** Decodes the string whose opening quote is at `quote`; empty when the text
        there is no valid string. */
    std::string stringAt(std::size_t quote);

    /** The first failure's reason and line; empty until a read fails. */
    std::string problem;

private:
    bool fail(const char* reason);
    void skipWhitespace();
    bool readValue(int depth);
    bool readObject(int depth, ObjectSpan* record);
    bool readArray(int depth);
    bool readString(std::string* decoded);
    bool readHex4(unsigned& value);
    bool readNumber();
    bool readWord();

    std::string_view text;
    std::size_t pos = 0;
};

} // namespace orvello::mcpclients

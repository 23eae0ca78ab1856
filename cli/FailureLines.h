#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvello::cli {

/** The lines an answer gives for files that could not be read, bounded however many fail: the
    first kSaid each say their file (cut by echoed) and reason, the rest are counted by reason
    and summed up at the end, one line per reason for the first kSaid reasons, one line for all
    others. */
class FailureLines
{
public:
    static constexpr std::size_t kSaid = 5;

    /** Writes "<file>: <reason>" and the given ending while fewer than kSaid were said, else
        only counts the failure. */
    void add(std::ostream& text, std::string_view file, std::string_view reason, std::string_view ending = "\n");

    /** Writes "and N more files could not be read: <reason>" per reason of the files not said
        (and "and N more files could not be read" for the reasons beyond), each with the
        ending; nothing when every failure was said. */
    void finish(std::ostream& text, std::string_view ending = "\n") const;

private:
    std::size_t said = 0;
    std::vector<std::pair<std::string, std::size_t>> untold;
    std::size_t untoldElse = 0;
};

} // namespace orvello::cli

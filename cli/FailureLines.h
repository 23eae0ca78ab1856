#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvello::cli {

/** The lines an answer gives for inputs that failed, bounded however many fail: the first kSaid
    each say their input (cut by echoed) and reason, the rest are counted by reason and summed up
    at the end, one line per reason for the first kSaid reasons, one line for all others. */
class FailureLines
{
public:
    static constexpr std::size_t kSaid = 5;

    /** `one` and `many` name what failed in the summing-up lines, such as "file could not be
        read" and "files could not be read". */
    explicit FailureLines(std::string one = "file could not be read", std::string many = "files could not be read");

    /** Writes "<file>: <reason>" and the given ending while fewer than kSaid were said, else
        only counts the failure. */
    void add(std::ostream& text, std::string_view file, std::string_view reason, std::string_view ending = "\n");

    /** Whether the next failure is to be said in full: true for the first kSaid calls, which the
        caller then says in its own words; after them, the caller counts each one instead. */
    bool sayNext();

    /** Counts a failure not said, under its reason (cut by echoed). */
    void count(std::string_view reason);

    /** Writes "and N more <many>: <reason>" per reason of the failures not said (and "and N more
        <many>" for the reasons beyond), each with the ending; nothing when every failure was
        said. */
    void finish(std::ostream& text, std::string_view ending = "\n") const;

    /** The failures not said: each counted reason with its count, then the count of the others
        (under an empty reason) when there are any. */
    std::vector<std::pair<std::string, std::size_t>> untoldCounts() const;

private:
    std::string one;
    std::string many;
    std::size_t said = 0;
    std::vector<std::pair<std::string, std::size_t>> untold;
    std::size_t untoldElse = 0;
};

} // namespace orvello::cli

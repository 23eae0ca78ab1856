#pragma once

#include "jobs/MasterRecords.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** The timed log of one master job: lines stamped with seconds since the job's clock started.
    It only grows. Used by one thread at a time; takes no lock. */
class JobLog
{
public:
    /** A log whose clock reads 0 at `start`, with no lines. */
    explicit JobLog(std::chrono::steady_clock::time_point start);

    /** Seconds since the clock started. */
    double now() const;

    /** Appends a line stamped with the caller's seconds (usually now(), maybe a time taken earlier). */
    void note(std::string text, double seconds);
    /** Appends a line kept as it is made: its text in the current mastering-text language. */
    void note(Said said, double seconds);
    /** Appends a line whose text is `text` and which is said again from `said`. */
    void note(std::string text, Said said, double seconds);

    /** Appends the line the first time `key` is told and gives true; later gives false and adds nothing. */
    bool tellOnce(const std::string& key, std::string text, double seconds);
    bool tellOnce(const std::string& key, Said said, double seconds);

    /** The lines noted from position `from` on, sorted by seconds; equal seconds keep their order. */
    std::vector<LogLine> lines(std::size_t from) const;

    /** How many lines were noted. */
    std::size_t size() const { return entries.size(); }

private:
    std::chrono::steady_clock::time_point start;
    std::vector<LogLine> entries;
    std::set<std::string> told;
};

} // namespace orvello::vantrel

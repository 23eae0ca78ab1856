#pragma once

// An observer that keeps the masters a job hands over and the failures it tells, for the tests
// that make takes directly.

#include "jobs/MasterRecords.h"

#include <string>
#include <utility>
#include <vector>

namespace orvello::vantrel {

/** Keeps what a job tells; a rule-4 take tells nothing until it is handed over. */
struct KeptMasters final : MasterObserver
{
    void progress(const MasterProgress& p) override { reports.push_back(p); }
    void mastered(MasterResult r) override { results.push_back(std::move(r)); }
    void settled(SettledResult) override {}
    void damaged(DamageResult) override {}
    void stopped(StopResult) override {}
    void failed(std::string text, FailReason) override { failures.push_back(std::move(text)); }

    std::vector<MasterProgress> reports;
    std::vector<MasterResult> results;
    std::vector<std::string> failures;
};

} // namespace orvello::vantrel

#include "jobs/MasterJob.h"

#include "core/session/Session.h"
#include "targets/SpokenLanguage.h"
#include "targets/TargetKeys.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvello::vantrel {

namespace {

bool rule4Key(const std::string& key)
{
    return key == "curve4Nuke" || std::find(kRule4Modes.begin(), kRule4Modes.end(), key) != kRule4Modes.end();
}

double jobCeiling(double ceiling, const MasterOrder& order)
{
    if (std::isfinite(ceiling))
        return ceiling;
    if (order.ceilingLufs)
        return *order.ceilingLufs;
    return kUnknown;
}

} // namespace

MasterJob::MasterJob(std::shared_ptr<const SourceAudio> source_, MasterOrder order,
                     std::shared_ptr<MasterObserver> observer_, std::shared_ptr<const std::atomic<bool>> cancel_,
                     std::shared_ptr<MeasuredSource> measured_, double ceiling,
                     std::chrono::steady_clock::time_point start)
    : source(std::move(source_)),
      target(std::move(order.target)),
      edit{order.lufs, order.tp},
      clippedConsent(order.clippedConsent),
      gradeDamageAsked(order.gradeDamage),
      rule4Ceiling(jobCeiling(ceiling, order)),
      driveDb(order.driveDb),
      warm(order.warm),
      observer(std::move(observer_)),
      cancel(std::move(cancel_)),
      measured(std::move(measured_)),
      log(start),
      meter(*observer, TargetCatalog::instance().expectedPasses(target), rule4Key(target))
{
}

MasterJob::~MasterJob() = default;

void MasterJob::fail(const std::string& text, FailReason reason)
{
    if (failureTold)
        return;
    failureTold = true;
    observer->failed(text, reason);
}

bool MasterJob::open()
{
    if (TargetCatalog::instance().row(target) == nullptr) {
        fail(ShellWords::say("failNoTarget", {target}), FailReason::told);
        return false;
    }
    // The session road is not wired yet.
    fail(ShellWords::say("failSessionNotCreated"), FailReason::told);
    return false;
}

bool MasterJob::master()
{
    return open();
}

void MasterJob::grade() {}
bool MasterJob::make()
{
    return open();
}
bool MasterJob::gradeHeld() { return false; }
bool MasterJob::exempt() const { return true; }
double MasterJob::startLufs() const { return kUnknown; }
double MasterJob::ceilingLufs() const { return kUnknown; }
double MasterJob::lufs() const { return kUnknown; }
double MasterJob::damage() const { return kUnknown; }
void MasterJob::note(std::string line) { log.note(std::move(line), log.now()); }
void MasterJob::handOver() {}
void MasterJob::tellDamage() { failureTold = true; }
void MasterJob::endStop(int, std::vector<std::string> lines)
{
    failureTold = true;
    for (auto& line : lines)
        note(std::move(line));
    StopResult result;
    result.log = log.lines(logMark);
    logMark = result.log.size() + logMark;
    observer->stopped(std::move(result));
}

} // namespace orvello::vantrel

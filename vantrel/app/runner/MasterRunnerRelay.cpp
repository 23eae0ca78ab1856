/*
 * Carries a job's reports over to the runner: each call packs its argument with the master's
 * number into a message posted under the guard, and the message calls the runner's method of the
 * same name. Progress reports are merged into the newest one, while the other reports each get a
 * message of their own.
 */
#include "vantrel/app/runner/MasterRunner.h"

namespace orvello::vantrel
{

std::shared_ptr<MasterRunner::Relay> MasterRunner::Relay::make(Guard guard, int number, bool consented)
{
    std::shared_ptr<Relay> relay(new Relay(std::move(guard), number, consented));
    // Held weakly, so the relay does not keep itself alive; progress() locks it to own the relay
    // from a message.
    relay->self = relay;
    return relay;
}

MasterRunner::Relay::Relay(Guard g, int n, bool c) : guard(std::move(g)), number(n), consented(c) {}

void MasterRunner::Relay::progress(const MasterProgress& p)
{
    {
        const std::lock_guard<std::mutex> hold(mutex);
        pending = p;
        // With a message still waiting only the pending report changes: 0.1, 0.2 and 0.3 in a row
        // give one message, which shows 0.3.
        if (posted)
            return;
        posted = true;
    }
    // The message holds the relay, so the newest report is still there when it runs.
    post(guard, [relay = self.lock()](MasterRunner& runner) {
        MasterProgress newest;
        {
            const std::lock_guard<std::mutex> hold(relay->mutex);
            newest = relay->pending;
            // Cleared under the same lock as the copy, so a report that comes later posts anew
            // instead of being lost.
            relay->posted = false;
        }
        runner.progress(relay->number, newest);
    });
}

void MasterRunner::Relay::mastered(MasterResult r)
{
    // Copies of the message share one result, so its samples are not duplicated.
    post(guard, [n = number, result = std::make_shared<MasterResult>(std::move(r))](MasterRunner& runner) {
        runner.mastered(n, std::move(*result));
    });
}

void MasterRunner::Relay::settled(SettledResult s)
{
    post(guard, [n = number, s = std::move(s)](MasterRunner& runner) { runner.settled(n, s); });
}

void MasterRunner::Relay::damaged(DamageResult d)
{
    post(guard, [n = number, d = std::move(d)](MasterRunner& runner) { runner.damaged(n, d); });
}

void MasterRunner::Relay::stopped(StopResult s)
{
    post(guard, [n = number, result = std::make_shared<StopResult>(std::move(s))](MasterRunner& runner) {
        runner.stopped(n, std::move(*result));
    });
}

void MasterRunner::Relay::fitted(FitResult f)
{
    post(guard, [n = number, f = std::move(f)](MasterRunner& runner) { runner.fitted(n, f); });
}

void MasterRunner::Relay::failed(std::string text, FailReason reason)
{
    // With consent given, the runner's special branches for unmeasured and clippedSource are not
    // taken.
    const FailReason told = consented ? FailReason::told : reason;
    post(guard, [n = number, text = std::move(text), told](MasterRunner& runner) { runner.failed(n, text, told); });
}

} // namespace orvello::vantrel

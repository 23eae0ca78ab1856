/*
 * Runs the owner's callback when a triggered update is delivered, and drops any pending update on
 * destruction.
 */
#include "meter/app/DefaultOutputWatch.h"

namespace orvello::meter {

DefaultOutputWatch::DefaultOutputWatch(std::function<void()> callback) : callback(std::move(callback)) {}

DefaultOutputWatch::~DefaultOutputWatch()
{
    cancelPendingUpdate();
}

void DefaultOutputWatch::handleAsyncUpdate()
{
    if (callback)
        callback();
}

} // namespace orvello::meter

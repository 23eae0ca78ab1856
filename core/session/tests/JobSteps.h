#pragma once

#include "core/session/Session.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::session::tests {

/** Steps a session until it is idle and gathers the events of every call. */
inline std::vector<Notification> stepToIdle(Session& s, std::uint32_t budget = 16)
{
    std::vector<Notification> events;
    for (int calls = 0; calls < 400000; ++calls)
    {
        const StepReport r = s.step(budget);
        events.insert(events.end(), s.events().begin(), s.events().end());
        if (r.idle)
            break;
    }
    return events;
}

/** Renders a default master of a measured session to the end; its audio is taken unless
    `keepAudio`, so that the next master starts at once. */
inline std::uint32_t finishMaster(Session& s, std::uint64_t id, bool keepAudio = false)
{
    command::Master m;
    m.id = id;
    const Answer a = s.apply(Command{m});
    EXPECT_EQ(a.code, AnswerCode::Accepted) << int(a.code);
    stepToIdle(s);
    EXPECT_EQ(s.job(), 0u);
    if (!keepAudio)
    {
        MasterAudio audio;
        EXPECT_EQ(s.takeMaster(s.pendingMaster(), audio), 0);
    }
    return a.job;
}

/** The events of one job, in order. */
inline std::vector<Notification> ofJob(const std::vector<Notification>& events, std::uint32_t job)
{
    std::vector<Notification> out;
    for (const Notification& n : events)
        if (n.job == job)
            out.push_back(n);
    return out;
}

} // namespace korvane::session::tests

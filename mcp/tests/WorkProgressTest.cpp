#include "mcp/WorkProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::mcp {
namespace {

struct RecordingContext : CallContext
{
    void progress(int done, int total, juce::String const& message) override
    {
        sent.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + message.toStdString());
    }
    bool cancelled() override { return false; }
    std::vector<std::string> sent;
};

TEST(WorkProgress, StartsAtOnceThenAtMostOneGrowingReportASecond)
{
    RecordingContext context;
    auto now = std::chrono::steady_clock::time_point {};
    WorkProgress progress(context, "Mastering: ", [&] { return now; });
    progress.start("Making 2 master(s)");

    using std::chrono::milliseconds;
    struct Step
    {
        milliseconds at;
        double fraction;
    };
    for (auto const& [at, fraction] : std::vector<Step> {
             { milliseconds(500), 0.2 },    // under a second after the start
             { milliseconds(999), 0.3 },
             { milliseconds(1000), 0.4239 }, // sent: 423 per mille
             { milliseconds(2500), 0.4235 }, // no growth
             { milliseconds(2600), 0.5 },    // sent
             { milliseconds(3000), 0.9 },    // under a second since the last
             { milliseconds(3700), 1.7 },    // clamped to 999: the whole is the answer's
             { milliseconds(9000), 1.0 },    // no growth
         })
    {
        now = std::chrono::steady_clock::time_point {} + at;
        progress.report(fraction);
    }
    progress.done();
    progress.done();
    EXPECT_EQ(context.sent, (std::vector<std::string> { "0/1000 Making 2 master(s)", "423/1000 Mastering: 42%",
                                                        "500/1000 Mastering: 50%", "999/1000 Mastering: 99%",
                                                        "1000/1000 Mastering: 100%" }));
}

TEST(WorkProgress, ALaterPartGoesOnFromWhereTheFirstEndedAndNeverFalls)
{
    RecordingContext context;
    auto now = std::chrono::steady_clock::time_point {};
    WorkProgress progress(context, "Mastering: ", [&] { return now; });
    progress.start("Measuring the reference");
    now += std::chrono::seconds(2);
    progress.report(0.04);
    progress.startPart("Mastering to the reference's loudness", 0.05);
    now += std::chrono::seconds(2);
    progress.report(0.0);          // the part's start
    progress.report(std::nan("")); // under a second since
    progress.report(0.5);
    now += std::chrono::seconds(2);
    progress.startPart("Writing", 0.6);
    now += std::chrono::seconds(2);
    progress.report(0.5);
    progress.startPart("Checking", 0.01); // before where the bar stands: it stays
    progress.done(); // under a second after the last report, 8 s after the start
    EXPECT_EQ(context.sent, (std::vector<std::string> { "0/1000 Measuring the reference", "40/1000 Mastering: 4%",
                                                        "40/1000 Mastering to the reference's loudness",
                                                        "50/1000 Mastering: 5%", "50/1000 Writing",
                                                        "800/1000 Mastering: 80%", "800/1000 Checking",
                                                        "1000/1000 Mastering: 100%" }));
}

TEST(WorkProgress, TheWholeComesWithTheAnswerOfEveryCallOfASecondOrMore)
{
    // A short call's last running report is at least a second old or recent; either way the
    // answer's 1000 follows it, except after a call of under a second, which says only its start.
    using std::chrono::milliseconds;
    struct Case
    {
        milliseconds reportAt; ///< a running report of 0.5, or none when zero
        milliseconds doneAt;
        std::vector<std::string> sent;
    };
    Case const cases[] = {
        { milliseconds(0), milliseconds(400), { "0/1000 Checking the mix" } },
        { milliseconds(0), milliseconds(999), { "0/1000 Checking the mix" } },
        { milliseconds(0), milliseconds(1000), { "0/1000 Checking the mix", "1000/1000 Checking: 100%" } },
        { milliseconds(1000), milliseconds(1300),
          { "0/1000 Checking the mix", "500/1000 Checking: 50%", "1000/1000 Checking: 100%" } },
        { milliseconds(1000), milliseconds(1000),
          { "0/1000 Checking the mix", "500/1000 Checking: 50%", "1000/1000 Checking: 100%" } },
        { milliseconds(4000), milliseconds(7000),
          { "0/1000 Checking the mix", "500/1000 Checking: 50%", "1000/1000 Checking: 100%" } },
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE("done at " + std::to_string(c.doneAt.count()) + " ms");
        RecordingContext context;
        auto const origin = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
        auto now = origin;
        WorkProgress progress(context, "Checking: ", [&] { return now; });
        progress.start("Checking the mix");
        if (c.reportAt.count() != 0)
        {
            now = origin + c.reportAt;
            progress.report(0.5);
        }
        now = origin + c.doneAt;
        progress.done();
        progress.done();
        EXPECT_EQ(context.sent, c.sent);
    }
}

} // namespace
} // namespace orvello::mcp

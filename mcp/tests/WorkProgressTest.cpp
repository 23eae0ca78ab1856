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
             { milliseconds(3700), 1.7 },    // clamped to 1000
             { milliseconds(9000), 1.0 },    // no growth
         })
    {
        now = std::chrono::steady_clock::time_point {} + at;
        progress.report(fraction);
    }
    EXPECT_EQ(context.sent, (std::vector<std::string> { "0/1000 Making 2 master(s)", "423/1000 Mastering: 42%",
                                                        "500/1000 Mastering: 50%", "1000/1000 Mastering: 100%" }));
}

TEST(WorkProgress, ASecondStartBeginsAfresh)
{
    RecordingContext context;
    auto now = std::chrono::steady_clock::time_point {};
    WorkProgress progress(context, "Mastering: ", [&] { return now; });
    progress.start("Measuring the reference");
    now += std::chrono::seconds(2);
    progress.report(0.9);
    progress.start("Mastering to the reference's loudness");
    now += std::chrono::seconds(2);
    progress.report(0.1);
    progress.report(std::nan(""));
    EXPECT_EQ(context.sent, (std::vector<std::string> { "0/1000 Measuring the reference", "900/1000 Mastering: 90%",
                                                        "0/1000 Mastering to the reference's loudness",
                                                        "100/1000 Mastering: 10%" }));
}

} // namespace
} // namespace orvello::mcp

// Masters under an address-space limit (ulimit -v), which counts every mapping, resident or not:
// thread stacks, allocator arenas, and blocks mapped before they are filled. Such a run is either
// refused at once with the refusal sentence or made whole; one that fails part-way for memory
// ("There is not enough memory to perform the operation.") is the fault these tests catch.
#include "cli/tests/CliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace orvello::cli::testing;

TEST(AddressLimit, AFiveMinuteCdMasterIsMadeWholeOrRefusedAtOnceNeverCutShort)
{
    // Five minutes of stereo decode to 106 MB; the master's estimate is about 0.42 GB and its
    // address space peaks near 0.7 GB. Under 1,200,000 kB it was accepted and failed at 6 s with
    // nine workers, each of which had reserved an allocator arena of 64 MiB. Under 650,000 kB it
    // cannot be made, yet the estimate alone fits there: it must be refused. Nine workers on
    // every computer, so that the threads' stacks and arenas are the same. The made master
    // takes about 70 s of processor time.
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    TempFolder folder;
    writeSine(folder / "five.wav", 44100, 2, 300.0, 0.1, 997.0, 16);
    struct Case {
        const char* limit;
        bool made;
    };
    for (const Case c : {Case{"1200000", true}, Case{"650000", false}}) {
        SCOPED_TRACE(std::string("ulimit -v ") + c.limit);
        const std::string out = folder.file(std::string("out") + c.limit);
        const auto run = runCliAfter(std::string("ulimit -v ") + c.limit,
                                     {"master", "--target", "cd", "--workers", "9", "--out", out, folder.file("five.wav")},
                                     folder.path());
        EXPECT_EQ(run.out.find("not enough memory"), std::string::npos) << run.out << run.err;
        const bool written = std::filesystem::exists(std::filesystem::path(out) / "five (CD).wav");
        if (c.made) {
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            EXPECT_TRUE(written) << run.out;
            EXPECT_EQ(run.out.find("needs about"), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.code, 0) << run.out;
            EXPECT_FALSE(written) << run.out;
            EXPECT_NE(run.out.find("mastering " + folder.file("five.wav") + " needs about "), std::string::npos)
                << run.out << run.err;
            EXPECT_NE(run.out.find(" of memory, more than the "), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(" this computer has free; master a shorter file"), std::string::npos) << run.out;
        }
    }
}

} // namespace

/*
 * These tests cover how a source's measurement is kept in its project folder and when it is taken
 * back from there. Measured runs a generated tone through a session and holds the resulting
 * analysis with the key and samples that belong to it. The tests then call KeptAnalysis::keep and
 * KeptAnalysis::read on one file in the folder, which they cut short, alter, enlarge or replace by
 * something else between the calls. Temporaries are watched too, up to a write that is killed
 * halfway.
 */
#include "vantrel/app/store/KeptAnalysis.h"

#include "core/planner/Readings.h"
#include "core/session/Session.h"
#include "core/session/SourceAnalysisFile.h"
#include "core/session/records/measurement/SourceKey.h"
#include "core/session/tests/CraftedAnalyses.h"
#include "measure/files/MasterFiles.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvello::vantrel
{
namespace
{

namespace ks = korvane::session;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

std::filesystem::path pathOf(const juce::File& file)
{
    // toStdString gives UTF-8, which fileOf reads back with fromUTF8, so names outside ASCII
    // survive the way in both directions.
    return file.getFullPathName().toStdString();
}

juce::File fileOf(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

// Two seconds of a stereo tone measured by a session of its own, with its measurement key.
struct Measured
{
    // 96000 samples at 48000 a second make the two seconds.
    std::vector<float> left = std::vector<float>(96000);
    std::vector<float> right = std::vector<float>(96000);
    // These pointers lead into the two vectors, so left and right must be declared before them and
    // must not be resized afterwards.
    const float* channels[2] = {left.data(), right.data()};
    std::unique_ptr<ks::SourceAnalysis> analysis;
    std::uint64_t key = 0;
    ks::Pcm pcm;

    explicit Measured(double hz)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // The left channel peaks at 0.3 and the right at half of that, 0.15, so nothing clips
            // and the channels differ. At 440 Hz one cycle takes about 109 samples.
            left[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * double(i) / 48000.0));
            right[i] = 0.5f * left[i];
        }
        ks::command::Load load;
        load.id = 1;
        load.pcm = {channels, 2, left.size(), 48000};
        load.name = "tone.wav";
        load.fileRate = 48000;
        load.fromFile = 1;
        load.bitDepth = 24;
        std::unique_ptr<ks::Session> s = ks::Session::create().session;
        // A constructor cannot use the ASSERT macros, which return from the function, so a refused
        // load is only reported here. The tests therefore check the analysis for null before they
        // use it.
        EXPECT_EQ(s->apply(ks::Command{load}).code, ks::AnswerCode::Accepted);
        // The session works in steps until it reports that it is idle. The guard ends the loop
        // after 100000 steps, so a session that never settles fails the test instead of hanging
        // it.
        for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard)
        {
        }
        analysis = s->sourceAnalysis();
        // The key is worked out here from the samples alone, apart from the session. The first
        // test checks that the session's analysis carries the same one.
        key = ks::SourceAnalysisFile::keyFor(ks::detail::sourceKey(load.pcm), load.pcm);
        pcm = load.pcm;
    }
};

std::vector<std::uint8_t> bytesOf(const ks::SourceAnalysis& analysis)
{
    return ks::SourceAnalysisFile::bytesOf(analysis);
}

// No temporary of the analysis is left in the folder.
bool noTemporary(const ProjectFolder& folder)
{
    // The leading dot tells a temporary from the kept file itself, whose name is the same without
    // it.
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder.folder)))
        if (entry.path().filename().string().starts_with(".source.analysis"))
            return false;
    return true;
}

TEST(KeptAnalysis, IsKeptInTheFolderAndReadBackOnlyWholeAndForItsAudio)
{
    TempFolder outside;
    const juce::File source = fileOf(outside / "kept tone.wav");
    const ProjectFolder folder(source);
    const Measured tone(440.0);
    ASSERT_NE(tone.analysis, nullptr);
    ASSERT_EQ(tone.analysis->key(), tone.key);
    const juce::File file = KeptAnalysis::fileIn(folder);
    EXPECT_EQ(file.getFileName(), "source.analysis");

    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr) << "nothing kept yet";
    ASSERT_TRUE(KeptAnalysis::keep(folder, source, *tone.analysis));
    EXPECT_TRUE(noTemporary(folder));
    // The good bytes are set aside here. Each damaged file below is made from them, and the last
    // check compares against them.
    const std::string whole = readFile(pathOf(file));
    const std::shared_ptr<const ks::SourceAnalysis> read = KeptAnalysis::read(folder, tone.key, 24, tone.pcm);
    ASSERT_NE(read, nullptr);
    // Comparing the serialised bytes covers the whole analysis, not just a few chosen fields.
    EXPECT_EQ(bytesOf(*read), bytesOf(*tone.analysis));

    // Another word length, other audio or another build's key: not this measurement.
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 16, tone.pcm), nullptr);
    // 24 + 256 is 280, whose low eight bits are 24 again. A word length narrowed to one byte
    // before the comparison would wrongly match.
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24 + 256, tone.pcm), nullptr);
    const Measured other(660.0);
    EXPECT_EQ(KeptAnalysis::read(folder, other.key, 24, other.pcm), nullptr);

    // A later measurement replaces the earlier one.
    ASSERT_TRUE(KeptAnalysis::keep(folder, source, *other.analysis));
    EXPECT_NE(KeptAnalysis::read(folder, other.key, 24, other.pcm), nullptr);
    // The folder holds one analysis at a time, so keeping the 660 Hz tone costs the 440 Hz one its
    // place.
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);

    // Cut short or changed: ignored, and replaced by the next one kept.
    writeFile(pathOf(file), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);
    std::string changed = whole;
    // A single flipped bit leaves the length as it was, so the size alone cannot give the damage
    // away.
    changed[changed.size() / 2] ^= 0x01;
    writeFile(pathOf(file), changed);
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);
    writeFile(pathOf(file), "");
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);
    // Eight bytes are as many as kMagic holds. They are too few to be read as an analysis, yet
    // enough for keep to see an earlier one and write over it.
    writeFile(pathOf(file), whole.substr(0, 8));
    ASSERT_TRUE(KeptAnalysis::keep(folder, source, *tone.analysis));
    // Keeping the same analysis again gives the same bytes, so nothing that varies between writes
    // may enter the file.
    EXPECT_EQ(readFile(pathOf(file)), whole);
}

TEST(KeptAnalysis, AFileThatDoesNotHoldTogetherOrIsTooLargeIsNotTakenAndIsReplaced)
{
    TempFolder outside;
    const juce::File source = fileOf(outside / "kept tone.wav");
    const ProjectFolder folder(source);
    const Measured tone(440.0);
    ASSERT_NE(tone.analysis, nullptr);
    const juce::File file = KeptAnalysis::fileIn(folder);
    const std::vector<std::uint8_t> whole = bytesOf(*tone.analysis);
    // Writes straight to the file, past keep, so that contents which keep would not produce can be
    // put there.
    const auto put = [&](const std::vector<std::uint8_t>& bytes) {
        writeFile(pathOf(file), std::string(bytes.begin(), bytes.end()));
    };

    for (const ks::tests::CraftedAnalysis& crafted : ks::tests::craftedAnalyses())
    {
        std::vector<std::uint8_t> changed = whole;
        crafted.change(changed, 2);
        put(changed);
        // A fresh string for every case, so that a message from the case before cannot satisfy the
        // check.
        juce::String refusal;
        EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm, &refusal), nullptr) << crafted.name;
        EXPECT_EQ(refusal, file.getFullPathName() + " was not used: it does not hold together as a measurement of the source.")
            << crafted.name;
        // A refused file must not block its place: keep replaces it, and the next read succeeds.
        ASSERT_TRUE(KeptAnalysis::keep(folder, source, *tone.analysis)) << crafted.name;
        EXPECT_NE(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr) << crafted.name;
    }

    // A sparse file of 4 GB that begins as the analysis does: refused by its size, never read.
    put(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 4096));
    // truncate lengthens the file without writing data. The shift is done in off_t because 4 << 30
    // is 4294967296, more than a 32-bit int can hold.
    ASSERT_EQ(::truncate(pathOf(file).c_str(), off_t{4} << 30), 0);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    juce::String refusal;
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm, &refusal), nullptr);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a peak that does not fall again, so loading the file even for a moment would
    // show. 64 * 1024 kilobytes allow 64 MB of unrelated growth.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    EXPECT_EQ(refusal, file.getFullPathName() + " was not used: it is larger than a measurement of the source can be.");
    // Another build's or another source's file is no refusal: it is simply measured again.
    refusal.clear();
    // The oversized file is still in place here, and only the lowest bit of the key differs. The
    // empty refusal shows that a foreign key is settled before the size is complained of.
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key ^ 1, 24, tone.pcm, &refusal), nullptr);
    EXPECT_TRUE(refusal.isEmpty());
    ASSERT_TRUE(KeptAnalysis::keep(folder, source, *tone.analysis));
    EXPECT_EQ(file.getSize(), static_cast<std::int64_t>(whole.size()));

    // One byte more than the source allows, its header the one asked for.
    std::vector<std::uint8_t> longer = whole;
    // resize fills up with zeros, which takes the file exactly one byte past the largest size
    // allowed for this audio.
    longer.resize(ks::SourceAnalysisFile::mostBytesFor(tone.pcm) + 1);
    put(ks::tests::renewed(longer));
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);
}

TEST(KeptAnalysis, AgreesWithTheDesksMeasurementWithinTheTolerance)
{
    const Measured tone(440.0);
    ASSERT_NE(tone.analysis, nullptr);
    const auto reading = [&](const char* name) {
        return korvane::session::detail::readingOf(tone.analysis->results()[0], name);
    };
    LoudnessReport desk;
    desk.integrated = reading("integratedLufs");
    desk.truePeak = reading("truePeakDb");
    // Both readings must be there, since the lines below dereference them without asking again.
    ASSERT_TRUE(desk.integrated && desk.truePeak);
    EXPECT_TRUE(KeptAnalysis::agrees(*tone.analysis, desk));
    // Loudness and peak move in opposite directions by 0.04 each, and both must still pass. With
    // the 0.06 below, this pins the tolerance between the two values.
    for (const double by : {0.04, -0.04})
    {
        LoudnessReport near = desk;
        *near.integrated += by;
        *near.truePeak -= by;
        EXPECT_TRUE(KeptAnalysis::agrees(*tone.analysis, near)) << by;
    }
    // Only one value is moved at a time, so either one alone must be enough to disagree.
    for (const double by : {0.06, -0.06, 10.0})
    {
        LoudnessReport loudness = desk;
        *loudness.integrated += by;
        EXPECT_FALSE(KeptAnalysis::agrees(*tone.analysis, loudness)) << by;
        LoudnessReport peak = desk;
        *peak.truePeak += by;
        EXPECT_FALSE(KeptAnalysis::agrees(*tone.analysis, peak)) << by;
    }
    LoudnessReport none = desk;
    // A missing reading counts as disagreement, not as nothing to compare.
    none.integrated.reset();
    EXPECT_FALSE(KeptAnalysis::agrees(*tone.analysis, none));
}

TEST(KeptAnalysis, NothingButAnEarlierAnalysisIsWrittenOver)
{
    TempFolder outside;
    const Measured tone(440.0);
    ASSERT_NE(tone.analysis, nullptr);

    // Another file of that name stays as it is.
    const juce::File source = fileOf(outside / "tune.wav");
    const ProjectFolder folder(source);
    const juce::File file = KeptAnalysis::fileIn(folder);
    writeFile(pathOf(file), "the user's own notes");
    EXPECT_FALSE(KeptAnalysis::keep(folder, source, *tone.analysis));
    EXPECT_EQ(readFile(pathOf(file)), "the user's own notes");
    EXPECT_TRUE(noTemporary(folder));
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);

    // Nor a folder, nor a link to a file (not followed).
    ASSERT_TRUE(file.deleteFile());
    ASSERT_TRUE(file.createDirectory());
    EXPECT_FALSE(KeptAnalysis::keep(folder, source, *tone.analysis));
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);
    ASSERT_TRUE(file.deleteRecursively());
    // A real analysis is kept and then moved away, so that the link made below leads to valid
    // contents. Only the link itself can then be why read and keep refuse.
    ASSERT_TRUE(KeptAnalysis::keep(folder, source, *tone.analysis));
    const juce::File elsewhere = fileOf(outside / "elsewhere.analysis");
    ASSERT_TRUE(file.moveFileTo(elsewhere));
    std::filesystem::create_symlink(pathOf(elsewhere), pathOf(file));
    EXPECT_EQ(KeptAnalysis::read(folder, tone.key, 24, tone.pcm), nullptr);
    EXPECT_FALSE(KeptAnalysis::keep(folder, source, *tone.analysis));
    EXPECT_TRUE(std::filesystem::is_symlink(pathOf(file)));

    // A source of that very name, or its kept copy, is never written.
    const juce::File named = fileOf(outside / "source.analysis");
    // The source carries the name of the kept file and begins with its magic, so by its contents
    // it would pass for an earlier analysis.
    writeFile(pathOf(named), std::string(ks::SourceAnalysisFile::kMagic.begin(), ks::SourceAnalysisFile::kMagic.end()));
    const ProjectFolder itsFolder(named);
    EXPECT_FALSE(KeptAnalysis::keep(itsFolder, named, *tone.analysis));
    // The path in the folder is where the copy of this source would go, so keep must refuse even
    // while nothing lies there.
    EXPECT_FALSE(KeptAnalysis::fileIn(itsFolder).exists());
    EXPECT_EQ(readFile(pathOf(named)).size(), 8u);
}


TEST(KeptAnalysis, ATemporaryLeftByAKilledWriteIsTaggedAndGoesAtTheNextOpen)
{
    TempFolder outside;
    const juce::File source = fileOf(outside / "killed tone.wav");
    const ProjectFolder folder(source);
    const Measured tone(440.0);
    ASSERT_NE(tone.analysis, nullptr);

    // A child killed in the middle of the write: the file size limit ends it by SIGXFSZ once
    // the first bytes of the temporary are down.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // A child inherits the signal settings of its parent. The default action is restored so
        // that the signal really ends it.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Should the write succeed after all, the child leaves with 0 and the signal check below
        // fails. _exit runs no destructors, so the child does not remove the parent's temporary
        // folder.
        KeptAnalysis::keep(folder, source, *tone.analysis);
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child, so its process id, which is part of the temporary's name, no
    // longer belongs to it when the clean-up runs.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder.folder)))
        left.push_back(entry.path().filename().string());
    // One entry means that the temporary is there and that no half-written file took the final
    // name.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front(), files::temporaryName(KeptAnalysis::kName, child, 0));

    // What the desk does at every open of the project.
    files::removeDeadTemporaries(pathOf(folder.folder).string());
    EXPECT_TRUE(noTemporary(folder));
}

} // namespace
} // namespace orvello::vantrel

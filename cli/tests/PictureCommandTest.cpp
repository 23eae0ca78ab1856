/*
 * Checks how the picture command reads its words, draws a file's loudness as PNG or SVG, and
 * reports what went wrong. Most tests call the command in this process, either through parse
 * alone, which needs no files, or through run with sine files in a temporary folder. The last test
 * starts the program itself under a memory limit, since such a limit holds for a whole process.
 * Refused words give exit code 2, and a file that cannot be read or a picture that cannot be drawn
 * or written gives 1.
 */
#include "cli/PictureCommand.h"
#include "cli/tests/BuiltInServices.h"
#include "cli/tests/CliRun.h"
#include "measure/sources/JuceSourceFactory.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sstream>

namespace orvello::cli {
namespace {

using testing::TempFolder;

class PictureCommandTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, so factory and catalog have to stay above
    // command, which is made from them.
    PictureCommandTest() : catalog(testing::builtInServices()), command(factory, catalog) {}

    int run(std::vector<std::string> const& args)
    {
        // Both streams are emptied first, so a test with several runs sees the text of the last
        // one only.
        out.str({});
        err.str({});
        return command.run(args, out, err);
    }

    // Returns all that parse wrote when it refused the words. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    std::string refusalOf(std::vector<std::string> const& args)
    {
        std::ostringstream lines;
        auto const ask = command.parse(args, lines);
        EXPECT_FALSE(ask.has_value());
        return lines.str();
    }

    JuceSourceFactory factory;
    ServiceCatalog catalog;
    PictureCommand command;
    std::ostringstream out, err;
    TempFolder scratch;
};

// The fixed end of each size refusal; the words as they were typed stand in front of it.
constexpr char const* kSizeLine = ": give WIDTHxHEIGHT in points, from 640x300 to 8000x8000\n";

TEST_F(PictureCommandTest, Help)
{
    EXPECT_EQ(command.name(), "picture");
    EXPECT_EQ(command.summary(), "Draw a file's loudness as a PNG or SVG picture.");
    auto const help = command.help();
    // An ASSERT, since the lines below index the three options.
    ASSERT_EQ(help.options.size(), 3u);
    EXPECT_EQ(help.options[0].text, "The picture's width and height in points, from 640x300 to 8000x8000. Default: 1600x640.");
    EXPECT_EQ(help.options[1].text, "Pixels a point, from 1 to 4; 2 is sharp on a Retina screen. A PNG only. Default: 1.");
    EXPECT_EQ(help.options[2].text,
              "The streaming service whose target and verdict the picture shows: spotify, spotifyLoud, youtube, "
              "youtubeMusic, appleMusic, tidal, amazon, deezer, soundcloud. none: no service. Default: spotify.");
    EXPECT_EQ(help.usage.front(), "[--size WxH] [--scale N] [--target SERVICE|none] <file> <out.png|out.svg>");
    EXPECT_EQ(help.examples.size(), 3u);
}

TEST_F(PictureCommandTest, SizesWithinTheLimits)
{
    // Both limits are included, a capital X separates as well, and a leading blank or plus sign is
    // accepted.
    for (auto const& [size, width, height] : { std::tuple { "640x300", 640, 300 }, std::tuple { "8000x8000", 8000, 8000 },
                                               std::tuple { "1600X640", 1600, 640 }, std::tuple { " 700x+400", 700, 400 } })
    {
        std::ostringstream lines;
        // Neither a.wav nor a.png exists: parse judges the words alone.
        auto const ask = command.parse({ "--size", size, "a.wav", "a.png" }, lines);
        ASSERT_TRUE(ask.has_value()) << size << lines.str();
        EXPECT_EQ(ask->width, width);
        EXPECT_EQ(ask->height, height);
    }
    // One below or above a limit, a side left out, another separator and anything after the second
    // number are refused, and the text is repeated exactly as given, even when it is empty.
    for (char const* size : { "639x300", "640x299", "8001x640", "1600x", "x640", "1600x640px", "1600*640", "", "1600x 640 " })
        EXPECT_EQ(refusalOf({ "--size", size, "a.wav", "a.png" }), std::string("--size ") + size + kSizeLine);

    // The value may also be joined to its option with an equals sign.
    auto const ask = command.parse({ "--size=2400x960", "a.wav", "a.png" }, err);
    ASSERT_TRUE(ask.has_value());
    EXPECT_EQ(ask->width, 2400);
}

TEST_F(PictureCommandTest, ScalesTargetsAndWords)
{
    std::ostringstream lines;
    // The ending of the picture is accepted in capitals, unlike the service names below, and a
    // scale need not be a whole number.
    auto const ask = command.parse({ "--scale", "1.5", "--target", "none", "a.wav", "a.SVG" }, lines);
    ASSERT_TRUE(ask.has_value());
    EXPECT_FLOAT_EQ(ask->scale, 1.5f);
    EXPECT_EQ(ask->target, "none");

    // nan is the easy one to let through: every comparison with it is false, so a check for below
    // 1 or above 4 alone would accept it.
    for (char const* scale : { "0.5", "5", "2x", "two", "nan", "" })
        EXPECT_EQ(refusalOf({ "--scale", scale, "a.wav", "a.png" }), std::string("--scale ") + scale + ": pixels a point, from 1 to 4\n");

    EXPECT_EQ(refusalOf({ "--target", "Spotify", "a.wav", "a.png" }),
              "--target Spotify: none or one of spotify, spotifyLoud, youtube, youtubeMusic, appleMusic, tidal, amazon, "
              "deezer, soundcloud\n");
    // Exactly two file words are needed; one too few and one too many get the same answer.
    EXPECT_EQ(refusalOf({ "a.wav" }), "give the audio file and the picture to write\n");
    EXPECT_EQ(refusalOf({ "a.wav", "b.png", "c.png" }), "give the audio file and the picture to write\n");
    EXPECT_EQ(refusalOf({ "a.wav", "b.jpg" }), "b.jpg: a picture is .png or .svg\n");
    // The option is the last word, so there is nothing left to take as its value.
    EXPECT_EQ(refusalOf({ "--size" }), "--size needs a value\n");
    EXPECT_EQ(refusalOf({ "-x", "a.wav", "b.png" }), "unknown option -x\n");
}

TEST_F(PictureCommandTest, ExtensionIsRefusedBeforeMeasuring)
{
    // The audio file is missing too, yet the complaint is about the ending and the code is 2 and
    // not 1, which shows that the words are judged before the audio is opened.
    EXPECT_EQ(run({ scratch.file("missing.wav"), scratch.file("out.jpg") }), 2);
    EXPECT_EQ(err.str(), scratch.file("out.jpg") + ": a picture is .png or .svg\n");
    EXPECT_EQ(out.str(), "");
}

TEST_F(PictureCommandTest, WritesPngAndSvgAndPrintsTheirPaths)
{
    auto const audio = scratch.file("song.wav");
    testing::writeSine(audio, 48000.0, 2, 4.0, 0.5, 1000.0, 16);

    auto const png = scratch.file("song.png");
    ASSERT_EQ(run({ audio, png }), 0) << err.str();
    // The path is the whole output, so a script can take it as it is.
    EXPECT_EQ(out.str(), png + "\n");
    auto const image = juce::ImageFileFormat::loadFrom(juce::File(png));
    // Without --size and --scale one point is one pixel, so the PNG has the default 1600x640.
    EXPECT_EQ(image.getWidth(), 1600);
    EXPECT_EQ(image.getHeight(), 640);

    // The same points at 2 pixels each give 1600 x 2 = 3200 pixels across. The picture from the
    // run before is written over.
    ASSERT_EQ(run({ "--scale", "2", audio, png }), 0) << err.str();
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(juce::File(png)).getWidth(), 3200);

    auto const svg = scratch.file("song.svg");
    // A scale is accepted for an SVG but changes nothing: the size stays 1600x640 where a PNG
    // would have doubled.
    ASSERT_EQ(run({ "--scale=2", "--target", "none", audio, svg }), 0) << err.str();
    auto const text = juce::File(svg).loadFileAsString();
    EXPECT_TRUE(text.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"640\" viewBox=\"0 0 1600 640\">\n"));
}

TEST_F(PictureCommandTest, RelativeOutFileIsResolvedAgainstTheWorkingDirectory)
{
    auto const audio = scratch.file("song.wav");
    testing::writeSine(audio, 48000.0, 2, 1.0, 0.5, 1000.0, 16);
    // The working directory is shared by the whole process. It is put back before the first check,
    // because a failing ASSERT leaves the test at once and would skip the restoring.
    auto const before = juce::File::getCurrentWorkingDirectory();
    juce::File(scratch.path().string()).setAsCurrentWorkingDirectory();
    auto const code = run({ "song.wav", "pictures.PNG" });
    before.setAsCurrentWorkingDirectory();

    ASSERT_EQ(code, 0) << err.str();
    // The printed path is the full one, although a relative one was given.
    EXPECT_EQ(out.str(), scratch.file("pictures.PNG") + "\n");
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(juce::File(scratch.file("pictures.PNG"))).isValid());
}

TEST_F(PictureCommandTest, FailuresNameTheFile)
{
    EXPECT_EQ(run({ scratch.file("missing.wav"), scratch.file("out.png") }), 1);
    EXPECT_TRUE(err.str().starts_with(scratch.file("missing.wav") + ": ")) << err.str();
    // A failed run must not leave an empty or partial picture behind.
    EXPECT_FALSE(juce::File(scratch.file("out.png")).exists());

    auto const audio = scratch.file("song.wav");
    testing::writeSine(audio, 48000.0, 2, 1.0, 0.5, 1000.0, 16);
    // The audio is good here, so the failure can only come from writing; missing folders are not
    // created.
    auto const nowhere = scratch.file("no/such/folder/out.png");
    EXPECT_EQ(run({ audio, nowhere }), 1);
    EXPECT_EQ(err.str(), nowhere + ": cannot write it\n");
}

TEST_F(PictureCommandTest, ExistingPictureIsReplaced)
{
    auto const audio = scratch.file("song.wav");
    testing::writeSine(audio, 48000.0, 2, 1.0, 0.5, 1000.0, 16);
    auto const png = scratch.file("old.png");
    // The old content is no image at all, so the picture loads afterwards only if the new file
    // took its place entirely.
    ASSERT_TRUE(juce::File(png).replaceWithText("not a picture"));
    ASSERT_EQ(run({ audio, png }), 0) << err.str();
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(juce::File(png)).isValid());
}

} // namespace
} // namespace orvello::cli

namespace {

TEST(PictureBudget, APictureTooLargeToDrawIsRefusedWithTheSizeItNeeds)
{
    if (orvello::cli::testing::kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    orvello::cli::testing::TempFolder folder;
    orvello::cli::testing::writeSine(folder / "tone.wav", 44100, 2, 3.0, 0.2);
    struct Case
    {
        // said is the start of the reason expected after the file name, left empty where the
        // picture should succeed.
        std::string size, scale, said;
        int code;
    };
    // A pixel takes 4 bytes. 8000 points at scale 4 are 32000 pixels a side, 4.10 GB, and at scale
    // 3 they are 24000, 2.30 GB, both over the fixed limit. At scale 2 the 1.02 GB pass that
    // limit, but twice as much does not fit the process. 4000 points at scale 2 need 0.26 GB, and
    // twice that fits.
    for (Case const& c : std::vector<Case>{
             {"8000x8000", "4", "it needs 32000x32000 pixels, 4.10 GB: more than the 2.15 GB one picture may take", 1},
             {"8000x8000", "3", "it needs 24000x24000 pixels, 2.30 GB: more than the 2.15 GB one picture may take", 1},
             {"8000x8000", "2", "it needs 16000x16000 pixels, 1.02 GB and as much again to draw it: more memory", 1},
             {"4000x4000", "2", "", 0},
         })
    {
        SCOPED_TRACE(c.size + " at " + c.scale);
        // The name depends on the scale only, so the last two cases share p-2.png. The refused one
        // has to come first, or its check that no file exists would find the other's picture.
        auto const out = folder.file("p-" + c.scale + ".png");
        // The limit of a small machine's process: the picture must be refused, never crash.
        auto const run = orvello::cli::testing::runCliAfter(
            "ulimit -v 1200000", {"picture", "--size", c.size, "--scale", c.scale, folder.file("tone.wav"), out},
            folder.path());
        EXPECT_EQ(run.code, c.code) << run.err;
        if (c.code != 0)
        {
            // The message names the picture and not the audio file, and only its beginning is
            // compared.
            EXPECT_NE(run.err.find(out + ": cannot draw it: " + c.said), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

} // namespace

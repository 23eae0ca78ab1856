// The picture and curve commands through the built program: the files they write, what they
// print, and an outside renderer's drawing of the SVG against the PNG.

#include "cli/tests/CliRun.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace orvello::cli {
namespace {

using testing::linesOf;
using testing::runCli;
using testing::TempFolder;
using testing::writeSine;

// Gives the largest gap between two colours over red, green and blue, leaving alpha out. For (10,
// 20, 30) and (12, 20, 25) the gaps are 2, 0 and 5, so the result is 5. The channel values are
// unsigned bytes that widen to int before the subtraction, so a negative gap reaches std::abs
// intact.
int distance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()) });
}

// JUCE picks the decoder from the file's content. A file that is absent or can't be decoded gives
// a null image whose width is 0, so callers check the size before they trust a pixel.
juce::Image imageOf(std::filesystem::path const& file)
{
    return juce::ImageFileFormat::loadFrom(juce::File(file.string()));
}

TEST(PictureProgram, PngAndSvgOfOneFileAgree)
{
    TempFolder folder;
    writeSine(folder / "song.wav", 48000.0, 2, 6.0, 0.5);
    // The program is expected to print the resolved path, and a temporary folder can sit behind a
    // symbolic link, so the expected text is built from the canonical form.
    auto const where = std::filesystem::canonical(folder.path());

    auto const png = runCli({ "picture", "song.wav", "song.png" }, folder.path());
    ASSERT_EQ(png.code, 0) << png.err;
    EXPECT_EQ(png.out, (where / "song.png").string() + "\n");
    auto const svg = runCli({ "picture", "--scale", "2", "song.wav", "song.svg" }, folder.path());
    ASSERT_EQ(svg.code, 0) << svg.err;
    EXPECT_EQ(svg.out, (where / "song.svg").string() + "\n");

    // The PNG was made without --scale and the SVG with --scale 2, yet both must come out at 1600
    // by 640: the option leaves the SVG's own size alone.
    auto const raster = imageOf(folder / "song.png");
    ASSERT_EQ(raster.getWidth(), 1600);
    ASSERT_EQ(raster.getHeight(), 640);
    auto const document = juce::File((folder / "song.svg").string()).loadFileAsString();
    EXPECT_TRUE(document.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"640\" "));

    juce::ChildProcess rsvg;
    // The test needs rsvg-convert on the search path and fails, not skips, without it.
    ASSERT_TRUE(rsvg.start(juce::StringArray { "rsvg-convert", "-o", (folder / "rsvg.png").string(), (folder / "song.svg").string() }));
    // Draining the output comes before the wait, because a child that fills its pipe would block
    // and never finish.
    rsvg.readAllProcessOutput();
    ASSERT_TRUE(rsvg.waitForProcessToFinish(60000));
    ASSERT_EQ(rsvg.getExitCode(), 0u);
    auto const outside = imageOf(folder / "rsvg.png");
    ASSERT_EQ(outside.getWidth(), 1600);
    ASSERT_EQ(outside.getHeight(), 640);

    // The ground, the lane inside the plot, and the heading's corner agree; overall almost
    // every pixel does, antialiased edges aside.
    for (auto const [x, y] : { std::pair { 3, 3 }, std::pair { 1596, 636 }, std::pair { 700, 150 }, std::pair { 1500, 560 } })
        EXPECT_LE(distance(outside.getPixelAt(x, y), raster.getPixelAt(x, y)), 2) << x << "," << y;
    // Every fourth pixel both ways gives 400 x 160 = 64000 samples, so more than 60800 of them
    // must lie within 24 steps of each other.
    int close = 0, total = 0;
    for (int y = 0; y < 640; y += 4)
        for (int x = 0; x < 1600; x += 4, ++total)
            close += distance(outside.getPixelAt(x, y), raster.getPixelAt(x, y)) <= 24 ? 1 : 0;
    EXPECT_GT(close, total * 95 / 100);

    // The extension is accepted in capitals and the name is kept as typed. For a PNG the scale
    // does multiply the pixels: 2 x 1600 = 3200.
    auto const big = runCli({ "picture", "--scale", "2", "song.wav", "big.PNG" }, folder.path());
    ASSERT_EQ(big.code, 0) << big.err;
    EXPECT_EQ(imageOf(folder / "big.PNG").getWidth(), 3200);
}

TEST(PictureProgram, RefusalsComeBeforeMeasuring)
{
    // missing.wav is never created, so an error about the output name or the size shows that those
    // checks ran before the input was looked at.
    TempFolder folder;
    auto const jpg = runCli({ "picture", "missing.wav", "out.jpg" }, folder.path());
    EXPECT_EQ(jpg.code, 2);
    EXPECT_EQ(linesOf(jpg.err).front(), "vantrel-cli picture: out.jpg: a picture is .png or .svg");
    // 639 is one below the least width while 300 is the least height allowed, so the width alone
    // causes the refusal.
    auto const size = runCli({ "picture", "--size", "639x300", "missing.wav", "out.png" }, folder.path());
    EXPECT_EQ(size.code, 2);
    EXPECT_EQ(linesOf(size.err).front(), "vantrel-cli picture: --size 639x300: give WIDTHxHEIGHT in points, from 640x300 to 8000x8000");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST(PictureProgram, AFailedWriteLeavesTheEarlierFileAndNoTemporaryOne)
{
    TempFolder folder;
    writeSine(folder / "song.wav", 48000.0, 2, 6.0, 0.5);
    ASSERT_TRUE(juce::File((folder / "song.png").string()).replaceWithText("keep me"));
    std::filesystem::create_directory(folder / "folder.png");

    // A disk that fills up after 4 KiB: the picture's writes fail part of the way.
    auto const full = testing::runCliAfter("trap '' XFSZ; ulimit -f 8", { "picture", "song.wav", "song.png" }, folder.path());
    // With XFSZ ignored, a write past the limit returns an error instead of killing the process,
    // so the program lives on to report it and exit with 1.
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "vantrel-cli picture: song.png: cannot write it\n");
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(juce::File((folder / "song.png").string()).loadFileAsString(), "keep me");

    // The target name is taken by a folder, so here the write fails whatever the space left.
    auto const onFolder = runCli({ "picture", "song.wav", "folder.png" }, folder.path());
    EXPECT_EQ(onFolder.code, 1);
    EXPECT_EQ(onFolder.err, "vantrel-cli picture: folder.png: cannot write it\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.png"));

    // A leftover temporary file would show up as an extra name. The iterator gives entries in no
    // fixed order, hence the sort before comparing.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "folder.png", "home", "song.png", "song.wav" }));
}

TEST(CurveProgram, CsvFromTheFirstReading)
{
    TempFolder folder;
    writeSine(folder / "song.wav", 48000.0, 2, 3.5, 0.5);
    auto const csv = runCli({ "curve", "song.wav" }, folder.path());
    ASSERT_EQ(csv.code, 0) << csv.err;
    auto const lines = linesOf(csv.out);
    // 3.5 seconds in steps of 0.1 make 35 rows plus the heading, so lines[n] holds the time n /
    // 10.
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0], "time_s,short_term_lufs,momentary_lufs");
    EXPECT_EQ(lines[1], "0.1,,");
    EXPECT_EQ(lines[3], "0.3,,");
    // Momentary loudness needs a 0.4 s window and short-term loudness a 3 s one. Until a window
    // has filled, its column stays empty, and the minus sign that follows is the start of the
    // first reading.
    EXPECT_TRUE(lines[4].starts_with("0.4,,-")) << lines[4];
    EXPECT_TRUE(lines[29].starts_with("2.9,,-")) << lines[29];
    EXPECT_TRUE(lines[30].starts_with("3.0,-")) << lines[30];

    // Whole-second steps over 3.5 seconds end at 3.0; the remaining half second gets no point.
    auto const json = runCli({ "curve", "--format=json", "--step=1", "song.wav" }, folder.path());
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_TRUE(json.out.starts_with("{\"file\":\"song.wav\",\"step_seconds\":1.0,\"time_s\":[1.0,2.0,3.0],")) << json.out;

    auto const step = runCli({ "curve", "--step", "0.25", "song.wav" }, folder.path());
    EXPECT_EQ(step.code, 2);
    EXPECT_EQ(linesOf(step.err).front(), "vantrel-cli curve: --step 0.25: give a multiple of 0.1 seconds");
    EXPECT_EQ(step.out, "");
}

} // namespace
} // namespace orvello::cli

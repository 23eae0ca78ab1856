/*
 * Checks what the program does around its start: picking a file out of a command line, choosing
 * web mode, finding the helper program beside the executable and repairing AI client entries with
 * it, the default text face, the logo, and an application object run from initialise to shutdown.
 * The cases that need files build them under temporary folders, and the two fixtures prepare their
 * files before the test body runs. The registry found beside the executable is what the repair
 * works from, so the helper must exist first. The text face case changes process-wide state and
 * has to put it back itself.
 */
#include "vantrel/app/AiClientRepair.h"
#include "vantrel/app/TextFace.h"
#include "vantrel/app/VantrelApplication.h"
#include "vantrel/app/VantrelArt.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include "aiclients/tests/TempHome.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/files/MasterFiles.h"
#include "measure/picture/Theme.h"
#include "meter/app/FamilyApplication.h"
#include "meter/view/MeterFace.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace orvello::vantrel
{
namespace
{

namespace fs = std::filesystem;
namespace gui = korvane::appkit::testing;
using mcpclients::testing::TempHome;
using program_test::EnvironmentValue;
using testing::TempFolder;

// GoogleTest owns the environment and deletes it. The variable is there so that the registration
// runs during static initialisation, before the tests start.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

// A plain char pointer given to juce::String is expected to be ASCII, so the path goes through
// fromUTF8 to keep other characters whole.
juce::File fileAt (fs::path const& path) { return juce::File (juce::String::fromUTF8 (path.c_str())); }

/** A folder with "music/a b/x.wav", "music/c.wav", "music/d.wav" and a folder "music/e.wav". */
struct CommandLineFiles
{
    CommandLineFiles()
    {
        for (auto const* name : { "a b/x.wav", "c.wav", "d.wav" })
            testing::writeFile (root / "music" / name, "RIFF");
        // This path exists and ends in .wav but is no file, so a lookup that only asked whether a
        // path exists would pick it.
        fs::create_directories (root / "music" / "e.wav");
    }
    juce::String path (const char* name) const { return juce::String::fromUTF8 ((root / "music" / name).c_str()); }

    TempFolder root;
};

TEST (CommandLine, TheFirstExistingAbsoluteFileIsTheOneNamed)
{
    CommandLineFiles files;
    auto const spaced = files.path ("a b/x.wav");
    struct Case
    {
        juce::String line;
        std::optional<juce::String> named;
    };
    // The lines mix in what must be passed over: relative names, switches, a folder and a missing
    // file. In the fifth, e.wav is a folder and missing.wav is not there, so d.wav, the third
    // path, is the one named.
    const Case cases[] = {
        { "rel/x.wav \"" + spaced + "\" " + files.path ("c.wav"), spaced },
        { "x.wav " + files.path ("c.wav"), files.path ("c.wav") },
        { files.path ("c.wav") + " " + files.path ("d.wav"), files.path ("c.wav") },
        { "--web -psn_0_123 " + files.path ("d.wav"), files.path ("d.wav") },
        { files.path ("e.wav") + " " + files.path ("missing.wav") + " " + files.path ("d.wav"), files.path ("d.wav") },
        { "\"" + files.path ("e.wav") + "\"", std::nullopt },
        { spaced, std::nullopt }, // unquoted, the path falls apart at its space
        { "--web rel/x.wav", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
    {
        auto const named = meter::fileNamedIn (c.line);
        // Once this holds, both optionals are filled or both are empty, so the single check below
        // covers both dereferences.
        ASSERT_EQ (named.has_value(), c.named.has_value()) << c.line;
        if (named.has_value())
            EXPECT_EQ (named->getFullPathName(), *c.named) << c.line;
    }
}

TEST (WebMode, OnlyTheExactParameterOrTheVariableSetsIt)
{
    // Without this, a VANTREL_WEB set in the environment the tests run in would turn the false
    // cases true.
    EnvironmentValue const unset ("VANTREL_WEB", std::nullopt);
    struct Case
    {
        juce::StringArray parameters;
        bool web;
    };
    const Case cases[] = {
        { { "--web" }, true },
        { { "/music/x.wav", "--web" }, true },
        { { "--WEB" }, false },
        { { "-web" }, false },
        { { "--web=1" }, false },
        { { "web" }, false },
        { {}, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ (webWanted (c.parameters), c.web) << c.parameters.joinIntoString (" ");

    // With the variable present, the parameters no longer matter: the empty list and --WEB, both
    // false in the table above, now give true.
    EnvironmentValue const empty ("VANTREL_WEB", "");
    EXPECT_TRUE (webWanted ({}));
    EXPECT_TRUE (webWanted ({ "--WEB" }));
}

TEST (AiClientRegistry, OnlyAProgramFileInTheHelpersFolderMakesOne)
{
    TempFolder bundle;
    auto const executable = fileAt (bundle / "Vantrel");
    // The helper's path is worked out from the executable's folder alone; nothing exists at either
    // place yet.
    EXPECT_EQ (helperBeside (executable).getFullPathName(), fileAt (bundle / "Helpers" / "vantrel-cli").getFullPathName());

    EXPECT_EQ (registryBeside (executable), nullptr);
    // A folder under the helper's own name must not count as the program.
    fs::create_directories (bundle / "Helpers" / "vantrel-cli");
    EXPECT_EQ (registryBeside (executable), nullptr);

    // The folder has to go before a file can take its name; fs::remove manages that because the
    // folder is empty.
    fs::remove (bundle / "Helpers" / "vantrel-cli");
    // The contents are plain text, so a registry here shows that the file's presence decides, not
    // what is in it.
    testing::writeFile (bundle / "Helpers" / "vantrel-cli", "not even a program");
    auto const registry = registryBeside (executable);
    ASSERT_NE (registry, nullptr);
    EXPECT_EQ (registry->programPath(), bundle / "Helpers" / "vantrel-cli");
}

/** A home whose Claude Desktop and Cursor entries run a vantrel-cli that is gone, and the
    program beside a Vantrel in a bundle folder. */
class Repair : public ::testing::Test
{
protected:
    // The program must be there or registryBeside gives null. Neither "old" nor "older" is ever
    // created, which is what makes both entries stale.
    void SetUp() override
    {
        TempHome::write (program, "#!/bin/sh\n", true);
        TempHome::write (desktopConfig(), entry (home.root / "old" / "vantrel-cli"));
        TempHome::write (cursorConfig(), entry (home.root / "older" / "vantrel-cli"));
    }

    // The command goes into the JSON as it stands, without escaping, so it has to be a path free
    // of quotes and backslashes.
    static std::string entry (fs::path const& command)
    {
        return "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + command.string() + "\", \"args\": [\"mcp\"]}}}";
    }
    fs::path desktopConfig() const { return home.root / ".config" / "Claude" / "claude_desktop_config.json"; }
    fs::path cursorConfig() const { return home.root / ".cursor" / "mcp.json"; }

    // Declared before program and executable, whose initialisers read home.root; members are
    // initialised in the order of declaration.
    TempHome home;
    fs::path program = home.root / "bundle" / "Helpers" / "vantrel-cli";
    juce::File executable = fileAt (home.root / "bundle" / "Vantrel");
};

TEST_F (Repair, TwoStaleClientsGiveTwoLinesInClientOrder)
{
    auto const registry = registryBeside (executable);
    ASSERT_NE (registry, nullptr);
    auto const lines = repairAiClients (*registry);
    auto const now = "'s entry ran a vantrel-cli no longer there; now " + juce::String (program.c_str());
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0], "vantrel: Claude Desktop" + now);
    EXPECT_EQ (lines[1], "vantrel: Cursor" + now);
    EXPECT_NE (TempHome::read (cursorConfig()).find (program.string()), std::string::npos);
    // The first run left both entries pointing at a program that exists, so a second run finds
    // nothing to repair and reports nothing.
    EXPECT_TRUE (repairAiClients (*registry).empty());
}

TEST_F (Repair, AConfigurationThatCannotBeWrittenIsNotChanged)
{
    // The backup of Cursor's file cannot be made: a folder that holds a file stands in its place,
    // which stops a write even where permissions would not (a test run as root).
    TempHome::write (fs::path (cursorConfig().string() + ".vantrel.bak") / "kept", "");
    ::chmod (cursorConfig().c_str(), 0444);
    auto const before = TempHome::read (cursorConfig());
    auto const lines = repairAiClients (*registryBeside (executable));
    // The client that fails still gets its line, and its failure does not keep Claude Desktop's
    // entry from being repaired.
    ASSERT_EQ (lines.size(), 2u);
    EXPECT_TRUE (lines[0].endsWith ("now " + juce::String (program.c_str()))) << lines[0];
    EXPECT_EQ (lines[1], "vantrel: Cursor's entry ran a vantrel-cli no longer there; not changed: "
                             + juce::String (cursorConfig().c_str()) + ".vantrel.bak cannot be written");
    EXPECT_EQ (TempHome::read (cursorConfig()), before);
}

TEST (TextFace, DefaultFontsBecomeTheEmbeddedInterWithTracking)
{
    ASSERT_NE (meter::theme::embeddedTypeface (juce::Font::plain), nullptr) << "the build embeds Inter";
    // Made before useTextFace and kept, to show further down that a font already built does not
    // take on the new tracking.
    auto const before = meter::theme::font (14.0f, juce::Font::plain);
    EXPECT_EQ (before.getExtraKerningFactor(), 0.0f);

    useTextFace();
    auto const regular = juce::Font (14.0f).getTypefacePtr();
    auto const bold = juce::Font (14.0f, juce::Font::bold).getTypefacePtr();
    // Typeface pointers are compared, so this asks for the very embedded object and not for
    // another face of the same name.
    EXPECT_EQ (regular, meter::theme::embeddedTypeface (juce::Font::plain));
    EXPECT_EQ (bold, meter::theme::embeddedTypeface (juce::Font::bold));
    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (bold->getStyle(), "Bold");
    EXPECT_EQ (juce::Font ("Inter", 12.0f, juce::Font::plain).getTypefacePtr(), regular);
    EXPECT_EQ (meter::theme::fontTracking(), 0.015f);
    EXPECT_EQ (meter::theme::font (14.0f, juce::Font::plain).getExtraKerningFactor(), 0.015f);
    EXPECT_EQ (before.getExtraKerningFactor(), 0.0f);

    // Other tests of this program draw with the framework's own look and no tracking.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // Typefaces found while the text face was in use would otherwise stay cached and be handed to
    // later tests.
    juce::Typeface::clearTypefaceCache();
    meter::theme::fontTracking() = 0.0f;
}

/** The count of pixels with any ink within an area of an image. */
int inked (juce::Image const& image, juce::Rectangle<int> area)
{
    // Any alpha above zero counts, so the faint pixels of smoothed edges are ink too and would
    // show up outside the square.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

TEST (Logo, PaintsWithinItsSquareOnly)
{
    auto painter = logoPainter();
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        // The inner block ends the Graphics before the pixels are read, so that its drawing is
        // complete on the image.
        juce::Graphics g (image);
        painter (g, 100.0f, 50.0f, 0.0f);
    }
    // A size of zero paints nothing, which also leaves the image blank for the real drawing below.
    EXPECT_EQ (inked (image, image.getBounds()), 0);
    {
        juce::Graphics g (image);
        painter (g, 100.0f, 50.0f, 80.0f);
    }
    gui::writeArtefact (image, "vantrel-logo.png");
    // The painter takes a centre and a size: 100 - 80 / 2 = 60 and 50 - 80 / 2 = 10 give the
    // corner.
    juce::Rectangle<int> const square (60, 10, 80, 80);
    EXPECT_GT (inked (image, square), 80 * 80 / 2);
    // The square lies inside the image, so equal counts mean that no inked pixel is outside it.
    EXPECT_EQ (inked (image, image.getBounds()), inked (image, square));

    // A copy made after the first call paints the same drawing.
    auto const copy = painter;
    juce::Image again (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (again);
        copy (g, 100.0f, 50.0f, 80.0f);
    }
    EXPECT_EQ (inked (again, square), inked (image, square));
}

/** A generated stereo 44.1 kHz sine of one second at about -20 dBFS. */
void writeSine (fs::path const& path)
{
    vantrel::files::Channels channels (2, std::vector<float> (44100));
    // The peak of 0.1 is 20 * log10 (0.1) = -20 dB against full scale, the same in both channels.
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        channels[0][i] = channels[1][i] = 0.1f * static_cast<float> (std::sin (2.0 * M_PI * 440.0 * static_cast<double> (i) / 44100.0));
    fs::create_directories (path.parent_path());
    // A failed ASSERT leaves only this function, which must return void for it; the calling test
    // carries on.
    ASSERT_EQ (vantrel::files::write (fileAt (path), channels, 44100.0, { vantrel::files::Format::wav, 24 }), "");
}

/** The shell's application object over the meter face, with its settings in a temporary folder
    and the update check off. */
class FamilyApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // XDG_CONFIG_HOME is already set here, since the members are built before SetUp runs. The
        // setting must be saved before a test makes its application, which then finds the update
        // check off.
        auto settings = meter::openSettings ("Orvello");
        settings->setValue ("updateAutoCheck", false);
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    // Declared before configHome, which takes its path, and so also destroyed after it.
    TempFolder config;
    EnvironmentValue configHome { "XDG_CONFIG_HOME", config.path().string() };
};

THREADED_TEST_F (FamilyApp, OpensTheNamedFileAtStartAndAFileHandedOverLater)
{
    writeSine (config / "music" / "first.wav");
    writeSine (config / "music" / "a b" / "x.wav");
    writeSine (config / "music" / "c.wav");
    auto const music = juce::String::fromUTF8 ((config / "music").c_str());
    {
        meter::FamilyApplication app (meter::meterFace());
        EXPECT_EQ (app.getApplicationName(), "Mirrowen Orvello");
        EXPECT_EQ (app.getApplicationVersion(), "1.0.0");
        EXPECT_TRUE (app.moreThanOneInstanceAllowed());
        EXPECT_EQ (app.controller(), nullptr);

        // The relative first.wav is passed over although a file of that name exists in the music
        // folder; only the absolute path opens it.
        app.initialise ("--web first.wav " + music + "/first.wav");
        ASSERT_NE (app.controller(), nullptr);
        // The model belongs to the controller, which is gone after shutdown, so this reference
        // must not be used past that call.
        auto& model = app.controller()->model;
        EXPECT_EQ (model.measuring(), "first.wav");
        // Both conditions are needed: the track has to be there and the measurement that fills it
        // has to be over.
        ASSERT_TRUE (gui::pumpUntil ([&] { return model.track().has_value() && model.measuring().empty(); }));
        EXPECT_EQ (model.track()->file, music.toStdString() + "/first.wav");

        app.anotherInstanceStarted ("rel/x.wav \"" + music + "/a b/x.wav\" " + music + "/c.wav");
        EXPECT_EQ (model.measuring(), "x.wav");
        // The earlier track is still set, so only the end of measuring tells that the new one is
        // ready. The check above has shown that measuring began, so this wait cannot end too
        // early.
        ASSERT_TRUE (gui::pumpUntil ([&] { return model.measuring().empty(); }));
        EXPECT_EQ (model.track()->file, music.toStdString() + "/a b/x.wav");

        // No absolute path is named here, so no measurement starts and the track shown stays as it
        // was.
        app.anotherInstanceStarted ("rel/c.wav --web");
        EXPECT_EQ (model.measuring(), "");
        EXPECT_EQ (model.track()->file, music.toStdString() + "/a b/x.wav");

        app.shutdown();
        EXPECT_EQ (app.controller(), nullptr);
    }
    EXPECT_TRUE (fs::exists (config / "Mirrowen" / "Orvello.settings"));
}

} // namespace
} // namespace orvello::vantrel

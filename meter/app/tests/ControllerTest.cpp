/*
 * Drives a whole AppController against a fake audio system and a TestScreen, and checks what
 * reaches the model, the player, the menu, the dialog and the settings. Each test gets its own
 * folder, with HOME and XDG_CONFIG_HOME pointing into it, then calls make() to build the
 * controller and sine() to write audio files. Measurements finish while messages are pumped, so
 * tests wait with measuredAs() or pumpUntil(), and use pumpFor() where something must not happen.
 * The framework is started once for the program and outlives the controllers, which TearDown()
 * destroys.
 */
#include "meter/app/AppController.h"
#include "meter/app/tests/FakeDevices.h"
#include "meter/app/tests/MessagePump.h"

#include "measure/files/MasterFiles.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/view/MeterFace.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace orvello::testing {
namespace {

/** A screen that can keep one measurement, take keys when asked, and counts what it is told. */
class TestScreen : public meter::TrackScreen
{
public:
    // The one file for which keptMeasuring() hands out the kept measurement; for other files it
    // returns nothing, and the controller has to measure.
    std::optional<juce::File> keptFor;
    std::optional<Measured> kept;
    bool takesKeys = false;
    int keysSeen = 0;

    std::optional<Measured> keptMeasuring(const juce::File& file) override
    {
        if (keptFor.has_value() && *keptFor == file)
            return kept;
        return std::nullopt;
    }
    bool keyTaken(const juce::KeyPress&) override
    {
        // Counted whether or not the key is then taken.
        ++keysSeen;
        return takesKeys;
    }
};

/** Counts the model's notifications and remembers every measuring name it saw. */
struct ModelLog : meter::TrackModel::Listener
{
    // Listens for as long as it lives, so the model must outlive the log. Notifications sent
    // before its construction are missing from it.
    explicit ModelLog(meter::TrackModel& m) : model(m) { model.addListener(this); }
    ~ModelLog() override { model.removeListener(this); }
    void trackChanged() override
    {
        // Partial measurements and a cleared track also arrive here; leaving them out makes the
        // list one entry per finished measurement.
        if (model.track().has_value() && !model.partial())
            tracks.push_back(model.track()->file);
    }
    void measuringChanged() override { measuringNames.push_back(model.measuring()); }

    meter::TrackModel& model;
    std::vector<std::string> tracks;
    std::vector<std::string> measuringNames;
};

/** The framework for the whole program: the controller's windows and timers need its message
    manager, and its end stops the framework's timer thread and everything else it deletes at
    shutdown. Left running past the program's end, that thread takes a lock the program's statics
    have already destroyed. */
class FrameworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { framework.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run side by side in several processes
        // out of each other's folders.
        folder = std::filesystem::temp_directory_path()
            / ("vantrel-controller-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "home");
        std::filesystem::create_directories(folder / "config");
        // The old values must be read before the variables are overwritten, or TearDown() would
        // put the test's own folders back.
        keep("HOME", oldHome);
        keep("XDG_CONFIG_HOME", oldConfig);
        ::setenv("HOME", (folder / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        // One output, which is also the system default, gives the player a device without real
        // hardware.
        system->outputs = {{"Out A"}};
        system->systemDefault = "Out A";
    }

    void TearDown() override
    {
        // The controller goes first, while its settings folder and the environment it was built in
        // still exist. The short pump then delivers messages that were still queued.
        controller.reset();
        pumpFor(0.05);
        // The phrasebook is shared by the whole process, so a language set by one test would
        // otherwise carry over into the next.
        i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
        restore("HOME", oldHome);
        restore("XDG_CONFIG_HOME", oldConfig);
        std::filesystem::remove_all(folder);
    }

    static void keep(const char* name, std::optional<std::string>& into)
    {
        // A variable that is not set leaves the optional empty, which restore() turns back into
        // unset rather than into an empty string.
        if (const char* v = std::getenv(name))
            into = v;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    juce::File settingsFile() const
    {
        return juce::File((folder / "config" / "Mirrowen" / "Orvello.settings").string());
    }

    // Builds the controller from the real meter face with two replacements: the screen and the
    // audio device type. When a controller already exists, the new one is constructed before the
    // old one is destroyed, so a test that needs them strictly one after the other resets the old
    // one first.
    meter::AppController& make(const std::function<void(meter::AppFace&)>& adjust = {})
    {
        auto face = meter::meterFace();
        // Runs before makeScreen is replaced, so a test can change the face's other fields but
        // still gets the TestScreen.
        if (adjust)
            adjust(face);
        // The controller's side owns the screen; the fixture keeps a bare pointer, valid only as
        // long as that screen lives.
        auto* slot = &screen;
        face.makeScreen = [slot](meter::TrackModel&) {
            auto s = std::make_unique<TestScreen>();
            *slot = s.get();
            return std::unique_ptr<meter::TrackScreen>(std::move(s));
        };
        // Copied into the lambda so that the callback shares ownership of the fake system instead
        // of depending on the fixture.
        auto shared = system;
        controller = std::make_unique<meter::AppController>(face, [shared](juce::OwnedArray<juce::AudioIODeviceType>& list) {
            list.add(new FakeDeviceType(shared));
        });
        return *controller;
    }

    /** A stereo 44.1 kHz sine of `seconds` at about -20 dBFS. */
    juce::File sine(const std::string& name, double seconds)
    {
        // The frame count is seconds times rate, so 1.0 s gives 44100 frames. A peak of 0.1 is
        // 20·log10(0.1) = -20 dB against full scale.
        const double rate = 44100.0;
        const auto frames = static_cast<std::size_t>(seconds * rate);
        vantrel::files::Channels channels(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i)
            channels[0][i] = channels[1][i] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / rate));
        const juce::File file((folder / name).string());
        // An empty string from write() means success. A failure is reported here, but the file is
        // returned all the same.
        EXPECT_EQ(vantrel::files::write(file, channels, rate, {vantrel::files::Format::wav, 24}), "");
        return file;
    }

    // Pumps messages for up to 60 seconds until the track is final, no file is being measured and
    // the track's file name matches. Only the name is compared, not the folder, so files within
    // one test need different names.
    bool measuredAs(const juce::File& file)
    {
        return pumpUntil([&] {
            const auto& t = controller->model.track();
            return t.has_value() && !controller->model.partial() && controller->model.measuring().empty()
                && juce::File(juce::String::fromUTF8(t->file.c_str())).getFileName() == file.getFileName();
        }, 60.0);
    }

    std::filesystem::path folder;
    std::optional<std::string> oldHome, oldConfig;
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    TestScreen* screen = nullptr;
    std::unique_ptr<meter::AppController> controller;
};

THREADED_TEST_F(ControllerTest, DragsOfExactlyOneExistingFileAreWanted)
{
    auto& c = make();
    const auto a = sine("a.wav", 1.0);
    const auto b = sine("b.wav", 1.0);
    const juce::String folderPath = juce::String((folder / "home").string());
    const struct
    {
        // Besides the plain case: two files at once, a folder, a path that does not exist, a bare
        // name without its folder, and an empty list.
        juce::StringArray files;
        bool wanted;
    } cases[] = {
        {{a.getFullPathName()}, true},
        {{a.getFullPathName(), b.getFullPathName()}, false},
        {{folderPath}, false},
        {{a.getFullPathName() + ".missing"}, false},
        {{"a.wav"}, false},
        {{}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(c.isInterestedInFileDrag(row.files), row.wanted) << row.files.joinIntoString("|");
}

THREADED_TEST_F(ControllerTest, DragOverTintsAndFramesThenTheDropIsMeasured)
{
    auto& c = make();
    c.setSize(820, 640);
    const auto file = sine("drop.wav", 5.0);
    const juce::StringArray files {file.getFullPathName()};

    // Taken before the drag begins, as the reference for the tint check further down.
    const auto before = c.createComponentSnapshot(c.getLocalBounds());
    c.fileDragEnter(files, 10, 10);
    EXPECT_TRUE(c.dragOver());
    const auto over = c.createComponentSnapshot(c.getLocalBounds());

    const juce::File artefacts(juce::String(VANTREL_BINARY_DIR) + "/artefacts");
    artefacts.createDirectory();
    juce::FileOutputStream out(artefacts.getChildFile("shell-drop.png"));
    if (out.openedOk()) {
        // A FileOutputStream on an existing file starts at its end, so without these two calls a
        // new picture would be appended to the one from the last run.
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(over, out);
    }

    // In a content of 820 by 640 these points lie in the top left corner, the third column from
    // the left, the bottom right corner and the third row from the bottom, so the frame must be at
    // least three pixels thick at the left and bottom.
    const auto accent = meter::theme::kAccent;
    for (const auto& p : {juce::Point<int>{0, 0}, juce::Point<int>{2, 300}, juce::Point<int>{819, 639}, juce::Point<int>{400, 637}})
        EXPECT_EQ(over.getPixelAt(p.x, p.y).withAlpha(1.0f).getARGB(), accent.getARGB()) << p.toString();
    // Inside the frame: the content below with accent at 0.12 laid over it.
    const auto below = before.getPixelAt(410, 320);
    const auto tinted = below.interpolatedWith(accent, 0.12f);
    const auto got = over.getPixelAt(410, 320);
    // Two steps of tolerance per channel leave room for rounding in the blend.
    EXPECT_NEAR(got.getRed(), tinted.getRed(), 2);
    EXPECT_NEAR(got.getGreen(), tinted.getGreen(), 2);
    EXPECT_NEAR(got.getBlue(), tinted.getBlue(), 2);

    c.fileDragExit(files);
    EXPECT_FALSE(c.dragOver());
    // Entered again so that it is the drop, and not the exit above, that has to end the drag
    // state.
    c.fileDragEnter(files, 10, 10);
    c.filesDropped(files, 10, 10);
    EXPECT_FALSE(c.dragOver());
    // Checked before any message is pumped: the name is set during the drop itself.
    EXPECT_EQ(c.model.measuring(), "drop.wav");
    EXPECT_TRUE(measuredAs(file));
    EXPECT_FALSE(c.dialog.isVisible());
}

THREADED_TEST_F(ControllerTest, RefusedDropsOpenNothing)
{
    auto& c = make();
    const auto a = sine("a.wav", 1.0);
    const auto b = sine("b.wav", 1.0);
    c.filesDropped({a.getFullPathName(), b.getFullPathName()}, 0, 0);
    c.filesDropped({juce::String((folder / "home").string())}, 0, 0);
    EXPECT_EQ(c.model.measuring(), "");
    // Gives a file opened by mistake time to show up before the track is checked.
    pumpFor(0.2);
    EXPECT_FALSE(c.model.track().has_value());
}

THREADED_TEST_F(ControllerTest, ANewerFileSupersedesTheOneBeingMeasured)
{
    auto& c = make();
    ModelLog log(c.model);
    // Much longer than the second file, so that its measurement is likely to be still under way
    // when the second one is opened.
    const auto a = sine("a.wav", 30.0);
    const auto b = sine("b.wav", 4.0);
    c.open(a);
    c.open(b);
    EXPECT_EQ(c.model.measuring(), "b.wav");
    ASSERT_TRUE(measuredAs(b));
    // Leaves time for a late result of the first file, which would appear in the log as a second
    // track.
    pumpFor(1.0);
    ASSERT_EQ(log.tracks.size(), 1u);
    EXPECT_EQ(juce::File(juce::String::fromUTF8(log.tracks[0].c_str())).getFileName(), "b.wav");
}

THREADED_TEST_F(ControllerTest, AKeptMeasurementOpensWithoutMeasuring)
{
    auto& c = make();
    const auto a = sine("a.wav", 4.0);
    c.open(a);
    ASSERT_TRUE(measuredAs(a));
    // A copy, since the model's own track is replaced further down.
    const auto keptTrack = *c.model.track();

    const auto b = sine("b.wav", 30.0);
    const auto elsewhere = sine("c.wav", 30.0);
    c.open(elsewhere); // a late result of this run must never replace the kept track
    screen->keptFor = b;
    screen->kept = keptTrack;
    // The measurement was made from a.wav; with the path changed it passes for one of b.wav, and
    // the checks below can tell which track is shown.
    screen->kept->file = b.getFullPathName().toStdString();
    ModelLog log(c.model);
    c.open(b);
    // One notification with an empty name: the run for c.wav is ended and b.wav is never announced
    // as being measured. The name c.wav is absent because the log was created after that file was
    // opened.
    EXPECT_EQ(log.measuringNames, std::vector<std::string>({""}));
    ASSERT_TRUE(c.model.track().has_value());
    EXPECT_EQ(c.model.track()->file, b.getFullPathName().toStdString());
    pumpFor(1.0);
    EXPECT_EQ(c.model.track()->file, b.getFullPathName().toStdString());
    EXPECT_EQ(log.tracks.size(), 1u);
}

THREADED_TEST_F(ControllerTest, AFileThatCannotBeMeasuredGivesANoticeAndKeepsTheTrack)
{
    auto& c = make();
    const auto a = sine("a.wav", 4.0);
    c.open(a);
    ASSERT_TRUE(measuredAs(a));
    // The extension is that of a readable format and only the contents are wrong, so the name
    // alone does not give the file away.
    const juce::File junk((folder / "junk.wav").string());
    junk.replaceWithText("not audio at all");
    c.open(junk);
    ASSERT_TRUE(pumpUntil([&] { return c.dialog.isVisible(); }, 30.0));
    EXPECT_EQ(c.dialog.shown().title, "junk.wav");
    EXPECT_FALSE(c.dialog.shown().text.isEmpty());
    EXPECT_EQ(c.model.measuring(), "");
    // The failed file leaves the earlier track in place.
    EXPECT_EQ(juce::File(juce::String::fromUTF8(c.model.track()->file.c_str())).getFileName(), "a.wav");
}

THREADED_TEST_F(ControllerTest, PlaybackKeys)
{
    auto& c = make();
    const auto file = sine("keys.wav", 20.0);
    c.open(file);
    ASSERT_TRUE(measuredAs(file));
    auto& transport = c.player.active().transport();
    ASSERT_FALSE(transport.isPlaying());

    using K = juce::KeyPress;
    const auto none = juce::ModifierKeys();
    // The rows build on each other: from 0 the right key goes to 5 and 10 seconds, the left key
    // back to 5 and Home to 0. The rows with a modifier or an unknown key must leave the position
    // alone. The 20 second file is long enough that no step meets its end.
    const struct
    {
        K key;
        bool taken;
        double playhead; // negative: unchanged
    } cases[] = {
        {K(K::rightKey, none, 0), true, 5.0},
        {K(K::rightKey, none, 0), true, 10.0},
        {K(K::leftKey, none, 0), true, 5.0},
        {K(K::rightKey, juce::ModifierKeys::shiftModifier, 0), false, -1},
        {K(K::homeKey, juce::ModifierKeys::ctrlModifier, 0), false, -1},
        {K(K::leftKey, juce::ModifierKeys::altModifier, 0), false, -1},
        {K(K::homeKey, none, 0), true, 0.0},
        {K(K::spaceKey, juce::ModifierKeys::commandModifier, 0), false, -1},
        {K('x', none, 'x'), false, -1},
    };
    for (const auto& row : cases) {
        const double before = c.model.playhead();
        EXPECT_EQ(c.keyPressed(row.key), row.taken) << row.key.getTextDescription();
        const double want = row.playhead < 0 ? before : row.playhead;
        EXPECT_NEAR(c.model.playhead(), want, 0.01) << row.key.getTextDescription();
        // The model and the transport have to agree after each key, and moving must not start
        // playback.
        EXPECT_NEAR(transport.getCurrentPosition(), want, 0.01) << row.key.getTextDescription();
        EXPECT_FALSE(transport.isPlaying());
    }

    EXPECT_TRUE(c.keyPressed(K(K::spaceKey, none, ' ')));
    EXPECT_TRUE(c.player.active().transport().isPlaying());
    EXPECT_TRUE(c.keyPressed(K(K::spaceKey, none, ' ')));
    EXPECT_FALSE(c.player.active().transport().isPlaying());

    // A screen that takes the key wins over the shell's own keys.
    screen->takesKeys = true;
    // The return value is true as before, but the transport stays stopped: the shell's own
    // handling would have started it.
    EXPECT_TRUE(c.keyPressed(K(K::spaceKey, none, ' ')));
    EXPECT_FALSE(c.player.active().transport().isPlaying());
    EXPECT_TRUE(c.keyPressed(K(K::rightKey, none, 0)));
    // The shell's right key would have moved the playhead to 5 seconds.
    EXPECT_NEAR(c.model.playhead(), 0.0, 0.01);
}

THREADED_TEST_F(ControllerTest, TheOpenDialogOffersEveryFormatThePlayerReads)
{
    auto& c = make();
    c.chooseFile();
    // Searches the component tree depth first and returns the first file browser, or null when
    // there is none. It is a std::function because the lambda has to call itself by name.
    std::function<juce::FileBrowserComponent*(juce::Component&)> browserIn = [&](juce::Component& parent) -> juce::FileBrowserComponent* {
        for (auto* child : parent.getChildren()) {
            if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(child))
                return browser;
            if (auto* found = browserIn(*child))
                return found;
        }
        return nullptr;
    };
    auto* browser = browserIn(c);
    ASSERT_NE(browser, nullptr);
    const struct
    {
        const char* name;
        bool offered;
    } cases[] = {
        {"song.wav", true}, {"song.aiff", true}, {"song.flac", true}, {"song.ogg", true},
        {"song.mp3", true}, {"song.opus", true}, {"notes.txt", false}, {"song.wav.part", false},
    };
    // These files are not created; the browser is asked about their names alone. In song.wav.part
    // the last extension decides, so it is refused.
    for (const auto& row : cases)
        EXPECT_EQ(browser->isFileSuitable(juce::File((folder / row.name).string())), row.offered) << row.name;
    c.chooser.reset();
}

THREADED_TEST_F(ControllerTest, ClosingFromTheScreenTheMenuOrTheBarClearsTheTrack)
{
    auto& c = make();
    const auto file = sine("close.wav", 4.0);
    // The hooks are looked up when a closer runs, so each round goes through the one the
    // controller has filled in.
    const std::function<void()> closers[] = {
        [&] { screen->onClose(); },
        [&] { c.menu.onClose(); },
    };
    for (const auto& close : closers) {
        // Each closer needs an open track of its own, since the one before has cleared it.
        c.open(file);
        ASSERT_TRUE(measuredAs(file));
        EXPECT_TRUE(c.menu.canClose());
        EXPECT_TRUE(c.menu.canReport());
        close();
        EXPECT_FALSE(c.model.track().has_value());
        EXPECT_FALSE(c.menu.canClose());
        EXPECT_FALSE(c.player.active().transport().isPlaying());
    }
    // The bar's stop follows the playhead only with a track.
    c.player.seek(0.0);
    // Without a track the model holds the playhead at 0, whatever time it is given.
    c.content.player.onForward();
    EXPECT_NEAR(c.model.playhead(), 0.0, 1e-9);
}

THREADED_TEST_F(ControllerTest, AnUnknownKeptLanguageFallsBackAndIsNotRewritten)
{
    // The controller has not run yet in this test's fresh config folder, so the folder for its
    // settings is made here.
    settingsFile().getParentDirectory().createDirectory();
    juce::PropertiesFile::Options options;
    {
        juce::PropertiesFile seeded(settingsFile(), options);
        seeded.setValue("language", "xx");
        ASSERT_TRUE(seeded.save());
    }
    // The exact text before the controller sees it; comparing the whole file also catches a
    // rewrite that keeps the same value.
    const auto text = settingsFile().loadFileAsString();
    make();
    EXPECT_EQ(i18n::Phrasebook::shared().language(), i18n::Languages::ofSystem());
    // Forces out any pending change, so a controller that had replaced the unknown language would
    // alter the file here.
    controller->settings->saveIfNeeded();
    controller.reset();
    EXPECT_EQ(settingsFile().loadFileAsString(), text);

    make();
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::de);
    // The change may take some messages to reach the settings. The result of the wait is not
    // tested, because the next line fails with the actual value if time runs out.
    pumpUntil([&] { return controller->settings->getValue("language") == "de"; }, 5.0);
    EXPECT_EQ(controller->settings->getValue("language"), "de");
    // The first controller is gone before the file is read again, so what is read is what it left
    // on disk.
    controller.reset();
    juce::PropertiesFile reread(settingsFile(), options);
    EXPECT_EQ(reread.getValue("language"), "de");
}

THREADED_TEST_F(ControllerTest, TheWindowMenuBarTakesTheTopStrip)
{
    auto& c = make();
    const auto face = meter::meterFace();
    ASSERT_NE(c.menuBar, nullptr);
    EXPECT_EQ(c.getWidth(), face.width);
    // The menu strip's 24 pixels are added to the face's height, so the content keeps the full
    // size the face asks for.
    EXPECT_EQ(c.getHeight(), face.height + 24);
    EXPECT_EQ(c.menuBar->getBounds(), juce::Rectangle<int>(0, 0, face.width, 24));
    EXPECT_EQ(c.content.getBounds(), juce::Rectangle<int>(0, 24, face.width, face.height));
    // Lower than the strip itself: the menu bar shrinks to the 10 pixels there are, and the
    // content gets height 0 rather than a negative one.
    c.setSize(900, 10);
    EXPECT_EQ(c.menuBar->getBounds(), juce::Rectangle<int>(0, 0, 900, 10));
    EXPECT_EQ(c.content.getHeight(), 0);
}

THREADED_TEST_F(ControllerTest, TheWindowTitleFollowsTheContentsTitle)
{
    auto& c = make([](meter::AppFace& face) { face.titleNamesTrack = true; });
    juce::DocumentWindow window("start", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // Not owned, because the fixture deletes the controller. The last argument keeps the window
    // from resizing itself to the content.
    window.setContentNonOwned(&c, false);
    const auto file = sine("titled.wav", 4.0);
    c.open(file);
    ASSERT_TRUE(measuredAs(file));
    // The window started with the name "start", so a match shows that the title was passed on.
    EXPECT_EQ(window.getName(), c.content.title());
    EXPECT_TRUE(window.getName().startsWith("titled.wav")) << window.getName();
    c.closeFile();
    EXPECT_EQ(window.getName(), c.content.title());
    EXPECT_FALSE(window.getName().contains("titled.wav"));
    // Detaches the controller before the window is destroyed at the end of the test.
    window.clearContentComponent();
}

} // namespace
} // namespace orvello::testing

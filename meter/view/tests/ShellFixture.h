/*
 * Gives the shell's tests their common parts: one service catalogue, two product cards with a face
 * for each, a screen that records what it is told, and helpers that make tracks, take pictures and
 * click. A face made here builds its screens through testScreens, which also notes the newest one
 * in lastScreen, so a test can still reach a screen whose ownership went to the caller.
 */
#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/ServiceCatalog.h"
#include "measure/picture/Theme.h"
#include "meter/app/AppFace.h"
#include "meter/app/TrackModel.h"
#include "meter/app/TrackScreen.h"

#include <memory>

namespace orvello::meter::shelltest
{

namespace gui = korvane::appkit::testing;

// Built on first use and kept until the program ends, so models may hold on to the reference.
inline const ServiceCatalog& catalogue()
{
    static const ServiceCatalog c = ServiceCatalog::standard();
    return c;
}

/** A screen that records what the shell tells it and owns a plain toolbar. */
class TestScreen : public TrackScreen
{
public:
    TestScreen() { toolbarPart.setName ("toolbar"); }

    // The screen keeps the toolbar as a member: the caller gets a plain pointer, must not delete
    // it and must drop it before the screen goes.
    juce::Component* takeToolbar() override { return hasToolbar ? &toolbarPart : nullptr; }
    void showPlaying (bool playing) override { shownPlaying = playing; }
    bool keepsProjects() const override { return projects; }
    bool hasKeys() const override { return keys; }
    std::vector<RecentFile> recentFiles (int) const override { return recents; }
    void showVersion (juce::String text, std::function<bool()> newerOut) override
    {
        // Both are kept so that a test can read the text and call the function itself.
        version = text;
        newer = std::move (newerOut);
    }
    void resized() override { ++resizedCount; }
    void paint (juce::Graphics& g) override { g.fillAll (theme::kLane); }

    bool hasToolbar = true;
    bool projects = true;
    bool keys = true;
    std::vector<RecentFile> recents;
    juce::Component toolbarPart;
    juce::String version;
    std::function<bool()> newer;
    bool shownPlaying = false;
    int resizedCount = 0;
};

inline const korvane::appkit::ProductCard kVantrelCard { "Mirrowen", "Vantrel", "vantrel", "https://mirrowen.com/vantrel",
                                                         "vantrel", "Vantrel" };
inline const korvane::appkit::ProductCard kMeterCard { "Mirrowen", "Orvello", "orvello", "https://mirrowen.com/orvello",
                                                       "orvello", "Orvello" };

/** The screen the last face made. */
inline TestScreen*& lastScreen()
{
    // Null until a screen is made. It does not own the screen, so it may be used only while that
    // screen lives.
    static TestScreen* screen = nullptr;
    return screen;
}

inline std::function<std::unique_ptr<TrackScreen> (TrackModel&)> testScreens()
{
    return [] (TrackModel&) {
        auto screen = std::make_unique<TestScreen>();
        // Noted before the move, which leaves the local pointer null.
        lastScreen() = screen.get();
        return std::unique_ptr<TrackScreen> (std::move (screen));
    };
}

/** The mastering face's shape: one header line with the screen's toolbar, the track in the title. */
inline AppFace lineFace()
{
    AppFace face;
    face.card = kVantrelCard;
    face.accent = 0xff9778ff;
    face.makeScreen = testScreens();
    face.width = 1440;
    face.height = 900;
    face.minWidth = 820;
    face.playerShowsFile = false;
    face.showsPlayer = false;
    face.fileLineShowsForm = false;
    face.playerShowsListen = false;
    face.toolbarInHeader = true;
    face.titleNamesTrack = true;
    face.offersOtherProducts = false;
    face.asksUsageData = true;
    face.displayName = "Mirrowen Vantrel";
    face.credits = { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE", "SQLite" };
    return face;
}

/** A two-row face with the player line, a file line and the wave-view bar. */
inline AppFace twoRowFace()
{
    // What is not set here keeps AppFace's own defaults, the sizes included, unlike the longer
    // list in lineFace.
    AppFace face;
    face.card = kMeterCard;
    face.accent = 0xff9778ff;
    face.makeScreen = testScreens();
    face.playerShowsFile = false;
    face.showsWaveViewBar = true;
    return face;
}

inline korvane::appkit::UpdateChecker::Config checkerConfig (juce::String version = "1.0.0")
{
    korvane::appkit::UpdateChecker::Config config;
    config.productName = "Vantrel";
    config.version = version;
    config.productKey = "vantrel";
    return config;
}

inline Measured trackOf (const std::string& path, double seconds = 30.0)
{
    Measured m;
    m.file = path;
    m.report.sampleRate = 44100.0;
    m.report.channels = 2;
    m.report.seconds = seconds;
    m.report.integrated = -14.2;
    m.report.truePeak = -1.3;
    return m;
}

inline juce::Image pictureOf (juce::Component& c)
{
    // At least 1 by 1, because an image cannot have a side of 0 and a component may not have its
    // size yet.
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** Whether the part and every parent up to the root is visible. */
inline bool shownIn (juce::Component& part, juce::Component& root)
{
    juce::Component* c = &part;
    for (; c != nullptr && c != &root; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    // A walk that runs out of parents ends on null, so a part outside the root counts as not
    // shown. The root's own visibility is not asked.
    return c == &root;
}

inline void click (gui::OnScreen& screen, juce::Point<float> at)
{
    // Moves first, so that the pointer is already at the point when the press comes.
    screen.move (at);
    screen.press (at);
    screen.release (at);
    gui::pump();
}

} // namespace orvello::meter::shelltest

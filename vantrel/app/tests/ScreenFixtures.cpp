/*
 * Builds a whole window content around a desk screen for tests, then sizes it and feeds it tracks
 * and masters. The make call comes first: it gives the content a factory for the screen, and until
 * that factory has run the screen pointer is null, so place and doneMaster have nothing to work
 * on. What the listen hook receives lands in heard, for the test to read.
 */
#include "vantrel/app/tests/ScreenFixtures.h"

#include "vantrel/app/tests/StackFixtures.h"

namespace orvello::vantrel::screen_test
{

namespace
{
ServiceCatalog const& services()
{
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

korvane::appkit::UpdateChecker::Config checkerConfig()
{
    korvane::appkit::UpdateChecker::Config config;
    config.productName = "Vantrel";
    config.version = "1.0.0";
    config.productKey = "vantrel";
    return config;
}
} // namespace

ScreenParts::ScreenParts() : model(services()), checker(checkerConfig()) {}

ScreenParts::~ScreenParts()
{
    // The content goes first because the members die in reverse order, which would destroy heard
    // while the screen's hook could still write to it.
    content.reset();
}

void ScreenParts::make(bool toolbarInHeader)
{
    meter::AppFace face;
    face.card = {"Mirrowen", "Vantrel", "vantrel", "https://mirrowen.com/vantrel", "vantrel", "Vantrel"};
    face.accent = 0xff9778ff;
    face.width = 1000;
    face.height = 750;
    face.minHeight = 40;
    face.minWidth = 600;
    face.playerShowsFile = false;
    face.showsPlayer = false;
    face.fileLineShowsForm = false;
    face.playerShowsListen = false;
    face.toolbarInHeader = toolbarInHeader;
    face.titleNamesTrack = true;
    face.displayName = "Mirrowen Vantrel";
    face.makeScreen = [this](meter::TrackModel& m) {
        auto made = std::make_unique<DeskScreen>(m);
        // The raw pointer is taken before ownership moves on, so it is good only while the content
        // keeps the screen.
        screen = made.get();
        made->onListen = [this](juce::File const& file, double gain, double start) {
            heard.push_back({file, gain, start});
        };
        return std::unique_ptr<meter::TrackScreen>(std::move(made));
    };
    content = std::make_unique<meter::AppContent>(model, checker, face);
}

void ScreenParts::place(int width, int height)
{
    // The content puts the screen under its 50 px header, or under the 60 px line that holds the
    // toolbar.
    int const header = content->lineLayout ? 60 : 50;
    // Without the line layout, place(1000, 700) makes the content 1000 by 750.
    content->setSize(width, height + header);
    jassert(screen->getBounds() == juce::Rectangle<int>(0, header, width, height));
}

void ScreenParts::loadTrack(juce::File const& file, double seconds, double integrated)
{
    Measured m;
    m.file = file.getFullPathName().toStdString();
    m.report = stack_test::reportOf(seconds, 0.6f);
    // Set after reportOf, which writes a fixed loudness of its own.
    m.report.integrated = integrated;
    model.setTrack(std::move(m));
}

int ScreenParts::doneMaster(std::string const& key, double integrated)
{
    auto& desk = screen->desk;
    int const n = desk.add(key, key, 0).number;
    auto& m = *desk.find(n);
    m.state = 3;
    // Only a path is named here; no file is written.
    m.file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("#" + juce::String(n) + ".wav");
    m.facts = MasterResult{};
    m.facts->integratedLufs = integrated;
    m.facts->truePeakDbtp = -1.0;
    m.measured = Measured{};
    m.measured->report = stack_test::reportOf(10.0, 0.9f, 0.5f);
    m.measured->report.integrated = integrated;
    desk.reshaped();
    return n;
}

} // namespace orvello::vantrel::screen_test

#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "meter/app/TrackModel.h"
#include "meter/view/AppContent.h"
#include "vantrel/app/DeskScreen.h"
#include "vantrel/app/tests/DeskWordsTest.h"

#include <memory>
#include <string>
#include <vector>

namespace orvello::vantrel::screen_test
{

/** One call of the screen's listen hook. */
struct Heard
{
    juce::File file;
    double gain = 0;
    double start = 0;
};

/** A window content of the mastering face's shape holding a desk screen, so that the screen
    builds itself on its first placement as it does in the program. */
struct ScreenParts : test_words::DeskWordsTest
{
    meter::TrackModel model;
    korvane::appkit::UpdateChecker checker;
    DeskScreen* screen = nullptr;
    std::unique_ptr<meter::AppContent> content;
    std::vector<Heard> heard;

    ScreenParts();
    ~ScreenParts() override;

    /** Makes the content; the screen's listen hook records into `heard`. With `toolbarInHeader`
        the content takes the screen's toolbar into its header line. */
    void make(bool toolbarInHeader = false);
    /** Sizes the content so that the screen under its header gets this size. */
    void place(int width, int height);
    /** A measured track held by the model: a generated report of that length and loudness. */
    void loadTrack(juce::File const& file, double seconds, double integrated);
    /** A done master at this integrated loudness with its own file; told to the desk. */
    int doneMaster(std::string const& key, double integrated);
};

} // namespace orvello::vantrel::screen_test
